#include "gui/cairo/CairoDrawBackend.h"

#include "gui/CFontDesc.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdio>

#include <map>
#include <mutex>

namespace qgui {

namespace {

class CairoSurface;

class CairoFont : public IPlatformFont {
public:
    explicit CairoFont(cairo_font_face_t* f) : face(f) {}
    ~CairoFont() override { cairo_font_face_destroy(face); }
    cairo_font_face_t* face;
};

cairo_font_face_t* faceOf(const IPlatformFont* font) {
    return font ? static_cast<const CairoFont*>(font)->face : nullptr;
}

void toCairo(const CGraphicsTransform& t, cairo_matrix_t& m) {
    cairo_matrix_init(&m, t.m11, t.m21, t.m12, t.m22, t.dx, t.dy);
}

class CairoDevice : public IDrawDevice {
public:
    explicit CairoDevice(cairo_surface_t* s) : cr(cairo_create(s)) {}
    ~CairoDevice() override { cairo_destroy(cr); }

    void save() override { cairo_save(cr); }
    void restore() override { cairo_restore(cr); }
    void identityMatrix() override { cairo_identity_matrix(cr); }
    void translate(double x, double y) override { cairo_translate(cr, x, y); }
    void scale(double sx, double sy) override { cairo_scale(cr, sx, sy); }
    void transform(const CGraphicsTransform& t) override {
        cairo_matrix_t m;
        toCairo(t, m);
        cairo_transform(cr, &m);
    }
    CPoint userToDevice(const CPoint& p) override {
        double x = p.x, y = p.y;
        cairo_user_to_device(cr, &x, &y);
        return {x, y};
    }
    CPoint deviceToUser(const CPoint& p) override {
        double x = p.x, y = p.y;
        cairo_device_to_user(cr, &x, &y);
        return {x, y};
    }
    void setAntialias(bool on) override { cairo_set_antialias(cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); }
    void setOperator(Operator op) override {
        cairo_set_operator(cr, op == Operator::kClear    ? CAIRO_OPERATOR_CLEAR
                               : op == Operator::kSource ? CAIRO_OPERATOR_SOURCE
                                                         : CAIRO_OPERATOR_OVER);
    }
    void resetClip() override { cairo_reset_clip(cr); }
    void clip() override { cairo_clip(cr); }
    void newPath() override { cairo_new_path(cr); }
    void newSubPath() override { cairo_new_sub_path(cr); }
    void moveTo(double x, double y) override { cairo_move_to(cr, x, y); }
    void lineTo(double x, double y) override { cairo_line_to(cr, x, y); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
    }
    void closePath() override { cairo_close_path(cr); }
    void rectangle(double x, double y, double w, double h) override { cairo_rectangle(cr, x, y, w, h); }
    void arc(double xc, double yc, double r, double a1, double a2, bool negative) override {
        if (negative)
            cairo_arc_negative(cr, xc, yc, r, a1, a2);
        else
            cairo_arc(cr, xc, yc, r, a1, a2);
    }
    void setSourceColor(double r, double g, double b, double a) override { cairo_set_source_rgba(cr, r, g, b, a); }
    void setSourceSurface(IDrawSurface& surface, const CGraphicsTransform& t, Filter filter) override {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cairoSurfaceOf(&surface));
        cairo_matrix_t m;
        toCairo(t, m);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, filter == Filter::kNearest ? CAIRO_FILTER_NEAREST
                                          : filter == Filter::kBest  ? CAIRO_FILTER_BEST
                                                                     : CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
    }
    void fill() override { cairo_fill(cr); }
    void stroke() override { cairo_stroke(cr); }
    void paintWithAlpha(double alpha) override { cairo_paint_with_alpha(cr, alpha); }
    void setFillEvenOdd(bool evenOdd) override {
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    }
    void setLineWidth(double w) override { cairo_set_line_width(cr, w); }
    void setLineCap(CLineStyle::LineCap cap) override {
        static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
        cairo_set_line_cap(cr, caps[cap]);
    }
    void setLineJoin(CLineStyle::LineJoin join) override {
        static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
        cairo_set_line_join(cr, joins[join]);
    }
    void setDash(const std::vector<double>& dashes, double offset) override {
        cairo_set_dash(cr, dashes.empty() ? nullptr : dashes.data(), static_cast<int>(dashes.size()), offset);
    }
    void setFont(const IPlatformFont* font, double size) override {
        cairo_set_font_face(cr, faceOf(font));
        cairo_set_font_size(cr, size);
    }
    void setTextAntialias(bool on) override {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, on ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
    }
    CFontExtents fontExtents() override {
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        return {fe.ascent, fe.descent};
    }
    CTextExtents textExtents(const std::string& utf8) override {
        cairo_text_extents_t te;
        cairo_text_extents(cr, utf8.c_str(), &te);
        return {te.x_advance, te.height, -te.y_bearing, te.y_bearing + te.height};
    }
    void showText(const std::string& utf8) override { cairo_show_text(cr, utf8.c_str()); }

private:
    cairo_t* cr;
};

class CairoSurface : public IDrawSurface {
public:
    explicit CairoSurface(cairo_surface_t* s) : surface(s) {}
    ~CairoSurface() override { cairo_surface_destroy(surface); }
    int32_t getWidth() const override { return cairo_image_surface_get_width(surface); }
    int32_t getHeight() const override { return cairo_image_surface_get_height(surface); }
    bool lockPixels(CPixelBuffer& p) override {
        cairo_surface_flush(surface);
        p.data = cairo_image_surface_get_data(surface);
        p.width = getWidth();
        p.height = getHeight();
        p.stride = cairo_image_surface_get_stride(surface);
        return p.data != nullptr;
    }
    void unlockPixels(bool changed) override {
        if (changed) cairo_surface_mark_dirty(surface);
    }
    bool writePNG(const std::string& path) override {
        return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }
    std::unique_ptr<IDrawDevice> createDevice() override { return std::make_unique<CairoDevice>(surface); }

    cairo_surface_t* surface;
};

std::unique_ptr<IDrawSurface> adopt(cairo_surface_t* s) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_unique<CairoSurface>(s);
}

// Whether fontconfig has the family itself (it always answers something; only an exact family match
// counts).
bool hasFamily(const std::string& name) {
    bool found = false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(""));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        FcChar8* family = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            if (strcasecmp(reinterpret_cast<const char*>(family), name.c_str()) == 0) {
                found = true;
                break;
            }
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// One scratch context per thread; measuring happens on the user-interface thread. Kept in the
// thread's static block: a plug-in loaded late then asks the loader for no block of its own,
// which sanitizers misread at exit.
cairo_t* scratchContext() {
    thread_local cairo_surface_t* surface __attribute__((tls_model("initial-exec"))) =
        cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    thread_local cairo_t* scratch __attribute__((tls_model("initial-exec"))) = cairo_create(surface);
    return scratch;
}

class CairoBackend : public IDrawBackend {
public:
    std::unique_ptr<IDrawSurface> createSurface(int32_t w, int32_t h) override {
        return adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    }
    std::unique_ptr<IDrawSurface> loadPNG(const std::string& path) override {
        return adopt(cairo_image_surface_create_from_png(path.c_str()));
    }
    bool readFile(const std::string& path, std::string& bytes) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        bytes.clear();
        char block[16384];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
        const bool whole = !std::ferror(file);
        std::fclose(file);
        return whole;
    }
    // Asking fontconfig is slow, so each family name is matched once per process.
    std::string resolveFamily(const std::string& name) override {
        static std::mutex lock;
        static std::map<std::string, std::string> cache;
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = cache.find(name); it != cache.end()) return it->second;

        std::string result = kFallback;
        if (FcInit()) {
            if (hasFamily(name))
                result = name;
            else if (hasFamily(kNarrowFallback))
                result = kNarrowFallback;
        }
        cache[name] = result;
        return result;
    }
    std::unique_ptr<IPlatformFont> createFont(const std::string& family, bool bold, bool italic) override {
        return std::make_unique<CairoFont>(cairo_toy_font_face_create(
            family.c_str(), italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
            bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL));
    }
    CTextExtents measureText(const IPlatformFont* font, double size, const std::string& utf8) override {
        cairo_t* scratch = scratchContext();
        cairo_set_font_face(scratch, faceOf(font));
        cairo_set_font_size(scratch, size);
        cairo_text_extents_t te;
        cairo_text_extents(scratch, utf8.c_str(), &te);
        return {te.x_advance, te.height, -te.y_bearing, te.y_bearing + te.height};
    }

    static constexpr const char* kFallback = CFontDesc::kFallbackFamily;
    static constexpr const char* kNarrowFallback = CFontDesc::kNarrowFallbackFamily;
};

}  // namespace

cairo_surface_t* cairoSurfaceOf(IDrawSurface* surface) {
    auto* s = dynamic_cast<CairoSurface*>(surface);
    return s ? s->surface : nullptr;
}

IDrawBackend& drawBackend() {
    static CairoBackend backend;
    return backend;
}

}  // namespace qgui
