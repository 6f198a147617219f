// Helpers the Win32 frame and the desktop layer share.
#pragma once

#include <windows.h>

#include <string>

namespace qgui::win32 {

// The clipboard's text as UTF-8, up to its first 0, the clipboard opened for `owner` (may be null).
// False, text untouched, when the clipboard holds no text or another window has it open.
bool readClipboardText(HWND owner, std::string& text);

}  // namespace qgui::win32
