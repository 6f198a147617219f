/*
 * Drives a frame without a display: each injected mouse, key, text or drop event is handed
 * straight to the frame, and the pointer position it carries is kept for getCurrentMousePosition.
 * A single process-wide clipboard serves every instance and the static setters. Pixel reads
 * repaint the frame's dirty area first, so they see the current back buffer.
 */
#include "gui/platform/COffscreenPlatform.h"

#include "gui/CDrawBackend.h"
#include "gui/CFrame.h"
#include "gui/utf8.h"

#include <optional>

namespace qgui {

namespace {
// An empty optional means no text at all, which getClipboardText reports as false; an empty string
// is still text.
std::optional<std::string>& clipboard() {
    static std::optional<std::string> text;
    return text;
}
}  // namespace

COffscreenPlatform::COffscreenPlatform(CFrame* f) : frame(f) {}

bool COffscreenPlatform::getClipboardText(std::string& text) {
    if (!clipboard()) return false;
    text = *clipboard();
    return true;
}

bool COffscreenPlatform::putClipboardText(const std::string& text) {
    clipboard() = text;
    return true;
}

void COffscreenPlatform::setClipboardText(const std::string& text) { clipboard() = text; }
void COffscreenPlatform::clearClipboard() { clipboard().reset(); }

void COffscreenPlatform::mouseDown(const CPoint& where, CButtonState buttons) {
    pointer = where;
    frame->platformOnMouseDown(where, buttons);
}

void COffscreenPlatform::mouseMove(const CPoint& where, CButtonState buttons) {
    pointer = where;
    frame->platformOnMouseMoved(where, buttons);
}

void COffscreenPlatform::mouseUp(const CPoint& where, CButtonState buttons) {
    pointer = where;
    frame->platformOnMouseUp(where, buttons);
}

// The release never carries kDoubleClick, so only the press of a double click is marked as one.
void COffscreenPlatform::click(const CPoint& where, CButtonState buttons) {
    mouseDown(where, buttons);
    mouseUp(where, buttons & ~kDoubleClick);
}

// With kLButton this sends press, release, then press with kDoubleClick and a plain release.
void COffscreenPlatform::doubleClick(const CPoint& where, CButtonState buttons) {
    click(where, buttons);
    click(where, buttons | kDoubleClick);
}

void COffscreenPlatform::mouseCancel() { frame->platformOnMouseCancel(); }

void COffscreenPlatform::wheel(const CPoint& where, float distance, CButtonState buttons) {
    pointer = where;
    frame->platformOnWheel(where, distance, buttons);
}

int32_t COffscreenPlatform::keyDown(VstKeyCode code) { return frame->onKeyDown(code); }
int32_t COffscreenPlatform::keyUp(VstKeyCode code) { return frame->onKeyUp(code); }

// Steps by whole UTF-8 sequences; a multi-byte character has key character 0 and arrives only as
// text. "A" is sent as 'a' with MODIFIER_SHIFT, then as text "A" unless the key down returned 1.
void COffscreenPlatform::typeText(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        size_t n = utf8::sequenceLength(utf8, i);
        std::string ch = utf8.substr(i, n);
        VstKeyCode code{};
        code.character = n == 1 ? static_cast<unsigned char>(ch[0]) : 0;
        if (code.character >= 'A' && code.character <= 'Z') {
            code.character += 'a' - 'A';
            code.modifier = MODIFIER_SHIFT;
        }
        if (frame->onKeyDown(code) != 1) frame->onTextInput(ch);
        frame->onKeyUp(code);
        i += n;
    }
}

bool COffscreenPlatform::drop(IDataPackage* data, const CPoint& where) {
    pointer = where;
    return frame->platformOnDrop(data, where);
}

CColor COffscreenPlatform::getPixel(int32_t x, int32_t y) {
    frame->paintInvalid();
    IDrawSurface* s = frame->getBackBuffer();
    CPixelBuffer pixels;
    // Transparent when there is no back buffer or its pixels cannot be locked.
    if (!s || !s->lockPixels(pixels)) return kTransparentCColor;
    CColor c = pixels.getColor(x, y);
    s->unlockPixels(false);
    return c;
}

bool COffscreenPlatform::writePNG(const std::string& path) {
    frame->paintInvalid();
    IDrawSurface* s = frame->getBackBuffer();
    return s && s->writePNG(path);
}

}  // namespace qgui
