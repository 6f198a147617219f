// The plug-in's editor in a window of a host's own on Windows (on a display under Wine), loaded as a host
// loads Quorix.dll: opened and closed again and again, it gives back every window, GDI object and byte it
// took.
#include "tools/vsthost/VstPlugin.h"
#include "tools/tests/TemporaryHome.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <filesystem>

namespace {

void pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

struct HostWindow {
    HWND hwnd = nullptr;
    HostWindow()
    {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QuorixTestEditorHost";
        RegisterClassW(&c);
        hwnd = CreateWindowExW(0, L"QuorixTestEditorHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(hwnd, SW_SHOW);
        pump();
    }
    ~HostWindow()
    {
        DestroyWindow(hwnd);
        pump();
    }
};

// What the process holds: GDI and USER objects as the system counts them (Wine counts none), the windows
// of this thread with their children, and the private memory committed.
struct Resources {
    DWORD gdi = 0, user = 0;
    int windows = 0;
    SIZE_T privateBytes = 0;
};

BOOL CALLBACK countWindow(HWND hwnd, LPARAM count)
{
    ++*reinterpret_cast<int *>(count);
    EnumChildWindows(hwnd, countWindow, count);
    return TRUE;
}

Resources resourcesNow()
{
    Resources r;
    r.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    r.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&r.windows));
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    r.privateBytes = counters.PagefileUsage;  // the commit charge: the process's private memory
    return r;
}

class EditorInHostWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = qtestos::makeTempFolder("quorix-editor-window");
        ASSERT_FALSE(home.empty());
        qtest::pointFoldersAt(home);
        ASSERT_TRUE(plugin.load(QUORIX_PLUGIN)) << plugin.error();
    }
    void TearDown() override
    {
        plugin.unload();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    qhost::VstPlugin plugin;
    HostWindow host;
};

TEST_F(EditorInHostWindow, ReportsItsSizeAndOpensAsAChildOfTheHostsWindow)
{
    ASSERT_TRUE(plugin.effect()->flags & effFlagsHasEditor);
    ERect *rect = nullptr;
    ASSERT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 745);
    EXPECT_EQ(rect->bottom - rect->top, 595);
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host.hwnd), 1);
    plugin.dispatch(effEditIdle);
    pump();
    HWND editor = GetWindow(host.hwnd, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    RECT inside;
    GetClientRect(editor, &inside);
    EXPECT_EQ(inside.right, 745);
    EXPECT_EQ(inside.bottom, 595);
    plugin.dispatch(effEditClose);
    pump();
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(GetWindow(host.hwnd, GW_CHILD), nullptr);
}

TEST_F(EditorInHostWindow, OpensAndClosesFiftyTimesAndGivesBackWhatItTook)
{
    auto session = [&] {
        ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, host.hwnd), 1);
        for (int idle = 0; idle < 3; ++idle) {
            plugin.dispatch(effEditIdle);
            pump();
        }
        plugin.dispatch(effEditClose);
        pump();
    };
    const Resources before = resourcesNow();
    session();
    const Resources first = resourcesNow();
    for (int i = 1; i < 50; ++i)
        session();
    const Resources last = resourcesNow();
    std::printf("GDI objects, USER objects, windows, private bytes: %lu, %lu, %d, %zu before the first open; %lu, %lu, "
                "%d, %zu after it; %lu, %lu, %d, %zu after the fiftieth\n",
                before.gdi, before.user, before.windows, before.privateBytes, first.gdi, first.user, first.windows,
                first.privateBytes, last.gdi, last.user, last.windows, last.privateBytes);
    EXPECT_LE(last.gdi, first.gdi);
    EXPECT_LE(last.user, first.user);
    EXPECT_EQ(first.windows, before.windows) << "the editor's window goes with it";
    EXPECT_EQ(last.windows, before.windows);
    // The heap may keep a little of what it handed out; an editor's worth a time would show.
    EXPECT_LE(last.privateBytes, first.privateBytes + 2 * 1024 * 1024);
}

} // namespace
