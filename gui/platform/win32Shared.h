// Helpers the Win32 frame, its popup menu and the desktop layer share.
#pragma once

#include <windows.h>

#include <string>

namespace qgui::win32 {

// user32's DPI functions, which older Windows and Wine lack: looked up once, null where absent.
// Awareness contexts pass as HANDLE, awareness values as int (DPI_AWARENESS_...).
struct DpiFunctions {
    HANDLE(WINAPI* threadContext)() = nullptr;           // GetThreadDpiAwarenessContext
    HANDLE(WINAPI* setThreadContext)(HANDLE) = nullptr;  // SetThreadDpiAwarenessContext
    HANDLE(WINAPI* windowContext)(HWND) = nullptr;       // GetWindowDpiAwarenessContext
    int(WINAPI* awarenessOf)(HANDLE) = nullptr;          // GetAwarenessFromDpiAwarenessContext
    UINT(WINAPI* dpiOfWindow)(HWND) = nullptr;           // GetDpiForWindow
};
const DpiFunctions& dpiFunctions();

// The clipboard's text as UTF-8, up to its first 0, the clipboard opened for `owner` (may be null).
// False, text untouched, when the clipboard holds no text or another window has it open.
bool readClipboardText(HWND owner, std::string& text);

}  // namespace qgui::win32
