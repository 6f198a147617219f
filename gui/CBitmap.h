// Bitmaps: a PNG image with the scale factor of the variant it was loaded from.
#pragma once

#include "gui/CDrawBackend.h"
#include "gui/guiTypes.h"

#include <memory>
#include <mutex>
#include <string>

namespace qgui {

class CDrawContext;

// The pixels of one loaded image; shared between the bitmaps that show it.
class CPlatformBitmap {
public:
    ~CPlatformBitmap();
    CPlatformBitmap(const CPlatformBitmap&) = delete;
    CPlatformBitmap& operator=(const CPlatformBitmap&) = delete;
    // nullptr when the file is missing or not a PNG whose chunks run whole up to its end. The pixels are
    // decoded when first used: a plug-in that is never shown spends nothing on its skin's images.
    static std::shared_ptr<CPlatformBitmap> createFromPath(const std::string& pngPath);
    // An empty (transparent) image of the given pixel size.
    static std::shared_ptr<CPlatformBitmap> create(int32_t pixelWidth, int32_t pixelHeight);

    int32_t getPixelWidth() const { return width; }
    int32_t getPixelHeight() const { return height; }
    double getScaleFactor() const { return scaleFactor; }
    void setScaleFactor(double f) { scaleFactor = f > 0 ? f : 1.0; }
    // The draw backend's image: its pixels, and a device to draw into it. nullptr only when no surface of
    // the image's size can be made.
    IDrawSurface* getSurface() const;

private:
    explicit CPlatformBitmap(std::unique_ptr<IDrawSurface> s);
    CPlatformBitmap(std::string pngPath, int32_t pixelWidth, int32_t pixelHeight);
    mutable std::once_flag decoded;
    mutable std::unique_ptr<IDrawSurface> surface;
    std::string path;  // the file still to decode; empty when the surface was made whole
    int32_t width = 0;
    int32_t height = 0;
    double scaleFactor = 1.0;
};

// Logical size = pixel size / scale factor. Replacing the platform bitmap keeps the object, so every view
// that shows it shows the new image.
class CBitmap : public CBaseObject {
public:
    CBitmap() = default;
    explicit CBitmap(std::shared_ptr<CPlatformBitmap> platformBitmap);
    // Loads a PNG file; check isLoaded().
    explicit CBitmap(const std::string& pngPath, double scaleFactor = 1.0);
    // An empty bitmap of the given logical size at a scale factor.
    CBitmap(CCoord width, CCoord height, double scaleFactor = 1.0);

    bool isLoaded() const { return platformBitmap != nullptr; }
    CCoord getWidth() const;
    CCoord getHeight() const;
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    double getScaleFactor() const { return platformBitmap ? platformBitmap->getScaleFactor() : 1.0; }

    const std::shared_ptr<CPlatformBitmap>& getPlatformBitmap() const { return platformBitmap; }
    void setPlatformBitmap(std::shared_ptr<CPlatformBitmap> bitmap) { platformBitmap = std::move(bitmap); }
    // Load a file in place (true when it loaded; the old image stays otherwise).
    bool load(const std::string& pngPath, double scaleFactor);

    // Draw the part of the bitmap that starts at `offset` (logical units) into `dest`, unscaled.
    virtual void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(), float alpha = 1.f);

private:
    std::shared_ptr<CPlatformBitmap> platformBitmap;
};

}  // namespace qgui
