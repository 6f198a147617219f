// Level meters, movie bitmaps and areas: what they draw for a value, and the clicks they report.
#include "editor-framework/controls/vgcDisplays.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "editorTestSupport.h"
#include "gui/CBitmap.h"
#include "gui/CSlider.h"
#include "gui/CViewContainer.h"

#include <gtest/gtest.h>

using namespace qgui;
using namespace edtest;

namespace {

// A meter image: unlit red and lit green halves, stacked (horizontal meter) or side by side (vertical).
CBitmap *meterBitmap(TempDir &dir, bool horizontal)
{
    // The image is 100 pixels long in the meter's direction and 20 across, matching the 100 steps
    // the meter reports, one per pixel.
    const int w = horizontal ? 100 : 20, h = horizontal ? 20 : 100;
    writePng(dir.file("meter.png"), w, h, [&](CDrawContext &c) {
        fillRect(c, kRedCColor, CRect(0, 0, w, h));
        // The green rectangle starts halfway across the image's thickness and reaches past its far
        // edge, so only the second half is green: from y = 10 in a horizontal image, from x = 10
        // in a vertical one.
        const int x = horizontal ? 0 : w / 2, y = horizontal ? h / 2 : 0;
        fillRect(c, kGreenCColor, CRect(x, y, x + w, y + h));
    });
    return new CBitmap(dir.file("meter.png"));
}

} // namespace

TEST(LevelMeter, TheLitPartFollowsTheValueInTheMetersDirection)
{
    struct Case {
        const char *name;
        bool horizontal;
        int32_t style;
        float value;
        double split;
        std::vector<std::pair<int, bool>> probes; // position along the meter, lit
    };
    // split is the pixel where red gives way to green. Bottom up at 0.5 it is 49, so 48 is red and
    // 49 green; right to left at 0.25 it is 74, so 73 is red and 80 green. A value of 1.5 gives
    // the same 100 as a full meter.
    const Case cases[] = {
        {"bottom up, half", false, kVertical | kBottom, 0.5f, 49, {{48, false}, {49, true}, {99, true}}},
        {"bottom up, empty", false, kVertical | kBottom, 0.0f, 100, {{0, false}, {99, false}}},
        {"bottom up, full", false, kVertical | kBottom, 1.0f, 0, {{0, true}, {99, true}}},
        {"top down, half", false, kVertical | kTop, 0.5f, 49, {{10, true}, {48, true}, {60, false}}},
        {"left to right, half", true, kHorizontal | kLeft, 0.5f, 49, {{10, true}, {60, false}}},
        {"left to right, full", true, kHorizontal | kLeft, 1.0f, 100, {{0, true}, {99, true}}},
        {"right to left, quarter", true, kHorizontal, 0.25f, 74, {{10, false}, {73, false}, {80, true}}},
        {"beyond the range", true, kHorizontal | kLeft, 1.5f, 100, {{99, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Frame frame;
        CBitmap *image = meterBitmap(dir, c.horizontal);
        // The meter is 10 pixels thick, so the probes read its middle row or column, at 5.
        const CRect r = c.horizontal ? CRect(0, 0, 100, 10) : CRect(0, 0, 10, 100);
        auto *meter = frame.add(new vgcLvMeter(r, nullptr, 1, image, c.style));
        image->forget();
        EXPECT_EQ(meter->getNbLed(), 100) << "a step per pixel";
        meter->setValue(c.value);
        meter->setValueRaw(c.value);
        EXPECT_EQ(meter->splitPosition(), c.split);
        for (auto [at, lit] : c.probes) {
            const CColor pixel = c.horizontal ? frame.pixel(at, 5) : frame.pixel(5, at);
            EXPECT_EQ(pixel, lit ? kGreenCColor : kRedCColor) << "at " << at;
        }
    }
}

TEST(MovieBitmap, ANegativeValueHidesTheFrameButNotTheValueLabel)
{
    TempDir dir;
    writeStrip(dir.file("movie.png"), 40, 40, 5);
    auto *strip = new CBitmap(dir.file("movie.png"));
    Frame frame;
    RecordingListener listener;
    auto *movie = frame.add(new vgcMovieBitmap(CRect(0, 0, 40, 40), &listener, 2, strip, 5, 40));
    strip->forget();
    movie->setValue(0.6f);
    EXPECT_EQ(frame.pixel(5, 5), grey(40)) << "frame 2 of 5";
    movie->showValueLabel(1, 40, 20);
    movie->getValueLabel()->setPartText("MMMMMM", 0);
    // A negative raw value hides the strip's frame, and invalid repaints, so the black behind
    // shows at (5, 5).
    movie->setValueRaw(-1.0f);
    movie->invalid();
    EXPECT_EQ(frame.pixel(5, 5), kBlackCColor) << "the frame behind shows";
    // The label's six wide letters must leave some pixels with red above 128 in the square from
    // (20, 20) to (39, 39).
    int lit = 0;
    for (int x = 20; x < 40; ++x)
        for (int y = 20; y < 40; ++y)
            lit += frame.pixel(x, y).red > 128;
    EXPECT_GT(lit, 0) << "the value label is still drawn";

    movie->setValue(0.25f);
    frame.off->click(CPoint(5, 5));
    EXPECT_EQ(listener.values(), std::vector<float>{0.25f}) << "a click reports the unchanged value";
}

TEST(Area, AnAreaFillsItsColourOrNothingAndReportsItsClicks)
{
    Frame frame;
    RecordingListener listener;
    // A colour with alpha 0 makes the area transparent: nothing is filled, and the black behind
    // shows at (10, 10), while the opaque area fills blue.
    auto *clear = frame.add(new vgcArea(CRect(0, 0, 20, 20), &listener, 5, CColor{255, 255, 255, 0}));
    auto *panel = frame.add(new vgcArea(CRect(30, 0, 50, 20), &listener, 6, kBlueCColor));
    EXPECT_TRUE(clear->getTransparency());
    EXPECT_FALSE(panel->getTransparency());
    EXPECT_EQ(frame.pixel(10, 10), kBlackCColor);
    EXPECT_EQ(frame.pixel(40, 10), kBlueCColor);
    // The expected reports are 3 for the left click and -4 for the right one, with none for the
    // last left click; the first carries tag 5, so a transparent area still takes clicks.
    frame.off->click(CPoint(10, 10));
    frame.off->click(CPoint(10, 10), kRButton);
    frame.off->click(CPoint(10, 10));
    EXPECT_EQ(listener.values(), (std::vector<float>{3, -4})) << "the right-button signal blocks the next click";
    EXPECT_EQ(listener.reports[0].tag, 5);
}

// A value label reaching beyond its control (an assignment over a short fader) is drawn in full, over
// the neighbour drawn after the control, and a change of it repaints all of it.
TEST(ValueLabel, ALabelBeyondItsControlIsDrawnInFullOverItsNeighbours)
{
    Frame frame;
    auto *container = frame.add(new CViewContainer(CRect(0, 0, 200, 100)));
    container->setBackgroundColor(kBlackCColor);
    auto *fader = new vgcTextLabel(CRect(50, 40, 60, 45), nullptr, 2, nullptr, 1, 0);
    container->addView(fader);
    // Added after the fader, the neighbour is drawn after it and covers the ground right of the
    // fader, from x = 60.
    auto *neighbour = new vgcArea(CRect(60, 20, 120, 70), nullptr, 3, kBlueCColor);
    container->addView(neighbour);
    fader->showValueLabel(2, 40, 9);
    fader->getValueLabel()->setPartText("MMM", 0);
    fader->getValueLabel()->setPartText("MMM", 1);
    fader->invalid();
    // Counts pixels whose given channel is above 200 while the channel two further on is below 80.
    // Channel 0 finds yellow (255, 255, 0), and channel 1 finds cyan (0, 255, 255). White text and
    // the blue neighbour match neither.
    auto lit = [&](int x0, int x1, int y0, int y1, int channel) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y) {
                const CColor p = frame.pixel(x, y);
                const int c[3] = {p.red, p.green, p.blue};
                n += c[channel] > 200 && c[(channel + 2) % 3] < 80;
            }
        return n;
    };
    // Part 0 (yellow) beside the control, over the neighbour; part 1 (cyan) below it.
    EXPECT_GT(lit(60, 90, 39, 50, 0), 3) << "part 0 over the neighbour";
    EXPECT_GT(lit(50, 90, 49, 59, 1), 3) << "part 1 below the control";
    // A change repaints the whole label, also where it lies beyond the control.
    fader->getValueLabel()->clearParts();
    fader->invalid();
    // After the parts are cleared and the view repainted, no yellow or cyan may be left anywhere
    // in the label's box, and the neighbour's blue must be back at (70, 44).
    EXPECT_EQ(lit(50, 90, 39, 59, 0), 0);
    EXPECT_EQ(lit(50, 90, 39, 59, 1), 0);
    EXPECT_EQ(frame.pixel(70, 44), kBlueCColor);
}
