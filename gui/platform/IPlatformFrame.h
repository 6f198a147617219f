// What a window system gives a frame: a place to show its pixels and a source of events.
#pragma once

#include "gui/guiTypes.h"

#include <memory>
#include <string>

namespace qgui {

class CFrame;
class CPlatformTextEdit;
class IDrawSurface;
class IDataPackage;

enum class PlatformType { kDefault, kX11, kOffscreen, kWin32 };

// How a text field of the window system's own looks over its control: where (device pixels of the
// frame's window), the text it opens with, its font and colours.
struct PlatformTextFieldStyle {
    CRect rect;
    std::string text;
    std::string fontFamily;
    double fontPixels = 12;
    bool bold = false;
    bool italic = false;
    CColor fontColor;
    CColor backColor;
    CHoriTxtAlign align = kLeftText;
};

// A text field the window system draws and edits itself, over a text control while its entry runs. It
// hands every change of its text, a paste and the keys that end the entry to the control's field; it
// goes when destroyed.
class IPlatformTextField {
public:
    virtual ~IPlatformTextField() = default;
};

// Coordinates here are device pixels of the frame's window. Backends call the frame's platformOn...
// operations from pumpEvents only, so every event is handled inside the frame's idle.
class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;
    virtual PlatformType getType() const = 0;
    virtual void pumpEvents() = 0;
    // While the thread waits for another process's dialog: the window's exposures only; its input is
    // dropped, as a modal dialog's owner drops it, so that no handler runs meanwhile.
    virtual void pumpPaintEvents() {}
    virtual void setSize(int32_t width, int32_t height) = 0;
    // Show part of the frame's back buffer, a surface of the draw backend.
    virtual void present(IDrawSurface& backBuffer, const CRect& deviceRect) = 0;
    // The pointer position now, when the window system can tell.
    virtual bool getCurrentMousePosition(CPoint& device) = 0;
    virtual void* getWindowHandle() const = 0;
    virtual double getScreenDPI() const = 0;
    // The full rectangle of the monitor nearest the window, in screen pixels.
    virtual bool getMonitorRect(CRect& rect) const = 0;
    virtual void takeKeyboardFocus() {}
    // Gives the keyboard back to the window the frame sits in, when the frame holds it.
    virtual void releaseKeyboardFocus() {}
    virtual bool getClipboardText(std::string&) { return false; }
    // Puts text on the clipboard; false when the window system took none.
    virtual bool putClipboardText(const std::string&) { return false; }
    // The window system's own text field for an entry, already holding the keyboard; nullptr where the
    // frame draws the field itself.
    virtual std::unique_ptr<IPlatformTextField> createTextField(CPlatformTextEdit*, const PlatformTextFieldStyle&) {
        return nullptr;
    }
};

// The window system this build draws in (X11 on Linux, Win32 on Windows), and a frame's window in it:
// a child of `parent` (an X11 window id, an HWND); nullptr when none can be made there.
PlatformType windowPlatformType();
std::unique_ptr<IPlatformFrame> createWindowPlatform(CFrame* frame, void* parent);

}  // namespace qgui
