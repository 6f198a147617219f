// Helpers of the drawing tests that run with any draw backend (on Windows too): fixture images and pixels.
#pragma once

#include "gui/CDrawBackend.h"
#include "gui/CDrawContext.h"

#include <functional>
#include <string>

namespace qgui::test {

// Writes a PNG of w × h pixels, transparent until `paint` draws on them (in pixel units).
inline bool writePng(const std::string& file, int w, int h, const std::function<void(CDrawContext&)>& paint) {
    auto s = drawBackend().createSurface(w, h);
    if (!s) return false;
    {
        CDrawContext context(*s, CRect(0, 0, w, h), 1.0);
        paint(context);
    }
    return s->writePNG(file);
}

// Fills a rectangle (whole pixels) with a colour.
inline void fillRect(CDrawContext& c, const CColor& color, const CRect& r) {
    c.setFillColor(color);
    c.drawRect(r, kDrawFilled);
}

// A pixel of a surface as 0xRRGGBB, premultiplied, alpha dropped.
inline uint32_t rgbAt(IDrawSurface& s, int x, int y) {
    CPixelBuffer pixels;
    if (!s.lockPixels(pixels)) return 0;
    uint32_t px = pixels.at(x, y) & 0xFFFFFF;
    s.unlockPixels(false);
    return px;
}

}  // namespace qgui::test
