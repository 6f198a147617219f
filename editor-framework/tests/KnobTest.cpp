// Knobs, sliders and faders: the double-click signal, the fader's handle travel and its lit track.
#include "editor-framework/controls/vgcKnobs.h"
#include "editorTestSupport.h"
#include "gui/CBitmap.h"

#include <gtest/gtest.h>

using namespace qgui;
using namespace edtest;

namespace {

// A track image of two fader-sized halves: unlit red and lit green, stacked or side by side.
CBitmap *trackBitmap(TempDir &dir, int w, int h, bool stacked)
{
    // Both fader cases name the file track.png in the same folder, so the second call writes over
    // the first one's file.
    const std::string file = dir.file("track.png");
    writePng(file, stacked ? w : 2 * w, stacked ? 2 * h : h, [&](CDrawContext &c) {
        fillRect(c, kRedCColor, CRect(0, 0, stacked ? w : 2 * w, stacked ? 2 * h : h));
        // The lit half starts below or right of the unlit one: stacked 100 × 20 gives a 100 × 40
        // image green from row 20, and side by side 20 × 100 gives a 40 × 100 image green from
        // column 20.
        const int x = stacked ? 0 : w, y = stacked ? h : 0;
        fillRect(c, kGreenCColor, CRect(x, y, x + w, y + h));
    });
    // The caller holds this reference and drops it with forget.
    return new CBitmap(file);
}

CBitmap *handleBitmap(TempDir &dir, int w, int h)
{
    writeSolidPng(dir.file("handle.png"), w, h, kBlueCColor);
    return new CBitmap(dir.file("handle.png"));
}

} // namespace

TEST(Knob, ADoubleClickReportsFivePlusTheValueAndLeavesTheValue)
{
    const CRect r(0, 0, 40, 40);
    struct Case {
        const char *name;
        std::function<CControl *(IControlListener *)> make;
    };
    const Case cases[] = {
        {"knob", [&](IControlListener *l) { return new vgcAnimKnob(r, l, 1, nullptr, 1); }},
        {"slider",
         [&](IControlListener *l) { return new vgcSlider(r, l, 1, nullptr, nullptr, 0, 39, kHorizontal | kLeft); }},
        {"fader", [&](IControlListener *l) { return new vgcFader(r, l, 1, nullptr, nullptr, kVertical | kBottom); }},
        {"multi fader", [&](IControlListener *l) { return new vgcMultiFaderComponent(r, l, 1, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        RecordingListener listener;
        CControl *control = frame.add(c.make(&listener));
        control->setValue(0.3f);
        // The point lies on the right edge of the 40 × 40 box, halfway down.
        frame.off->mouseDown(CPoint(39, 20), kLButton | kDoubleClick);
        frame.off->mouseUp(CPoint(39, 20));
        ASSERT_EQ(listener.reports.size(), 1u);
        EXPECT_FLOAT_EQ(listener.reports[0].value, 5.3f);
        // A tolerance rather than exact equality, since 5.3 minus 5 in float arithmetic need not
        // give back 0.3 exactly.
        EXPECT_NEAR(control->getValue(), 0.3f, 1e-6) << "5 taken off again";
    }

    // Without a listener the press is the toolkit's: the knob follows the angle of the pointer.
    Frame frame;
    auto *knob = frame.add(new vgcAnimKnob(r, nullptr, 1, nullptr, 1));
    knob->setMouseEnabled(true);
    knob->setValue(0.3f);
    frame.off->mouseDown(CPoint(39, 20), kLButton | kDoubleClick);
    frame.off->mouseUp(CPoint(39, 20));
    // The expected value is 225 / 270, the angle of a pointer straight right of the centre over
    // the knob's sweep, so the 0.3 set before is gone.
    EXPECT_NEAR(knob->getValue(), 225.0f / 270.0f, 1e-3);
}

// The circular mode (the default without the host's knob mode): a click jumps to the pointer's angle,
// and the double click that follows reports once, 5 plus the value the knob then has.
TEST(Knob, ADoubleClickInTheCircularModeReportsOnceTheValueItsFirstClickLeft)
{
    Frame frame;
    RecordingListener listener;
    auto *knob = frame.add(new vgcAnimKnob(CRect(0, 0, 40, 40), &listener, 1, nullptr, 1));
    knob->setValue(0.3f);
    // The jump checked below belongs to this mode, so the test stops here if the default mode
    // differs.
    ASSERT_EQ(knob->getKnobMode(), kCircularMode);
    frame.off->mouseDown(CPoint(39, 20));
    frame.off->mouseUp(CPoint(39, 20));
    const float jumped = 225.0f / 270.0f;
    EXPECT_NEAR(knob->getValue(), jumped, 1e-3) << "a single click jumps";
    // The single click may have reported too, and clearing keeps the count to the double click
    // alone.
    listener.reports.clear();
    frame.off->mouseDown(CPoint(39, 20), kLButton | kDoubleClick);
    frame.off->mouseUp(CPoint(39, 20));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_NEAR(listener.reports[0].value, 5.0f + jumped, 1e-3);
    EXPECT_NEAR(knob->getValue(), jumped, 1e-3);
}

TEST(Knob, TheKnobShowsTheFrameOfItsValue)
{
    TempDir dir;
    // Five 10 × 10 frames, and the checks below expect frame i to read grey(20 × i) at its centre.
    writeStrip(dir.file("knob.png"), 10, 10, 5);
    auto *strip = new CBitmap(dir.file("knob.png"));
    Frame frame;
    auto *knob = frame.add(new vgcAnimKnob(CRect(0, 0, 10, 10), nullptr, 1, strip, 5));
    // The test drops its own reference at once, and the knob still draws from the strip
    // afterwards.
    strip->forget();
    EXPECT_TRUE(knob->getTransparency());
    EXPECT_FLOAT_EQ(knob->getZoomFactor(), 15.0f);
    // The shown frame is the value times four, truncated: 0.3 gives 1.2, so frame 1; 0.99 gives
    // 3.96, so frame 3; 1.0 gives frame 4, the last of five.
    for (auto [value, shown] : {std::pair{0.0f, 0}, {0.3f, 1}, {0.99f, 3}, {1.0f, 4}}) {
        knob->setValue(value);
        EXPECT_EQ(frame.pixel(5, 5), grey(20 * shown)) << value;
    }
}

TEST(Fader, TheHandleTravelsInsideTheFaderAndTheTrackIsLitUpToIt)
{
    TempDir dir;
    Frame frame;
    CBitmap *track = trackBitmap(dir, 100, 20, true);
    CBitmap *handle = handleBitmap(dir, 10, 8);
    auto *fader = frame.add(new vgcFader(CRect(0, 0, 100, 20), nullptr, 1, track, handle, kHorizontal | kLeft));
    // A 10-wide handle on a 100-wide fader travels between 5 and 94, half its width in from each
    // end, so its range is 94 − 5 = 89; across the fader it is centred at (20 − 8) / 2 = 6.
    EXPECT_EQ(fader->getMinPos(), 5);
    EXPECT_EQ(fader->getMaxPos(), 94);
    EXPECT_EQ(fader->getRangeHandle(), 89);
    EXPECT_EQ(fader->getOffsetHandle(), CPoint(0, 6)) << "centred across the fader";
    fader->setValue(0.5f);
    // At 0.5 the handle centre lies near 5 + 0.5 × 89 = 49.5, and its 10-wide rect starts at 44.
    EXPECT_EQ(fader->handleRect(), CRect(44, 6, 54, 14));
    // The green half shows only left of the handle's rect: column 43 is lit, and from 44 on the
    // track is unlit, beyond the handle too.
    EXPECT_EQ(frame.pixel(43, 2), kGreenCColor) << "lit up to the handle";
    EXPECT_EQ(frame.pixel(44, 2), kRedCColor);
    EXPECT_EQ(frame.pixel(80, 2), kRedCColor);
    EXPECT_EQ(frame.pixel(48, 10), kBlueCColor);

    auto *upright = new vgcFader(CRect(150, 0, 170, 100), nullptr, 2, trackBitmap(dir, 20, 100, false),
                                 handleBitmap(dir, 8, 10), kVertical | kBottom);
    upright->getBackground()->forget();
    upright->getHandle()->forget();
    frame.add(upright);
    upright->setValue(1.0f);
    // handleRect is in the fader's own coordinates: x 6 to 14 centres 8 pixels in the 20-wide
    // fader that starts at frame x 150.
    EXPECT_EQ(upright->handleRect(), CRect(6, 0, 14, 10)) << "the maximum at the top";
    EXPECT_EQ(frame.pixel(152, 50), kGreenCColor);
    EXPECT_EQ(frame.pixel(152, 99), kGreenCColor) << "the whole track lit";
    EXPECT_EQ(frame.pixel(160, 5), kBlueCColor);
    upright->setValue(0.0f);
    EXPECT_EQ(frame.pixel(152, 50), kRedCColor);
    // At zero the handle rests at the bottom end of the upright fader.
    EXPECT_EQ(frame.pixel(160, 95), kBlueCColor);

    // A right-button signal shows the track without the handle.
    upright->setValueRaw(-1.0f);
    // Forces a redraw from the raw value just set.
    upright->invalid();
    // Where the handle stood at zero, the lit track now shows instead of blue.
    EXPECT_EQ(frame.pixel(160, 95), kGreenCColor);
    // The horizontal fader's bitmaps are released only after all of its drawing checks.
    track->forget();
    handle->forget();
}

TEST(Fader, AMultiFaderMovesOnlyWhenGrabbedAtItsHandle)
{
    TempDir dir;
    Frame frame;
    RecordingListener listener;
    CBitmap *handle = handleBitmap(dir, 10, 10);
    auto *fader = frame.add(new vgcMultiFaderComponent(CRect(0, 0, 100, 10), &listener, 1, handle));
    handle->forget();
    EXPECT_EQ(fader->getBackground(), nullptr);
    // A press at x 50 is beside the handle, so the drag that follows sends no report.
    frame.off->mouseDown(CPoint(50, 5));
    frame.off->mouseMove(CPoint(60, 5), kLButton);
    frame.off->mouseUp(CPoint(60, 5));
    EXPECT_TRUE(listener.reports.empty()) << "beside the handle";
    frame.off->mouseDown(CPoint(5, 5));
    frame.off->mouseMove(CPoint(50, 5), kLButton);
    frame.off->mouseUp(CPoint(50, 5));
    ASSERT_EQ(listener.reports.size(), 1u);
    // Grabbed at 5 and dragged 45 pixels, the handle moves 45 of its 89-pixel travel, the same
    // range as the plain fader with a 10-wide handle.
    EXPECT_NEAR(fader->getValue(), 45.0f / 89.0f, 1e-5);
}
