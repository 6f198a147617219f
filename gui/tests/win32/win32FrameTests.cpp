// The frame in a Win32 window, a child of a window the test makes as a host would (on a display under
// Wine): its place and pixels, the messages a user's mouse and keyboard send it, the screen's measures,
// the idle timer, the clipboard and the system's text field over a text control.
#include "gui/CFrame.h"
#include "gui/CTextEdit.h"
#include "gui/guiServices.h"
#include "gui/platform/win32Keys.h"
#include "gui/tests/guiTestSupport.h"
#include "gui/tests/textEntryListener.h"
#include "gui/tests/win32/clipboardOfAnotherProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace win32_frame_test {

using namespace qgui;
using namespace qgui::test;

// Delivers the thread's messages as a host's loop does; `translating`: turning keys into characters, as
// the tests that post both do themselves.
void pump(bool translating = true) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (translating) TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Pumps until `done` or a bound no load reaches.
bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A shown top-level window, as a host gives its editor.
struct HostWindow {
    HWND hwnd = nullptr;
    HostWindow() {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QuorixTestHost";
        RegisterClassW(&c);
        hwnd = CreateWindowExW(0, L"QuorixTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ShowWindow(hwnd, SW_SHOW);
        pump();
    }
    ~HostWindow() {
        DestroyWindow(hwnd);
        pump();
    }
};

// A view that records what the frame hands it, keys and text included.
struct Recorder : RecordingView {
    using RecordingView::RecordingView;
    std::vector<float> distances;
    std::vector<VstKeyCode> keys;
    std::string typed;
    std::vector<std::string> order;  // "key" and the texts, as they came
    bool onWheel(const CPoint& p, const float& d, const CButtonState& b) override {
        distances.push_back(d);
        return RecordingView::onWheel(p, d, b);
    }
    CMouseEventResult onMouseCancel() override {
        events.push_back({"cancel", CPoint(), 0});
        return kMouseEventHandled;
    }
    int32_t onKeyDown(VstKeyCode& code) override {
        keys.push_back(code);
        order.push_back("key");
        return -1;
    }
    bool onTextInput(const std::string& utf8) override {
        typed += utf8;
        order.push_back(utf8);
        return true;
    }
};

struct Win32Frame : ::testing::Test {
    HostWindow host;
    CFrame* frame = nullptr;
    Recorder* view = nullptr;
    HWND child = nullptr;

    void open(double zoom, VSTGUIEditorInterface* editor = nullptr) {
        frame = new CFrame(CRect(0, 0, 100, 80), editor);
        frame->setBackgroundColor(kBlackCColor);
        view = new Recorder(CRect(10, 10, 30, 30));
        view->fill = kRedCColor;
        view->setWantsFocus(true);
        frame->addView(view);
        frame->setZoom(zoom);
        ASSERT_TRUE(frame->open(host.hwnd, PlatformType::kWin32));
        child = static_cast<HWND>(frame->getSystemWindow());
        frame->idle();
        pump();
    }
    void TearDown() override {
        if (frame) frame->close();
        pump();
    }
    // What the screen shows of the frame's window.
    COLORREF shown(int x, int y) {
        HDC dc = GetDC(child);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(child, dc);
        return c;
    }
    LPARAM at(int x, int y) { return MAKELPARAM(x, y); }
};

TEST_F(Win32Frame, OpensAsAChildOfTheHostsWindowAndShowsItsBackBufferAgainWhenUncovered) {
    open(2.0);
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), host.hwnd);
    EXPECT_TRUE(IsWindowVisible(child));
    RECT r;
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 160);
    EXPECT_EQ(shown(40, 40), RGB(255, 0, 0)) << "the view at zoom 2";
    EXPECT_EQ(shown(100, 100), RGB(0, 0, 0));
    // Something else drew over the window: the system asks it to paint, and the back buffer comes back.
    HDC dc = GetDC(child);
    RECT all{0, 0, 200, 160};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(child, dc);
    EXPECT_NE(shown(40, 40), RGB(255, 0, 0));
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    EXPECT_EQ(shown(40, 40), RGB(255, 0, 0));
    EXPECT_EQ(shown(100, 100), RGB(0, 0, 0));
    // A zoom resizes the window.
    frame->setZoom(1.0);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 100);
    frame->close();
    frame = nullptr;
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(Win32Frame, MouseMessagesReachTheViewsWhileTheMouseIsCapturedForTheDrag) {
    open(2.0);
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(40, 40));
    EXPECT_EQ(GetCapture(), child) << "a drag goes on outside the window";
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(300, -20));
    SendMessageW(child, WM_LBUTTONUP, 0, at(300, -20));
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_EQ(view->names(), (std::vector<std::string>{"down", "moved", "up"}));
    EXPECT_EQ(view->events[0].where, CPoint(20, 20)) << "in unzoomed frame coordinates";
    EXPECT_EQ(view->events[0].buttons & kMouseButtons, kLButton);
    EXPECT_EQ(view->events[1].where, CPoint(150, -10));
    EXPECT_EQ(view->events[1].buttons & kLButton, kLButton);

    // The second press of a double click says so; a right press is the right button.
    view->events.clear();
    SendMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, at(40, 40));
    SendMessageW(child, WM_LBUTTONUP, 0, at(40, 40));
    SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, at(40, 40));
    SendMessageW(child, WM_RBUTTONUP, 0, at(40, 40));
    ASSERT_EQ(view->names(), (std::vector<std::string>{"down", "up", "down", "up"}));
    EXPECT_TRUE(view->events[0].buttons & kDoubleClick);
    EXPECT_EQ(view->events[2].buttons & (kMouseButtons | kDoubleClick), kRButton);

    // Another window takes the mouse in the middle of a drag: the view hears a cancel, never a stuck press.
    view->events.clear();
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(40, 40));
    SetCapture(host.hwnd);
    ReleaseCapture();
    SendMessageW(child, WM_LBUTTONUP, 0, at(40, 40));
    EXPECT_EQ(view->names(), (std::vector<std::string>{"down", "cancel"}));

    // The wheel's position comes in screen coordinates; up is positive, a sideways wheel counts with Shift
    // and left is positive.
    view->events.clear();
    POINT screen{40, 40};
    ClientToScreen(child, &screen);
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
    SendMessageW(child, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    ASSERT_EQ(view->distances, (std::vector<float>{1.f, -2.f, -1.f}));
    EXPECT_EQ(view->events[0].where, CPoint(20, 20));
    EXPECT_FALSE(view->events[0].buttons & kShift);
    EXPECT_TRUE(view->events[2].buttons & kShift);
}

TEST_F(Win32Frame, KeysAndTheTextTheyTypeReachTheFocusView) {
    open(1.0);
    frame->setFocusView(view);
    EXPECT_EQ(GetFocus(), child) << "a view that wants the keyboard takes it for the window";
    struct Press {
        WPARAM vk;
        LPARAM flags;
        wchar_t typed;  // the WM_CHAR a host's TranslateMessage makes of it, 0 for none
    } presses[] = {{'A', 0, L'a'}, {VK_RETURN, 0, L'\r'}, {VK_RETURN, 1 << 24, L'\r'}, {VK_F5, 0, 0}, {'E', 0, 0x00E9}};
    for (const Press& p : presses) {
        PostMessageW(child, WM_KEYDOWN, p.vk, p.flags | 1);
        if (p.typed) PostMessageW(child, WM_CHAR, p.typed, p.flags | 1);
        PostMessageW(child, WM_KEYUP, p.vk, p.flags | 1 | (1u << 30) | (1u << 31));
    }
    // A character that came without a key of the window's (an input method's).
    PostMessageW(child, WM_CHAR, 0x20AC, 1);
    pump(false);
    ASSERT_EQ(view->keys.size(), 5u);
    EXPECT_EQ(view->keys[0].character, 'a');
    EXPECT_EQ(view->keys[0].virt, 0);
    EXPECT_EQ(view->keys[1].virt, VKEY_RETURN);
    EXPECT_EQ(view->keys[2].virt, VKEY_ENTER) << "the keypad's Enter";
    EXPECT_EQ(view->keys[3].virt, VKEY_F5);
    EXPECT_EQ(view->typed, "a\xC3\xA9\xE2\x82\xAC") << "Return types no text; the others' characters arrive as UTF-8";
    EXPECT_EQ(view->order, (std::vector<std::string>{"key", "a", "key", "key", "key", "key", "\xC3\xA9", "\xE2\x82\xAC"}))
        << "each key's text with it";
    frame->setFocusView(nullptr);
    EXPECT_EQ(GetFocus(), host.hwnd) << "the keyboard goes back to the host";
}

TEST_F(Win32Frame, TheScreenIsMeasuredAsTheHostSeesIt) {
    open(1.0);
    HDC screen = GetDC(nullptr);
    const int logical = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // The host is not aware of each monitor's DPI: the system's logical pixels per inch.
    EXPECT_EQ(frame->getScreenDPI(), logical);
    CRect monitor;
    ASSERT_TRUE(frame->getMonitorRect(monitor));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(child, MONITOR_DEFAULTTONEAREST), &info);
    EXPECT_EQ(monitor, CRect(info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom));
}

// While the host leaves the editor without idles, the window's timer idles it. While a handler runs a
// modal loop (a menu, a box, a file dialog) the timer still tells the editor, which knows what may go on
// meanwhile, but the frame is never entered again: a press that comes meanwhile waits for the handler.
TEST_F(Win32Frame, TheIdleTimerIdlesTheEditorWhileTheHostDoesNot) {
    struct Editor : VSTGUIEditorInterface {
        int timerIdles = 0, busyIdles = 0;
        void onIdleTimer() override {
            ++timerIdles;
            busyIdles += frame->isIdling();
        }
        void set(CFrame* f) { frame = f; }
    } editor;
    open(1.0, &editor);
    editor.set(frame);
    EXPECT_TRUE(pumpUntil([&] { return editor.timerIdles >= 3; }));
    EXPECT_EQ(editor.busyIdles, 0);
    struct Modal : CView {
        using CView::CView;
        HWND window = nullptr;
        int presses = 0, pressesInLoop = 0, loops = 0;
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override {
            if (++presses > 1) return kMouseEventHandled;
            // Another press, queued for the window as a user's would be.
            PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 60));
            PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(60, 60));
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until) {
                pump();
                ++loops;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pressesInLoop = presses;
            return kMouseEventHandled;
        }
    };
    auto* modal = new Modal(CRect(50, 50, 90, 70));
    modal->window = child;
    frame->addView(modal);
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(60, 60));
    SendMessageW(child, WM_LBUTTONUP, 0, at(60, 60));
    EXPECT_GT(modal->loops, 0);
    EXPECT_GT(editor.busyIdles, 0) << "the timer told the editor during the modal loop";
    EXPECT_EQ(modal->pressesInLoop, 1) << "the frame was not entered again";
    EXPECT_EQ(modal->presses, 2) << "the press that came meanwhile was taken after the handler";
    frame->close();
    frame = nullptr;
}

TEST_F(Win32Frame, TextGoesToTheClipboardAndComesBackFromAnotherProgram) {
    open(1.0);
    ASSERT_TRUE(frame->putClipboardText("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"));
    std::string text;
    ASSERT_TRUE(frame->getClipboardText(text));
    EXPECT_EQ(text, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
    // Put there by another program, as UTF-16.
    putOnClipboard(L"\x00E9t\x00E9 42");
    ASSERT_TRUE(frame->getClipboardText(text));
    EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9 42");
    // Nothing but a bitmap there: no text.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, CreateBitmap(1, 1, 1, 32, nullptr));
    CloseClipboard();
    text = "kept";
    EXPECT_FALSE(frame->getClipboardText(text));
    EXPECT_EQ(text, "kept");
}

std::wstring windowText(HWND w) {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
}

// Two text controls in a frame at zoom 2; a click on one opens its entry in the system's field.
struct Win32TextField : ::testing::Test {
    HostWindow host;
    TextEntryListener listener;
    CFrame* frame = nullptr;
    CTextEdit* name = nullptr;
    CTextEdit* next = nullptr;
    HWND child = nullptr;
    std::vector<std::string> debug;

    void SetUp() override {
        setDebugOutput([this](const char* line) { debug.push_back(line); });
        frame = new CFrame(CRect(0, 0, 200, 100), nullptr);
        auto* box = new CViewContainer(CRect(20, 10, 200, 100));
        name = new CTextEdit(CRect(10, 10, 130, 30), &listener, 7, "Piano");
        next = new CTextEdit(CRect(10, 40, 130, 60), &listener, 8, "Strings");
        for (CTextEdit* e : {name, next}) {
            e->setBackColor(MakeCColor(10, 20, 30));
            e->setFontColor(MakeCColor(240, 200, 40));
            e->setHoriAlign(kLeftText);
            box->addView(e);
        }
        frame->addView(box);
        frame->setZoom(2.0);
        ASSERT_TRUE(frame->open(host.hwnd, PlatformType::kWin32));
        child = static_cast<HWND>(frame->getSystemWindow());
        frame->idle();
        pump();
    }
    void TearDown() override {
        if (frame) frame->close();
        pump();
        setDebugOutput(nullptr);
    }
    // Clicks the control (frame coordinates, unzoomed); the system's field that then holds the keyboard.
    HWND open(CPoint at) {
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x * 2, at.y * 2));
        SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(at.x * 2, at.y * 2));
        HWND field = GetFocus();
        wchar_t cls[16] = {};
        GetClassNameW(field, cls, 16);
        return GetParent(field) == child && _wcsicmp(cls, L"Edit") == 0 ? field : nullptr;
    }
    void type(HWND field, const wchar_t* text) {
        for (const wchar_t* c = text; *c; ++c) SendMessageW(field, WM_CHAR, *c, 1);
    }
    void press(HWND field, WPARAM key) {
        SendMessageW(field, WM_KEYDOWN, key, 1);
        pump();  // a field the key ended goes once the system has let go of it
    }
};

TEST_F(Win32TextField, OpensOverTheControlWithItsTextSelectedAndWantsAllKeys) {
    HWND field = open(CPoint(60, 30));
    ASSERT_NE(field, nullptr) << "the entry runs in a system EDIT window that holds the keyboard";
    EXPECT_TRUE(name->isEntryOpen());
    EXPECT_EQ(windowText(field), L"Piano");
    DWORD from = 1, to = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 5u) << "the whole text selected, so typing replaces it";
    EXPECT_EQ(SendMessageW(field, WM_GETDLGCODE, 0, 0), 4);
    // Over the control's place at zoom 2: (30, 20)-(150, 40) in the frame.
    RECT r;
    GetWindowRect(field, &r);
    MapWindowPoints(nullptr, child, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GE(r.left, 60);
    EXPECT_LE(r.right, 300);
    EXPECT_GE(r.top, 40);
    EXPECT_LE(r.bottom, 80);
    EXPECT_GT(r.right - r.left, 200);
}

// Return and a Tab the frame takes end the entry confirmed, Escape unconfirmed; the focus leaving ends
// it as the return-pressed flag was last set (a plain text control opens with it clear).
TEST_F(Win32TextField, ReturnTabEscapeAndTheFocusLeavingEndTheEntry) {
    struct Case {
        const char* what;
        std::function<void(Win32TextField&, HWND)> end;
        std::string nameAfter;
        bool nextOpen;
    } cases[] = {
        {"Return", [](Win32TextField& t, HWND f) { t.press(f, VK_RETURN); }, "Organ", false},
        {"Tab", [](Win32TextField& t, HWND f) { t.press(f, VK_TAB); }, "Organ", true},
        {"Escape", [](Win32TextField& t, HWND f) { t.press(f, VK_ESCAPE); }, "Piano", false},
        {"focus to the host", [](Win32TextField& t, HWND) { SetFocus(t.host.hwnd); pump(); }, "Piano", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name->setText("Piano");
        listener.texts.clear();
        HWND field = open(CPoint(60, 30));
        ASSERT_NE(field, nullptr);
        type(field, L"Organ");
        EXPECT_EQ(name->getPlatformTextEdit()->getText(), "Organ") << "each change reaches the control's field";
        c.end(*this, field);
        EXPECT_FALSE(name->isEntryOpen());
        EXPECT_FALSE(IsWindow(field)) << "the system's field goes with the entry";
        EXPECT_EQ(name->getText(), c.nameAfter);
        EXPECT_EQ(listener.texts, c.nameAfter == "Organ" ? std::vector<std::string>{"Organ"} : std::vector<std::string>{});
        EXPECT_EQ(next->isEntryOpen(), c.nextOpen) << "a Tab moves on to the next field";
        frame->setFocusView(nullptr);
        pump();
    }
}

// A listener that answers nothing lets a paste happen; one that answers 0 to request 80 stops the paste
// by message and by Ctrl+V.
TEST_F(Win32TextField, APasteHappensUnlessTheListenerRefusesIt) {
    putOnClipboard(L"Bass");
    struct Case {
        const char* what;
        bool refuse;
        bool byKey;
        std::wstring shown;
    } cases[] = {
        {"no answer", false, false, L"Bass"},
        {"refused", true, false, L"Piano"},
        {"refused, Ctrl+V", true, true, L"Piano"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.answers.clear();
        if (c.refuse) listener.answers[80] = 0;
        listener.requests.clear();
        HWND field = open(CPoint(60, 30));
        ASSERT_NE(field, nullptr);
        if (c.byKey)
            SendMessageW(field, WM_CHAR, 0x16, 1);
        else
            EXPECT_EQ(SendMessageW(field, WM_PASTE, 0, 0) == 1, c.refuse) << "a refused paste answers 1";
        EXPECT_EQ(windowText(field), c.shown);
        EXPECT_EQ(std::count(listener.requests.begin(), listener.requests.end(), 80), 1);
        EXPECT_EQ(name->getPlatformTextEdit()->getText(), win32::toUtf8(c.shown));
        press(field, VK_ESCAPE);
    }
}

// With the answer -8 to request 76 a ninth character ends the entry and asks 112: refused, the eight
// characters stay and the debugger hears "limited!!!"; accepted, the ninth stays too.
TEST_F(Win32TextField, TheLengthLimitEndsTheEntryAndAsksAboutTheOverLongText) {
    struct Case {
        const char* what;
        int32_t answer112;
        std::string result;
        bool limitedLine;
    } cases[] = {
        {"refused", 0, "abcdefgh", true},
        {"accepted", 1, "abcdefghi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.answers = {{76, -8}, {112, c.answer112}};
        listener.requests.clear();
        debug.clear();
        name->setText("Piano");
        HWND field = open(CPoint(60, 30));
        ASSERT_NE(field, nullptr);
        type(field, L"abcdefgh");
        EXPECT_TRUE(name->isEntryOpen());
        EXPECT_EQ(std::count(listener.requests.begin(), listener.requests.end(), 76), 8) << "each change asks";
        type(field, L"i");
        pump();
        EXPECT_FALSE(name->isEntryOpen()) << "the entry ended";
        EXPECT_FALSE(IsWindow(field));
        EXPECT_EQ(name->getText(), c.result);
        EXPECT_EQ(listener.requests.back(), 112);
        EXPECT_EQ(debug == std::vector<std::string>{"limited!!!"}, c.limitedLine);
    }
    // A listener that answers nothing sets no limit.
    listener.answers.clear();
    HWND field = open(CPoint(60, 30));
    ASSERT_NE(field, nullptr);
    type(field, L"a text much longer than eight");
    EXPECT_TRUE(name->isEntryOpen());
    press(field, VK_RETURN);
    EXPECT_EQ(name->getText(), "a text much longer than eight");
}

}  // namespace win32_frame_test
