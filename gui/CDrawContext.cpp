/*
 * Draws shapes, text and bitmaps onto a backend surface through an IDrawDevice, mapping logical
 * coordinates to device pixels by the current transform, the surface's offset and the zoom scale.
 * All drawing state lives in one State value that saveGlobalState and restoreGlobalState copy
 * whole, while pushTransform keeps its own stack of earlier transforms. Each drawing call first
 * runs applyClipAndMatrix, which rebuilds the device clip only after the clip or transform changed
 * and then sets the device matrix; the call then applies the line style, font and colours it
 * needs. In aliased mode, rectangles, lines and clips are rounded to whole device pixels, and text
 * is placed on a whole-pixel baseline and nudged to keep its ink inside its box.
 */
#include "gui/CDrawContext.h"

#include "gui/CBitmap.h"
#include "gui/CFontDesc.h"
#include "gui/utf8.h"


namespace qgui {

// Reads one pixel as a straight-alpha colour. The stored channels are premultiplied by alpha, so
// each is divided back by it with rounding and capped at 255; outside the buffer or without data
// the result is transparent. For alpha 128 and a stored red of 64, red becomes (64 × 255 + 64) /
// 128 = 128.
CColor CPixelBuffer::getColor(int32_t x, int32_t y) const {
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return kTransparentCColor;
    uint32_t px = at(x, y);
    CColor c;
    c.alpha = static_cast<uint8_t>(px >> 24);
    auto un = [&](uint32_t v) -> uint8_t {
        v &= 0xFF;
        // A zero alpha leaves no colour to recover, so the channel becomes 0 rather than dividing
        // by zero.
        return c.alpha ? static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + c.alpha / 2) / c.alpha)) : 0;
    };
    c.red = un(px >> 16);
    c.green = un(px >> 8);
    c.blue = un(px);
    return c;
}

namespace {

constexpr double kDegree = M_PI / 180.0;

// Adds to the current path an arc of the ellipse inscribed in r by drawing on a unit circle,
// translated to the rectangle's centre and scaled by its half sizes; angles arrive in degrees. An
// empty or inverted rectangle adds nothing.
void arcPath(IDrawDevice* cr, const CRect& r, double start, double end, bool clockwise) {
    double w = r.getWidth(), h = r.getHeight();
    if (w <= 0 || h <= 0) return;
    // The save/restore pair puts the caller's matrix back once the arc is on the path, so the
    // ellipse's scale does not reach later path segments.
    cr->save();
    cr->translate(r.left + w / 2, r.top + h / 2);
    cr->scale(w / 2, h / 2);
    cr->arc(0, 0, 1, start * kDegree, end * kDegree, !clockwise);
    cr->restore();
}

}  // namespace

// A non-positive scale falls back to 1. The starting clip is the whole surface rectangle in frame
// coordinates, and the device clip is left for the first drawing call to build.
CDrawContext::CDrawContext(IDrawSurface& surface, const CRect& sr, double s)
    : device(surface.createDevice()), cr(device.get()), surfaceRect(sr), scale(s > 0 ? s : 1) {
    state.clip = CRect(0, 0, sr.getWidth(), sr.getHeight()).offset(sr.left, sr.top);
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::saveGlobalState() { stack.push_back(state); }

// An unmatched restore is ignored. The restored state may carry another clip or transform, so the
// device clip is marked for rebuilding; the separate transforms stack is not touched here.
void CDrawContext::restoreGlobalState() {
    if (stack.empty()) return;
    state = stack.back();
    stack.pop_back();
    deviceStateValid = false;
}

// The style argument is not used; a size of 0 makes applyFont take the font's own size.
void CDrawContext::setFont(const CFontDesc* font, CCoord size, int32_t) {
    state.font = font;
    state.fontSize = size;
}

// The clip is kept in frame coordinates; only the transform's translation and scale apply to it.
void CDrawContext::setClipRect(const CRect& clip) {
    // Only the two corners are mapped, so the stored clip is the axis-aligned box they span;
    // normalize orders the edges when a negative scale swaps them.
    const auto& t = state.transform;
    CPoint a = t.apply(clip.getTopLeft()), b = t.apply(clip.getBottomRight());
    state.clip = CRect(a.x, a.y, b.x, b.y).normalize();
    deviceStateValid = false;
}

// Undoes the translation and scale of the current transform to return the clip in local
// coordinates; a zero scale on an axis is treated as 1. With m11 = 2, dx = 10 and a stored left
// edge of 30, the local left is (30 − 10) / 2 = 10.
CRect& CDrawContext::getClipRect(CRect& clip) const {
    const auto& t = state.transform;
    double sx = t.m11 != 0 ? t.m11 : 1, sy = t.m22 != 0 ? t.m22 : 1;
    clip = CRect((state.clip.left - t.dx) / sx, (state.clip.top - t.dy) / sy, (state.clip.right - t.dx) / sx,
                 (state.clip.bottom - t.dy) / sy)
               .normalize();
    return clip;
}

void CDrawContext::resetClipRect() {
    state.clip = surfaceRect;
    deviceStateValid = false;
}

void CDrawContext::pushTransform(const CGraphicsTransform& t) {
    // The previous transform is kept so popTransform returns to it exactly rather than inverting
    // the product.
    transforms.push_back(state.transform);
    state.transform = t * state.transform;
    deviceStateValid = false;
}

void CDrawContext::popTransform() {
    if (transforms.empty()) return;
    state.transform = transforms.back();
    transforms.pop_back();
    deviceStateValid = false;
}

void CDrawContext::applyClipAndMatrix() {
    // The clip is rebuilt only when the clip or transform changed since the last call; otherwise
    // the device keeps its clip and only the matrix is set below.
    if (!deviceStateValid) {
        cr->resetClip();
        cr->identityMatrix();
        cr->translate(-surfaceRect.left * scale, -surfaceRect.top * scale);
        cr->scale(scale, scale);
        cr->newPath();
        // Whole device pixels: neighbouring views share no pixel at fractional zooms.
        CRect d = state.clip;
        // The clip's edges go to device pixels and are rounded. At scale 1.5, a view edge at 3
        // lands at 4.5 and rounds to 5, and a neighbouring view whose edge is also at 3 rounds to
        // the same 5, so the two meet without a gap or overlap.
        d.scale(scale);
        d.offset(-surfaceRect.left * scale, -surfaceRect.top * scale);
        d = CRect(std::round(d.left), std::round(d.top), std::round(d.right), std::round(d.bottom));
        // The rectangle is given in device pixels, so the matrix is reset to identity first, and
        // antialiasing is turned off so the clip's edges are hard.
        cr->identityMatrix();
        cr->rectangle(d.left, d.top, std::max(0.0, d.getWidth()), std::max(0.0, d.getHeight()));
        cr->setAntialias(false);
        cr->clip();
        deviceStateValid = true;
    }
    // Every call sets the matrix afresh as device = (frame point − surface top-left) × scale, with
    // the state's transform on top for local coordinates. Antialiasing follows the draw mode, and
    // any leftover path is discarded.
    cr->identityMatrix();
    cr->translate(-surfaceRect.left * scale, -surfaceRect.top * scale);
    cr->scale(scale, scale);
    cr->transform(state.transform);
    cr->setAntialias(!aliased());
    cr->newPath();
}

void CDrawContext::setSourceColor(const CColor& c) {
    // The global alpha scales only the colour's alpha, so it fades every fill, stroke and text
    // drawn through this.
    cr->setSourceColor(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 * state.globalAlpha);
}

void CDrawContext::applyLineStyle() {
    cr->setLineWidth(state.lineWidth);
    cr->setLineCap(state.lineStyle.cap);
    cr->setLineJoin(state.lineStyle.join);
    // Dash lengths and phase are given in line widths and converted here; dashes {2, 1} at width 3
    // become {6, 3}. An empty list turns dashing off.
    if (state.lineStyle.dashes.empty()) {
        cr->setDash({}, 0);
    } else {
        std::vector<double> d(state.lineStyle.dashes);
        for (auto& v : d) v *= state.lineWidth;
        cr->setDash(d, state.lineStyle.dashPhase * state.lineWidth);
    }
}

void CDrawContext::applyFont() {
    // Without a font the shared system font is used, and a size of 0 or less takes the font's own
    // size.
    const CFontDesc* font = state.font ? state.font : kSystemFont();
    cr->setFont(font->getPlatformFont(), state.fontSize > 0 ? state.fontSize : font->getSize());
}

// Maps a local point through the transform, then to device pixels relative to the surface. With
// surface left 100, scale 2 and an identity transform, x = 110 becomes 20.
CPoint CDrawContext::toDevice(const CPoint& p) const {
    CPoint q = state.transform.apply(p);
    return {(q.x - surfaceRect.left) * scale, (q.y - surfaceRect.top) * scale};
}

// Aliased rectangles and lines are laid on whole device pixels; a stroked outline lies inside the rectangle.
void CDrawContext::pixelRect(const CRect& r, bool stroke) {
    // The corners are rounded in device pixels and the matrix is reset to identity, so a caller
    // must apply the matrix again before drawing in user coordinates.
    CPoint a = toDevice(r.getTopLeft()), b = toDevice(r.getBottomRight());
    CRect d = CRect(a.x, a.y, b.x, b.y).normalize();
    d = CRect(std::round(d.left), std::round(d.top), std::round(d.right), std::round(d.bottom));
    cr->identityMatrix();
    if (stroke) {
        // The stroke width is rounded to whole device pixels, at least one. Width 1 at scale 1.5
        // gives 2, and insetting by 1 puts the whole stroke inside the rounded rectangle.
        double lw = std::max(1.0, std::round(state.lineWidth * scale));
        cr->setLineWidth(lw);
        d.inset(lw / 2, lw / 2);
    }
    cr->rectangle(d.left, d.top, std::max(0.0, d.getWidth()), std::max(0.0, d.getHeight()));
}

void CDrawContext::drawLine(const CPoint& start, const CPoint& end) {
    applyClipAndMatrix();
    applyLineStyle();
    setSourceColor(state.frameColor);
    // Snapping is used only in aliased mode and only when the transform has no rotation or skew.
    if (aliased() && state.transform.m12 == 0 && state.transform.m21 == 0) {
        // Device pixel centres for odd widths, so a one-pixel line covers exactly one row of pixels.
        double lw = std::max(1.0, std::round(state.lineWidth * scale));
        // A line at y covers the pixel row y .. y + width, as in every zoom.
        double hw = state.lineWidth / 2;
        // Both ends are shifted by half the line width before mapping. With width 1 at scale 1, a
        // line at y = 10 becomes 10.5, which the odd-width snap keeps, centring the stroke on row
        // 10. Width 2 at y = 10 becomes 11, covering rows 10 and 11.
        CPoint a = toDevice(CPoint(start.x + hw, start.y + hw)), b = toDevice(CPoint(end.x + hw, end.y + hw));
        auto snap = [&](double v) { return static_cast<int>(lw) % 2 ? std::floor(v) + 0.5 : std::round(v); };
        // Snapped coordinates are device pixels, so the width is also set in device pixels under
        // the identity matrix.
        cr->identityMatrix();
        cr->setLineWidth(lw);
        cr->moveTo(snap(a.x), snap(a.y));
        cr->lineTo(snap(b.x), snap(b.y));
    } else {
        cr->moveTo(start.x, start.y);
        cr->lineTo(end.x, end.y);
    }
    cr->stroke();
}

void CDrawContext::drawLines(const std::vector<std::pair<CPoint, CPoint>>& lines) {
    for (const auto& l : lines) drawLine(l.first, l.second);
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style) {
    if (points.empty()) return;
    // The path is rebuilt for each pass and only the fill pass closes it, so a stroked polygon
    // stays an open polyline unless its last point repeats the first.
    auto path = [&] {
        cr->newPath();
        cr->moveTo(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) cr->lineTo(points[i].x, points[i].y);
    };
    applyClipAndMatrix();
    applyLineStyle();
    if (style != kDrawStroked) {
        path();
        cr->closePath();
        setSourceColor(state.fillColor);
        cr->fill();
    }
    if (style != kDrawFilled) {
        path();
        setSourceColor(state.frameColor);
        cr->stroke();
    }
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    applyClipAndMatrix();
    applyLineStyle();
    // Pixel-exact placement needs aliased, integral mode and a transform without rotation or skew;
    // otherwise the rectangle goes through the matrix with fractional edges.
    bool exact = aliased() && integral() && state.transform.m12 == 0 && state.transform.m21 == 0;
    if (style != kDrawStroked) {
        if (exact)
            pixelRect(rect, false);
        else
            cr->rectangle(rect.left, rect.top, rect.getWidth(), rect.getHeight());
        setSourceColor(state.fillColor);
        cr->fill();
        // pixelRect left the identity matrix on the device, so the matrix and line style are
        // applied again before the outline is built.
        applyClipAndMatrix();
        applyLineStyle();
    }
    if (style != kDrawFilled) {
        if (exact) {
            pixelRect(rect, true);
        } else {
            CRect r = rect;
            // The outline is inset by half the line width, so the stroke stays inside rect as in
            // the pixel-exact case.
            r.inset(state.lineWidth / 2, state.lineWidth / 2);
            cr->rectangle(r.left, r.top, r.getWidth(), r.getHeight());
        }
        setSourceColor(state.frameColor);
        cr->stroke();
    }
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) { drawArc(rect, 0, 360, style); }

void CDrawContext::drawArc(const CRect& rect, double startAngle, double endAngle, CDrawStyle style) {
    applyClipAndMatrix();
    applyLineStyle();
    // A span of 360 degrees or more counts as a full ellipse. A partial fill starts at the centre,
    // so the filled region is a pie slice rather than a chord.
    bool full = std::abs(endAngle - startAngle) >= 360;
    if (style != kDrawStroked) {
        if (!full) cr->moveTo(rect.getCenter().x, rect.getCenter().y);
        arcPath(cr, rect, startAngle, endAngle, true);
        cr->closePath();
        setSourceColor(state.fillColor);
        cr->fill();
    }
    if (style != kDrawFilled) {
        // A fresh path keeps the pie slice's radii out of the outline, which is the arc alone.
        cr->newPath();
        arcPath(cr, rect, startAngle, endAngle, true);
        setSourceColor(state.frameColor);
        cr->stroke();
    }
}

void CDrawContext::drawPoint(const CPoint& p, const CColor& color) {
    applyClipAndMatrix();
    // The point is a 1 × 1 square in user units, so at zoom 2 it covers 2 × 2 device pixels.
    cr->rectangle(p.x, p.y, 1, 1);
    setSourceColor(color);
    cr->fill();
}

void CDrawContext::clearRect(const CRect& rect) {
    applyClipAndMatrix();
    // The clear operator is set between save and restore, so later drawing composites normally
    // again.
    cr->save();
    cr->setOperator(IDrawDevice::Operator::kClear);
    cr->rectangle(rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cr->fill();
    cr->restore();
}

void CDrawContext::drawGraphicsPath(const CGraphicsPath* path, PathDrawMode mode, const CGraphicsTransform* t) {
    if (!path || path->isEmpty()) return;
    applyClipAndMatrix();
    applyLineStyle();
    // The extra transform goes on top of the context's matrix and lasts until the next
    // applyClipAndMatrix.
    if (t) cr->transform(*t);
    using Op = CGraphicsPath::Op;
    for (const auto& e : path->elements()) {
        const double* v = e.v;
        switch (e.op) {
            case Op::Move: cr->moveTo(v[0], v[1]); break;
            case Op::Line: cr->lineTo(v[0], v[1]); break;
            case Op::Curve: cr->curveTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
            case Op::Close: cr->closePath(); break;
            // Rect elements store corners, which are turned here into the width and height the
            // device takes.
            case Op::Rect: cr->rectangle(v[0], v[1], v[2] - v[0], v[3] - v[1]); break;
            case Op::Ellipse:
                // A new sub-path keeps the ellipse from being joined by a line to the previous
                // point.
                cr->newSubPath();
                arcPath(cr, CRect(v[0], v[1], v[2], v[3]), 0, 360, true);
                cr->closePath();
                break;
            case Op::Arc: arcPath(cr, CRect(v[0], v[1], v[2], v[3]), v[4], v[5], v[6] != 0); break;
        }
    }
    if (mode == PathDrawMode::kStroked) {
        setSourceColor(state.frameColor);
        cr->stroke();
    } else {
        // Any fill mode other than kFilledEvenOdd turns the even-odd rule off.
        cr->setFillEvenOdd(mode == PathDrawMode::kFilledEvenOdd);
        setSourceColor(state.fillColor);
        cr->fill();
    }
}

namespace {
// The whole device pixel rows that ink reaching `extent` device pixels from a baseline on a whole pixel
// touches.
int inkRows(double extent) { return std::max(0, int(std::ceil(extent - 1e-6))); }
} // namespace

// Returns true at once for an empty string, without drawing. The baseline is centred on the
// rectangle, rounded to a whole device pixel, then shifted by whole pixels so that ink reaching
// past the box moves inside it where the other side has room.
bool CDrawContext::drawString(const std::string& given, const CRect& rect, CHoriTxtAlign align, bool antialias) {
    if (given.empty()) return true;
    const std::string utf8 = utf8::displayable(given);
    applyClipAndMatrix();
    applyFont();
    cr->setTextAntialias(antialias);
    const CFontExtents fe = cr->fontExtents();
    const CTextExtents te = cr->textExtents(utf8);
    double x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.getWidth() - te.xAdvance) / 2;
    else if (align == kRightText)
        x = rect.right - te.xAdvance;
    // Centres the band from ascent to descent in the rectangle. Top 0, height 20, ascent 12 and
    // descent 3 give a baseline at (20 + 12 − 3) / 2 = 14.5.
    double y = rect.top + (rect.getHeight() + fe.ascent - fe.descent) / 2;
    // The baseline on a whole device pixel: a glyph's bottom row is drawn whole, not smeared over two
    // rows of which the box may show only one.
    CPoint d = cr->userToDevice(CPoint(x, y));
    d.y = std::round(d.y);
    y = cr->deviceToUser(d).y;
    // Ink that reaches past the box (an underscore or a descender below it, a bar above it) is moved into
    // the rows wholly inside it by whole device pixels, as far as the room on the other side allows: a
    // thin stroke on a row the box shows only in part blends into what borders it.
    const double unit = std::abs(cr->userToDevice(CPoint(0, 1)).y - cr->userToDevice(CPoint()).y);
    const int below = inkRows(te.below * unit), above = inkRows(te.above * unit);
    const double top = cr->userToDevice(CPoint(x, rect.top)).y, bottom = cr->userToDevice(CPoint(x, rect.bottom)).y;
    // under is how many rows the lower ink runs below the last whole row inside the box, and over
    // how many the upper ink runs above the first. With baseline 16, below 3, bottom 18, top 0 and
    // above 12, under = 1 and over = −4, so the baseline is lifted by min(1, 4) = 1 to 15.
    const double under = d.y + below - std::floor(bottom + 1e-6), over = std::ceil(top - 1e-6) - (d.y - above);
    // A shift happens only when one side overflows and the other has spare rows, and never by more
    // than the spare room; when both sides overflow, the baseline stays centred.
    if (below + above > 0 && under > 0 && over < 0)
        d.y -= std::min(under, -over);
    else if (below + above > 0 && over > 0 && under < 0)
        d.y += std::min(over, -under);
    y = cr->deviceToUser(d).y;
    setSourceColor(state.fontColor);
    cr->moveTo(x, y);
    cr->showText(utf8.c_str());
    // Rows the box's clip shows at least half of are seen.
    return below + above <= 0 || (d.y + below <= std::round(bottom) && d.y - above >= std::round(top));
}

// Draws at the given baseline without alignment or pixel adjustment; an empty string draws
// nothing.
void CDrawContext::drawString(const std::string& given, const CPoint& baseline, bool) {
    if (given.empty()) return;
    const std::string utf8 = utf8::displayable(given);
    applyClipAndMatrix();
    applyFont();
    setSourceColor(state.fontColor);
    cr->moveTo(baseline.x, baseline.y);
    cr->showText(utf8.c_str());
}

CCoord CDrawContext::getStringWidth(const std::string& utf8) {
    // Measures through the backend rather than the device, so the width is in unzoomed pixels
    // whatever the zoom.
    const CFontDesc* font = state.font ? state.font : kSystemFont();
    return measureString(font, utf8, state.fontSize);
}

CCoord CDrawContext::measureString(const CFontDesc* font, const std::string& utf8, CCoord size) {
    if (utf8.empty()) return 0;
    if (!font) font = kSystemFont();
    // The advance at the given size, or at the font's own size when size is 0 or less, is the
    // unzoomed width.
    return drawBackend().measureText(font->getPlatformFont(), size > 0 ? size : font->getSize(), utf8::displayable(utf8))
        .xAdvance;
}

CCoord CDrawContext::measureDrawnString(const CFontDesc* font, const std::string& utf8, CCoord size) const {
    if (!font) font = kSystemFont();
    // The horizontal device factor combines the zoom with the transform's x scale. Measuring at
    // size × factor and dividing back gives the drawn width in logical units: at size 12 and zoom
    // 1.5, the text is measured at 18 and the result divided by 1.5. A non-positive factor falls
    // back to the unzoomed measure.
    const double device = scale * state.transform.m11;
    if (device <= 0) return measureString(font, utf8, size);
    return measureString(font, utf8, (size > 0 ? size : font->getSize()) * device) / device;
}

CCoord CDrawContext::fittingFontSize(const CFontDesc* font, CCoord height) {
    if (!font) font = kSystemFont();
    const CCoord size = font->getSize();
    const CTextExtents te = drawBackend().measureText(font->getPlatformFont(), size, "0123456789HM");
    // Leaving one pixel of room gives the half pixel above and below. With size 12, a sample 14
    // high and height 11, room is 10 and the size becomes 12 × 10 / 14 ≈ 8.57; a sample that fits,
    // or no room at all, keeps the size.
    const CCoord room = height - 1;
    if (te.height <= room || te.height <= 0 || room <= 0) return size;
    return size * room / te.height;
}

CCoord CDrawContext::sizeFittingInk(const CFontDesc* font, const std::string& utf8, const CRect& box, CCoord size,
                                    bool unzoomed) const {
    if (!font) font = kSystemFont();
    // With unzoomed set, the box is taken as device pixels at factor 1; otherwise the vertical
    // factor is the zoom times the transform's y scale.
    const double device = unzoomed ? 1.0 : scale * state.transform.m22;
    if (utf8.empty() || size <= 0 || device <= 0) return size;
    const std::string shown = utf8::displayable(utf8);
    // The rows wholly inside the box, which drawString keeps the ink in.
    const CPoint top = unzoomed ? box.getTopLeft() : toDevice(box.getTopLeft());
    const CPoint bottom = unzoomed ? box.getBottomRight() : toDevice(box.getBottomRight());
    // Counts the whole device rows inside the box with the same tolerance drawString uses, so a
    // size that fits here keeps its ink inside when drawn.
    const double room = std::floor(bottom.y + 1e-6) - std::ceil(top.y - 1e-6);
    if (room <= 0) return size;
    // Hinting moves the ink with the size: a few steps down settle where it fits.
    for (int step = 0; step < 6; ++step) {
        const CTextExtents te = drawBackend().measureText(font->getPlatformFont(), size * device, shown);
        const double rows = inkRows(te.above) + inkRows(te.below);
        if (rows <= room) break;
        // Shrinks in proportion to the overflow, but always by at least 2 percent: room 10 and 12
        // rows give a factor of 0.833. After six steps the size is returned even if it still
        // overflows.
        size *= std::min(room / rows, 0.98);
    }
    return size;
}

CCoord CDrawContext::sizeFittingWidth(const CFontDesc* font, const std::string& utf8, CCoord width, CCoord size,
                                      CCoord unzoomed) const {
    // Returns size unchanged for empty text, no width or no size, or when the text is already too
    // wide unzoomed, measured at unzoomed when that is given.
    if (utf8.empty() || width <= 0 || size <= 0 || measureString(font, utf8, unzoomed > 0 ? unzoomed : size) > width)
        return size;
    // Rounding moves with the size: a few steps down settle where the drawn text fits.
    for (int step = 0; step < 4; ++step) {
        const CCoord drawn = measureDrawnString(font, utf8, size);
        if (drawn <= width) break;
        // Scales by the overflow ratio with an extra half percent: width 100 and drawn 102 give a
        // factor of about 0.9755. At most four steps are taken.
        size *= width / drawn * 0.995;
    }
    return size;
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha) {
    if (!bitmap || !bitmap->getPlatformBitmap()) return;
    const auto& pb = bitmap->getPlatformBitmap();
    IDrawSurface* const pixels = pb->getSurface();
    if (!pixels) return;
    applyClipAndMatrix();
    double bs = pb->getScaleFactor();
    // pattern space = (user - dest.topLeft + offset) × bitmap scale
    CGraphicsTransform m{bs, 0, 0, bs, (offset.x - dest.left) * bs, (offset.y - dest.top) * bs};
    // A 1:1 ratio copies pixels exactly; shrinking (a 2× bitmap at zoom 1, ratio 0.5) uses the
    // best filter, and enlarging uses the good one.
    double deviceRatio = scale / bs;
    using Filter = IDrawDevice::Filter;
    cr->setSourceSurface(*pixels, m,
                         deviceRatio == 1.0 ? Filter::kNearest : deviceRatio < 1.0 ? Filter::kBest : Filter::kGood);
    // The destination is clipped on whole device pixels like the views themselves.
    CPoint a = toDevice(dest.getTopLeft()), b = toDevice(dest.getBottomRight());
    CRect d = CRect(a.x, a.y, b.x, b.y).normalize();
    d = CRect(std::round(d.left), std::round(d.top), std::round(d.right), std::round(d.bottom));
    // The source is locked to user space when set, so the clip may be set in device pixels.
    cr->save();
    cr->identityMatrix();
    cr->setAntialias(false);
    // The destination is clipped in device pixels under the identity matrix with antialiasing off,
    // giving hard edges that match the views' clips.
    cr->rectangle(d.left, d.top, d.getWidth(), d.getHeight());
    cr->clip();
    // The bitmap alpha is clamped to 0..1 and multiplied by the global alpha; the restore then
    // drops this clip and the identity matrix.
    cr->paintWithAlpha(std::clamp(alpha, 0.f, 1.f) * state.globalAlpha);
    cr->restore();
}

}  // namespace qgui
