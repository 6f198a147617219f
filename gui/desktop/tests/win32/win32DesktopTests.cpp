// The foundation's windows, popup menus, message boxes and clipboard on Windows (on a display under
// Wine), through the window layer the module installs at load: a thread of the test plays the user at
// the menus and boxes, as a user would through their windows.
#include "foundation/podoClipboard.h"
#include "foundation/podoDesktop.h"
#include "foundation/podoMenu.h"
#include "foundation/podoWnd.h"
#include "gui/desktop/win32Desktop.h"
#include "gui/tests/win32/clipboardOfAnotherProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace win32_desktop_test {

using namespace qgui;
using namespace qgui::test;

void pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits (a bound no load reaches) for a shown window of the process with the class name.
HWND waitForWindow(const wchar_t *className)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        struct Search {
            const wchar_t *name;
            HWND found = nullptr;
        } search{className};
        EnumWindows(
            [](HWND w, LPARAM l) -> BOOL {
                auto *s = reinterpret_cast<Search *>(l);
                wchar_t name[64] = {};
                DWORD process = 0;
                GetWindowThreadProcessId(w, &process);
                if (process == GetCurrentProcessId() && GetClassNameW(w, name, 64) && wcscmp(name, s->name) == 0 &&
                    IsWindowVisible(w)) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

std::wstring textOf(HWND w)
{
    wchar_t text[512] = {};
    GetWindowTextW(w, text, 512);
    return text;
}

// A shown top-level window, as a host's.
struct Host {
    HWND hwnd = nullptr;
    Host()
    {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QuorixDesktopTestHost";
        RegisterClassW(&c);
        hwnd = CreateWindowExW(0, L"QuorixDesktopTestHost", L"host", WS_OVERLAPPEDWINDOW, 40, 30, 600, 400, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        pump();
    }
    ~Host() { DestroyWindow(hwnd); }
};

TEST(Win32Desktop, IsTheLayerTheModuleInstalled)
{
    EXPECT_EQ(podo::desktopLayer(), &win32Desktop());
}

TEST(Win32Desktop, WindowsAreTheSystemsStaticWindowsAndOnlyItsOwnAreDestroyed)
{
    Host host;
    podoWnd parent(host.hwnd);
    podoWnd child;
    ASSERT_TRUE(child.create(&parent, 10, 20, 100, 50));
    HWND made = static_cast<HWND>(child.handle());
    wchar_t name[16] = {};
    GetClassNameW(made, name, 16);
    EXPECT_EQ(_wcsicmp(name, L"static"), 0);
    EXPECT_EQ(GetParent(made), host.hwnd);
    EXPECT_TRUE(IsWindowVisible(made)) << "a child shows at once";
    RECT r;
    GetWindowRect(made, &r);
    POINT origin{0, 0};
    ClientToScreen(host.hwnd, &origin);
    EXPECT_EQ(r.left - origin.x, 10);
    EXPECT_EQ(r.top - origin.y, 20);
    EXPECT_EQ(r.right - r.left, 100);

    child.move(30, 40);
    child.resize(70, 60);
    GetWindowRect(made, &r);
    EXPECT_EQ(r.left - origin.x, 30);
    EXPECT_EQ(r.bottom - r.top, 60);
    EXPECT_TRUE(child.setText(podoStr("Gr\xC3\xBC\xC3\x9F" "e")));
    EXPECT_EQ(textOf(made), L"Gr\x00FC\x00DF" L"e");
    child.hide();
    EXPECT_FALSE(IsWindowVisible(made));
    EXPECT_FALSE(child.isVisible());

    podoWnd top;
    ASSERT_TRUE(top.create(nullptr, 0, 0, 50, 50));
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(top.handle()))) << "a top-level window starts hidden";

    // The host's window is only referred to: destroying the wrapper leaves it.
    {
        podoWnd reference(host.hwnd);
        reference.destroy(true);
    }
    EXPECT_TRUE(IsWindow(host.hwnd));
    child.destroy(false);
    EXPECT_FALSE(IsWindow(made));
}

TEST(Win32Desktop, MonitorAndScaleAreTheSystems)
{
    Host host;
    podoWnd wnd(host.hwnd);
    int32_t width = 0, height = 0, left = -1, top = -1;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(host.hwnd, MONITOR_DEFAULTTONEAREST), &info);
    EXPECT_EQ(wnd.getMonitorRect(&width, &height, &left, &top), (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0);
    EXPECT_EQ(width, info.rcMonitor.right - info.rcMonitor.left);
    EXPECT_EQ(height, info.rcMonitor.bottom - info.rcMonitor.top);
    EXPECT_EQ(left, info.rcMonitor.left);
    HDC dc = GetDC(host.hwnd);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(host.hwnd, dc);
    EXPECT_FLOAT_EQ(wnd.dpiScale(), dpi / 96.0f);
}

// Presses a key for the menu's window (its thread's queue: nothing reaches other programs).
void press(HWND menu, WPARAM key)
{
    PostMessageW(menu, WM_KEYDOWN, key, 1);
    PostMessageW(menu, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

// A menu with a submenu shows at its place in the owner's window; a user's keys choose an item of the
// submenu by their marked letters, and Escape dismisses the menu.
TEST(Win32Desktop, AMenuShowsWhereAskedAndAnswersTheChosenCommand)
{
    Host host;
    podoWnd owner(host.hwnd);
    auto build = [&] {
        auto *menu = new podoMenu(&owner);
        menu->addItem(0, 1201, podoStr("&First"));
        menu->addItem(podo::menuGrayed, 1202, podoStr("Grey"));
        auto *sub = new podoMenu(&owner);
        sub->addItem(0, 1301, podoStr("&One"));
        sub->addItem(podo::menuChecked, 1302, podoStr("&Two"));
        menu->appendSubmenu(0, sub, podoStr("&More"));
        return menu;
    };
    struct Case {
        const char *what;
        std::vector<WPARAM> keys;
        uint32_t chosen;
    } cases[] = {
        {"an item of the submenu", {'M', 'T'}, 1302},
        {"dismissed", {VK_ESCAPE}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RECT shownAt{};
        std::thread user([&] {
            HWND menu = waitForWindow(L"#32768");
            if (!menu)
                return;
            GetWindowRect(menu, &shownAt);
            for (WPARAM key : c.keys)
                press(menu, key);
            // A menu the keys left open is closed, so that a failure never hangs the test.
            for (int wait = 0; wait < 3000 && IsWindow(menu) && IsWindowVisible(menu); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (wait % 500 == 499)
                    press(menu, VK_ESCAPE);
            }
        });
        podoMenu *menu = build();
        const uint32_t chosen = menu->track(25, 15, false);
        user.join();
        delete menu;
        EXPECT_EQ(chosen, c.chosen);
        RECT window;
        GetWindowRect(host.hwnd, &window);
        EXPECT_EQ(shownAt.left, window.left + 25) << "from the owner window's corner";
        EXPECT_EQ(shownAt.top, window.top + 15);
    }
}

// On the user-interface thread the box shows its text and caption and answers the button pressed. A box
// another thread asks for (a file loaded on a host's worker) is shown by the interface thread when it
// next idles, as the editor's idle does: a question's asker waits for the answer, an error box's asker
// goes on at once.
TEST(Win32Desktop, MessageBoxesShowOnTheUserInterfaceThread)
{
    podo::setUserInterfaceThread();
    std::wstring caption, text;
    std::thread user([&] {
        HWND box = waitForWindow(L"#32770");
        if (!box)
            return;
        caption = textOf(box);
        EnumChildWindows(
            box,
            [](HWND w, LPARAM l) -> BOOL {
                wchar_t name[16] = {};
                if (GetClassNameW(w, name, 16) && _wcsicmp(name, L"static") == 0 && GetWindowTextLengthW(w) > 0)
                    *reinterpret_cast<std::wstring *>(l) = textOf(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    const int32_t answer = podo::messageBox(nullptr, podoStr("Kestrane Quorix"), podoStr("Too many channels."),
                                            podoStr("C:\\patches"), podo::mbOkCancel | podo::mbIconHand);
    user.join();
    EXPECT_EQ(answer, podo::idCancel);
    EXPECT_EQ(caption, L"Kestrane Quorix");
    EXPECT_EQ(text, L"Too many channels.\n\nC:\\patches");

    // The user presses a button of the box once it shows.
    auto press = [](int button, std::wstring &shown) {
        return std::thread([button, &shown] {
            if (HWND box = waitForWindow(L"#32770")) {
                shown = textOf(box);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            }
        });
    };
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        std::atomic<bool> answered{false};
        int32_t elsewhere = 0;
        std::thread worker([&] {
            elsewhere = podo::messageBox(nullptr, podoStr("Worker question"), podoStr("Replace the bank?"), podoStr(),
                                         podo::mbOkCancel);
            answered = true;
        });
        std::wstring shown;
        std::thread player = press(button, shown);
        while (!answered) {
            podo::showWaitingMessageBoxes();
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker.join();
        player.join();
        EXPECT_EQ(shown, L"Worker question");
        EXPECT_EQ(elsewhere, button == IDOK ? podo::idOk : podo::idCancel);
    }

    int32_t error = 0;
    std::thread worker([&] {
        error = podo::showError(podoStr("Samples file open error."), podoStr("C:\\banks"), podoStr("Worker error"), nullptr);
    });
    worker.join();
    EXPECT_EQ(error, podo::idOk) << "answered without the user";
    std::wstring shown;
    std::thread player = press(IDOK, shown);
    podo::showWaitingMessageBoxes();
    player.join();
    EXPECT_EQ(shown, L"Worker error") << "shown at the interface thread's idle";
}

// The clipboard's text as another program left it.
TEST(Win32Desktop, TheClipboardsTextArrivesAsUtf8)
{
    putOnClipboard(L"caf\x00E9 \x266B");
    podoStr got;
    ASSERT_TRUE(podo::getClipboardText(&got));
    EXPECT_STREQ(got.getNarrow(), "caf\xC3\xA9 \xE2\x99\xAB");
    EXPECT_TRUE(podo::getClipboardText(nullptr)) << "whether there is text, without taking it";
    putOnClipboard(L"");
    ASSERT_TRUE(podo::getClipboardText(&got));
    EXPECT_STREQ(got.getNarrow(), "");
    putOnClipboard(nullptr);
    got = podoStr("kept");
    EXPECT_FALSE(podo::getClipboardText(&got));
    EXPECT_STREQ(got.getNarrow(), "kept");
}

} // namespace win32_desktop_test
