/*
 * A single-line text entry. While an entry runs, CTextEdit owns a CPlatformTextEdit holding the
 * edited text, with caret and anchor as UTF-8 byte indices. Mouse, key and text events reach the
 * control and are passed to the field, which edits through replaceSelection and changeText. Every
 * change first asks the listener through the veto attribute, and the listener may end the entry
 * from inside that call; the shared alive token and the remember/forget pairs let code survive and
 * detect that. takeFocus opens the field once the control is the frame's focus view. looseFocus
 * takes the field away and commits its text only when the entry ended confirmed.
 */
#include "gui/CTextEdit.h"

#include "gui/CDrawContext.h"
#include "gui/CFrame.h"
#include "gui/CFontDesc.h"
#include "gui/guiServices.h"
#include "gui/utf8.h"

#include <cstring>

namespace qgui {

namespace {

constexpr CColor kSelectionColor{51, 102, 204, 255};

// Left edge of the text while editing: aligned like the label while it fits, else scrolled so that the
// caret stays inside, two pixels in from the right edge.
CCoord textStart(const CFontDesc* font, CCoord fontSize, const std::string& text, size_t caret, const CRect& r,
                 CHoriTxtAlign align) {
    CCoord full = CDrawContext::measureString(font, text, fontSize);
    CCoord w = r.getWidth();
    if (full <= w) {
        if (align == kCenterText) return r.left + (w - full) / 2;
        if (align == kRightText) return r.right - full;
        return r.left;
    }
    CCoord cx = CDrawContext::measureString(font, text.substr(0, caret), fontSize);
    // Example: width 100 and a caret 150 pixels into an over-wide text give a start 52 pixels left
    // of r.left, putting the caret at r.left + 98. A caret at 30 leaves the start at r.left.
    return r.left + std::min(0.0, w - 2 - cx);
}

}  // namespace

// With the caret at the end and the anchor at 0, a new field opens with everything selected.
CPlatformTextEdit::CPlatformTextEdit(CTextEdit* c, IPlatformTextEditCallback* cb, const std::string& t)
    : control(c), callback(cb), text(t), caret(t.size()), anchor(0), alive(std::make_shared<bool>(true)) {}

// Clearing the alive token tells any caller holding a copy, such as changeText or paste waiting on
// the listener, that the field is gone.
CPlatformTextEdit::~CPlatformTextEdit() {
    *alive = false;
    // The system field goes first: it hears nothing more of its window once it is destroyed.
    systemField.reset();
}

size_t CPlatformTextEdit::boundary(size_t i) const {
    // Steps back over UTF-8 continuation bytes (bit pattern 10xxxxxx), and the end index always
    // counts as a boundary. Example: for a two-byte character at indices 0–1, index 1 moves to 0.
    i = std::min(i, text.size());
    while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}

void CPlatformTextEdit::setCaret(size_t i, bool extend) {
    caret = boundary(i);
    // Without extend the selection collapses onto the caret.
    if (!extend) anchor = caret;
    control->invalid();
}

void CPlatformTextEdit::selectAll() {
    anchor = 0;
    caret = text.size();
    control->invalid();
}

std::string CPlatformTextEdit::getSelectedText() const {
    return text.substr(getSelectionStart(), getSelectionEnd() - getSelectionStart());
}

void CPlatformTextEdit::replaceSelection(const std::string& insert) {
    const size_t a = getSelectionStart(), b = getSelectionEnd();
    // Example: "hello" with bytes 1–3 selected and insert "X" becomes "hXlo" with the caret at 2.
    changeText(text.substr(0, a) + insert + text.substr(b), a + insert.size());
}

int32_t CPlatformTextEdit::ask(int32_t request) {
    // The listener may end the entry and delete this field: only locals after the call.
    CTextEdit* ctl = control;
    // The request is written as four bytes. A listener that leaves the attribute alone therefore
    // yields the request code itself, which is non-negative and non-zero: no limit and no refusal.
    ctl->setAttribute(kTextEntryVetoAttribute, sizeof request, &request);
    if (IControlListener* l = ctl->getListener()) l->valueChanged(ctl);
    // An answer counts when the attribute holds 1 to 4 bytes; the bytes it lacks keep the request.
    int32_t answer = request;
    uint32_t size = 0;
    if (ctl->getAttributeSize(kTextEntryVetoAttribute, size) && size >= 1 && size <= 4) {
        uint8_t bytes[4];
        uint32_t got = 0;
        if (ctl->getAttribute(kTextEntryVetoAttribute, sizeof bytes, bytes, got)) std::memcpy(&answer, bytes, got);
    }
    return answer;
}

void CPlatformTextEdit::changeText(const std::string& newText, size_t newCaret) {
    // The listener may end the entry (and so delete this field) while it answers: keep what is needed
    // after a question in locals and look at `token` before touching members.
    auto token = alive;
    CTextEdit* ctl = control;
    IPlatformTextEditCallback* cb = callback;
    // The extra reference keeps the control alive until the forget at the end, even when the
    // listener ends the entry.
    ctl->remember();
    size_t n = utf8::utf16Length(newText);
    int32_t a = ask(kTextEntryAskLength);
    // The limit counts UTF-16 units. Example: an answer of −10 with a 12-unit text is over the
    // limit, while any answer of 0 or more sets no limit. The sign flip goes through 64 bits so
    // the most negative int32 does not overflow.
    if (*token && a < 0 && n > static_cast<size_t>(-static_cast<int64_t>(a))) {
        // Over the limit: the field still holds the previous text while the control hears of it.
        cb->platformTextDidChange();
        // The second question goes out only while the field still exists.
        int32_t b = *token ? ask(kTextEntryAskOverLong) : 0;
        if (*token) {
            // A refusal keeps the previous text.
            if (b == 0) {
                debugOutput("limited!!!");
            } else {
                text = newText;
                // An accepted over-long text collapses the selection at the new caret.
                caret = anchor = std::min(newCaret, text.size());
            }
            // The entry ends confirmed, with the previous text or the accepted one.
            cb->setReturnPressed(true);
            // This ends the entry, which can destroy this field, so nothing after it touches
            // members.
            cb->platformLooseFocus(true);
        }
    } else if (*token) {
        text = newText;
        caret = std::min(newCaret, text.size());
        anchor = caret;
        cb->platformTextDidChange();
    }
    ctl->forget();
}

bool CPlatformTextEdit::onKeyDown(const VstKeyCode& key) {
    const bool ctrl = key.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND);
    const bool shift = key.modifier & MODIFIER_SHIFT;
    switch (key.virt) {
        // Return and Enter end the entry confirmed, and Escape ends it without taking the text.
        case VKEY_RETURN:
        case VKEY_ENTER:
            callback->platformLooseFocus(true);
            return true;
        case VKEY_ESCAPE:
            callback->platformLooseFocus(false);
            return true;
        // Tab marks the entry as confirmed and lets the control move the focus, so if that move
        // ends the entry, the text is committed.
        case VKEY_TAB:
            callback->setReturnPressed(true);
            callback->platformOnKeyDown(key);
            return true;
        case VKEY_LEFT:
            // Without Shift an arrow first collapses a selection to its edge.
            if (hasSelection() && !shift)
                setCaret(getSelectionStart());
            else
                setCaret(utf8::previous(text, caret), shift);
            return true;
        case VKEY_RIGHT:
            if (hasSelection() && !shift)
                setCaret(getSelectionEnd());
            else
                setCaret(utf8::next(text, caret), shift);
            return true;
        case VKEY_HOME: setCaret(0, shift); return true;
        case VKEY_END: setCaret(text.size(), shift); return true;
        case VKEY_BACK:
            if (hasSelection()) {
                replaceSelection("");
            } else if (caret > 0) {
                // Backspace removes the whole character before the caret, however many bytes it
                // has.
                size_t p = utf8::previous(text, caret);
                changeText(text.substr(0, p) + text.substr(caret), p);
            }
            return true;
        case VKEY_DELETE:
            // Shift+Delete cuts. Likewise, Shift+Insert pastes and Ctrl+Insert copies.
            if (shift) {
                cut();
            } else if (hasSelection()) {
                replaceSelection("");
            } else if (caret < text.size()) {
                changeText(text.substr(0, caret) + text.substr(utf8::next(text, caret)), caret);
            }
            return true;
        case VKEY_INSERT:
            if (shift)
                paste();
            else if (ctrl)
                copy();
            return true;
        default: break;
    }
    if (ctrl) {
        // Letters match in both cases, so Caps Lock or Shift does not stop the shortcut.
        switch (key.character) {
            case 'a':
            case 'A': selectAll(); return true;
            case 'c':
            case 'C': copy(); return true;
            case 'x':
            case 'X': cut(); return true;
            case 'v':
            case 'V': paste(); return true;
            default: break;
        }
    }
    // Other control combinations do nothing in the field; plain keys come back as text.
    return ctrl;
}

bool CPlatformTextEdit::onTextInput(const std::string& utf8) {
    std::string clean;
    // Drops control characters below 0x20 and DEL. Bytes of 0x80 and above pass, so multi-byte
    // UTF-8 stays whole. Input that is empty after filtering, such as a lone tab, is not taken.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    if (clean.empty()) return false;
    replaceSelection(clean);
    return true;
}

bool CPlatformTextEdit::copy() {
    if (!hasSelection()) return false;
    // Reports whether the clipboard write worked, so cut removes nothing when it failed.
    return writeClipboardText(control->getFrame(), getSelectedText());
}

bool CPlatformTextEdit::cut() {
    if (!copy()) return false;
    replaceSelection("");
    return true;
}

bool CPlatformTextEdit::paste() {
    auto token = alive;
    int32_t a = ask(kTextEntryAskPaste);
    // The listener may end the entry during the question, and an answer of 0 refuses the paste.
    if (!*token || a == 0) return false;
    std::string clip;
    if (!readClipboardText(control->getFrame(), clip)) return false;
    // A single-line field takes the first line.
    clip = clip.substr(0, clip.find_first_of("\r\n"));
    // onTextInput then drops any remaining control characters and replaces the selection.
    return onTextInput(clip);
}

CTextEdit::CTextEdit(const CRect& size, IControlListener* l, int32_t t, const char* txt, CBitmap* bg, int32_t st)
    : CTextLabel(size, txt, bg, st) {
    // Mouse input and focus are switched on so that a click or Return can open the entry.
    setListener(l);
    setTag(t);
    setMouseEnabled(true);
    setWantsFocus(true);
}

// The field is destroyed while the control is still whole, which marks its alive token false.
CTextEdit::~CTextEdit() { platformControl.reset(); }

void CTextEdit::setText(const std::string& utf8) { CTextLabel::setText(utf8); }

CRect CTextEdit::textRect() const {
    CRect r = size;
    r.inset(textInset.x, textInset.y);
    return r;
}

void CTextEdit::draw(CDrawContext* context) {
    // With no entry open, the control draws like its label.
    if (!platformControl) {
        CTextLabel::draw(context);
        return;
    }
    drawBack(context);
    if (platformControl->hasSystemField()) {
        // The system's field shows the text over the control.
        setDirty(false);
        return;
    }
    const std::string& t = platformControl->getText();
    CRect r = textRect();
    // The text keeps the size it has while not edited.
    const CCoord fs = CDrawContext::fittingFontSize(fontID, r.getHeight());
    auto measure = [&](const std::string& s) { return CDrawContext::measureString(fontID, s, fs); };
    CCoord start = textStart(fontID, fs, t, platformControl->getCaret(), r, horiTxtAlign);
    const CRect line(start, r.top, start + measure(t) + 1, r.bottom);
    // The caret is as tall as the font, at most the text height, and centred. Example: height 20
    // and font size 14 give a 14-pixel caret starting 3 pixels below the top.
    CCoord h = std::min(fs, r.getHeight());
    CCoord cy = r.top + (r.getHeight() - h) / 2;
    context->saveGlobalState();
    context->setClipRect(size);
    context->setFont(fontID, fs);
    context->setFontColor(fontColor);
    context->drawString(t, line, kLeftText, antialias);
    if (platformControl->hasSelection()) {
        // The selection: light text on the highlight, over the text drawn plainly.
        const CCoord x0 = start + measure(t.substr(0, platformControl->getSelectionStart()));
        const CCoord x1 = start + measure(t.substr(0, platformControl->getSelectionEnd()));
        CRect band(x0, std::max(r.top, cy - 1), x1 + 1, std::min(r.bottom, cy + h + 1));
        band.bound(size);
        // Clipping to the band makes the second, white drawing show only the selected glyphs.
        context->setClipRect(band);
        context->setFillColor(kSelectionColor);
        context->drawRect(band, kDrawFilled);
        context->setFontColor(kWhiteCColor);
        context->drawString(t, line, kLeftText, antialias);
        context->setClipRect(size);
    }
    // The caret is kept one pixel inside the right edge of the text area so it stays visible.
    CCoord cx = std::min(start + measure(t.substr(0, platformControl->getCaret())), r.right - 1);
    context->setFrameColor(fontColor);
    context->setLineWidth(1);
    context->drawLine(CPoint(cx, cy), CPoint(cx, cy + h));
    context->restoreGlobalState();
    setDirty(false);
}

size_t CTextEdit::caretAt(const CPoint& where) const {
    if (!platformControl) return 0;
    const std::string& t = platformControl->getText();
    CRect r = textRect();
    const CCoord fs = CDrawContext::fittingFontSize(fontID, r.getHeight());
    CCoord start = textStart(fontID, fs, t, platformControl->getCaret(), r, horiTxtAlign);
    size_t best = 0;
    // Each character boundary from the first after 0 up to the end is measured from the text
    // start, and the nearest wins; ties keep the earlier index. Example: widths 6 for "a" and 12
    // for "ab" with a click at 8 give distances 8, 2 and 4, so the caret goes to 1.
    CCoord bestDistance = std::abs(where.x - start);
    // After the end index the step jumps past the size to stop the loop. A first step of 0 ends
    // the loop at once, leaving caret 0.
    for (size_t i = utf8::next(t, 0); i <= t.size() && i > 0; i = (i == t.size()) ? t.size() + 1 : utf8::next(t, i)) {
        CCoord d = std::abs(where.x - (start + CDrawContext::measureString(fontID, t.substr(0, i), fs)));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

CMouseEventResult CTextEdit::pressInField(const CPoint& where, const CButtonState& buttons) {
    // A system field handles its own clicks.
    if (platformControl->hasSystemField()) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (buttons & kDoubleClick)
        platformControl->selectAll();
    else
        platformControl->setCaret(caretAt(where), buttons & kShift);
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    if (platformControl) return pressInField(where, buttons);
    if ((style & kDoubleClickStyle) && !(buttons & kDoubleClick)) return kMouseEventNotHandled;
    // The entry opens with the whole text selected, so typing replaces it.
    takeFocus();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CTextEdit::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!platformControl || !(buttons & kLButton)) return kMouseEventNotHandled;
    platformControl->setCaret(caretAt(where), true);
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseUp(CPoint&, const CButtonState&) {
    return platformControl ? kMouseEventHandled : kMouseEventNotHandled;
}

int32_t CTextEdit::onKeyDown(VstKeyCode& key) {
    if (platformControl) {
        // The extra reference keeps the control alive while a key ends the entry. The result is 1
        // when the field took the key and −1 to pass it on.
        remember();
        bool taken = platformControl->onKeyDown(key);
        forget();
        return taken ? 1 : -1;
    }
    // With no entry open, Return or Enter without modifiers opens one.
    if (key.modifier == 0 && (key.virt == VKEY_RETURN || key.virt == VKEY_ENTER)) {
        takeFocus();
        return 1;
    }
    return -1;
}

// Key releases are swallowed while the entry is open.
int32_t CTextEdit::onKeyUp(VstKeyCode&) { return platformControl ? 1 : -1; }

bool CTextEdit::onTextInput(const std::string& utf8) {
    if (!platformControl) return false;
    remember();
    bool taken = platformControl->onTextInput(utf8);
    forget();
    return taken;
}

void CTextEdit::takeFocus() {
    if (platformControl) return;
    CFrame* frame = getFrame();
    if (!frame) return;
    // The frame's focus change calls takeFocus again, which opens the field.
    if (frame->getFocusView() != this) {
        frame->setFocusView(this);
        return;
    }
    // The control serves as both the field's control and its callback, and the field starts from
    // the label's current text.
    platformControl = std::make_unique<CPlatformTextEdit>(this, this, text);
    // Without a platform frame, no system field is attached and the control draws the field
    // itself.
    if (IPlatformFrame* platform = frame->getPlatformFrame())
        platformControl->attachSystemField(platform->createTextField(platformControl.get(), systemFieldStyle()));
    invalid();
}

PlatformTextFieldStyle CTextEdit::systemFieldStyle() const {
    PlatformTextFieldStyle style;
    CRect r = textRect();
    const CCoord fs = CDrawContext::fittingFontSize(fontID, r.getHeight());
    // Only the corner is converted to frame coordinates and the rectangle is moved by the
    // difference, then everything is scaled by the frame zoom. Example: a local rect (2, 2, 98,
    // 18) whose corner maps to (102, 52) at zoom 2 becomes (204, 104, 396, 136).
    CPoint corner(r.left, r.top);
    localToFrame(corner);
    r.offset(corner.x - r.left, corner.y - r.top);
    const double zoom = getFrame() ? getFrame()->getZoom() : 1.0;
    style.rect = CRect(r.left * zoom, r.top * zoom, r.right * zoom, r.bottom * zoom);
    style.text = text;
    if (fontID) {
        style.fontFamily = fontID->getResolvedFamily();
        style.bold = fontID->getStyle() & kBoldFace;
        style.italic = fontID->getStyle() & kItalicFace;
    }
    style.fontPixels = fs * zoom;
    style.fontColor = fontColor;
    style.backColor = backColor;
    style.align = horiTxtAlign;
    return style;
}

bool CTextEdit::commitText(const std::string& newText) {
    // An unchanged text sends no report.
    if (newText == text) return false;
    beginEdit();
    setText(newText);
    valueChanged();
    endEdit();
    return true;
}

void CTextEdit::looseFocus() {
    if (!platformControl) return;
    remember();
    // Taking the field first leaves platformControl empty, so a looseFocus reached again while
    // committing returns at once.
    auto field = takePlatformTextEdit();
    // Only a confirmed entry commits its text.
    if (bWasReturnPressed) commitText(field->getText());
    field.reset();
    // The flag is reset so the next entry starts unconfirmed.
    bWasReturnPressed = false;
    invalid();
    // If the control is still the focus view, the focus is cleared. Any looseFocus this brings
    // returns early because the field is already gone.
    if (CFrame* frame = getFrame(); frame && frame->getFocusView() == this) frame->setFocusView(nullptr);
    forget();
}

void CTextEdit::platformLooseFocus(bool returnPressed) {
    bWasReturnPressed = returnPressed;
    remember();
    // When the control is the focus view, ending the entry goes through clearing the frame's
    // focus. Otherwise the entry is ended here directly.
    if (CFrame* frame = getFrame(); frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
    forget();
}

bool CTextEdit::platformOnKeyDown(const VstKeyCode& key) {
    CFrame* frame = getFrame();
    // Tab moves the focus to the next view, and Shift+Tab moves it backwards. Other keys are not
    // taken.
    if (key.virt == VKEY_TAB && frame) return frame->advanceNextFocusView(this, key.modifier & MODIFIER_SHIFT);
    return false;
}

void CTextEdit::platformTextDidChange() { invalid(); }

}  // namespace qgui
