/*
 * Draws a label of up to three separately coloured text lines and a single-line text entry, each
 * fitting its font to the box and recording whether the text was cut. For the label, draw walks
 * the parts and calls drawParts once per outline pass and once for the main pass; drawParts leaves
 * its cut result in lineCut, which draw copies into partCut. Clicks, double clicks and vertical
 * drags become control values handed to valueChanged. The entry is opened by takeFocus only once
 * the frame's focus view is this control, and looseFocus takes the typed text over, clears the
 * frame's entry flag and reports the end.
 */
#include "editor-framework/controls/vgcTextLabel.h"

#include "editor-framework/controls/textPlace.h"
#include "editor-framework/podoSkin.h"
#include "gui/CDrawContext.h"
#include "gui/CFrame.h"
#include "gui/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace qgui;
using textPlace::shrunk;
using textPlace::textArea;

namespace {

// Returned by reference for any part outside the range, so it needs static storage.
const std::string noText;

} // namespace

// The part count is clamped to 0..maxParts; for example, 5 gives 3 and -1 gives 0.
vgcTextLabel::vgcTextLabel(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background,
                           int32_t count, int32_t style)
    : vgcWith<CTextLabel>(size, nullptr, background, style), partCount(std::clamp(count, 0, maxParts))
{
    controlSignal::applyRules(this, listener, tag);
    for (int32_t i = 0; i < partCount; ++i) {
        // Each part starts as a blank rather than empty, because draw skips empty parts entirely,
        // background included.
        setPartText(" ", i);
        partColors[i] = vgcSkinColor(skinFontDefault);
    }
    setBackColor(vgcSkinColor(skinBackDefault));
    setFrameColor(CColor{0, 0, 0, 0});
    setHoriAlign(kCenterText);
    if (sharedFontNormal)
        setFont(sharedFontNormal);
}

const std::string &vgcTextLabel::getPartText(int32_t part) const
{
    return part >= 0 && part < partCount ? parts[part] : noText;
}

const std::string &vgcTextLabel::getShownText(int32_t part) const
{
    return part >= 0 && part < partCount ? shownParts[part] : noText;
}

bool vgcTextLabel::isPartCut(int32_t part) const { return part >= 0 && part < partCount && partCut[part]; }

CColor vgcTextLabel::getPartColor(int32_t part) const
{
    // Bounded by maxParts rather than partCount, so the colours of parts dropped by truncateParts
    // stay readable and settable.
    return part >= 0 && part < maxParts ? partColors[part] : kTransparentCColor;
}

void vgcTextLabel::setFontAndStyle(CFontDesc *font, int32_t n)
{
    if (font)
        setFont(font);
    if (n >= 0)
        styleNumber = n;
}

void vgcTextLabel::setPartColor(CColor colour, int32_t part)
{
    if (part < 0 || part >= maxParts || partColors[part] == colour)
        return;
    partColors[part] = colour;
    setDirty();
}

void vgcTextLabel::setPartText(const char *newText, int32_t part)
{
    // This runs before the range check, so part 0 reaches the toolkit text even when partCount is
    // 0. An empty string goes there as given, while the part itself stores a blank.
    if (part == 0)
        setText(newText ? newText : "");
    if (part < 0 || part >= partCount)
        return;
    // A null text empties the part, so draw skips that line.
    if (!newText) {
        if (!parts[part].empty()) {
            parts[part].clear();
            setDirty();
        }
        return;
    }
    const char *stored = *newText ? newText : " ";
    // Only a real change marks the label dirty.
    if (parts[part] == stored)
        return;
    parts[part] = stored;
    setDirty();
}

void vgcTextLabel::setPartValue(int32_t n, int32_t part)
{
    if (part >= 0 && part < partCount)
        setPartText(std::to_string(n).c_str(), part);
}

void vgcTextLabel::clearParts()
{
    // The part count is kept, so setPartText can fill the cleared parts again.
    setText("");
    for (int32_t i = 0; i < partCount; ++i)
        if (!parts[i].empty()) {
            parts[i].clear();
            setDirty();
        }
}

void vgcTextLabel::truncateParts(int32_t first)
{
    // For example, first 5 with partCount 3 clamps to 3, and nothing is freed.
    first = std::clamp(first, 0, partCount);
    for (int32_t i = first; i < partCount; ++i)
        std::string().swap(parts[i]);
    partCount = first;
    setDirty();
}

void vgcTextLabel::setTextOffset(int32_t x, int32_t y)
{
    textOffset = CPoint(x, y);
    setDirty();
}

void vgcTextLabel::setTextInsets(int32_t left, int32_t top, int32_t right, int32_t bottom, bool flag)
{
    textInsets = CRect(left, top, right, bottom);
    insetsFlag = flag;
    setDirty();
}

void vgcTextLabel::setBackColor(const CColor &colour)
{
    CTextLabel::setBackColor(colour);
    setDirty();
}

void vgcTextLabel::drawParts(CDrawContext *context, const std::string &line, const CRect &rect)
{
    CRect saved;
    context->getClipRect(saved);
    CRect r = rect;
    // Either way r is shrunk by the insets once before textArea. The flag only decides whether the
    // background clip already sees that shrink.
    if (insetsFlag)
        r = shrunk(r, textInsets);
    // Every clip is bounded by the caller's clip, which is restored at the end.
    context->setClipRect(CRect(r).bound(saved));
    drawBack(context);
    if (!insetsFlag)
        r = shrunk(r, textInsets);
    const CRect textRect = textArea(r, textInsets, textOffset);
    context->setClipRect(CRect(textRect).bound(saved));
    // Drawn here rather than through the display's text drawing: style bit 2 is this label's outline,
    // not the display's shadow.
    // A text whose ink is taller than the box (the tie step's bar beside its underscores) is made just
    // small enough to stand in it whole; others keep their size. A text that fits unzoomed fits at every
    // zoom, a little smaller where need be (fitted last, as the smaller size's advances round); a longer
    // one is cut by the box.
    const CCoord base = CDrawContext::fittingFontSize(fontID, textRect.getHeight());
    const CCoord fontSize = context->sizeFittingWidth(fontID, line, textRect.getWidth(),
                                                      context->sizeFittingInk(fontID, line, textRect, base),
                                                      context->sizeFittingInk(fontID, line, textRect, base, true));
    context->setFont(fontID, fontSize);
    context->setFontColor(fontColor);
    const bool wholeHeight = context->drawString(line, textRect, horiTxtAlign, antialias);
    // The line counts as cut when its measured width exceeds the box or drawString reports it did
    // not fit whole in height.
    lineCut = context->measureDrawnString(fontID, line, fontSize) > textRect.getWidth() || !wholeHeight;
    context->setClipRect(saved);
}

void vgcTextLabel::draw(CDrawContext *context)
{
    // fontColor is overwritten for each pass and restored after the loop, so drawLabel and later
    // draws see the label's own colour.
    const CColor ownColor = fontColor;
    const CCoord lineHeight = size.getHeight();
    for (int32_t i = 0; i < partCount; ++i) {
        if (parts[i].empty())
            continue;
        CRect line = size;
        // Part i lies i label heights below part 0; with a height of 20, part 2 is offset by 40.
        line.offset(0, i * lineHeight);
        // Part 0 shows the toolkit's text, or its truncated form when one is set.
        const std::string &shown = i > 0 ? parts[i] : (truncatedText.empty() ? text : truncatedText);
        shownParts[i] = shown;
        // Four passes offset by one pixel left, right, up and down form the outline; the main pass
        // then draws over them.
        if (style & kShadowText) {
            fontColor = shadowColor;
            for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                drawParts(context, shown, CRect(line).offset(dx, dy));
        }
        fontColor = partColors[i];
        drawParts(context, shown, line);
        // Each pass overwrites lineCut, so this reads the main pass only.
        partCut[i] = lineCut;
    }
    fontColor = ownColor;
    drawLabel(context);
    setDirty(false);
}

CMouseEventResult vgcTextLabel::onMouseDown(CPoint &where, const CButtonState &buttons)
{
    if (controlSignal::mouseDownPrologue(this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // A plain left click reports 0.
    value = 0.0f;
    if (!(buttons & kLButton))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Drag style starts an edit and asks for move and up events; the value is reported from those
    // events instead of here.
    if ((style & kDoubleClickStyle) && (buttons & kDoubleClick)) {
        value = controlSignal::doubleClick;
    } else if (style & kDragStepStyle) {
        dragPoint = where;
        beginEdit();
        return kMouseEventHandled;
    }
    if (listener)
        valueChanged();
    // The double-click signal is reported, then taken off, so the stored value ends at 0.
    if (value >= controlSignal::doubleClick)
        value -= controlSignal::doubleClick;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult vgcTextLabel::onMouseMoved(CPoint &where, const CButtonState &)
{
    // Moves count only during the edit that onMouseDown began in drag style.
    if (!isEditing())
        return kMouseEventNotHandled;
    // d is positive when the pointer moves up. From y 100 to 94, d is 6 and reports 1; to 106, d
    // is -6 and reports 0.5. The drag point restarts, so each further 5 pixels reports again.
    const CCoord d = dragPoint.y - where.y;
    if (std::abs(d) >= 5) {
        dragPoint = where;
        value = d > 0 ? 1.0f : 0.5f;
        valueChanged();
    }
    return kMouseEventHandled;
}

CMouseEventResult vgcTextLabel::onMouseUp(CPoint &, const CButtonState &)
{
    // A value still at 0 means no drag step was reported, so the press is reported as a click.
    if (value == 0.0f && listener)
        valueChanged();
    endEdit();
    return kMouseEventHandled;
}

bool vgcTextLabel::onWheel(const CPoint &, const float &distance, const CButtonState &buttons)
{
    return controlSignal::wheelSignal(this, distance, buttons);
}

vgcTextEdit::vgcTextEdit(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background,
                         bool returnOnly)
    : vgcWith<CTextEdit>(size, nullptr, -1, nullptr, background, kNoFrame), returnOnly(returnOnly)
{
    controlSignal::applyRules(this, listener, tag);
    setHoriAlign(kRightText);
    if (sharedFontNormal)
        setFont(sharedFontNormal);
    setFontColor(vgcSkinColor(skinFontDefault));
    setBackColor(vgcSkinColor(skinBackDefault));
}

void vgcTextEdit::setTextFromNumber(int32_t n) { setText(std::to_string(n)); }

void vgcTextEdit::setTextOffset(int32_t x, int32_t y)
{
    textOffset = CPoint(x, y);
    setDirty();
}

void vgcTextEdit::setTextInsets(int32_t left, int32_t top, int32_t right, int32_t bottom, bool flag)
{
    textInsets = CRect(left, top, right, bottom);
    insetsFlag = flag;
    setDirty();
}

void vgcTextEdit::setValue(float v) { CControl::setValue(v); }

void vgcTextEdit::setEntryFlag(int32_t state)
{
    // The flag is written as 4 bytes; podoVSTEditor::handleKey ignores keys while it is non-zero.
    // Without a frame, nothing is written.
    if (CFrame *frame = getFrame())
        frame->setAttribute(kTextEntryFlagAttribute, sizeof state, &state);
}

CRect vgcTextEdit::textRect() const
{
    // This matches the geometry draw uses for the closed field, so the open field's text lands in
    // the same place.
    return textArea(shrunk(size, textInsets), textInsets, textOffset);
}

void vgcTextEdit::draw(CDrawContext *context)
{
    if (isEntryOpen()) {
        // The field being edited shows its own text and caret.
        CTextEdit::draw(context);
        drawLabel(context);
        return;
    }
    CRect saved;
    context->getClipRect(saved);
    // Unlike the label, insetsFlag is not consulted here: the background is always clipped to the
    // shrunk rectangle.
    const CRect inner = shrunk(size, textInsets);
    context->setClipRect(CRect(inner).bound(saved));
    drawBack(context);
    const CRect textRect = textArea(inner, textInsets, textOffset);
    shownText = truncatedText.empty() ? text : truncatedText;
    // The fitted size is used only to measure width for textCut; unlike the label, height is not
    // part of the cut test.
    const CCoord fontSize = context->sizeFittingWidth(fontID, shownText, textRect.getWidth(),
                                                      CDrawContext::fittingFontSize(fontID, textRect.getHeight()));
    textCut = context->measureDrawnString(fontID, shownText, fontSize) > textRect.getWidth();
    drawPlatformText(context, shownText, textRect);
    drawLabel(context);
    context->setClipRect(saved);
    setDirty(false);
}

CMouseEventResult vgcTextEdit::onMouseDown(CPoint &where, const CButtonState &buttons)
{
    // The value is reset first, so every path below that reports does so with 0.
    value = 0.0f;
    // A modifier click that the listener's controlModifierClicked answers with non-zero is
    // consumed there.
    if ((buttons & kModifierKeys) && listener && listener->controlModifierClicked(this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (controlSignal::mouseDownPrologue(this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    CFrame *frame = getFrame();
    if (frame && frame->getFocusView() == this) {
        // The field under the pointer takes the click: the caret moves there, a drag selects.
        if (isEntryOpen())
            return pressInField(where, buttons);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Without double-click style any left click opens the entry; with it, a single click only
    // reports 0.
    if (!(style & kDoubleClickStyle) || (buttons & kDoubleClick)) {
        // The entry opens with the whole text selected, so typing replaces it.
        takeFocus();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    valueChanged();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void vgcTextEdit::takeFocus()
{
    if (isEntryOpen())
        return;
    CFrame *frame = getFrame();
    if (!frame)
        return;
    // Becoming the focus view calls this again, which then opens the field.
    if (frame->getFocusView() != this) {
        frame->setFocusView(this);
        return;
    }
    // Without returnOnly the entry starts as if Return were pressed, so ending it any way commits
    // the text. With returnOnly it commits only if the flag gets set during entry.
    setReturnPressed(!returnOnly);
    setEntryFlag(1);
    CTextEdit::takeFocus();
}

void vgcTextEdit::looseFocus()
{
    if (!isEntryOpen())
        return;
    remember();
    setEntryFlag(0);
    auto field = takePlatformTextEdit();
    // The text before the commit is compared after it: typing 13 over 12 reports textEntry, and an
    // unchanged 12 reports 0.
    const std::string before = text;
    if (getReturnPressed())
        commitText(field->getText());
    field.reset();
    setReturnPressed(false);
    value = text != before ? controlSignal::textEntry : 0.0f;
    if (listener)
        valueChanged();
    invalid();
    // The focus view is cleared only if it is still this control, so focus already moved to
    // another view is kept.
    if (CFrame *frame = getFrame(); frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    forget();
}
