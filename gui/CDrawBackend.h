// The one way the layer reaches a rasterizer: surfaces (images, back buffers), a drawing device on a
// surface, fonts and PNG files. Each build links one backend; nothing above this header sees its types.
#pragma once

#include "gui/guiTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace qgui {

class IDrawDevice;

struct CLineStyle {
    enum LineCap : int32_t { kLineCapButt = 0, kLineCapRound, kLineCapSquare };
    enum LineJoin : int32_t { kLineJoinMiter = 0, kLineJoinRound, kLineJoinBevel };
    LineCap cap = kLineCapButt;
    LineJoin join = kLineJoinMiter;
    std::vector<double> dashes;  // on/off lengths in line widths; empty = solid
    double dashPhase = 0;
    bool operator==(const CLineStyle&) const = default;
};
inline const CLineStyle kLineSolid{};
inline const CLineStyle kLineOnOffDash{CLineStyle::kLineCapButt, CLineStyle::kLineJoinMiter, {1, 1}, 0};

// 32-bit pixels, premultiplied alpha, native-endian 0xAARRGGBB words, rows top-down.
struct CPixelBuffer {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes per row

    uint32_t& at(int32_t x, int32_t y) const { return *reinterpret_cast<uint32_t*>(data + y * stride + x * 4); }
    // The colour at a pixel, alpha undone; transparent outside the buffer.
    CColor getColor(int32_t x, int32_t y) const;
};

// An image the backend draws into or from.
class IDrawSurface {
public:
    virtual ~IDrawSurface() = default;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    // The pixels, up to date with all drawing so far; false when the backend cannot expose them.
    virtual bool lockPixels(CPixelBuffer& pixels) = 0;
    // After lockPixels; `changed` when the caller wrote into them.
    virtual void unlockPixels(bool changed) = 0;
    virtual bool writePNG(const std::string& path) = 0;
    // A device that draws on this surface; the surface outlives it.
    virtual std::unique_ptr<IDrawDevice> createDevice() = 0;
};

// A face of a resolved family and style, sized when drawn.
class IPlatformFont {
public:
    virtual ~IPlatformFont() = default;
};

struct CFontExtents {
    double ascent = 0, descent = 0;
};

// A text's advance and its ink: how tall the ink is, and how far the ink as drawn (hinted) reaches above
// and below the baseline (an underscore's or a descender's depth; negative where all of it lies above).
struct CTextExtents {
    double xAdvance = 0, height = 0, above = 0, below = 0;
};

// Drawing on one surface. A current path is built in user space through the current matrix and filled or
// stroked with the current source; save/restore keep matrix, clip, source, line, font and operator.
class IDrawDevice {
public:
    enum class Operator { kOver, kClear, kSource };
    enum class Filter { kNearest, kGood, kBest };

    virtual ~IDrawDevice() = default;
    virtual void save() = 0;
    virtual void restore() = 0;

    virtual void identityMatrix() = 0;
    virtual void translate(double x, double y) = 0;
    virtual void scale(double sx, double sy) = 0;
    virtual void transform(const CGraphicsTransform& t) = 0;
    // Through the current matrix and back.
    virtual CPoint userToDevice(const CPoint& p) = 0;
    virtual CPoint deviceToUser(const CPoint& p) = 0;

    virtual void setAntialias(bool on) = 0;
    virtual void setOperator(Operator op) = 0;
    virtual void resetClip() = 0;
    // Intersects the clip with the current path, and clears the path.
    virtual void clip() = 0;

    virtual void newPath() = 0;
    virtual void newSubPath() = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void closePath() = 0;
    virtual void rectangle(double x, double y, double w, double h) = 0;
    // Radians, growing clockwise (y down); `negative` runs the other way.
    virtual void arc(double xc, double yc, double radius, double a1, double a2, bool negative = false) = 0;

    // Colour components 0..1, straight alpha.
    virtual void setSourceColor(double r, double g, double b, double a) = 0;
    // The surface as source; `patternMatrix` maps user space to the surface's pixels, padded at its edges.
    virtual void setSourceSurface(IDrawSurface& surface, const CGraphicsTransform& patternMatrix, Filter filter) = 0;
    virtual void fill() = 0;
    virtual void stroke() = 0;
    virtual void paintWithAlpha(double alpha) = 0;

    virtual void setFillEvenOdd(bool evenOdd) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(CLineStyle::LineCap cap) = 0;
    virtual void setLineJoin(CLineStyle::LineJoin join) = 0;
    // On/off lengths in user units; empty for solid lines.
    virtual void setDash(const std::vector<double>& dashes, double offset) = 0;

    virtual void setFont(const IPlatformFont* font, double size) = 0;
    virtual void setTextAntialias(bool on) = 0;
    virtual CFontExtents fontExtents() = 0;
    virtual CTextExtents textExtents(const std::string& utf8) = 0;
    // Draws from the current point, the baseline's start.
    virtual void showText(const std::string& utf8) = 0;
};

// Surfaces, fonts and measuring without a surface.
class IDrawBackend {
public:
    virtual ~IDrawBackend() = default;
    // A transparent surface; nullptr when it cannot be made.
    virtual std::unique_ptr<IDrawSurface> createSurface(int32_t width, int32_t height) = 0;
    // nullptr when the file is missing or no readable PNG.
    virtual std::unique_ptr<IDrawSurface> loadPNG(const std::string& path) = 0;
    // The file's bytes; false when it cannot be read.
    virtual bool readFile(const std::string& path, std::string& bytes) = 0;
    // The family drawn for a name: the name when the system has it, else a fallback.
    virtual std::string resolveFamily(const std::string& name) = 0;
    virtual std::unique_ptr<IPlatformFont> createFont(const std::string& family, bool bold, bool italic) = 0;
    // Measured on the calling thread's scratch surface.
    virtual CTextExtents measureText(const IPlatformFont* font, double size, const std::string& utf8) = 0;
};

// The backend this build links.
IDrawBackend& drawBackend();

}  // namespace qgui
