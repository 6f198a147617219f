// Drawing through the draw backend: bitmaps at scale factors and zooms, the font size unit, pixel-exact lines and clipping.
#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CFontDesc.h"
#include "gui/utf8.h"
#include "guiTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace qgui;
using namespace qgui::test;

namespace {

// Draws with `paint` on a white w × h surface at a zoom and returns it (owned by the caller).
std::unique_ptr<IDrawSurface> render(int w, int h, double zoom, const std::function<void(CDrawContext&)>& paint) {
    // The surface is w × h multiplied by the zoom and truncated to whole device pixels, so
    // render(60, 40, 2.0, …) makes a 120 × 80 surface; the caller owns it.
    auto s = drawBackend().createSurface(int(w * zoom), int(h * zoom));
    {
        // A context at zoom 1 in device units paints every device pixel white first, so any pixel
        // `paint` leaves alone reads back as 0xFFFFFF.
        CDrawContext white(*s, CRect(0, 0, w * zoom, h * zoom), 1.0);
        fillRect(white, kWhiteCColor, CRect(0, 0, w * zoom, h * zoom));
    }
    {
        // This second context maps logical 0..w × 0..h onto the device area at the zoom, so
        // `paint` draws in unzoomed units; each context lives in its own block and ends before the
        // next is made.
        CDrawContext context(*s, CRect(0, 0, w, h), zoom);
        paint(context);
    }
    return s;
}

// Coordinates are device pixels, not logical ones: at zoom 2 the logical point (5, 5) is read at
// (10, 10).
uint32_t pixel(const std::unique_ptr<IDrawSurface>& s, int x, int y) { return rgbAt(*s, x, y); }

// Rows (or columns) that hold any dark pixel.
std::pair<int, int> inkRows(const std::unique_ptr<IDrawSurface>& s) {
    // Both stay -1 when no pixel is dark, so callers see an empty range rather than row 0.
    int first = -1, last = -1;
    for (int y = 0; y < s->getHeight(); ++y)
        for (int x = 0; x < s->getWidth(); ++x)
            if ((pixel(s, x, y) & 0xFF) < 128) {
                if (first < 0) first = y;
                last = y;
            }
    return {first, last};
}

}  // namespace

TEST(Bitmap, ScaleTwoVariantDrawnAtZoom150LandsOnTheRightDevicePixels) {
    TempDir dir;
    // 40 × 40 pixels at scale 2 is a 20 × 20 logical image: left half red, right half blue.
    ASSERT_TRUE(writePng(dir.file("img@2x.png"), 40, 40, [](CDrawContext& c) {
        fillRect(c, kRedCColor, CRect(0, 0, 20, 40));
        fillRect(c, kBlueCColor, CRect(20, 0, 40, 40));
    }));
    // The second argument is the scale factor: 40 file pixels at scale 2 give a 20 × 20 logical
    // image.
    auto* bitmap = new CBitmap(dir.file("img@2x.png"), 2.0);
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getWidth(), 20);
    EXPECT_EQ(bitmap->getHeight(), 20);

    // A 40 × 30 logical frame at zoom 1.5 has a 60 × 45 device offscreen, with no editor.
    OffscreenFrame f(40, 30, nullptr, 1.5);
    // Logical 10..30 × 5..25 is device 15..45 × 7.5..37.5; with its top at 7.5, row 7 is expected
    // to stay the frame's black and row 8 to be red.
    auto* view = new CView(CRect(10, 5, 30, 25));
    view->setBackground(bitmap);
    // The test's own reference is dropped once the view has the bitmap as background.
    bitmap->forget();
    f->addView(view);
    // Pixels are read only after idle(), which this test relies on to draw the frame into the
    // offscreen.
    f->idle();
    ASSERT_EQ(f.off->getWidth(), 60);
    // Logical x 10..20 is red: device 15..30; 20..30 blue: device 30..45; the view ends at device 45.
    struct Case { int x, y; CColor expected; } cases[] = {
        {16, 20, kRedCColor}, {28, 12, kRedCColor}, {32, 20, kBlueCColor}, {44, 36, kBlueCColor},
        {45, 20, kBlackCColor}, {14, 20, kBlackCColor}, {20, 7, kBlackCColor}, {20, 8, kRedCColor},
    };
    // Device x 14 and 45 and row 7 lie outside the view and keep the frame's black; the others
    // fall on the image's red or blue half.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(f.off->getPixel(c.x, c.y), c.expected);
    }
}

TEST(Bitmap, ReplacingThePlatformBitmapChangesEveryViewThatShowsIt) {
    TempDir dir;
    ASSERT_TRUE(writePng(dir.file("a.png"), 10, 10, [](CDrawContext& c) { fillRect(c, kRedCColor, CRect(0, 0, 10, 10)); }));
    ASSERT_TRUE(writePng(dir.file("b.png"), 20, 20, [](CDrawContext& c) { fillRect(c, kGreenCColor, CRect(0, 0, 20, 20)); }));
    // One bitmap serves two views, so a later load into it must show in both.
    auto* bitmap = new CBitmap(dir.file("a.png"));
    OffscreenFrame f(30, 10);
    // The views cover x 0..10 and 15..25; pixel x 20 lies in the second.
    for (int i = 0; i < 2; ++i) {
        auto* v = new CView(CRect(i * 15, 0, i * 15 + 10, 10));
        v->setBackground(bitmap);
        f->addView(v);
    }
    f->idle();
    EXPECT_EQ(f.off->getPixel(20, 5), kRedCColor);
    // A missing file makes load return false; the next load into the same bitmap must still work.
    EXPECT_FALSE(bitmap->load(dir.file("missing.png"), 1.0));
    // b.png is 20 pixels at scale 2, so its logical width is 10 like a.png's and the views keep
    // their size.
    ASSERT_TRUE(bitmap->load(dir.file("b.png"), 2.0));
    EXPECT_EQ(bitmap->getWidth(), 10);
    // invalid() marks the frame for redraw so the following idle() paints both views again with
    // the new image.
    f->invalid();
    f->idle();
    EXPECT_EQ(f.off->getPixel(5, 5), kGreenCColor);
    EXPECT_EQ(f.off->getPixel(20, 5), kGreenCColor);
    // The test's reference is dropped only after the last read that needs the bitmap.
    bitmap->forget();
}

TEST(Bitmap, UnreadableFileGivesAnUnloadedBitmap) {
    TempDir dir;
    std::FILE* file = std::fopen(dir.file("bad.png").c_str(), "wb");
    std::fputs("not a png", file);
    std::fclose(file);
    // Neither a file with text in it nor a missing one throws; each gives an unloaded bitmap of
    // zero size.
    CBitmap bad(dir.file("bad.png"));
    CBitmap missing(dir.file("none.png"));
    EXPECT_FALSE(bad.isLoaded());
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.getWidth(), 0);
}

namespace {

// A missing or unreadable file gives an empty string, since the stream fails and yields no
// characters.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream truncates the file, writes the bytes and closes at the end of the
// statement, before anything reads the file again.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// A bitmap checks its file's chunks when made and decodes the pixels when first drawn: a file cut short
// or with a header no decoder takes is refused at once, as the decoder would have refused it.
TEST(Bitmap, AFileCutShortOrWithABadHeaderGivesAnUnloadedBitmap) {
    TempDir dir;
    ASSERT_TRUE(writePng(dir.file("good.png"), 12, 7, [](CDrawContext& c) { fillRect(c, kRedCColor, CRect(0, 0, 12, 7)); }));
    const std::string good = bytesOf(dir.file("good.png"));
    // Checked so that cutting 20 bytes off the end still leaves the signature and header whole,
    // making the "cut in the data" case distinct from "cut in the header".
    ASSERT_GT(good.size(), 57u);
    // Offsets follow the PNG layout: signature 0..7, IHDR length 8..11 and type 12..15, width
    // 16..19 (big-endian, so width 12 has 0x0C at 19), colour type 25, interlace method 28, and a
    // 12-byte end chunk whose final byte is its CRC.
    const auto with = [&](size_t at, char value) {
        std::string b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"whole", good, true},
        {"bytes after the end chunk", good + "trailing", true},
        {"signature only", good.substr(0, 8), false},
        {"cut in the header", good.substr(0, 20), false},
        {"cut in the data", good.substr(0, good.size() - 20), false},
        {"end chunk cut", good.substr(0, good.size() - 1), false},
        {"no width", with(19, 0), false},
        {"colour type 5", with(25, 5), false},
        {"unknown interlace", with(28, 2), false},
        {"no header first", with(12, 'X'), false},
    };
    // Each case overwrites the same file before a new bitmap is made; an accepted file must report
    // the 12 × 7 it was written with, a refused one 0 × 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("case.png"), c.bytes);
        CBitmap bitmap(dir.file("case.png"));
        EXPECT_EQ(bitmap.isLoaded(), c.loads);
        EXPECT_EQ(bitmap.getWidth(), c.loads ? 12 : 0);
        EXPECT_EQ(bitmap.getHeight(), c.loads ? 7 : 0);
    }
}

// What is drawn is the file as it stands at the first draw; one broken since draws nothing, at the size
// the views were laid out with.
TEST(Bitmap, TheFileIsDecodedWhenTheBitmapIsFirstDrawn) {
    TempDir dir;
    // Returns a painter that fills a 10 × 10 area with one colour.
    const auto fill = [](CColor colour) { return [colour](CDrawContext& c) { fillRect(c, colour, CRect(0, 0, 10, 10)); }; };
    ASSERT_TRUE(writePng(dir.file("red.png"), 10, 10, fill(kRedCColor)));
    ASSERT_TRUE(writePng(dir.file("green.png"), 10, 10, fill(kGreenCColor)));
    ASSERT_TRUE(writePng(dir.file("small.png"), 4, 4, fill(kBlueCColor)));
    struct Case {
        const char* what;
        std::string replacement;
        CColor drawn;
    } cases[] = {
        {"left as it was", bytesOf(dir.file("red.png")), kRedCColor},
        {"replaced by another image", bytesOf(dir.file("green.png")), kGreenCColor},
        {"broken", "not a png any more", kBlackCColor},
        {"an image of another size", bytesOf(dir.file("small.png")), kBlackCColor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the red file so the constructor's chunk check passes; the
        // replacement comes after construction and before the first draw.
        writeBytes(dir.file("image.png"), bytesOf(dir.file("red.png")));
        auto* bitmap = new CBitmap(dir.file("image.png"));
        ASSERT_TRUE(bitmap->isLoaded());
        // The draw below decodes these bytes, not those checked when the bitmap was made.
        writeBytes(dir.file("image.png"), c.replacement);
        OffscreenFrame f(10, 10);
        auto* view = new CView(CRect(0, 0, 10, 10));
        view->setBackground(bitmap);
        bitmap->forget();
        f->addView(view);
        f->idle();
        // The width stays the 10 found at construction even when the file is now broken or 4 × 4,
        // and in those cases nothing is drawn, leaving the frame's black.
        EXPECT_EQ(bitmap->getWidth(), 10);
        EXPECT_EQ(f.off->getPixel(5, 5), c.drawn);
    }
}

// The size is the em size in unzoomed pixels: DejaVu capitals are 0.73 em tall. A missing family falls
// back to the condensed face, whose texts are narrower than the plain fallback's.
TEST(Font, MissingFamilyFallsBackAndSizeIsInUnzoomedPixels) {
    CFontDesc font("No Such Family Anywhere", 20);
    // An unknown family resolves to the condensed DejaVu face, not the plain one.
    EXPECT_EQ(font.getResolvedFamily(), "DejaVu Sans Condensed");
    CFontDesc dejavu("DejaVu Sans", 20);
    EXPECT_EQ(dejavu.getResolvedFamily(), "DejaVu Sans");
    const char* sample = "Acoustic Grand Piano 127.5 %";
    // The condensed face must make this sample less than 93 % as wide as plain DejaVu Sans.
    EXPECT_LT(CDrawContext::measureString(&font, sample), 0.93 * CDrawContext::measureString(&dejavu, sample));
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        auto s = render(60, 40, zoom, [&](CDrawContext& c) {
            c.setFont(&font);
            c.setFontColor(kBlackCColor);
            c.drawString("H", CRect(0, 0, 60, 40), kLeftText);
        });
        // Rows are counted in device pixels and divided by the zoom: 0.73 × 20 = 14.6 logical
        // rows, about 29 device rows at zoom 2.
        auto [first, last] = inkRows(s);
        double capHeight = (last - first + 1) / zoom;
        EXPECT_NEAR(capHeight, 0.73 * 20, 1.5);
    }
    // Advances add up: four H's measure twice two H's within half a pixel.
    EXPECT_NEAR(CDrawContext::measureString(&font, "HHHH"), 2 * CDrawContext::measureString(&font, "HH"), 0.5);
}

// A text that is not UTF-8 (a Latin-1 path) is drawn with U+FFFD in place of its stray bytes, and
// the backend goes on drawing what follows.
TEST(DrawContext, TextThatIsNotUtf8IsDrawnWithReplacementCharacters) {
    CFontDesc font("DejaVu Sans", 20);
    // The lone byte 0xE9 is measured as U+FFFD, whose UTF-8 form is EF BF BD, so both strings come
    // out the same width within 0.01.
    EXPECT_GT(CDrawContext::measureString(&font, "caf\xE9"), CDrawContext::measureString(&font, "caf"));
    EXPECT_NEAR(CDrawContext::measureString(&font, "caf\xE9"), CDrawContext::measureString(&font, "caf\xEF\xBF\xBD"), 0.01);
    auto s = render(80, 80, 1.0, [&](CDrawContext& c) {
        c.setFont(&font);
        c.setFontColor(kBlackCColor);
        // The stray bytes sit in the top half; a second text in the bottom half shows that drawing
        // carries on after them.
        c.drawString("caf\xE9 \xC0\xAF", CRect(0, 0, 80, 40), kLeftText);
        c.drawString("H", CRect(0, 40, 80, 80), kLeftText);
    });
    // First ink above row 40 and last ink below it mean both texts were drawn.
    auto [first, last] = inkRows(s);
    EXPECT_LT(first, 40) << "the first text is drawn";
    EXPECT_GT(last, 40) << "and so is the next";
    // Valid two- and four-byte sequences are kept; the cut-off E2 82 before "z" becomes one U+FFFD
    // and each of ED A0 80 becomes its own U+FFFD, three in all.
    EXPECT_EQ(utf8::displayable("a\xC3\xA9\xE2\x82z\xF0\x9F\x8E\xB9\xED\xA0\x80"),
              "a\xC3\xA9\xEF\xBF\xBDz\xF0\x9F\x8E\xB9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DrawContext, AliasedLinesAndRectsCoverWholeDevicePixels) {
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        auto s = render(20, 20, zoom, [](CDrawContext& c) {
            c.setFrameColor(kBlackCColor);
            // A one-pixel line at y 5 covers device rows 5z..6z-1, and the rect 2..5 × 10..12
            // covers rows 10z..12z-1, so at zoom 2 the line fills rows 10 and 11.
            c.drawLine(CPoint(0, 5), CPoint(20, 5));
            c.setFillColor(kBlackCColor);
            c.drawRect(CRect(2, 10, 5, 12), kDrawFilled);
        });
        // The zooms are 1 and 2, so truncating to int is exact.
        int z = int(zoom);
        for (int y = 0; y < 20 * z; ++y) {
            bool line = y >= 5 * z && y < 6 * z;
            EXPECT_EQ(pixel(s, 15 * z, y), line ? 0u : 0xFFFFFFu) << "line row " << y;
            bool rect = y >= 10 * z && y < 12 * z;
            // Column 3z crosses both the rect and the line, hence `rect || line`.
            EXPECT_EQ(pixel(s, 3 * z, y), rect || line ? 0u : 0xFFFFFFu) << "rect row " << y;
        }
        EXPECT_EQ(pixel(s, 5 * z, 11 * z), 0xFFFFFFu);  // right edge exclusive
    }
}

TEST(DrawContext, ClipAndTransformsNest) {
    auto s = render(40, 40, 1, [](CDrawContext& c) {
        c.setFillColor(kBlackCColor);
        // The translation lasts until the lambda returns; the clip rect is given and read back in
        // the translated coordinates.
        CDrawContext::Transform t(c, CGraphicsTransform().translate(10, 10));
        c.setClipRect(CRect(0, 0, 10, 10));  // frame 10..20
        CRect clip;
        EXPECT_EQ(c.getClipRect(clip), CRect(0, 0, 10, 10));
        // The fill reaches past the clip on every side, so only device 10..19 in each direction
        // turns black and columns 9 and 20 stay white.
        c.drawRect(CRect(-5, -5, 30, 30), kDrawFilled);
    });
    EXPECT_EQ(pixel(s, 10, 10), 0u);
    EXPECT_EQ(pixel(s, 19, 19), 0u);
    EXPECT_EQ(pixel(s, 20, 15), 0xFFFFFFu);
    EXPECT_EQ(pixel(s, 9, 15), 0xFFFFFFu);
}

TEST(DrawContext, GlobalAlphaAndPathsAntiAliasedWhereAsked) {
    auto s = render(40, 20, 1, [](CDrawContext& c) {
        // Half alpha black over white leaves the blue byte near 128.
        c.setGlobalAlpha(0.5f);
        c.setFillColor(kBlackCColor);
        c.drawRect(CRect(0, 0, 10, 10), kDrawFilled);
        c.setGlobalAlpha(1.f);
        // The path starts at x 20.5, so with antialiasing device pixel 20 is half covered and
        // reads near 128, while pixel 25 is fully black.
        c.setDrawMode(kAntiAliasing | kNonIntegralMode);
        CGraphicsPath* path = c.createGraphicsPath();
        path->addRect(CRect(20.5, 0, 30, 10));
        c.drawGraphicsPath(path, PathDrawMode::kFilled);
        path->forget();
    });
    EXPECT_NEAR(int(pixel(s, 5, 5) & 0xFF), 128, 2);
    EXPECT_NEAR(int(pixel(s, 20, 5) & 0xFF), 128, 2);  // half-covered pixel
    EXPECT_EQ(pixel(s, 25, 5), 0u);
}

