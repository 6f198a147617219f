// The draw backend on Windows: GDI+, which every Windows has, on 32-bit premultiplied bitmaps. Paths are
// kept in device pixels (each point through the matrix current when it is added), so a path built across
// matrix changes draws as it was built; text is drawn as glyph outlines. The editor's font is loaded
// privately from the folder of the module this code is in, so it looks the same on machines without it.
#include "gui/gdiplus/GdiplusDrawBackend.h"

#include "gui/CDrawBackend.h"
#include "gui/CFontDesc.h"

#include <windows.h>
// GDI+'s headers need min and max, which NOMINMAX-free windows.h gives as macros only.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qgui {

namespace {

namespace G = Gdiplus;

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns how many wide
// characters are needed and the second fills a string of that size. For example, "é" is two UTF-8
// bytes and gives n = 1. A failed conversion returns 0, and the result is then an empty string.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// GDI+ is started once per process and never shut down: a DLL may not do that while it is unloaded.
bool gdiplusStarted() {
    // The lambda runs once per process, on the first call from any thread, and its result is
    // cached. A failed startup stays false for good, so every factory here returns null from then
    // on. The token is dropped because GdiplusShutdown is never called.
    static const bool started = [] {
        G::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return G::GdiplusStartup(&token, &input, nullptr) == G::Ok;
    }();
    return started;
}

// GDI+'s Matrix takes (m11, m12, m21, m22, dx, dy) with x' = m11·x + m21·y + dx.
// CGraphicsTransform's m12 multiplies y for x', as invert's dx line shows, so m12 and m21 swap
// places here. The caller owns the returned matrix, and every caller wraps it in a unique_ptr.
G::Matrix* newMatrix(const CGraphicsTransform& t) {
    return new G::Matrix(float(t.m11), float(t.m21), float(t.m12), float(t.m22), float(t.dx), float(t.dy));
}

// Inverts the 2×2 part through its adjugate over the determinant, then moves the translation back
// through that inverse. Example: m11 = m22 = 2 and dx = 10 give det 4, inverse scale 0.5 and dx
// −5, so device (30, 0) maps back to (10, 0). A singular or non-finite determinant returns false
// and leaves `inverse` untouched.
bool invert(const CGraphicsTransform& t, CGraphicsTransform& inverse) {
    const double det = t.m11 * t.m22 - t.m12 * t.m21;
    if (det == 0 || !std::isfinite(det)) return false;
    inverse.m11 = t.m22 / det;
    inverse.m12 = -t.m12 / det;
    inverse.m21 = -t.m21 / det;
    inverse.m22 = t.m11 / det;
    inverse.dx = -(inverse.m11 * t.dx + inverse.m12 * t.dy);
    inverse.dy = -(inverse.m21 * t.dx + inverse.m22 * t.dy);
    return true;
}

// The folder of the module (DLL or program) this code was linked into, with a trailing separator.
std::wstring moduleFolder() {
    // FROM_ADDRESS finds the module that holds this function's code, and UNCHANGED_REFCOUNT means
    // no FreeLibrary is owed. If the call fails, `module` stays null and GetModuleFileNameW then
    // reports the program's own path.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleFolder), &module);
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the full buffer size when the path was cut short. The buffer then
    // doubles (260, 520, …) until the returned length fits below it.
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The trailing separator is kept so a file name can be appended directly. A path with no
    // separator gives an empty folder, and the font files are then named without a folder.
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The fonts shipped beside the module.
constexpr const wchar_t* kShippedFonts[] = {L"DejaVuSans.ttf", L"DejaVuSans-Bold.ttf"};

// A font is a family owned by this object plus one GDI+ style that the family is known to have,
// because createFont checks it.
class GdiplusFont : public IPlatformFont {
public:
    GdiplusFont(std::unique_ptr<G::FontFamily> f, int s) : family(std::move(f)), style(s) {}
    std::unique_ptr<G::FontFamily> family;
    int style;
    // Design units of the em and of the line's part above and below the baseline.
    double em() const { return std::max<UINT16>(1, family->GetEmHeight(style)); }
    double ascent(double size) const { return size * family->GetCellAscent(style) / em(); }
    double descent(double size) const { return size * family->GetCellDescent(style) / em(); }
};

// Every IPlatformFont handed to this backend must be one that createFont made, since the cast is
// unchecked. Null stays null.
const GdiplusFont* fontOf(const IPlatformFont* f) { return static_cast<const GdiplusFont*>(f); }

// How far the text's ink reaches above and below a baseline on a whole pixel, drawn as showText draws
// glyphs of `size` pixels (hinted, which may move a thin stroke by a pixel from where its outline lies),
// in pixels: the rows whose coverage is seen.
std::pair<int, int> drawnInk(const GdiplusFont* font, double size, const std::wstring& text, double advance) {
    // A margin of ceil(size) + 2 pixels on every side leaves room for hinted strokes and overhangs
    // that leave the cell. Example: size 12, ascent 11.1, descent 2.6 give pad 14, baseline row 26
    // and height 26 + 3 + 14 = 43.
    const int pad = int(std::ceil(size)) + 2, baseline = pad + int(std::ceil(font->ascent(size)));
    const int w = int(std::ceil(advance)) + 2 * pad, h = baseline + int(std::ceil(font->descent(size))) + pad;
    G::Bitmap canvas(w, h, PixelFormat32bppPARGB);
    {
        G::Graphics g(&canvas);
        // The canvas starts transparent, so only the glyphs' coverage has any alpha.
        g.Clear(G::Color(0, 0, 0, 0));
        // This is the same hint as showText's crisp path, so the rows measured are the rows that
        // path draws.
        g.SetTextRenderingHint(G::TextRenderingHintAntiAliasGridFit);
        G::StringFormat format(G::StringFormat::GenericTypographic());
        format.SetFormatFlags(format.GetFormatFlags() | G::StringFormatFlagsMeasureTrailingSpaces);
        G::Font f(font->family.get(), float(size), font->style, G::UnitPixel);
        G::SolidBrush white{G::Color(255, 255, 255, 255)};
        // DrawString places the top of the line's cell at the point, so putting it one ascent
        // above `baseline` lands the baseline on that row. The Graphics is destroyed at the end of
        // this block before the pixels are locked.
        g.DrawString(text.c_str(), static_cast<INT>(text.size()), &f,
                     G::PointF(float(pad), float(baseline - font->ascent(size))), &format, &white);
    }
    G::Rect all(0, 0, w, h);
    G::BitmapData data;
    // If the lock fails, the result is the same as text with no ink.
    if (canvas.LockBits(&all, G::ImageLockModeRead, PixelFormat32bppPARGB, &data) != G::Ok) return {0, 0};
    int top = h, bottom = -1;
    // A row counts as inked when any pixel's alpha is above 48 of 255. The inner loop stops at the
    // first such pixel. `top` keeps the first inked row and `bottom` the last.
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data.Scan0) + y * data.Stride);
        for (int x = 0; x < w; ++x)
            if ((row[x] >> 24) > 48) {
                top = std::min(top, y);
                bottom = y;
                break;
            }
    }
    canvas.UnlockBits(&data);
    // Example: inked rows 15 to 28 with the baseline on row 26 give 11 rows above and 3 below. No
    // inked row gives {0, 0}.
    return bottom < 0 ? std::pair{0, 0} : std::pair{baseline - top, bottom + 1 - baseline};
}

// Measures: advances as hinted glyphs of `size` pixels are laid out (scaled back by `scale` when they are
// drawn that much larger), ink as the outlines cover, and where the drawn ink reaches when `ink` is asked.
CTextExtents measure(G::Graphics& g, const GdiplusFont* font, double size, const std::wstring& text, double scale = 1,
                     bool ink = true) {
    // A null font, empty text or non-positive size returns the zeroed default extents.
    CTextExtents e;
    if (!font || text.empty() || size <= 0) return e;
    G::StringFormat format(G::StringFormat::GenericTypographic());
    format.SetFormatFlags(format.GetFormatFlags() | G::StringFormatFlagsMeasureTrailingSpaces);
    // The font is built at its device size so hinting matches what is drawn, and the measured
    // width is divided back. Example: size 10 at scale 2 measures a 20 px font; a box width of 83
    // gives an xAdvance of 41.5.
    G::Font f(font->family.get(), float(size * scale), font->style, G::UnitPixel);
    G::RectF box;
    g.SetTextRenderingHint(G::TextRenderingHintAntiAliasGridFit);
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &f, G::PointF(0, 0), &format, &box);
    e.xAdvance = box.Width / scale;
    // showText asks for the advance only and skips the outline and the rendered probe, which is
    // the costly part.
    if (!ink) return e;
    // The outline is built at the unscaled size, so `height` is already in user units.
    G::GraphicsPath outline;
    outline.AddString(text.c_str(), static_cast<INT>(text.size()), font->family.get(), font->style, float(size),
                      G::PointF(0, 0), &format);
    G::RectF bounds;
    if (outline.GetBounds(&bounds) == G::Ok) e.height = bounds.Height;
    // The probe is rendered at device size with the device advance, and its pixel rows are divided
    // back by `scale`.
    const auto [above, below] = drawnInk(font, size * scale, text, box.Width);
    e.above = above / scale;
    e.below = below / scale;
    return e;
}

// The surface owns its bitmap. `data` carries the lock between lockPixels and unlockPixels, so
// those two calls must come in pairs, with one lock open at a time.
class GdiplusSurface : public IDrawSurface {
public:
    explicit GdiplusSurface(std::unique_ptr<G::Bitmap> b) : bitmap(std::move(b)) {}
    int32_t getWidth() const override { return static_cast<int32_t>(bitmap->GetWidth()); }
    int32_t getHeight() const override { return static_cast<int32_t>(bitmap->GetHeight()); }
    // The whole bitmap is locked for reading and writing as premultiplied 32-bit pixels. Callers
    // must step rows by `stride`, which GDI+ chooses and may exceed width·4.
    bool lockPixels(CPixelBuffer& p) override {
        G::Rect all(0, 0, getWidth(), getHeight());
        if (bitmap->LockBits(&all, G::ImageLockModeRead | G::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != G::Ok)
            return false;
        p.data = static_cast<uint8_t*>(data.Scan0);
        p.width = static_cast<int32_t>(data.Width);
        p.height = static_cast<int32_t>(data.Height);
        p.stride = data.Stride;
        return true;
    }
    // The flag is ignored: the lock taken by the last lockPixels is always released, whatever was
    // done to the pixels.
    void unlockPixels(bool) override { bitmap->UnlockBits(&data); }
    bool writePNG(const std::string& path) override {
        CLSID png;
        // Saving needs the PNG encoder's class id, which is looked up by MIME type among the
        // installed encoders.
        return pngEncoder(png) && bitmap->Save(widen(path).c_str(), &png, nullptr) == G::Ok;
    }
    std::unique_ptr<IDrawDevice> createDevice() override;

    std::unique_ptr<G::Bitmap> bitmap;

private:
    // The size query reports the total byte count of an ImageCodecInfo array plus the strings its
    // entries point into. That is why the buffer is sized in bytes, not as count × sizeof.
    static bool pngEncoder(CLSID& clsid) {
        UINT count = 0, bytes = 0;
        if (G::GetImageEncodersSize(&count, &bytes) != G::Ok || bytes == 0) return false;
        std::vector<uint8_t> buffer(bytes);
        auto* codecs = reinterpret_cast<G::ImageCodecInfo*>(buffer.data());
        if (G::GetImageEncoders(count, bytes, codecs) != G::Ok) return false;
        for (UINT i = 0; i < count; ++i) {
            if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
                clsid = codecs[i].Clsid;
                return true;
            }
        }
        return false;
    }
    G::BitmapData data{};
};

// Returns null for a surface that another backend made, and callers treat that as having no image.
G::Bitmap* bitmapOf(IDrawSurface& s) {
    auto* g = dynamic_cast<GdiplusSurface*>(&s);
    return g ? g->bitmap.get() : nullptr;
}

// The device draws on a bitmap it borrows, so the surface must outlive every device it creates.
// The path and the current points are kept in device pixels.
class GdiplusDevice : public IDrawDevice {
public:
    explicit GdiplusDevice(G::Bitmap* b) : graphics(b), bitmap(b) {
        // Half offset puts integer coordinates on pixel edges, so the unit square at (0, 0) covers
        // exactly the first pixel.
        graphics.SetPixelOffsetMode(G::PixelOffsetModeHalf);
        graphics.SetCompositingQuality(G::CompositingQualityHighQuality);
        applyAntialias();
    }

    // A save records all of State plus GDI+'s own graphics state, which holds the clip. The path
    // and the current point are not saved.
    void save() override {
        saved.push_back({state, graphics.Save()});
    }
    // A restore with nothing saved does nothing. Smoothing is set again from the restored flag,
    // because showText changes the smoothing mode outside State.
    void restore() override {
        if (saved.empty()) return;
        state = saved.back().state;
        graphics.Restore(saved.back().clip);
        saved.pop_back();
        applyAntialias();
    }

    void identityMatrix() override { state.ctm = CGraphicsTransform(); }
    // Each transform is multiplied onto the left of the current matrix, with the same order for
    // translate, scale and transform.
    void translate(double x, double y) override { state.ctm = CGraphicsTransform().translate(x, y) * state.ctm; }
    void scale(double sx, double sy) override {
        CGraphicsTransform s;
        s.m11 = sx;
        s.m22 = sy;
        state.ctm = s * state.ctm;
    }
    void transform(const CGraphicsTransform& t) override { state.ctm = t * state.ctm; }
    CPoint userToDevice(const CPoint& p) override { return state.ctm.apply(p); }
    // A singular matrix, such as scale(0, 1), returns the point unchanged.
    CPoint deviceToUser(const CPoint& p) override {
        CGraphicsTransform inverse;
        return invert(state.ctm, inverse) ? inverse.apply(p) : p;
    }

    void setAntialias(bool on) override {
        state.antialias = on;
        applyAntialias();
    }
    void setOperator(Operator op) override { state.op = op; }
    void resetClip() override { graphics.ResetClip(); }
    // The path is already in device pixels, so the clip it adds stays put when the matrix changes
    // later. Intersecting only ever narrows the clip, until resetClip or restore. The path is
    // consumed, as fill does.
    void clip() override {
        graphics.SetClip(&path, G::CombineModeIntersect);
        newPath();
    }

    void newPath() override {
        path.Reset();
        hasPoint = false;
    }
    // The next lineTo or curveTo starts the new figure, because the current point is forgotten.
    void newSubPath() override {
        path.StartFigure();
        hasPoint = false;
    }
    // Three things are kept: the user point for showText's text position, the device point that
    // segments start from, and the figure's start for closePath.
    void moveTo(double x, double y) override {
        path.StartFigure();
        userPoint = {x, y};
        point = device(x, y);
        start = point;
        hasPoint = true;
    }
    void lineTo(double x, double y) override {
        // With no current point, a line only sets one.
        if (!hasPoint) return moveTo(x, y);
        G::PointF to = device(x, y);
        path.AddLine(point, to);
        point = to;
        userPoint = {x, y};
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        // With no current point, the curve starts at its first control point.
        if (!hasPoint) moveTo(x1, y1);
        G::PointF to = device(x3, y3);
        path.AddBezier(point, device(x1, y1), device(x2, y2), to);
        point = to;
        userPoint = {x3, y3};
    }
    void closePath() override {
        path.CloseFigure();
        // The device point returns to the figure's start; userPoint is left where the last segment
        // ended.
        if (hasPoint) point = start;
    }
    // After closing, a move back to the corner makes a following lineTo begin a new figure there
    // instead of extending the closed one.
    void rectangle(double x, double y, double w, double h) override {
        moveTo(x, y);
        lineTo(x + w, y);
        lineTo(x + w, y + h);
        lineTo(x, y + h);
        closePath();
        moveTo(x, y);
    }
    // Bézier quarters of the unit circle's arc, as the path's other segments go through the matrix.
    void arc(double xc, double yc, double r, double a1, double a2, bool negative) override {
        // The end angle is moved by whole turns so the sweep goes the asked way. Example: a1 =
        // 3π/2 and a2 = 0 drawn positive make a2 = 2π, a quarter turn.
        if (negative) {
            while (a2 > a1) a2 -= 2 * M_PI;
        } else {
            while (a2 < a1) a2 += 2 * M_PI;
        }
        auto at = [&](double a) { return CPoint(xc + r * std::cos(a), yc + r * std::sin(a)); };
        CPoint p = at(a1);
        // A line joins the current point to the arc's start, as for any other segment; without a
        // current point the arc starts a figure.
        if (hasPoint)
            lineTo(p.x, p.y);
        else
            moveTo(p.x, p.y);
        // The arc is split into at most quarter turns. The 1e-9 keeps an exact multiple, such as π
        // giving 2, from gaining a piece; π + 0.1 gives 3. A zero sweep still makes one piece, a
        // curve of length 0.
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(a2 - a1) / (M_PI / 2) - 1e-9)));
        // Control points lie k·r along the tangents at each piece's ends, with k = 4/3·tan(step/4)
        // ≈ 0.5523 for a quarter turn. A negative step makes k negative, which flips the tangents
        // to follow the direction.
        const double step = (a2 - a1) / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
        for (int i = 0; i < pieces; ++i) {
            double s = a1 + i * step, e = s + step;
            CPoint p0 = at(s), p3 = at(e);
            // The tangent at angle a is (−sin a, cos a): the first control point is taken forward
            // from p0 and the second backward from p3. Every point goes through curveTo, so the
            // matrix may turn the circle into an ellipse.
            curveTo(p0.x - k * r * std::sin(s), p0.y + k * r * std::cos(s), p3.x + k * r * std::sin(e),
                    p3.y - k * r * std::cos(e), p3.x, p3.y);
        }
    }

    void setSourceColor(double r, double g, double b, double a) override {
        // Each component is clamped to 0..1 and rounded to a byte, so 0.5 gives 128. The colour is
        // stored unpremultiplied and replaces any image source.
        auto byte = [](double v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        state.source = G::Color(byte(a), byte(r), byte(g), byte(b)).GetValue();
        state.image = nullptr;
    }
    // The pattern maps user space to the surface's pixels. Its inverse followed by the current
    // matrix maps surface pixels to device pixels, fixed now, so later matrix changes do not move
    // the image. A surface from another backend or a singular pattern leaves no image, and drawing
    // falls back to the last colour.
    void setSourceSurface(IDrawSurface& surface, const CGraphicsTransform& pattern, Filter filter) override {
        state.image = bitmapOf(surface);
        state.filter = filter;
        // Surface pixels to device pixels, fixed as the source is set.
        CGraphicsTransform inverse;
        if (!invert(pattern, inverse)) state.image = nullptr;
        state.imageToDevice = inverse * state.ctm;
    }

    // The fill rule is taken from State at the moment of filling. The scratch-image path is tried
    // first and the direct fill is used only when it declines. The path is always consumed.
    void fill() override {
        path.SetFillMode(state.evenOdd ? G::FillModeAlternate : G::FillModeWinding);
        auto fillOn = [&](G::Graphics& g) {
            if (auto brush = sourceBrush()) g.FillPath(brush.get(), &path);
        };
        if (!blended(path, fillOn)) withOperator([&] { fillOn(graphics); });
        newPath();
    }
    void stroke() override {
        // The pen lives in device pixels, so the width is scaled by √|det|. Example: width 2 under
        // scale 1.5 gives 3 px. Under scale(2, 8) one pen of 4 per user unit is used, not an
        // elliptical one.
        const double width = state.lineWidth * deviceScale();
        if (width > 0) {
            std::unique_ptr<G::Brush> brush;
            // A transparent brush, written by withOperator's copy mode, leaves zeros along the
            // stroke.
            if (state.op == Operator::kClear)
                brush = std::make_unique<G::SolidBrush>(G::Color(0, 0, 0, 0));
            else
                brush = sourceBrush();
            G::Pen pen(brush.get(), float(width));
            // The tables are indexed directly by the cap and join values, so those enums must
            // count 0, 1, 2 in this order.
            static const G::LineCap caps[] = {G::LineCapFlat, G::LineCapRound, G::LineCapSquare};
            static const G::LineJoin joins[] = {G::LineJoinMiter, G::LineJoinRound, G::LineJoinBevel};
            pen.SetLineCap(caps[state.cap], caps[state.cap], G::DashCapFlat);
            pen.SetLineJoin(joins[state.join]);
            if (!state.dashes.empty() && state.lineWidth > 0) {
                // GDI+ counts dashes in pen widths.
                std::vector<G::REAL> d;
                // Lengths below 1e-3 pen widths, zero among them, are raised to 1e-3. Example:
                // dashes {6, 3} at width 2 become {3, 1.5}.
                for (double v : state.dashes) d.push_back(float(std::max(v / state.lineWidth, 1e-3)));
                // An odd-length list is repeated once so on and off alternate across repeats: {5}
                // becomes {5, 5} and {4, 2, 1} becomes {4, 2, 1, 4, 2, 1}.
                if (d.size() % 2) d.insert(d.end(), d.begin(), d.end());
                pen.SetDashPattern(d.data(), static_cast<INT>(d.size()));
                pen.SetDashOffset(float(state.dashOffset / state.lineWidth));
            }
            if (!state.antialias) {
                // An aliased pen of GDI+ rounds a line on a pixel's middle to the next row; the outline
                // it sweeps, filled, covers the pixels whose centres it holds, as other drawing does.
                std::unique_ptr<G::GraphicsPath> outline(path.Clone());
                // Widen replaces the path with the outline the pen sweeps. The winding rule fills
                // the places where that outline overlaps itself just once.
                outline->Widen(&pen);
                outline->SetFillMode(G::FillModeWinding);
                withOperator([&] { graphics.FillPath(brush.get(), outline.get()); });
            } else if (!blended(path, [&](G::Graphics& g) { g.DrawPath(&pen, &path); }, 2 * width)) {
                // Bounds reach out by the pen's width on each side (more than half of it, for miter joins).
                withOperator([&] { graphics.DrawPath(&pen, &path); });
            }
        }
        newPath();
    }
    // With an image source the image is painted; otherwise the colour fills the whole clip with
    // its alpha scaled. Example: source alpha 200 and alpha 0.5 give 100.
    void paintWithAlpha(double alpha) override {
        if (state.image) {
            drawImage(alpha);
        } else {
            // Everything inside the clip.
            G::Region everywhere;
            G::Color c(state.source);
            G::SolidBrush brush(G::Color(static_cast<BYTE>(std::lround(c.GetA() * std::clamp(alpha, 0.0, 1.0))),
                                         c.GetR(), c.GetG(), c.GetB()));
            withOperator([&] { graphics.FillRegion(&brush, &everywhere); });
        }
    }

    void setFillEvenOdd(bool evenOdd) override { state.evenOdd = evenOdd; }
    void setLineWidth(double width) override { state.lineWidth = width; }
    void setLineCap(CLineStyle::LineCap cap) override { state.cap = cap; }
    void setLineJoin(CLineStyle::LineJoin join) override { state.join = join; }
    // An empty list draws solid lines, because stroke skips dashing then.
    void setDash(const std::vector<double>& dashes, double offset) override {
        state.dashes = dashes;
        state.dashOffset = offset;
    }

    // The font is borrowed and must stay alive while it is set, including in saved states.
    void setFont(const IPlatformFont* font, double size) override {
        state.font = fontOf(font);
        state.fontSize = size;
    }
    void setTextAntialias(bool on) override { state.textAntialias = on; }
    // Ascent and descent are in user units at the set size, unaffected by the matrix.
    CFontExtents fontExtents() override {
        if (!state.font) return {};
        return {state.font->ascent(state.fontSize), state.font->descent(state.fontSize)};
    }
    CTextExtents textExtents(const std::string& utf8) override {
        // The current glyph scale makes the advance match what showText's crisp path would place.
        return measure(graphics, state.font, state.fontSize, widen(utf8), glyphScale());
    }
    void showText(const std::string& utf8) override {
        if (!state.font || utf8.empty()) return;
        const std::wstring text = widen(utf8);
        // The crisp path needs a plain positive uniform scale, a colour source and the over
        // operator. Example: scale 2 with font size 10 draws a 20 px font at the device baseline.
        // Anything else takes the outline path below.
        if (const double scale = glyphScale(); scale > 0 && !state.image && state.op == Operator::kOver) {
            // Upright text in a colour: the system's hinted glyphs at their size in pixels, as crisp as
            // the desktop's own.
            G::StringFormat format(G::StringFormat::GenericTypographic());
            format.SetFormatFlags(format.GetFormatFlags() | G::StringFormatFlagsMeasureTrailingSpaces);
            G::Font font(state.font->family.get(), float(state.fontSize * scale), state.font->style, G::UnitPixel);
            // userPoint is the baseline origin set by moveTo or a previous showText. DrawString
            // wants the cell's top, which is one device-size ascent higher.
            const CPoint baseline = state.ctm.apply(userPoint);
            const double top = baseline.y - state.font->ascent(state.fontSize * scale);
            G::SolidBrush brush{G::Color(state.source)};
            // The hint persists in the Graphics; measure sets its own before measuring.
            graphics.SetTextRenderingHint(state.textAntialias ? G::TextRenderingHintAntiAliasGridFit
                                                              : G::TextRenderingHintSingleBitPerPixelGridFit);
            graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font,
                                G::PointF(float(baseline.x), float(top)), &format, &brush);
            // The advance is measured at the same device size as drawn and divided back, so the
            // current point follows the hinted glyphs.
            userPoint.x += measure(graphics, state.font, state.fontSize, text, scale, false).xAdvance;
            point = device(userPoint.x, userPoint.y);
            return;
        }
        G::StringFormat format(G::StringFormat::GenericTypographic());
        format.SetFormatFlags(format.GetFormatFlags() | G::StringFormatFlagsMeasureTrailingSpaces);
        G::GraphicsPath outline;
        // Glyph outlines are built in user space at the font size and then moved through the
        // matrix, so rotation, shear and uneven scale bend them like any other shape.
        const double top = userPoint.y - state.font->ascent(state.fontSize);
        outline.AddString(text.c_str(), static_cast<INT>(text.size()), state.font->family.get(), state.font->style,
                          float(state.fontSize), G::PointF(float(userPoint.x), float(top)), &format);
        std::unique_ptr<G::Matrix> m(newMatrix(state.ctm));
        outline.Transform(m.get());
        // The device's shape smoothing is set again afterwards by applyAntialias.
        graphics.SetSmoothingMode(state.textAntialias ? G::SmoothingModeAntiAlias : G::SmoothingModeNone);
        auto fillOn = [&](G::Graphics& g) {
            if (auto brush = sourceBrush()) g.FillPath(brush.get(), &outline);
        };
        const bool antialias = state.antialias;
        // The text flag stands in for the shape flag while filling, because blended decides from
        // state.antialias.
        state.antialias = state.textAntialias;
        if (!blended(outline, fillOn)) withOperator([&] { fillOn(graphics); });
        state.antialias = antialias;
        applyAntialias();
        // The current point moves on by the text's advance.
        const double advance = measure(graphics, state.font, state.fontSize, text, 1, false).xAdvance;
        userPoint.x += advance;
        point = device(userPoint.x, userPoint.y);
    }

private:
    // Everything that save and restore bring back. The defaults are opaque black, a line width of
    // 2, butt caps, miter joins, the winding rule and a font size of 10.
    struct State {
        CGraphicsTransform ctm;
        bool antialias = true;
        Operator op = Operator::kOver;
        G::ARGB source = 0xFF000000;
        G::Bitmap* image = nullptr;
        CGraphicsTransform imageToDevice;
        Filter filter = Filter::kGood;
        bool evenOdd = false;
        double lineWidth = 2;
        CLineStyle::LineCap cap = CLineStyle::kLineCapButt;
        CLineStyle::LineJoin join = CLineStyle::kLineJoinMiter;
        std::vector<double> dashes;
        double dashOffset = 0;
        const GdiplusFont* font = nullptr;
        double fontSize = 10;
        bool textAntialias = true;
    };
    // The GraphicsState token from Graphics::Save brings back the clip along with GDI+'s other
    // settings.
    struct Saved {
        State state;
        G::GraphicsState clip;
    };

    // The scale of upright text without distortion (the matrix scales x and y alike); 0 for any other.
    double glyphScale() const {
        const CGraphicsTransform& m = state.ctm;
        if (m.m12 != 0 || m.m21 != 0 || !(m.m11 > 0) || std::abs(m.m11 - m.m22) > 1e-9 * m.m11) return 0;
        return m.m11;
    }
    G::PointF device(double x, double y) const {
        CPoint p = state.ctm.apply(CPoint(x, y));
        return G::PointF(float(p.x), float(p.y));
    }
    // The square root of |det| is the geometric mean of the axis scales: scale(2, 8) gives 4.
    double deviceScale() const {
        return std::sqrt(std::abs(state.ctm.m11 * state.ctm.m22 - state.ctm.m12 * state.ctm.m21));
    }
    // Where GDI+ leaves edges aliased whatever the smoothing mode (Wine's does on bitmaps), an antialiased
    // shape is drawn at 4 × 4 samples a pixel on a scratch image over its bounds, averaged down, and laid
    // on the surface through the clip. False when the surface's own drawing is to be used.
    template <typename Paint>
    bool blended(G::GraphicsPath& shape, Paint paint, double reach = 0) {
        // Returning false hands drawing back to the caller for aliased shapes, other operators, or
        // a GDI+ that smooths edges itself. True means the shape was handled, even when nothing
        // was drawn.
        if (!state.antialias || state.op != Operator::kOver || nativeAntialias()) return false;
        constexpr int k = 4;
        G::RectF bounds;
        if (shape.GetBounds(&bounds) != G::Ok) return true;
        // A stroke's ink reaches past the path's bounds, so the caller's reach widens them.
        bounds.Inflate(float(reach), float(reach));
        const int width = static_cast<int>(bitmap->GetWidth()), height = static_cast<int>(bitmap->GetHeight());
        // A pixel of margin is added on each side, then clamped to the surface. Example: bounds
        // 10.3..20.7 give x0 = 9, x1 = 22, w = 13.
        const int x0 = std::max(0, static_cast<int>(std::floor(bounds.X)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(bounds.Y)) - 1);
        const int x1 = std::min(width, static_cast<int>(std::ceil(bounds.X + bounds.Width)) + 1);
        const int y1 = std::min(height, static_cast<int>(std::ceil(bounds.Y + bounds.Height)) + 1);
        // A shape wholly off the surface draws nothing.
        if (x1 <= x0 || y1 <= y0) return true;
        const int w = x1 - x0, h = y1 - y0;
        // The fine image holds k × k = 16 samples per device pixel; the coarse one receives their
        // average.
        G::Bitmap fine(w * k, h * k, PixelFormat32bppPARGB), coarse(w, h, PixelFormat32bppPARGB);
        {
            G::Graphics g(&fine);
            g.Clear(G::Color(0, 0, 0, 0));
            g.SetPixelOffsetMode(G::PixelOffsetModeHalf);
            // Without smoothing, each fine pixel is fully inside or fully outside the shape, so
            // the average counts the samples covered.
            g.SetSmoothingMode(G::SmoothingModeNone);
            // The path is already in device pixels; this maps device x to (x − x0)·k, so pixel
            // x0's samples land in fine columns 0..3.
            G::Matrix m(float(k), 0, 0, float(k), float(-x0 * k), float(-y0 * k));
            g.SetTransform(&m);
            paint(g);
        }
        G::Rect fineAll(0, 0, w * k, h * k), coarseAll(0, 0, w, h);
        G::BitmapData from{}, to{};
        if (fine.LockBits(&fineAll, G::ImageLockModeRead, PixelFormat32bppPARGB, &from) != G::Ok) return true;
        if (coarse.LockBits(&coarseAll, G::ImageLockModeWrite, PixelFormat32bppPARGB, &to) == G::Ok) {
            // Each channel is averaged over the 16 samples with rounding. Premultiplied pixels
            // average correctly without weighting by alpha. Example: 6 opaque black samples give
            // alpha (1530 + 8) / 16 = 96.
            for (int y = 0; y < h; ++y) {
                auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to.Scan0) + y * to.Stride);
                for (int x = 0; x < w; ++x) {
                    uint32_t sum[4] = {0, 0, 0, 0};
                    for (int sy = 0; sy < k; ++sy) {
                        const auto* in = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from.Scan0) +
                                                                           (y * k + sy) * from.Stride) + x * k;
                        for (int sx = 0; sx < k; ++sx)
                            for (int c = 0; c < 4; ++c) sum[c] += (in[sx] >> (8 * c)) & 0xFF;
                    }
                    uint32_t px = 0;
                    for (int c = 0; c < 4; ++c) px |= ((sum[c] + k * k / 2) / (k * k)) << (8 * c);
                    out[x] = px;
                }
            }
            coarse.UnlockBits(&to);
        }
        fine.UnlockBits(&from);
        // The scratch image is drawn 1:1, so nearest-neighbour copies its pixels unchanged. It
        // blends over the surface through the clip, because the device's own Graphics never gets a
        // transform.
        graphics.SetInterpolationMode(G::InterpolationModeNearestNeighbor);
        graphics.DrawImage(&coarse, G::Rect(x0, y0, w, h), 0, 0, w, h, G::UnitPixel);
        return true;
    }
    // Whether this GDI+ blends the edges of antialiased shapes itself; tried once.
    static bool nativeAntialias() {
        // Fills an antialiased ellipse on half-pixel edges; any pixel with partial alpha shows
        // that edges are blended. The result is computed once per process.
        static const bool native = [] {
            G::Bitmap probe(8, 8, PixelFormat32bppPARGB);
            G::Graphics g(&probe);
            g.Clear(G::Color(0, 0, 0, 0));
            g.SetSmoothingMode(G::SmoothingModeAntiAlias);
            G::SolidBrush black(G::Color(255, 0, 0, 0));
            g.FillEllipse(&black, 0.5f, 0.5f, 7.f, 7.f);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    G::Color c;
                    probe.GetPixel(x, y, &c);
                    if (c.GetA() > 0 && c.GetA() < 255) return true;
                }
            return false;
        }();
        return native;
    }
    void applyAntialias() {
        graphics.SetSmoothingMode(state.antialias ? G::SmoothingModeAntiAlias : G::SmoothingModeNone);
    }
    template <typename Draw>
    void withOperator(Draw draw) {
        graphics.SetCompositingMode(state.op == Operator::kOver ? G::CompositingModeSourceOver
                                                                : G::CompositingModeSourceCopy);
        // For clear, the source becomes transparent zero and the image is dropped, so any brush
        // made inside writes transparent pixels. Both are put back after.
        if (state.op == Operator::kClear) {
            const G::ARGB source = state.source;
            G::Bitmap* image = state.image;
            state.source = 0;
            state.image = nullptr;
            draw();
            state.source = source;
            state.image = image;
        } else {
            draw();
        }
        graphics.SetCompositingMode(G::CompositingModeSourceOver);
    }
    // An image source becomes a clamped texture mapped by the transform fixed in setSourceSurface.
    // Outside the image it paints nothing.
    std::unique_ptr<G::Brush> sourceBrush() {
        if (!state.image) return std::make_unique<G::SolidBrush>(G::Color(state.source));
        auto brush = std::make_unique<G::TextureBrush>(state.image, G::WrapModeClamp);
        std::unique_ptr<G::Matrix> m(newMatrix(state.imageToDevice));
        brush->SetTransform(m.get());
        return brush;
    }
    // Only drawImage pads edges; fills with an image brush use sourceBrush's clamp instead.
    void drawImage(double alpha) {
        G::Bitmap* image = state.image;
        double x0 = 0, y0 = 0, w = image->GetWidth(), h = image->GetHeight();
        const CGraphicsTransform& t = state.imageToDevice;
        // Where the clip reaches beyond the image, the image's edge pixels go on (a source is padded):
        // an image of the part the clip shows, edges repeated, is drawn instead.
        std::unique_ptr<G::Bitmap> padded = paddedForClip(image, x0, y0, w, h);
        if (padded) image = padded.get();
        auto to = [&](double x, double y) {
            CPoint p = t.apply(CPoint(x, y));
            return G::PointF(float(p.x), float(p.y));
        };
        // Three points map the image's top-left, top-right and bottom-left corners, which is
        // enough to place it under any affine matrix.
        G::PointF corners[3] = {to(x0, y0), to(x0 + w, y0), to(x0, y0 + h)};
        G::ImageAttributes attributes;
        // Pixels beyond the edge repeat the edge, so no border blends in at scaled edges.
        attributes.SetWrapMode(G::WrapModeTileFlipXY);
        // Only the alpha row is scaled by the clamped alpha; colour passes unchanged.
        G::ColorMatrix fade = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                                {0, 0, 0, float(std::clamp(alpha, 0.0, 1.0)), 0}, {0, 0, 0, 0, 1}}};
        attributes.SetColorMatrix(&fade);
        // Filters map to modes as nearest → nearest-neighbour, best → high-quality bicubic,
        // anything else → high-quality bilinear.
        graphics.SetInterpolationMode(state.filter == Filter::kNearest ? G::InterpolationModeNearestNeighbor
                                      : state.filter == Filter::kBest  ? G::InterpolationModeHighQualityBicubic
                                                                       : G::InterpolationModeHighQualityBilinear);
        withOperator([&] {
            graphics.DrawImage(image, corners, 3, 0.f, 0.f, float(w), float(h), G::UnitPixel, &attributes);
        });
    }
    // The part of the image's plane (x0, y0, w, h in its pixels) that the clip shows on the surface, when it
    // reaches beyond the image: that part with the edge pixels repeated outward; null when the image
    // covers it.
    std::unique_ptr<G::Bitmap> paddedForClip(G::Bitmap* image, double& x0, double& y0, double& w, double& h) {
        // The clip's bounds are in device pixels, because the Graphics has no transform, and are
        // clamped to the surface. An empty clip or a singular image matrix leaves the image as it
        // is.
        G::RectF clip;
        graphics.GetClipBounds(&clip);
        const double left = std::max<double>(clip.X, 0), top = std::max<double>(clip.Y, 0);
        const double right = std::min<double>(clip.X + clip.Width, bitmap->GetWidth());
        const double bottom = std::min<double>(clip.Y + clip.Height, bitmap->GetHeight());
        CGraphicsTransform toImage;
        if (right <= left || bottom <= top || !invert(state.imageToDevice, toImage)) return nullptr;
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        // Mapping the four corners back into image pixels and taking their box covers the clip
        // under rotation as well.
        for (const CPoint& corner : {CPoint(left, top), CPoint(right, top), CPoint(left, bottom), CPoint(right, bottom)}) {
            const CPoint p = toImage.apply(corner);
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        // A pixel more on each side for the filters' reach.
        const int iw = static_cast<int>(w), ih = static_cast<int>(h);
        // Example: a 100×100 image drawn at scale 2 on an unclipped 300×300 surface maps to
        // 0..150, giving −1..151 and a padded 152×152 image.
        const int px0 = static_cast<int>(std::floor(minX)) - 1, py0 = static_cast<int>(std::floor(minY)) - 1;
        const int px1 = static_cast<int>(std::ceil(maxX)) + 1, py1 = static_cast<int>(std::ceil(maxY)) + 1;
        // When the image already covers the shown part, the image is drawn unpadded.
        if (px0 >= 0 && py0 >= 0 && px1 <= iw && py1 <= ih) return nullptr;
        const int pw = px1 - px0, ph = py1 - py0;
        // The surface's own size bounds what a clip can show, at any scale that still shows pixels.
        if (pw <= 0 || ph <= 0 || static_cast<int64_t>(pw) * ph > 64LL * 1024 * 1024) return nullptr;
        auto out = std::make_unique<G::Bitmap>(pw, ph, PixelFormat32bppPARGB);
        G::Rect fromAll(0, 0, iw, ih), toAll(0, 0, pw, ph);
        G::BitmapData from{}, to{};
        if (image->LockBits(&fromAll, G::ImageLockModeRead, PixelFormat32bppPARGB, &from) != G::Ok) return nullptr;
        if (out->LockBits(&toAll, G::ImageLockModeWrite, PixelFormat32bppPARGB, &to) == G::Ok) {
            for (int y = 0; y < ph; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from.Scan0) +
                                                                    std::clamp(py0 + y, 0, ih - 1) * from.Stride);
                auto* outRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to.Scan0) + y * to.Stride);
                for (int x = 0; x < pw; ++x) outRow[x] = row[std::clamp(px0 + x, 0, iw - 1)];
            }
            out->UnlockBits(&to);
        }
        image->UnlockBits(&from);
        // The caller then draws the padded bitmap at its place in the image's pixel plane,
        // starting at (px0, py0).
        x0 = px0, y0 = py0, w = pw, h = ph;
        return out;
    }

    // `graphics` is declared before `bitmap` and built from the same pointer. `point` and `start`
    // are device pixels, and `userPoint` is in user units.
    G::Graphics graphics;
    G::Bitmap* bitmap;
    G::GraphicsPath path;
    State state;
    std::vector<Saved> saved;
    G::PointF point, start;
    CPoint userPoint;
    bool hasPoint = false;
};

// The device borrows the bitmap, so the surface must outlive it.
std::unique_ptr<IDrawDevice> GdiplusSurface::createDevice() { return std::make_unique<GdiplusDevice>(bitmap.get()); }

// Returns null when GDI+ did not start, for a non-positive size, or when GDI+ could not make the
// bitmap.
std::unique_ptr<IDrawSurface> blank(int32_t w, int32_t h) {
    if (!gdiplusStarted() || w <= 0 || h <= 0) return nullptr;
    auto bitmap = std::make_unique<G::Bitmap>(w, h, PixelFormat32bppPARGB);
    if (bitmap->GetLastStatus() != G::Ok) return nullptr;
    // Transparent from the start, as a new surface is everywhere.
    {
        G::Graphics g(bitmap.get());
        g.Clear(G::Color(0, 0, 0, 0));
    }
    return std::make_unique<GdiplusSurface>(std::move(bitmap));
}

// `lock` guards the resolve cache and both font collections, since fonts may be looked up from
// several threads.
class GdiplusBackend : public IDrawBackend {
public:
    std::unique_ptr<IDrawSurface> createSurface(int32_t w, int32_t h) override { return blank(w, h); }

    // The file's pixels are copied into a surface of our own: GDI+ keeps a file it decoded open as long
    // as its image lives, and this way every surface has the same pixel format.
    std::unique_ptr<IDrawSurface> loadPNG(const std::string& path) override {
        if (!gdiplusStarted()) return nullptr;
        std::unique_ptr<G::Bitmap> file(G::Bitmap::FromFile(widen(path).c_str()));
        if (!file || file->GetLastStatus() != G::Ok) return nullptr;
        GUID format;
        // Any other format GDI+ can decode is refused.
        if (file->GetRawFormat(&format) != G::Ok || format != G::ImageFormatPNG) return nullptr;
        const int32_t w = static_cast<int32_t>(file->GetWidth()), h = static_cast<int32_t>(file->GetHeight());
        if (w <= 0 || h <= 0) return nullptr;
        // Every pixel is written: the new image needs no clearing first.
        auto target = std::make_unique<G::Bitmap>(w, h, PixelFormat32bppPARGB);
        if (target->GetLastStatus() != G::Ok) return nullptr;
        G::Rect all(0, 0, w, h);
        G::BitmapData to{};
        if (target->LockBits(&all, G::ImageLockModeWrite, PixelFormat32bppPARGB, &to) != G::Ok) return nullptr;
        // The file's pixels converted straight into the new image's.
        G::BitmapData from = to;
        const bool ok =
            file->LockBits(&all, G::ImageLockModeRead | G::ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &from) ==
            G::Ok;
        // The file's lock is released first, then the target's. A failure drops the half-written
        // target.
        if (ok) file->UnlockBits(&from);
        target->UnlockBits(&to);
        return ok ? std::make_unique<GdiplusSurface>(std::move(target)) : nullptr;
    }

    // Reads 16 KiB blocks until ReadFile reports zero bytes. It returns false if a read failed,
    // leaving in `bytes` what came before.
    bool readFile(const std::string& path, std::string& bytes) override {
        const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bytes.clear();
        char block[16384];
        DWORD n = 0;
        bool whole = true;
        while ((whole = ReadFile(file, block, sizeof block, &n, nullptr) != FALSE) && n > 0) bytes.append(block, n);
        CloseHandle(file);
        return whole;
    }

    // Each name is resolved once and cached, misses included. Order: the name itself, then the
    // narrow fallback if installed, else the fallback family, which is not checked.
    std::string resolveFamily(const std::string& name) override {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = resolved.find(name); it != resolved.end()) return it->second;
        std::string result = CFontDesc::kFallbackFamily;
        if (findFamily(name))
            result = name;
        else if (findFamily(CFontDesc::kNarrowFallbackFamily))
            result = CFontDesc::kNarrowFallbackFamily;
        resolved[name] = result;
        return result;
    }

    // An unknown family falls back to the fallback family, and null means neither exists. Styles
    // are tried from the asked one, then bold only, then regular. Example: bold italic on a family
    // with regular and bold gives bold.
    std::unique_ptr<IPlatformFont> createFont(const std::string& family, bool bold, bool italic) override {
        std::lock_guard<std::mutex> guard(lock);
        auto f = findFamily(family);
        if (!f) f = findFamily(CFontDesc::kFallbackFamily);
        if (!f) return nullptr;
        int style = (bold ? G::FontStyleBold : 0) | (italic ? G::FontStyleItalic : 0);
        // A style the family lacks is drawn in one it has.
        for (int s : {style, style & G::FontStyleBold, 0}) {
            if (f->IsStyleAvailable(s)) return std::make_unique<GdiplusFont>(std::move(f), s);
        }
        // If none of them is reported available, regular is used anyway.
        return std::make_unique<GdiplusFont>(std::move(f), G::FontStyleRegular);
    }

    CTextExtents measureText(const IPlatformFont* font, double size, const std::string& utf8) override {
        if (!gdiplusStarted()) return {};
        // Each thread gets its own 1×1 scratch Graphics, made only after GDI+ started, so
        // measuring needs no device and no lock.
        thread_local G::Bitmap scratch(1, 1, PixelFormat32bppPARGB);
        thread_local G::Graphics g(&scratch);
        return measure(g, fontOf(font), size, widen(utf8));
    }

    // Lists the families in the shipped-font collection, converted to UTF-8.
    std::vector<std::string> shippedFamilies() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> names;
        loadShippedFonts();
        const INT count = shipped->GetFamilyCount();
        std::vector<G::FontFamily> families(static_cast<size_t>(std::max(count, 0)));
        INT found = 0;
        if (count > 0) shipped->GetFamilies(count, families.data(), &found);
        for (INT i = 0; i < found; ++i) {
            WCHAR name[LF_FACESIZE] = {};
            families[size_t(i)].GetFamilyName(name);
            const std::wstring w(name);
            // With length −1 the count includes the terminator. A failed count leaves a one-byte
            // buffer, and the strlen resize then gives an empty name.
            int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<size_t>(std::max(n, 1)), '\0');
            WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, utf8.data(), n, nullptr, nullptr);
            utf8.resize(std::strlen(utf8.c_str()));
            names.push_back(utf8);
        }
        return names;
    }

private:
    // The shipped fonts first, then the system's; null when neither has the family.
    std::unique_ptr<G::FontFamily> findFamily(const std::string& name) {
        if (!gdiplusStarted()) return nullptr;
        loadShippedFonts();
        const std::wstring wide = widen(name);
        for (G::FontCollection* collection : {static_cast<G::FontCollection*>(shipped.get()),
                                              static_cast<G::FontCollection*>(&installed)}) {
            if (!collection) continue;
            auto family = std::make_unique<G::FontFamily>(wide.c_str(), collection);
            if (family->GetLastStatus() == G::Ok && family->IsAvailable()) return family;
        }
        return nullptr;
    }
    // Loads once per backend, under the caller's lock. Failures of AddFontFile are ignored, so
    // missing files leave the collection short and lookups go on to the system's fonts.
    void loadShippedFonts() {
        if (shipped) return;
        shipped = std::make_unique<G::PrivateFontCollection>();
        const std::wstring folder = moduleFolder();
        for (const wchar_t* file : kShippedFonts) shipped->AddFontFile((folder + file).c_str());
    }

    std::mutex lock;
    std::map<std::string, std::string> resolved;
    std::unique_ptr<G::PrivateFontCollection> shipped;
    G::InstalledFontCollection installed;
};

}  // namespace

namespace {
// GDI+ is started before the backend exists, because its InstalledFontCollection member is a GDI+
// object built with it.
GdiplusBackend& theBackend() {
    gdiplusStarted();
    // Made once GDI+ runs, and never destroyed: GDI+ objects may outlive nothing at process exit.
    static GdiplusBackend* backend = new GdiplusBackend;
    return *backend;
}
}  // namespace

// Every caller shares the one backend.
IDrawBackend& drawBackend() { return theBackend(); }

std::vector<std::string> gdiplusShippedFamilies() { return theBackend().shippedFamilies(); }

}  // namespace qgui
