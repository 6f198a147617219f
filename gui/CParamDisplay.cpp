/*
 * Draws a control's value as text over a background, and CTextLabel reuses that drawing for fixed
 * text that it can shorten with "..". draw formats the value through valueToString, falling back
 * to precision decimals. drawBack then paints a bitmap, or a plain or rounded filled rectangle,
 * followed by a 3D or coloured frame. drawPlatformText sizes the font to the inset rect and draws
 * an optional shadow, then the text. The setters mark the view dirty only when something changes,
 * and the font is held by reference count.
 */
#include "gui/CParamDisplay.h"

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CFontDesc.h"
#include "gui/utf8.h"

#include <cstdio>

namespace qgui {

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* bg, int32_t st)
    : CControl(size, nullptr, -1, bg), style(st) {
    // Starts as a display only: no listener, tag -1 and mouse disabled.
    setMouseEnabled(false);
    setFont(kSystemFont());
}

CParamDisplay::CParamDisplay(const CParamDisplay& other)
    : CControl(other),
      valueToString(other.valueToString),
      horiTxtAlign(other.horiTxtAlign),
      style(other.style),
      fontColor(other.fontColor),
      backColor(other.backColor),
      frameColor(other.frameColor),
      shadowColor(other.shadowColor),
      textInset(other.textInset),
      roundRectRadius(other.roundRectRadius),
      precision(other.precision),
      antialias(other.antialias) {
    // Takes its own font reference through setFont instead of sharing the pointer unreferenced.
    setFont(other.fontID);
}

CParamDisplay::~CParamDisplay() {
    if (fontID) fontID->forget();
}

void CParamDisplay::setFont(CFontDesc* font) {
    if (font == fontID) return;
    if (font) font->remember();
    if (fontID) fontID->forget();
    fontID = font;
    setDirty();
}

void CParamDisplay::setFontColor(const CColor& c) {
    if (c != fontColor) { fontColor = c; setDirty(); }
}
void CParamDisplay::setBackColor(const CColor& c) {
    if (c != backColor) { backColor = c; setDirty(); }
}
void CParamDisplay::setFrameColor(const CColor& c) {
    if (c != frameColor) { frameColor = c; setDirty(); }
}
void CParamDisplay::setShadowColor(const CColor& c) {
    if (c != shadowColor) { shadowColor = c; setDirty(); }
}
void CParamDisplay::setHoriAlign(CHoriTxtAlign a) {
    if (a != horiTxtAlign) { horiTxtAlign = a; setDirty(); }
}
void CParamDisplay::setStyle(int32_t s) {
    if (s != style) { style = s; setDirty(); }
}

void CParamDisplay::draw(CDrawContext* context) {
    if (style & kNoDrawStyle) return;
    std::string s;
    // Used when there is no callback or the callback returns false: precision 2 and value 0.5 give
    // "0.50".
    if (!valueToString || !valueToString(value, s)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", precision, static_cast<double>(value));
        s = buffer;
    }
    drawBack(context);
    drawPlatformText(context, s);
    setDirty(false);
}

void CParamDisplay::drawBack(CDrawContext* context, CBitmap* newBack) {
    // Chooses the explicit override first, then the disabled bitmap while the mouse is disabled,
    // then the background.
    CBitmap* bitmap = newBack ? newBack : (!mouseEnabled && disabledBackground) ? disabledBackground : background;
    if (bitmap) {
        const CCoord w = size.getWidth(), h = size.getHeight();
        const CCoord bw = bitmap->getWidth(), bh = bitmap->getHeight();
        if (backOffset == CPoint(0, 0) && (bw > w || bh > h) && w > 1 && h > 1) {
            // A panel image larger than its field keeps its right and bottom edges: the field shows its
            // whole frame, not a box cut open on two sides.
            const CCoord cw = std::min(w, bw) - 1, ch = std::min(h, bh) - 1;
            bitmap->draw(context, CRect(size.left, size.top, size.left + cw, size.top + ch), CPoint(0, 0));
            bitmap->draw(context, CRect(size.right - 1, size.top, size.right, size.top + ch), CPoint(bw - 1, 0));
            bitmap->draw(context, CRect(size.left, size.bottom - 1, size.left + cw, size.bottom), CPoint(0, bh - 1));
            bitmap->draw(context, CRect(size.right - 1, size.bottom - 1, size.right, size.bottom), CPoint(bw - 1, bh - 1));
        } else {
            bitmap->draw(context, size, backOffset);
        }
    } else if (!transparent) {
        context->setFillColor(backColor);
        if (style & kRoundRectStyle) {
            CGraphicsPath* path = context->createGraphicsPath();
            // Clamping the radius to half the width and height keeps opposite corner arcs from
            // overlapping. The arcs run clockwise from the top edge.
            CCoord r = std::min({roundRectRadius, size.getWidth() / 2, size.getHeight() / 2});
            path->beginSubpath(CPoint(size.left + r, size.top));
            path->addArc(CRect(size.right - 2 * r, size.top, size.right, size.top + 2 * r), 270, 360, true);
            path->addArc(CRect(size.right - 2 * r, size.bottom - 2 * r, size.right, size.bottom), 0, 90, true);
            path->addArc(CRect(size.left, size.bottom - 2 * r, size.left + 2 * r, size.bottom), 90, 180, true);
            path->addArc(CRect(size.left, size.top, size.left + 2 * r, size.top + 2 * r), 180, 270, true);
            path->closeSubpath();
            // Saving and restoring the state keeps the anti-aliasing mode from leaking into later
            // drawing.
            context->saveGlobalState();
            context->setDrawMode(kAntiAliasing | kNonIntegralMode);
            context->drawGraphicsPath(path, PathDrawMode::kFilled);
            context->restoreGlobalState();
            path->forget();
        } else {
            context->drawRect(size, kDrawFilled);
        }
    }
    if (transparent || (style & kNoFrame)) return;
    // Light top and left edges with dark bottom and right edges give a raised look; k3DIn swaps
    // the colours for a sunken one.
    if (style & (k3DIn | k3DOut)) {
        CColor light = kWhiteCColor, dark = kGreyCColor;
        if (style & k3DIn) std::swap(light, dark);
        context->setLineWidth(1);
        context->setFrameColor(light);
        context->drawLine(CPoint(size.left, size.bottom - 1), CPoint(size.left, size.top));
        context->drawLine(CPoint(size.left, size.top), CPoint(size.right - 1, size.top));
        context->setFrameColor(dark);
        context->drawLine(CPoint(size.right - 1, size.top), CPoint(size.right - 1, size.bottom - 1));
        context->drawLine(CPoint(size.right - 1, size.bottom - 1), CPoint(size.left, size.bottom - 1));
    } else if (frameColor.alpha) {
        context->setLineWidth(1);
        context->setFrameColor(frameColor);
        context->drawRect(size, kDrawStroked);
    }
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& utf8) {
    drawPlatformText(context, utf8, size);
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& utf8, const CRect& rect) {
    if (utf8.empty() || (style & kNoTextStyle)) return;
    CRect r = rect;
    r.inset(textInset.x, textInset.y);
    // Takes a size that fits the rect's height and passes it with the rect's width to
    // sizeFittingWidth.
    context->setFont(fontID, context->sizeFittingWidth(fontID, utf8, r.getWidth(),
                                                       CDrawContext::fittingFontSize(fontID, r.getHeight())));
    // The shadow is drawn first, offset by (1, 1), so the text lands on top of it.
    if (style & kShadowText) {
        CRect s = r;
        s.offset(1, 1);
        context->setFontColor(shadowColor);
        context->drawString(utf8, s, horiTxtAlign, antialias);
    }
    context->setFontColor(fontColor);
    context->drawString(utf8, r, horiTxtAlign, antialias);
}

CTextLabel::CTextLabel(const CRect& size, const char* txt, CBitmap* bg, int32_t st) : CParamDisplay(size, bg, st) {
    if (txt) text = txt;
}

void CTextLabel::setText(const std::string& utf8) {
    if (utf8 == text) return;
    text = utf8;
    calculateTruncatedText();
    setDirty();
}

void CTextLabel::setTextTruncateMode(TruncateMode m) {
    if (m == textTruncateMode) return;
    textTruncateMode = m;
    calculateTruncatedText();
    setDirty();
}

void CTextLabel::setViewSize(const CRect& rect, bool invalidate) {
    CParamDisplay::setViewSize(rect, invalidate);
    // A new width can change whether and where the text must be cut, so the truncation is
    // recomputed.
    calculateTruncatedText();
}

// An empty truncatedText means the full text is drawn. Each step removes one UTF-8 character from
// the head or tail and adds "..", stopping at the first candidate that fits the width minus both
// horizontal insets. If nothing fits, the result is ".." alone.
void CTextLabel::calculateTruncatedText() {
    truncatedText.clear();
    if (textTruncateMode == kTruncateNone || text.empty()) return;
    CCoord width = size.getWidth() - 2 * textInset.x;
    if (CDrawContext::measureString(fontID, text) <= width) return;
    std::string s = text;
    while (!s.empty()) {
        if (textTruncateMode == kTruncateHead)
            s.erase(0, utf8::sequenceLength(s, 0));
        else
            s.erase(utf8::previous(s, s.size()));
        std::string candidate = textTruncateMode == kTruncateHead ? ".." + s : s + "..";
        if (CDrawContext::measureString(fontID, candidate) <= width || s.empty()) {
            truncatedText = candidate;
            return;
        }
    }
}

void CTextLabel::draw(CDrawContext* context) {
    if (style & kNoDrawStyle) return;
    drawBack(context);
    drawPlatformText(context, truncatedText.empty() ? text : truncatedText);
    setDirty(false);
}

}  // namespace qgui
