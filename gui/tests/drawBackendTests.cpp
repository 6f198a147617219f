// What every draw backend must do alike, run on Linux (cairo) and under Wine (GDI+): pixels, PNG files,
// antialiased shapes and the editor's font.
#include "drawTestSupport.h"
#include "foundation/tests/portable/PortableTest.h"
#include "gui/CBitmap.h"
#include "gui/CFontDesc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace draw_backend_test {

using namespace qgui;
using namespace qgui::test;

struct Folder {
    std::string path = qtestos::makeTempFolder("qgui-draw");
    ~Folder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A white w × h surface drawn on by `paint` at a zoom.
std::unique_ptr<IDrawSurface> onWhite(int w, int h, double zoom, const std::function<void(CDrawContext&)>& paint) {
    auto s = drawBackend().createSurface(int(w * zoom), int(h * zoom));
    {
        CDrawContext white(*s, CRect(0, 0, w * zoom, h * zoom), 1.0);
        fillRect(white, kWhiteCColor, CRect(0, 0, w * zoom, h * zoom));
    }
    {
        CDrawContext context(*s, CRect(0, 0, w, h), zoom);
        paint(context);
    }
    return s;
}

// Drawn pixels read back premultiplied, the same pixels after a trip through a PNG file, and no image
// from a file that is none.
TEST(DrawBackend, SurfacesKeepTheirPixelsThroughAPngFile) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const CColor halfRed(255, 0, 0, 128);
    ASSERT_TRUE(writePng(dir.file("s.png"), 4, 3, [&](CDrawContext& c) {
        fillRect(c, kBlueCColor, CRect(0, 0, 4, 3));
        c.clearRect(CRect(2, 0, 4, 3));
        fillRect(c, halfRed, CRect(3, 0, 4, 3));
    }));
    auto loaded = drawBackend().loadPNG(dir.file("s.png"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getWidth(), 4);
    EXPECT_EQ(loaded->getHeight(), 3);
    CPixelBuffer pixels;
    ASSERT_TRUE(loaded->lockPixels(pixels));
    struct Case { int x; uint32_t word; CColor colour; } cases[] = {
        {0, 0xFF0000FFu, kBlueCColor},
        {2, 0x00000000u, CColor(0, 0, 0, 0)},
        {3, 0x80800000u, halfRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pixels.at(c.x, 2), c.word);
        EXPECT_EQ(pixels.getColor(c.x, 2), c.colour);
    }
    EXPECT_EQ(pixels.getColor(4, 0), kTransparentCColor);
    loaded->unlockPixels(false);

    std::FILE* text = std::fopen(dir.file("text.png").c_str(), "wb");
    ASSERT_TRUE(text);
    std::fputs("not a png", text);
    std::fclose(text);
    for (const char* name : {"none.png", "text.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(drawBackend().loadPNG(dir.file(name)));
    }
}

// A bitmap drawn over more than it holds (a fader's second frame taken below an image of one) goes on
// with its edge pixels, at every zoom; what lies outside the place it is drawn in stays as it was.
TEST(DrawBackend, ABitmapDrawnPastItsEdgeRepeatsItsEdgePixels) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(writePng(dir.file("frame.png"), 4, 4, [&](CDrawContext& c) {
        fillRect(c, kBlueCColor, CRect(0, 0, 4, 3));
        fillRect(c, kRedCColor, CRect(0, 3, 4, 4));
    }));
    CBitmap bitmap(dir.file("frame.png"));
    ASSERT_TRUE(bitmap.isLoaded());
    for (int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        auto s = onWhite(10, 10, zoom, [&](CDrawContext& c) { bitmap.draw(&c, CRect(2, 2, 6, 6), CPoint(0, 4)); });
        for (int at : {2, 3, 5})
            EXPECT_EQ(rgbAt(*s, at * zoom, at * zoom), 0xFF0000u) << at;
        EXPECT_EQ(rgbAt(*s, 6 * zoom, 6 * zoom), 0xFFFFFFu);
        EXPECT_EQ(rgbAt(*s, 1 * zoom, 3 * zoom), 0xFFFFFFu);
    }
}

// An antialiased disc is solid inside and blends into the background at its rim; an aliased one has only
// its own colour and the background's, and a stroked ring leaves its middle alone.
TEST(DrawBackend, AntialiasedShapesBlendTheirEdgesAliasedOnesDoNot) {
    for (bool antialiased : {true, false}) {
        SCOPED_TRACE(antialiased);
        auto s = onWhite(40, 40, 1.0, [&](CDrawContext& c) {
            c.setDrawMode(antialiased ? kAntiAliasing | kNonIntegralMode : kAliasing);
            c.setFillColor(kBlackCColor);
            c.drawEllipse(CRect(4, 4, 36, 36), kDrawFilled);
        });
        EXPECT_EQ(rgbAt(*s, 20, 20), 0u);
        EXPECT_EQ(rgbAt(*s, 1, 1), 0xFFFFFFu);
        int greys = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t blue = rgbAt(*s, x, y) & 0xFF;
                greys += blue > 8 && blue < 247;
            }
        if (antialiased)
            EXPECT_GT(greys, 40) << "the rim is blended all round";
        else
            EXPECT_EQ(greys, 0);
    }
    auto ring = onWhite(40, 40, 2.0, [](CDrawContext& c) {
        c.setDrawMode(kAntiAliasing | kNonIntegralMode);
        c.setFrameColor(kBlackCColor);
        c.setLineWidth(2);
        c.drawEllipse(CRect(4, 4, 36, 36), kDrawStroked);
    });
    EXPECT_EQ(rgbAt(*ring, 40, 40), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(*ring, 40, 8), 0u) << "the ring's top, 4 device pixels wide at zoom 2";
}

// The editor's texts are laid out for DejaVu Sans at sizes in unzoomed pixels: a sample is as wide as
// DejaVu Sans makes it, its capitals are 0.73 em tall at every zoom, and it is drawn where it is asked.
TEST(DrawBackend, TextIsDrawnInDejaVuSansAtItsSize) {
    CFontDesc font("DejaVu Sans", 20);
    EXPECT_EQ(font.getResolvedFamily(), "DejaVu Sans");
    // DejaVu Sans' advances of this sample add up to 10.66 em (a condensed or other face's do not).
    EXPECT_NEAR(CDrawContext::measureString(&font, "Acoustic Grand Piano"), 10.66 * 20, 2.0);
    EXPECT_NEAR(CDrawContext::measureString(&font, "HHHH"), 2 * CDrawContext::measureString(&font, "HH"), 0.5);
    for (double zoom : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(zoom);
        auto s = onWhite(60, 40, zoom, [&](CDrawContext& c) {
            c.setFont(&font);
            c.setFontColor(kBlackCColor);
            c.drawString("H", CRect(10, 0, 60, 40), kLeftText);
        });
        int first = -1, last = -1, left = -1;
        for (int y = 0; y < s->getHeight(); ++y)
            for (int x = 0; x < s->getWidth(); ++x)
                if ((rgbAt(*s, x, y) & 0xFF) < 128) {
                    if (first < 0) first = y;
                    last = y;
                    if (left < 0 || x < left) left = x;
                }
        ASSERT_GE(first, 0) << "the text is drawn";
        EXPECT_NEAR((last - first + 1) / zoom, 0.73 * 20, 1.5);
        EXPECT_NEAR((first + last) / 2.0 / zoom, 20, 2.0) << "centred in its box";
        EXPECT_NEAR(left / zoom, 10 + 0.098 * 20, 1.5) << "from its box's left edge, past the H's side bearing";
    }
}

}  // namespace draw_backend_test
