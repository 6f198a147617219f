// The progress window of an upload is the system's progress bar (the common controls' progress
// class), driven with its own messages. The window's thread must take messages while an upload on
// another thread runs: each step is sent and waits for the bar.
#include "crashreport/ponHTTPInternal.h"

#include <windows.h>

#include <commctrl.h>

namespace ponhttp {

namespace {

bool progressBar(void *window, ponProgressMessage message, uint32_t value)
{
    HWND bar = static_cast<HWND>(window);
    switch (message) {
    case ponProgressMessage::isWindow:
        return IsWindow(bar) != 0;
    case ponProgressMessage::begin: {
        // A smooth bar that shows the position, not the marquee of work without an end.
        const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
        SetWindowLongPtrW(bar, GWL_STYLE, (style & ~LONG_PTR(PBS_MARQUEE)) | PBS_SMOOTH);
        SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, value));
        return true;
    }
    case ponProgressMessage::position:
        SendMessageW(bar, PBM_SETPOS, WPARAM(value), 0);
        return true;
    }
    return false;
}

} // namespace

ponProgressWindowHook platformProgressWindowHook() { return &progressBar; }

} // namespace ponhttp
