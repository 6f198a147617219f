// The system's EDIT window as a text control's field while its entry runs (Windows only).
#pragma once

#include "gui/platform/IPlatformFrame.h"

#include <windows.h>

#include <memory>

namespace qgui::win32 {

// An EDIT window over the control in the frame's window `parent`, holding the keyboard; nullptr when
// none could be made.
std::unique_ptr<IPlatformTextField> createTextField(HWND parent, HINSTANCE module, CPlatformTextEdit* field,
                                                    const PlatformTextFieldStyle& style);

// The frame's window passes on what the system tells it of its children: a field's notifications
// (WM_COMMAND) and its colours (WM_CTLCOLOREDIT). False when `child` is no field of ours.
bool forwardCommand(HWND child, WPARAM w, LPARAM l);
bool fieldColours(HWND child, HDC dc, LRESULT& brush);

}  // namespace qgui::win32
