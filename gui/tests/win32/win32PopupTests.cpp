// The system's popup menu on a display under Wine at 192 DPI, opened from a thread unaware of the DPI,
// as hosts run their editors, and from an aware one: the system's size either way, at the click, and
// the chosen item comes back. The system's DPI is read when a program starts, so the measuring runs in a
// second run of this program, started with the prefix set to 192 DPI.
#include "gui/popupMenu.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace win32_popup_test {

using namespace qgui;

constexpr const char* kChildVariable = "QUORIX_POPUP_AT_192_DPI";
constexpr DWORD kDpi = 192;

HANDLE contextFor(int which) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(which)); }
const HANDLE kUnaware = contextFor(-1);      // DPI_AWARENESS_CONTEXT_UNAWARE
const HANDLE kSystemAware = contextFor(-2);  // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE

HANDLE setThreadAwareness(HANDLE context) {
    using SetContext = HANDLE(WINAPI*)(HANDLE);
    auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
    return set ? set(context) : nullptr;
}

HANDLE windowAwareness(HWND window) {
    using ContextOfWindow = HANDLE(WINAPI*)(HWND);
    auto get = reinterpret_cast<ContextOfWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetWindowDpiAwarenessContext")));
    return get ? get(window) : kSystemAware;
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

struct Shown {
    RECT menu{};      // where it shows
    POINT clickAt{};  // where the click shows
    PopupResult result;
    bool seen = false;
};

// Opens a three-item menu at (40, 30) of a host window made in the thread's awareness `context`; a
// second thread finds the menu, measures it and chooses the second item with the keys.
Shown openMenu(HANDLE context) {
    const HANDLE before = setThreadAwareness(context);
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"QuorixPopupHost";
    RegisterClassW(&c);
    HWND owner = CreateWindowExW(0, L"QuorixPopupHost", L"host", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(owner, SW_SHOW);
    pump();

    // Where the click shows: Wine shows each window at the coordinates of its own awareness.
    Shown shown;
    shown.clickAt = POINT{40, 30};
    ClientToScreen(owner, &shown.clickAt);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        setThreadAwareness(kSystemAware);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            HWND menu = FindWindowW(L"#32768", nullptr);
            if (menu && IsWindowVisible(menu)) {
                // Read in the menu's own awareness: Wine shows it at those coordinates.
                setThreadAwareness(windowAwareness(menu));
                shown.seen = GetWindowRect(menu, &shown.menu);
                for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    PopupMenuList list;
    for (const char* title : {"Zoom to 100 %", "Zoom to 200 %", "Zoom to 300 %"}) {
        list.items.emplace_back();
        list.items.back().title = title;
    }
    PopupRequest request;
    request.ownerWindow = reinterpret_cast<uintptr_t>(owner);
    request.position = CPoint(40, 30);
    shown.result = systemPopupMenu(list, request);
    done = true;
    watcher.join();
    DestroyWindow(owner);
    pump();
    setThreadAwareness(before);
    return shown;
}

// Runs this program once more on its own test, with the prefix's DPI at 192, and puts it back after.
TEST(Win32Popup, TheMenuHasTheSystemsSizeFromAThreadUnawareOfTheDpi) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the measuring run";
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD old = 0, size = sizeof old, type = 0;
    const bool hadOld =
        RegQueryValueExW(desktop, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS;
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDpi), sizeof kDpi);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32PopupAt192Dpi.*";
    SetEnvironmentVariableA(kChildVariable, "1");
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    DWORD code = 1;
    if (started) {
        WaitForSingleObject(child.hProcess, 300000);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    if (hadOld)
        RegSetValueExW(desktop, L"LogPixels", 0, type, reinterpret_cast<const BYTE*>(&old), sizeof old);
    else
        RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);
    ASSERT_TRUE(started);
    EXPECT_EQ(code, 0u) << "the run at 192 DPI failed (its output is above)";
}

TEST(Win32PopupAt192Dpi, MeasuresTheMenuFromBothThreads) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by the test above";
    const HANDLE before = setThreadAwareness(kSystemAware);
    ASSERT_NE(before, nullptr) << "the system cannot set a thread's DPI awareness";
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const LONG fontHeight = std::abs(metrics.lfMenuFont.lfHeight);
    setThreadAwareness(before);
    ASSERT_EQ(dpi, int(kDpi));

    // Unaware first: Wine keeps the menu font of the first menu a program shows.
    const Shown unaware = openMenu(kUnaware);
    const Shown aware = openMenu(kSystemAware);
    for (const Shown* s : {&aware, &unaware}) {
        SCOPED_TRACE(s == &aware ? "aware" : "unaware");
        ASSERT_TRUE(s->seen);
        EXPECT_EQ(s->result.path, std::vector<int32_t>{1});
        EXPECT_NEAR(s->menu.left, s->clickAt.x, 2);
        EXPECT_NEAR(s->menu.top, s->clickAt.y, 2);
    }
    // Three lines, each at least as tall as the system's menu font at 192 DPI.
    EXPECT_GE(unaware.menu.bottom - unaware.menu.top, 3 * fontHeight) << "menu font " << fontHeight << " px";
    EXPECT_EQ(unaware.menu.bottom - unaware.menu.top, aware.menu.bottom - aware.menu.top);
    EXPECT_EQ(unaware.menu.right - unaware.menu.left, aware.menu.right - aware.menu.left);
}

}  // namespace win32_popup_test
