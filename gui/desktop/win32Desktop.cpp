/*
 * Implements the foundation's desktop layer on Win32. Windows it creates are system "static"
 * controls, and their handles go into a set under a mutex so destroyWindow removes only those;
 * host windows wrapped by the foundation survive. Menus become a popup model, and the requested
 * point is moved from owner-window coordinates to client coordinates before tracking. Message
 * boxes and clipboard text go to shared platform helpers. One instance lives in win32Desktop(),
 * and a namespace-scope object makes it the layer at module load and withdraws it at unload.
 */
#include "gui/desktop/win32Desktop.h"

#include "foundation/platform/podoPlatformShell.h"
#include "foundation/podoGlobals.h"
#include "gui/desktop/desktopMenu.h"
#include "gui/platform/win32Keys.h"
#include "gui/platform/win32Shared.h"

#include <windows.h>

namespace qgui {

namespace {

HWND hwndOf(void* window) { return static_cast<HWND>(window); }

}  // namespace

void* Win32Desktop::createWindow(void* parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    // A visible child of the parent, or a hidden top-level window.
    const DWORD style = parent ? WS_CHILD | WS_VISIBLE : 0;
    // "static" is a predefined system class, so no class registration is needed before creating
    // it.
    HWND window = CreateWindowExW(0, L"static", L"", style, x, y, width, height, hwndOf(parent), nullptr,
                                  static_cast<HINSTANCE>(podo::getModuleInstance()), nullptr);
    if (!window) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    // The set records ownership; destroyWindow consults it, so every window created here must pass
    // through this insert.
    created.insert(window);
    return window;
}

void Win32Desktop::destroyWindow(void* window) {
    {
        // Only its own: the host's windows are the host's.
        std::lock_guard<std::mutex> guard(lock);
        // erase returns 0 for a handle not made here, such as a host's window, which is then left
        // alone; the lock is dropped before DestroyWindow runs.
        if (!created.erase(window)) return;
    }
    DestroyWindow(hwndOf(window));
}

void Win32Desktop::showWindow(void* window, bool visible) { ShowWindow(hwndOf(window), visible ? SW_SHOW : SW_HIDE); }

bool Win32Desktop::isWindowVisible(void* window) { return IsWindowVisible(hwndOf(window)) != FALSE; }

void Win32Desktop::updateWindow(void* window) { UpdateWindow(hwndOf(window)); }

void Win32Desktop::bringToFront(void* window) { SetForegroundWindow(hwndOf(window)); }

void Win32Desktop::setWindowBounds(void* window, int32_t x, int32_t y, int32_t width, int32_t height, bool move,
                                   bool size) {
    // A false move adds SWP_NOMOVE so x and y are ignored; a false size likewise ignores width and
    // height.
    const UINT flags = (move ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
    SetWindowPos(hwndOf(window), nullptr, x, y, width, height, flags);
}

bool Win32Desktop::getWindowSize(void* window, int32_t& width, int32_t& height) {
    RECT r;
    if (!GetWindowRect(hwndOf(window), &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return true;
}

int32_t Win32Desktop::getMonitorRect(void* window, int32_t rect[4]) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // A null window skips the monitor query and falls through to the screen metrics.
    HMONITOR monitor = window ? MonitorFromWindow(hwndOf(window), MONITOR_DEFAULTTONEAREST) : nullptr;
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        rect[0] = info.rcMonitor.left;
        rect[1] = info.rcMonitor.top;
        rect[2] = info.rcMonitor.right;
        rect[3] = info.rcMonitor.bottom;
        // 1 means the primary monitor and 0 another; the fallback below also returns 0, and -1
        // means no size could be read.
        return (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
    }
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return -1;
    rect[0] = rect[1] = 0;
    rect[2] = width;
    rect[3] = height;
    return 0;
}

float Win32Desktop::dpiScale(void* window) {
    HDC dc = GetDC(hwndOf(window));
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(hwndOf(window), dc);
    // For example, 144 dpi gives 1.5; with no DC or a zero reading the scale is 1.0.
    return static_cast<float>((dpi > 0 ? dpi : 96) / 96.0);
}

bool Win32Desktop::setWindowText(void* window, const podoStr& text) {
    return SetWindowTextW(hwndOf(window), win32::toUtf16(text.getNarrow()).c_str()) != FALSE;
}

int32_t Win32Desktop::messageBox(void* owner, const podoStr& caption, const podoStr& text, int32_t flags) {
    // The system's own box, which shows only where a user sees the desktop.
    return podo::platform::messageBox(reinterpret_cast<uintptr_t>(owner), caption.getNarrow(), text.getNarrow(), flags);
}

uint32_t Win32Desktop::trackMenu(const podoMenu& menu, void* owner, int32_t x, int32_t y) {
    // (x, y) count from the top-left corner of the owner's window rectangle; the popup takes them in its
    // inside.
    RECT outer;
    POINT inside{0, 0};
    // If either rectangle can't be read, 0 comes back, the same answer as a dismissed menu.
    if (!GetWindowRect(hwndOf(owner), &outer) || !ClientToScreen(hwndOf(owner), &inside)) return 0;
    PopupRequest request;
    request.ownerWindow = reinterpret_cast<uintptr_t>(owner);
    // For example, with outer.left 100, client origin 108 and x 25, the popup gets 25+100-108 = 17
    // client pixels.
    request.position = CPoint(x + outer.left - inside.x, y + outer.top - inside.y);
    auto model = popupModelOf(menu);
    return commandOf(menu, popupMenu(*model, request));
}

bool Win32Desktop::getClipboardText(std::string& text) { return win32::readClipboardText(nullptr, text); }

Win32Desktop& win32Desktop() {
    // A function-local static is created on first call, so the installer and callers share one
    // object.
    static Win32Desktop desktop;
    return desktop;
}

namespace {

// Installs the layer when the module that links it loads, and takes it out again when it unloads.
struct Installer {
    Installer() { podo::setDesktopLayer(&win32Desktop()); }
    ~Installer() {
        // The layer is cleared only while it is still this one, so a layer installed since is
        // kept.
        if (podo::desktopLayer() == &win32Desktop()) podo::setDesktopLayer(nullptr);
    }
} installer;

}  // namespace

}  // namespace qgui
