// The Win32 backend: the frame's window as a child of the host's window (the HWND effEditOpen passes). The
// host's message loop calls the window procedure on the user-interface thread; input is queued there and
// handed to the frame by pumpEvents inside the frame's idle, which the procedure starts at once, so that
// a modal loop run by a handler (a menu, a message box) never enters the frame or the editor's idle again.
// Paint messages show the back buffer, which always holds the whole window.
#include "gui/CFrame.h"
#include "gui/platform/IPlatformFrame.h"
#include "gui/platform/win32Keys.h"
#include "gui/platform/win32Shared.h"
#include "gui/platform/win32TextField.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace qgui {

namespace {

// The idle timer: while the host idles the editor less often than this, the timer idles it.
constexpr UINT kIdleTimerMs = 33;
constexpr UINT_PTR kIdleTimerId = 1;

HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

uint8_t keyModifiers() {
    uint8_t m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= MODIFIER_SHIFT;
    if (GetKeyState(VK_MENU) < 0) m |= MODIFIER_ALTERNATE;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= MODIFIER_COMMAND;
    if (GetKeyState(VK_CONTROL) < 0) m |= MODIFIER_CONTROL;
    return m;
}

CButtonState buttonModifiers() {
    const uint8_t m = keyModifiers();
    CButtonState b = 0;
    if (m & MODIFIER_SHIFT) b |= kShift;
    if (m & MODIFIER_CONTROL) b |= kControl;
    if (m & MODIFIER_ALTERNATE) b |= kAlt;
    if (m & MODIFIER_COMMAND) b |= kApple;
    return b;
}

CButtonState heldButtons(WPARAM keys) {
    CButtonState b = 0;
    if (keys & MK_LBUTTON) b |= kLButton;
    if (keys & MK_MBUTTON) b |= kMButton;
    if (keys & MK_RBUTTON) b |= kRButton;
    return b;
}

CPoint pointOf(LPARAM l) {
    return CPoint(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
}

// The window class, registered by the first frame window of this module and removed with the last, so
// that a module unloaded and loaded again never finds a class whose procedure has gone.
class WindowClass {
public:
    const wchar_t* name() const { return className.c_str(); }
    bool acquire(WNDPROC procedure) {
        if (users++ > 0) return true;
        className = L"QuorixFrame" + std::to_wstring(reinterpret_cast<uintptr_t>(thisModule()));
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.style = CS_DBLCLKS;
        c.lpfnWndProc = procedure;
        c.hInstance = thisModule();
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = className.c_str();
        if (RegisterClassExW(&c) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
        users = 0;
        return false;
    }
    void release() {
        if (users > 0 && --users == 0) UnregisterClassW(className.c_str(), thisModule());
    }

private:
    std::wstring className;
    int users = 0;
};

WindowClass& windowClass() {
    static WindowClass c;
    return c;
}

class Win32Frame : public IPlatformFrame {
public:
    Win32Frame(CFrame* f, HWND p) : frame(f), parent(p) {}
    ~Win32Frame() override {
        if (window) {
            KillTimer(window, kIdleTimerId);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (GetCapture() == window) ReleaseCapture();
            DestroyWindow(window);
            windowClass().release();
        }
    }

    bool create() {
        if (!IsWindow(parent) || !windowClass().acquire(&Win32Frame::procedure)) return false;
        window = CreateWindowExW(0, windowClass().name(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 0, 0, 1, 1, parent, nullptr, thisModule(), this);
        if (!window) {
            windowClass().release();
            return false;
        }
        SetTimer(window, kIdleTimerId, kIdleTimerMs, nullptr);
        return true;
    }

    PlatformType getType() const override { return PlatformType::kWin32; }

    void pumpEvents() override {
        // An idle the host started counts for the idle timer; the window procedure's own do not.
        if (!inProcedure) lastHostIdle = GetTickCount64();
        while (!events.empty()) {
            Event e = std::move(events.front());
            events.pop_front();
            dispatch(e);
        }
    }

    void setSize(int32_t w, int32_t h) override {
        SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void present(IDrawSurface& backBuffer, const CRect& r) override {
        CPixelBuffer pixels;
        if (!backBuffer.lockPixels(pixels)) return;
        const int left = std::max(0, static_cast<int>(r.left)), top = std::max(0, static_cast<int>(r.top));
        const int right = std::min(pixels.width, static_cast<int>(std::ceil(r.right)));
        const int bottom = std::min(pixels.height, static_cast<int>(std::ceil(r.bottom)));
        if (right > left && bottom > top) {
            // The rows of the rectangle as a top-down bitmap of their own, so the source rectangle covers
            // its whole height and no row order can be mistaken.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = pixels.stride / 4;
            info.bmiHeader.biHeight = -(bottom - top);
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            HDC dc = paintDc ? paintDc : GetDC(window);
            if (dc) {
                StretchDIBits(dc, left, top, right - left, bottom - top, left, 0, right - left, bottom - top,
                              pixels.data + static_cast<ptrdiff_t>(top) * pixels.stride, &info, DIB_RGB_COLORS, SRCCOPY);
                if (!paintDc) ReleaseDC(window, dc);
            }
        }
        backBuffer.unlockPixels(false);
    }

    bool getCurrentMousePosition(CPoint& device) override {
        POINT p;
        if (!GetCursorPos(&p) || !ScreenToClient(window, &p)) return false;
        device = CPoint(p.x, p.y);
        return true;
    }

    void* getWindowHandle() const override { return window; }

    // Where the host is aware of each monitor's own DPI, the window's monitor decides (GetDpiForWindow);
    // elsewhere the system's logical pixels per inch do (LOGPIXELSX), which the system scales to each
    // monitor for the host.
    double getScreenDPI() const override {
        const win32::DpiFunctions& user = win32::dpiFunctions();
        constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE
        if (user.windowContext && user.awarenessOf && user.dpiOfWindow &&
            user.awarenessOf(user.windowContext(window)) == kPerMonitorAware) {
            if (UINT dpi = user.dpiOfWindow(window)) return dpi;
        }
        double dpi = 96;
        if (HDC dc = GetDC(window)) {
            if (int logical = GetDeviceCaps(dc, LOGPIXELSX); logical > 0) dpi = logical;
            ReleaseDC(window, dc);
        }
        return dpi;
    }

    bool getMonitorRect(CRect& rect) const override {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (monitor && GetMonitorInfoW(monitor, &info)) {
            rect = CRect(info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom);
            return true;
        }
        rect = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return rect.getWidth() > 0 && rect.getHeight() > 0;
    }

    // A text field of ours (a child window) that holds the keyboard keeps it.
    void takeKeyboardFocus() override {
        HWND focus = GetFocus();
        if (focus != window && !(focus && IsChild(window, focus))) SetFocus(window);
    }

    // A text field that took the keyboard gives it back to the host's window, unless the user had
    // given it to the editor by a click.
    void releaseKeyboardFocus() override {
        if (GetFocus() == window && !focusByClick) SetFocus(parent);
    }

    bool getClipboardText(std::string& text) override { return win32::readClipboardText(window, text); }

    bool putClipboardText(const std::string& text) override {
        const std::wstring wide = win32::toUtf16(text);
        HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
        if (!data) return false;
        if (auto* to = static_cast<wchar_t*>(GlobalLock(data))) {
            wide.copy(to, wide.size());
            to[wide.size()] = 0;
            GlobalUnlock(data);
        }
        if (!OpenClipboard(window)) {
            GlobalFree(data);
            return false;
        }
        EmptyClipboard();
        const bool ok = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
        if (!ok) GlobalFree(data);
        CloseClipboard();
        return ok;
    }

    std::unique_ptr<IPlatformTextField> createTextField(CPlatformTextEdit* field,
                                                        const PlatformTextFieldStyle& style) override {
        return win32::createTextField(window, thisModule(), field, style);
    }

private:
    struct Event {
        enum Kind { kDown, kUp, kMove, kWheel, kCancel, kKeyDown, kKeyUp, kText };
        explicit Event(Kind k, CPoint w = CPoint(), CButtonState b = 0) : kind(k), where(w), buttons(b) {}
        Kind kind;
        CPoint where;
        CButtonState buttons;
        float distance = 0;
        VstKeyCode code{};
        std::string text;
    };

    void dispatch(const Event& e) {
        switch (e.kind) {
            case Event::kDown: frame->platformOnMouseDown(e.where, e.buttons); break;
            case Event::kUp: frame->platformOnMouseUp(e.where, e.buttons); break;
            case Event::kMove: frame->platformOnMouseMoved(e.where, e.buttons); break;
            case Event::kWheel: frame->platformOnWheel(e.where, e.distance, e.buttons); break;
            case Event::kCancel: frame->platformOnMouseCancel(); break;
            case Event::kKeyDown: {
                VstKeyCode code = e.code;
                keyTaken = frame->onKeyDown(code) == 1;
                if (!keyTaken && !e.text.empty()) keyTaken = frame->onTextInput(e.text);
                break;
            }
            case Event::kKeyUp: {
                VstKeyCode code = e.code;
                frame->onKeyUp(code);
                break;
            }
            case Event::kText: frame->onTextInput(e.text); break;
        }
    }

    // Queues the event and lets the frame take it now; when the frame is busy (a handler's modal loop is
    // running), it takes it once the handler returns.
    void post(Event e) {
        if (e.kind == Event::kMove && !events.empty() && events.back().kind == Event::kMove)
            events.back() = std::move(e);  // only the latest position matters
        else
            events.push_back(std::move(e));
        runFrame();
    }

    void runFrame() {
        inProcedure = true;
        frame->idle();
        inProcedure = false;
    }

    void buttonDown(CButtonState button, LPARAM l, bool doubleClick) {
        // A click gives the editor the keyboard, as it gives any window the system's: its shortcuts then
        // reach it in a host that does not pass its keys on (effEditKeyDown).
        if (GetFocus() != window) SetFocus(window);
        focusByClick = true;
        if (!pressed) SetCapture(window);
        pressed |= button;
        post(Event(Event::kDown, pointOf(l), button | buttonModifiers() | (doubleClick ? kDoubleClick : 0)));
    }

    void buttonUp(CButtonState button, LPARAM l) {
        const bool wasPressed = pressed & button;
        pressed &= ~button;
        if (!pressed && GetCapture() == window) ReleaseCapture();
        if (wasPressed) post(Event(Event::kUp, pointOf(l), button | buttonModifiers()));
    }

    // A press whose release will never reach us (another window took the mouse, the window was hidden):
    // the frame hears a cancel, so no button or played note stays stuck.
    void lostPress() {
        if (!pressed) return;
        pressed = 0;
        post(Event(Event::kCancel));
    }

    void keyDown(WPARAM vk, LPARAM l) {
        // The host's message loop has already turned the key into its characters, queued next: take them
        // with it (and only them, not those of keys queued after it).
        std::wstring typed;
        MSG next;
        while (PeekMessageW(&next, window, 0, 0, PM_NOREMOVE) && next.message == WM_CHAR &&
               PeekMessageW(&next, window, WM_CHAR, WM_CHAR, PM_REMOVE))
            typed += static_cast<wchar_t>(next.wParam);
        const uint32_t unshifted = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFF;
        win32::TranslatedKey k =
            win32::translateKey(static_cast<unsigned>(vk), (l >> 24) & 1, keyModifiers(), unshifted, typed);
        if (!k.valid) {
            keyTaken = false;
            return;
        }
        Event e(Event::kKeyDown);
        e.code = k.code;
        e.text = std::move(k.text);
        post(std::move(e));
    }

    void keyUp(WPARAM vk, LPARAM l) {
        const uint32_t unshifted = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFF;
        win32::TranslatedKey k = win32::translateKey(static_cast<unsigned>(vk), (l >> 24) & 1, keyModifiers(),
                                                     unshifted, std::wstring());
        if (!k.valid) return;
        Event e(Event::kKeyUp);
        e.code = k.code;
        post(std::move(e));
    }

    // Characters that came without a key of ours (typed into another window's key, or by an input method).
    void characters(WPARAM c) {
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate = static_cast<wchar_t>(c);
            return;
        }
        std::wstring text;
        if (c >= 0xDC00 && c <= 0xDFFF && highSurrogate) text += highSurrogate;
        highSurrogate = 0;
        text += static_cast<wchar_t>(c);
        if (c < 0x20 || c == 0x7F) return;
        Event e(Event::kText);
        e.text = win32::toUtf8(text);
        post(std::move(e));
    }

    void wheel(WPARAM w, LPARAM l, bool sideways) {
        POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        ScreenToClient(window, &p);
        // Up is positive; sideways, left is (as X11's buttons 6 and 7 count with Shift).
        float d = static_cast<float>(GET_WHEEL_DELTA_WPARAM(w)) / WHEEL_DELTA;
        CButtonState mods = buttonModifiers();
        if (sideways) {
            d = -d;
            mods |= kShift;
        }
        Event e(Event::kWheel, CPoint(p.x, p.y), mods);
        e.distance = d;
        post(std::move(e));
    }

    void timer() {
        // The host idles the editor itself while it idles often enough. While the frame is busy (a
        // handler's modal loop runs, a dialog's) the editor is told all the same: it knows what may go
        // on meanwhile, and the frame's own idle does nothing then.
        if (!frame->isIdling() && GetTickCount64() - lastHostIdle < 2 * kIdleTimerMs) return;
        const bool nested = inProcedure;
        inProcedure = true;
        if (VSTGUIEditorInterface* editor = frame->getEditor())
            editor->onIdleTimer();
        else
            frame->idle();
        inProcedure = nested;
    }

    void paint() {
        PAINTSTRUCT ps;
        paintDc = BeginPaint(window, &ps);
        if (paintDc)
            frame->platformOnExpose(CRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
        EndPaint(window, &ps);
        paintDc = nullptr;
    }

    LRESULT handle(UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_PAINT: paint(); return 0;
            case WM_ERASEBKGND: return 1;  // the back buffer covers everything
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: buttonDown(kLButton, l, message == WM_LBUTTONDBLCLK); return 0;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK: buttonDown(kRButton, l, message == WM_RBUTTONDBLCLK); return 0;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONDBLCLK: buttonDown(kMButton, l, message == WM_MBUTTONDBLCLK); return 0;
            case WM_LBUTTONUP: buttonUp(kLButton, l); return 0;
            case WM_RBUTTONUP: buttonUp(kRButton, l); return 0;
            case WM_MBUTTONUP: buttonUp(kMButton, l); return 0;
            case WM_MOUSEMOVE: post(Event(Event::kMove, pointOf(l), heldButtons(w) | buttonModifiers())); return 0;
            case WM_MOUSEWHEEL: wheel(w, l, false); return 0;
            case WM_MOUSEHWHEEL: wheel(w, l, true); return 0;
            case WM_CAPTURECHANGED:
                if (reinterpret_cast<HWND>(l) != window) lostPress();
                return 0;
            case WM_CANCELMODE: lostPress(); break;
            case WM_SHOWWINDOW:
                if (!w) lostPress();
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                // A key the frame has not taken yet counts as taken.
                keyTaken = true;
                keyDown(w, l);
                passedOn[w & 0xFF] = !keyTaken && message == WM_KEYDOWN;
                // An Alt key the frame leaves alone still reaches the system (the host's menu, Alt+F4);
                // another goes to the host's window, whose shortcuts it may be.
                if (message == WM_SYSKEYDOWN && !keyTaken) break;
                if (passedOn[w & 0xFF]) SendMessageW(parent, message, w, l);
                return 0;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                keyUp(w, l);
                if (message == WM_SYSKEYUP) break;
                if (passedOn[w & 0xFF]) SendMessageW(parent, message, w, l);
                passedOn[w & 0xFF] = false;
                return 0;
            case WM_KILLFOCUS:
                // A text field of ours taking the keyboard leaves it with the editor.
                if (!(w && IsChild(window, reinterpret_cast<HWND>(w)))) focusByClick = false;
                break;
            case WM_COMMAND:
                if (win32::forwardCommand(reinterpret_cast<HWND>(l), w, l)) return 0;
                break;
            case WM_CTLCOLOREDIT: {
                LRESULT brush = 0;
                if (win32::fieldColours(reinterpret_cast<HWND>(l), reinterpret_cast<HDC>(w), brush)) return brush;
                break;
            }
            case WM_CHAR: characters(w); return 0;
            case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
            case WM_TIMER:
                if (w == kIdleTimerId) timer();
                return 0;
            default: break;
        }
        return DefWindowProcW(window, message, w, l);
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<Win32Frame*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->window = hwnd;
        }
        auto* self = reinterpret_cast<Win32Frame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        return self ? self->handle(message, w, l) : DefWindowProcW(hwnd, message, w, l);
    }

    CFrame* frame;
    HWND parent;
    HWND window = nullptr;
    HDC paintDc = nullptr;
    std::deque<Event> events;
    CButtonState pressed = 0;
    wchar_t highSurrogate = 0;
    bool inProcedure = false;
    bool keyTaken = false;
    bool focusByClick = false;  // the keyboard came with a click, not for a text field
    bool passedOn[256] = {};    // virtual keys whose press went on to the host's window
    ULONGLONG lastHostIdle = 0;
};

}  // namespace

PlatformType windowPlatformType() { return PlatformType::kWin32; }

std::unique_ptr<IPlatformFrame> createWindowPlatform(CFrame* frame, void* parent) {
    auto p = std::make_unique<Win32Frame>(frame, static_cast<HWND>(parent));
    if (!p->create()) return nullptr;
    return p;
}

}  // namespace qgui
