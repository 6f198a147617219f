// The sequencer page (page 5): the current channel's sequencer settings and one 16-step part of its
// five lanes, the grid cursor and selection, the playing-step marker and the page's menus.
#include "editor/Quorix_Editor.h"

#include "editor/EditorText.h"

#include "editor-framework/controls/vgcButtons.h"
#include "editor-framework/controls/vgcControl.h"
#include "editor-framework/controls/vgcKnobs.h"
#include "editor-framework/controls/vgcOptionMenu.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "editor/EditorBuild.h"
#include "editor/EditorFileCommands.h"
#include "engine/EngineLimits.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "foundation/podoMenu.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace qgui;
using editorbuild::placed;
using editorbuild::withValueLabel;

namespace {

// Lanes are the grid's rows; the lane arguments below take 0 to 4, with -1 meaning all five.
constexpr int32_t laneCount = 5;
// Columns shown at once. A step index runs 0 to 63 over four parts, so step / 16 gives its part
// and step % 16 its column; step 37, for example, is column 5 of part 2.
constexpr int32_t columnCount = 16;
// Horizontal offset passed to scaleRect when each of the page's menus is placed under its control.
constexpr int32_t pageLeft = 157;
// Returned by showStepMenu when no step code is picked. It lies just below the lowest code, -48,
// and is the value that an id of 0 would map to.
constexpr int32_t noChoice = -49;

// Rounds halves away from zero, turning a scaled 0..1 parameter into an index; for example, 63 ×
// 0.5 = 31.5 gives 32.
int32_t nearest(double x) { return int32_t(std::lround(x)); }


// Top of a lane's note row: lane 0 is at 128 and each next lane is 74 lower, so lane 4 is at 424.
// The lane's faders, buttons and title sit above it at fixed offsets from this value.
int32_t laneY(int32_t lane) { return 128 + 74 * lane; }

// Tag of part 0 of a lane's step.
int32_t stepTag(int32_t lane, int32_t column, bool velocity)
{
    // Each lane takes LaneSpan tags from FirstLane, and each step takes two, note then velocity.
    // Lane 1, column 3, velocity gives FirstLane + LaneSpan + 7. updateSequencerPage decodes tags
    // the same way.
    return engine::local::FirstLane + engine::local::LaneSpan * lane + 2 * column + (velocity ? 1 : 0);
}

} // namespace

void Quorix_Editor::buildSequencerPage()
{
    // Every control added until the end of this method belongs to the sequencer page; the range is
    // closed at the end.
    pageControlRange[pageSequencer].first = uint32_t(getControlCount());
    using namespace engine::local;

    sequencerOnButton = withValueLabel(placed(*this, addOnOffButton(10, 30, "button-seq", SeqOn)), 2, -10, 0);
    named(sequencerOnButton, "");
    named(placed(*this, addKickButton(61, 30, "button-load", editorTag::loadPattern)), "");
    named(placed(*this, addKickButton(112, 30, "button-save", editorTag::savePattern)), "");
    groupTitle(pageSequencer, 10, 14, 568, "PATTERN");

    vgcDropdownList *order = placed(*this, addDropdownList(10, 50, 60, 11, "back-LCDinput", SeqNoteOrder));
    // updateSequencerPage hands the parameter value straight to the list, so the entries stand in
    // the parameter's value order.
    for (const char *entry : {"As Played", "Note Up", "Note Down"})
        order->addEntry(entry);
    noteOrderList = order;
    vgcDropdownList *rate = placed(*this, addDropdownList(118, 50, 38, 11, "back-LCDinput", SeqRate));
    for (const char *entry : {"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"})
        rate->addEntry(entry);
    rateList = rate;
    tripletButton = placed(*this, addOnOffButton(161, 50, "button-triplet", SeqTriplet));
    swingKnob = withValueLabel(placed(*this, addAnimKnob(214, 32, "knob1-big-left", SeqSwing, 228)), 2, 0, 0);
    lengthLabel = placed(*this, addTextLabel(289, 50, 38, 11, "back-LCDinput", SeqLength));
    // There are four parts of 16 steps each; updateSequencerPage turns on only the button of the
    // shown part.
    static const char *const partImages[4] = {"button-0116", "button-1732", "button-3348", "button-4964"};
    for (int32_t k = 0; k < 4; ++k)
        partButtons[k] = placed(*this, addOnOffButton(332 + 45 * k, 50, partImages[k], editorTag::sequencerPart + k));
    vgcDropdownList *sync = placed(*this, addDropdownList(282, 30, 53, 11, "back-LCDinput", SeqSync));
    for (const char *entry : {"BPM", "FIRST", "RETRIG"})
        sync->addEntry(entry);
    syncList = sync;
    latchButton = withValueLabel(placed(*this, addOnOffButton(341, 30, "button-latch", SeqLatch)), 2, 0, 0);
    rootPitchLabel = withValueLabel(placed(*this, addTextLabel(434, 30, 37, 11, "back-LCDinput", SeqRootPitch)), 2, 0, 0);
    velocityAmountKnob =
        withValueLabel(placed(*this, addAnimKnob(526, 32, "knob1-big-left", SeqVelocityAmount, 228)), 2, 0, 0);
    followButton = placed(*this, addOnOffButton(454, 72, "button-minion", 29224));
    named(order, "NOTE ORDER", below, 60);
    named(rate, "RATE", below, 38);
    named(tripletButton, "TRIPLET", below, 40);
    named(swingKnob, "SWING", below, 40);
    named(lengthLabel, "LENGTH", below, 38);
    for (CControl *part : partButtons)
        named(part, "");
    named(partButtons[0], "PART", below, 40);
    named(sync, "SYNC", leftOf, 36);
    named(latchButton, "");
    named(rootPitchLabel, "ROOT", leftOf, 40);
    named(velocityAmountKnob, "VEL AMOUNT", below, 62);
    named(followButton, "FOLLOW", leftOf, 44);

    // Each lane has an on switch and load/save buttons above, a base note label at the left, then
    // 16 note labels with a velocity fader 39 above each.
    for (int32_t lane = 0; lane < laneCount; ++lane) {
        SequencerLane &row = sequencerLanes[lane];
        const int32_t y = laneY(lane);
        row.onButton = withValueLabel(placed(*this, addOnOffButton(10, y - 39, "button-laneON", LaneOn + LaneSpan * lane)),
                                      2, -10, 0);
        named(row.onButton, "");
        named(placed(*this, addKickButton(70, y - 52, "button-miniload", editorTag::loadLane + lane)), "");
        named(placed(*this, addKickButton(104, y - 52, "button-minisave", editorTag::saveLane + lane)), "");
        row.baseLabel = placed(*this, addTextLabel(10, y, 27, 11, "back-LCDinput", LaneBase + LaneSpan * lane));
        named(row.baseLabel, "NOTE", above, 30);
        char title[24];
        std::snprintf(title, sizeof title, "LANE %d", int(lane + 1));
        groupTitle(pageSequencer, 10, y - 53, 54, title);
        for (int32_t k = 0; k < columnCount; ++k) {
            // Columns are 32 apart starting at 46, so column 15 sits at 526. The tags cover part 0
            // only; refreshSequencerSteps shows any part in these controls by drawing step s into
            // column s % 16.
            row.notes[k] = placed(*this, addTextLabel(46 + 32 * k, y, 27, 11, "back-seq01", stepTag(lane, k, false)));
            row.velocities[k] = placed(
                *this, addVerticalFader(46 + 32 * k, y - 39, "cell-seq1", "cell-seq-handle", stepTag(lane, k, true), 2));
        }
    }
    // The steps are numbered under the last lane; every lane's steps are named by those numbers.
    const SequencerLane &last = sequencerLanes[laneCount - 1];
    for (int32_t k = 0; k < columnCount; ++k) {
        named(last.notes[k], std::to_string(k + 1), below, 27);
        // The velocity faders in every lane, and the notes of the other lanes, are named by the
        // last lane's number under their column.
        for (const SequencerLane &row : sequencerLanes) {
            namedBy(row.velocities[k], last.notes[k]);
            if (&row != &last)
                namedBy(row.notes[k], last.notes[k]);
        }
    }

    pageControlRange[pageSequencer].end = uint32_t(getControlCount());
}

// Shows a step code relative to its lane's base. It gives a note name when the base is a note
// (below 128) and the sum is 0..128, and otherwise the signed offset. Base 60 with code 7 gives
// note 67; base 130 (an input) with code 7 gives "+7". It always returns true.
bool Quorix_Editor::formatStepLabel(int32_t code, int32_t base, char *text, size_t size, bool forMenu)
{
    if (base < 128 && code + base >= 0 && code + base <= 128)
        editortext::note(text, size, code + base);
    else if (code != 0)
        std::snprintf(text, size, "%+2d", int(code));
    else
        std::snprintf(text, size, "%s", forMenu ? "&0" : "0");
    return true;
}

void Quorix_Editor::updateSequencerPage(int32_t, TagCategory category, int32_t base, float v)
{
    using namespace engine::local;
    char text[16];
    // Switch values read as on from 0.5 up.
    const float on = v >= 0.5f ? 1.0f : 0.0f;
    // Of the settings, only triplet and part touch the grid: triplet changes the beat grouping of
    // the cell images, and part rewrites the shown steps.
    if (category == tagSequencerSetting) {
        switch (base) {
        case SeqOn: sequencerOnButton->setValue(on); break;
        case SeqNoteOrder: noteOrderList->setValue(v); break;
        case SeqRate: rateList->setValue(v); break;
        case SeqSwing: swingKnob->setValue(v); break;
        case SeqSync: syncList->setValue(v); break;
        case SeqLatch: latchButton->setValue(on); break;
        case SeqVelocityAmount: velocityAmountKnob->setValue(v); break;
        case SeqTriplet:
            tripletButton->setValue(on);
            refreshSequencerSelection(-1, -1);
            break;
        case SeqLength:
            // Length runs 1..64 from a 0..1 value: v = 0.5 gives nearest(31.5) = 32, shown as 33.
            std::snprintf(text, sizeof text, "%d", int(nearest(63.0 * v) + 1));
            setLabelText(lengthLabel, text);
            break;
        case SeqPart: {
            // Part runs 0..3: v = 0.33333334 gives nearest(1.0) = 1.
            const int32_t part = nearest(3.0 * v);
            for (int32_t k = 0; k < 4; ++k)
                partButtons[k]->setValue(k == part ? 1.0f : 0.0f);
            // While the engine loads in bulk, the grid is not rewritten for each value.
            // setSequencerPosition relies on this and rewrites the grid itself.
            if (!engineBulkLoading)
                refreshSequencerSteps(-1, -1, true, true);
            break;
        }
        case SeqRootPitch: {
            // The range is 0..128, where 128 (v = 1) means no root and shows OFF.
            const int32_t r = nearest(128.0 * v);
            if (r > 127)
                std::snprintf(text, sizeof text, "OFF");
            else
                editortext::note(text, sizeof text, r);
            setLabelText(rootPitchLabel, text);
            break;
        }
        default: break;
        }
        return;
    }
    // Any other category or tag is not shown on this page.
    if (category != tagLane || base < FirstLane || base > LastLane)
        return;
    // For example, base = FirstLane + 2 × LaneSpan + 9 gives lane 2, offset 9.
    const int32_t lane = (base - FirstLane) / LaneSpan;
    const int32_t offset = (base - FirstLane) % LaneSpan;
    // The lane's own switch and base are matched before the offset is read as a step.
    if (offset == LaneOn - FirstLane) {
        sequencerLanes[lane].onButton->setValue(on);
        // The lane's note texts are recoloured as well, greyed when the lane is off.
        refreshLaneButtons(lane);
    } else if (offset == LaneBase - FirstLane) {
        // The range is 0..132: 0..127 are notes and 128..132 show IN1..IN5; for example, v = 1
        // gives 132, shown as "IN5".
        const int32_t b = nearest(132.0 * v);
        if (b < 128)
            editortext::note(text, sizeof text, b);
        else
            std::snprintf(text, sizeof text, "IN%d", int(b - 127));
        setLabelText(sequencerLanes[lane].baseLabel, text);
        if (!engineBulkLoading)
            refreshSequencerSteps(-1, -1, true, true);
    } else {
        // Offset 9 is the velocity of step 4. A step counts over all four parts, so only steps in
        // the shown part are drawn.
        const int32_t step = offset / 2;
        if (step / columnCount != engine->getSeqPart(currentChannel))
            return;
        const bool velocity = offset % 2 == 1;
        // A note tag rewrites only the text, and a velocity tag only the fader.
        refreshSequencerSteps(lane, step, !velocity, velocity);
    }
}

// A lane of -1 means all lanes, and a step of -1 means the shown part's 16 steps. A step is
// absolute, 0..63; out-of-range arguments draw nothing.
void Quorix_Editor::refreshSequencerSteps(int32_t lane, int32_t step, bool texts, bool velocities)
{
    if (lane < -1 || lane >= laneCount || step < -1 || step >= columnCount * 4)
        return;
    // A full rewrite also redraws the cell images, so the cursor, selection and playing marker
    // stay in step with it.
    if (lane == -1 && step == -1)
        refreshSequencerSelection(-1, -1);
    const int32_t channel = currentChannel;
    const int32_t part = engine->getSeqPart(channel);
    const int32_t firstLane = lane < 0 ? 0 : lane, lastLane = lane < 0 ? laneCount - 1 : lane;
    // With part 2 shown, steps 32..47 are drawn into columns 0..15.
    const int32_t firstStep = step < 0 ? columnCount * part : step;
    const int32_t lastStep = step < 0 ? firstStep + columnCount - 1 : step;
    for (int32_t l = firstLane; l <= lastLane; ++l) {
        const int32_t base = engine->getLaneBase(channel, l);
        for (int32_t s = firstStep; s <= lastStep; ++s) {
            const int32_t k = s % columnCount;
            if (texts) {
                const int32_t code = engine->getStepNote(channel, l, s);
                char text[16];
                bool known = true;
                // Codes -48..48 are offsets from the lane base, and 49..52 are marks drawn as
                // fixed symbols. Any other code leaves the label as it was.
                if (code >= -48 && code <= 48)
                    formatStepLabel(code, base, text, sizeof text, false);
                else if (code == 49)
                    std::snprintf(text, sizeof text, "===");
                else if (code == 50)
                    std::snprintf(text, sizeof text, "==|");
                else if (code == 51)
                    std::snprintf(text, sizeof text, "|__");
                else if (code == 52)
                    std::snprintf(text, sizeof text, "`");
                else
                    known = false;
                if (known)
                    setLabelText(sequencerLanes[l].notes[k], text);
            }
            if (velocities) {
                sequencerLanes[l].velocities[k]->setValue(engine->getStepVelocity(channel, l, s));
                sequencerLanes[l].velocities[k]->invalid();
            }
        }
    }
}

// Redraws cell images: a lane of -1 covers all lanes and a step of -1 the shown 16. A single
// absolute step outside the shown part is ignored, so a playing marker in another part draws
// nothing.
void Quorix_Editor::refreshSequencerSelection(int32_t lane, int32_t step)
{
    if (lane < -1 || lane >= laneCount)
        return;
    const int32_t channel = currentChannel;
    const int32_t part = engine->getSeqPart(channel);
    int32_t firstStep = columnCount * part, lastStep = firstStep + columnCount - 1;
    if (step >= 0) {
        if (step < firstStep || step > lastStep)
            return;
        firstStep = lastStep = step;
    } else if (step < -1) {
        return;
    }
    // Cells alternate between two backgrounds per beat group. With groups of 4, columns 0-3 use
    // image 1, 4-7 image 2 and 8-11 image 1 again; with triplets the groups are 0-2, 3-5 and so
    // on.
    const int32_t group = engine->getSeqTriplet(channel) ? 3 : 4;
    const int32_t playing = sequencerPositions[channel];
    const int32_t *c = sequencerCursor;
    for (int32_t l = lane < 0 ? 0 : lane; l <= (lane < 0 ? laneCount - 1 : lane); ++l) {
        for (int32_t s = firstStep; s <= lastStep; ++s) {
            const int32_t k = s % columnCount;
            const int32_t beat = (k / group) % 2 + 1;
            int32_t look = beat;
            // The selection rectangle (lanes c[4]..c[5], columns c[2]..c[3]) takes image 3 and
            // wins over the playing step's image 4. Selection bounds are columns 0..15, while the
            // playing step is compared as an absolute step.
            if (l >= c[4] && l <= c[5] && k >= c[2] && k <= c[3])
                look = 3;
            else if (s == playing)
                look = 4;
            char name[16];
            std::snprintf(name, sizeof name, "back-seq%02d", int(look));
            setControlImage(sequencerLanes[l].notes[k], name);
            sequencerLanes[l].notes[k]->invalid();
            // Faders show only the beat grouping, never the selection or the playing step.
            std::snprintf(name, sizeof name, "cell-seq%d", int(beat));
            setControlImage(sequencerLanes[l].velocities[k], name);
            sequencerLanes[l].velocities[k]->invalid();
        }
    }
}

// Recolours the note texts, not the buttons: the cursor cell is highlighted, and the rest of the
// lane is drawn default when the lane is on and disabled when it is off. A lane of -1 covers all
// lanes.
void Quorix_Editor::refreshLaneButtons(int32_t lane)
{
    if (lane < -1 || lane >= laneCount)
        return;
    for (int32_t l = lane < 0 ? 0 : lane; l <= (lane < 0 ? laneCount - 1 : lane); ++l) {
        const bool on = engine->getLaneOn(currentChannel, l) != 0;
        for (int32_t k = 0; k < columnCount; ++k) {
            // The cursor's column is in c[0] and its lane in c[1].
            const bool cursor = sequencerCursor[0] == k && sequencerCursor[1] == l;
            editorbuild::setTextColour(sequencerLanes[l].notes[k],
                vgcSkinColor(cursor ? skinFontHighlight : on ? skinFontDefault : skinFontDisabled));
            sequencerLanes[l].notes[k]->invalid();
        }
    }
}

// Cursor and selection move the same way along steps (axis 0: cursor 0, selection 2..3, range 0..15)
// and lanes (axis 1: cursor 1, selection 4..5, range 0..4).
namespace {

// Every field except limit is an index into the six-entry cursor array; limit is this axis's
// largest position.
struct CursorAxis {
    int32_t cursor, first, last, limit;
    int32_t otherCursor, otherFirst, otherLast;
};

constexpr CursorAxis stepAxis{0, 2, 3, 15, 1, 4, 5};
constexpr CursorAxis laneAxis{1, 4, 5, 4, 0, 2, 3};

} // namespace

static void moveCursor(int32_t *c, const CursorAxis &axis, int32_t delta, bool extend)
{
    // With no cursor (either entry negative), the cursor starts at step 0, lane 0 before it moves.
    if (c[axis.otherCursor] < 0 || c[axis.cursor] < 0) {
        c[0] = 0;
        c[1] = 0;
    }
    const int32_t o = c[axis.cursor];
    // The move is clamped, so moving past an edge stays on that edge.
    const int32_t n = std::clamp(o + delta, 0, axis.limit);
    // Extending moves whichever selection edge sits at the cursor. From 3..3 at 3, +1 gives 3..4;
    // then -1 moves the last edge back to give 3..3; a further -1 moves the first edge to give
    // 2..3.
    if (extend) {
        if (c[axis.first] == o) {
            if (c[axis.last] == o && delta > 0)
                c[axis.last] = n;
            else
                c[axis.first] = n;
        } else if (c[axis.last] == o) {
            c[axis.last] = n;
        }
    } else {
        // A plain move collapses the selection to the single new cell on both axes.
        c[axis.first] = c[axis.last] = n;
        c[axis.otherFirst] = c[axis.otherLast] = c[axis.otherCursor];
    }
    c[axis.cursor] = n;
}

void Quorix_Editor::moveStepCursor(int32_t delta, bool extend)
{
    // The lane that held the cursor must lose its highlight after the move.
    const bool hadCursor = sequencerCursor[0] >= 0 && sequencerCursor[1] >= 0;
    const int32_t oldLane = sequencerCursor[1];
    moveCursor(sequencerCursor, stepAxis, delta, extend);
    refreshSequencerSelection(-1, -1);
    if (hadCursor)
        refreshLaneButtons(oldLane);
    // The cursor's new lane, which may be the same lane, is then highlighted.
    refreshLaneButtons(sequencerCursor[1]);
}

// Follows the same order as moveStepCursor, along lanes instead of steps.
void Quorix_Editor::moveLaneCursor(int32_t delta, bool extend)
{
    const bool hadCursor = sequencerCursor[0] >= 0 && sequencerCursor[1] >= 0;
    const int32_t oldLane = sequencerCursor[1];
    moveCursor(sequencerCursor, laneAxis, delta, extend);
    refreshSequencerSelection(-1, -1);
    if (hadCursor)
        refreshLaneButtons(oldLane);
    refreshLaneButtons(sequencerCursor[1]);
}

void Quorix_Editor::copySteps()
{
    const int32_t *c = sequencerCursor;
    // The edit commands need a cursor, and they pass the selection as lanes c[4]..c[5] and columns
    // c[2]..c[3].
    if (c[0] < 0 || c[1] < 0)
        return;
    engine->copySteps(c[4], c[5], c[2], c[3]);
}

void Quorix_Editor::pasteSteps(bool insert)
{
    const int32_t *c = sequencerCursor;
    if (c[0] < 0 || c[1] < 0)
        return;
    // Paste also passes the cursor's lane and column.
    engine->pasteSteps(insert, c[1], c[0], c[4], c[5], c[2], c[3]);
}

void Quorix_Editor::clearSteps(bool shift)
{
    const int32_t *c = sequencerCursor;
    if (c[0] < 0 || c[1] < 0)
        return;
    engine->clearSteps(shift, c[4], c[5], c[2], c[3]);
}

void Quorix_Editor::expandSteps(bool shift)
{
    int32_t *c = sequencerCursor;
    if (c[0] < 0 || c[1] < 0)
        return;
    // The engine's count n widens the selection's end; for example, columns 10..12 with n = 8
    // become 10..15.
    const int32_t n = engine->expandSteps(shift, c[4], c[5], c[2], c[3]);
    // The selection stays within the shown part.
    c[3] = std::min(c[3] + n, columnCount - 1);
    refreshSequencerSelection(-1, -1);
}

void Quorix_Editor::compressSteps(bool shift)
{
    int32_t *c = sequencerCursor;
    if (c[0] < 0 || c[1] < 0)
        return;
    const int32_t n = engine->compressSteps(shift, c[4], c[5], c[2], c[3]);
    // The end pulls back by half of n, rounded down; for example, n = 5 moves it 2 columns left.
    c[3] -= n / 2;
    refreshSequencerSelection(-1, -1);
}

void Quorix_Editor::setSequencerPosition(int32_t channel, int32_t step)
{
    // Positions are kept for every valid channel, but only the current channel's position is
    // drawn.
    if (channel < 0 || channel >= channelCount)
        return;
    const int32_t old = sequencerPositions[channel];
    sequencerPositions[channel] = step;
    if (channel != currentChannel)
        return;
    // The old cell is redrawn after the stored position has changed, which clears its marker. An
    // old value of -1 redraws the whole shown part.
    if (step != old)
        refreshSequencerSelection(-1, old);
    // With follow on, a step beyond the shown part switches the part. Step 37 sets part 2 with
    // value 2 × 0.33333334, which updateSequencerPage reads back as nearest(2.0) = 2.
    if (configurationCopy.seqFollowPlayback && step >= 0 && step / columnCount != engine->getSeqPart(channel)) {
        // The engine's previous bulk-loading state is restored afterwards, so an outer bulk load
        // is not ended here.
        const bool previous = engine->setBulkLoading(true);
        engine->setParameterValue(channel * engine::kChannelParameterCount + engine::local::SeqPart,
                                  float(step / columnCount) * 0.33333334f);
        engine->setBulkLoading(previous);
        // The part's notice comes under bulk loading, which skips the grid: write the new part here.
        // (A full redraw request would also reset every playing step and send the page back.)
        refreshSequencerSteps(-1, -1, true, true);
        if (CViewContainer *page = pages[pageSequencer])
            page->invalid();
        return;
    }
    // Draws the new position; a step outside the shown part is ignored by
    // refreshSequencerSelection.
    refreshSequencerSelection(-1, step);
}

// Menu ids are code + 49, so codes -48..52 use ids 1..101; the caller gets the code back.
int32_t Quorix_Editor::showStepMenu(CControl *control, int32_t parameter)
{
    if (!editorOpen || !getFrame())
        return noChoice;
    const int32_t local = parameter % engine::kChannelParameterCount;
    // The clamp keeps the lane in 0..4 whatever parameter is passed.
    const int32_t lane = std::clamp((local - engine::local::FirstLane) / engine::local::LaneSpan, 0, laneCount - 1);
    const int32_t b = engine->getLaneBase(currentChannel, lane);
    podoMenu menu(getWindow());
    char text[16];
    auto add = [&](int32_t code, podoMenuFlags flags) {
        formatStepLabel(code, b, text, sizeof text, true);
        menu.addItem(flags, uint32_t(code + 49), podoStr(text));
    };
    // Negative codes fill four columns of twelve, each headed by its top code: -37..-48, -25..-36,
    // -13..-24 and -1..-12.
    for (int32_t top : {-37, -25, -13, -1})
        for (int32_t code = top; code > top - 12; --code)
            add(code, code == top ? podo::menuNewColumn : 0);
    // Zero starts a column, followed by marks 49..51 and then 52 shown as OFF, using ids 98..101.
    add(0, podo::menuNewColumn);
    menu.appendSeparator();
    menu.addItem(0, 49 + 49, podoStr("&==="));
    menu.addItem(0, 50 + 49, podoStr("==&|"));
    menu.addItem(0, 51 + 49, podoStr("|&__"));
    menu.appendSeparator();
    menu.addItem(0, 52 + 49, podoStr("&OFF"));
    // Codes 1..48 fill four more columns of twelve, starting at 1, 13, 25 and 37.
    for (int32_t code = 1; code <= 48; ++code)
        add(code, (code - 1) % 12 == 0 ? podo::menuNewColumn : 0);
    // The stored value maps to id nearest(100 × v) + 1, so v = 0.48 checks id 49, which is code 0.
    menu.check(uint32_t(nearest(100.0 * engine->getParameterValue(parameter)) + 1), true);
    CRect r;
    scaleRect(r, control, pageLeft, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    // Any id outside 1..101 gives noChoice.
    if (id < 1 || id > 101)
        return noChoice;
    return int32_t(id) - 49;
}

void Quorix_Editor::showLaneBaseMenu(CControl *control, int32_t parameter)
{
    if (!editorOpen || !getFrame())
        return;
    podoMenu menu(getWindow());
    char text[16];
    // The inputs come first: ids 129..133 store (id - 1) / 132, that is, base 128..132, which
    // updateSequencerPage shows as IN1..IN5.
    for (int32_t k = 1; k <= 5; ++k) {
        std::snprintf(text, sizeof text, "IN &%d", int(k));
        menu.addItem(0, uint32_t(128 + k), podoStr(text));
    }
    menu.appendSeparator();
    editortext::addNoteColumns(menu);
    // The checked id comes from the stored base: nearest(132 × v) + 1.
    menu.check(uint32_t(nearest(132.0 * engine->getParameterValue(parameter)) + 1), true);
    CRect r;
    scaleRect(r, control, pageLeft, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    // The blanks above note 127 carry ids past 384 and are never a base.
    if (id >= 1 && id <= 133)
        engine->setParameterValueAutomated(parameter, float(id - 1) / 132.0f);
}

void Quorix_Editor::showStepCountMenu(CControl *control, int32_t parameter)
{
    if (!editorOpen || !getFrame())
        return;
    podoMenu menu(getWindow());
    char text[16];
    // The 64 lengths fill four columns of 16. Id n stores (n - 1) / 63, which updateSequencerPage
    // reads back and shows as n.
    for (int32_t n = 1; n <= 64; ++n) {
        std::snprintf(text, sizeof text, "%d", int(n));
        menu.addItem((n - 1) % 16 == 0 ? podo::menuNewColumn : 0, uint32_t(n), podoStr(text));
    }
    menu.check(uint32_t(nearest(63.0 * engine->getParameterValue(parameter)) + 1), true);
    CRect r;
    scaleRect(r, control, pageLeft, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    if (id >= 1 && id <= 64)
        engine->setParameterValueAutomated(parameter, float(id - 1) / 63.0f);
}

void Quorix_Editor::showSequencerNoteMenu(CControl *control, int32_t parameter)
{
    if (!editorOpen || !getFrame())
        return;
    podoMenu menu(getWindow());
    // OFF takes id 129, stored as 1.0, which updateSequencerPage reads as root 128 and shows as
    // OFF. Ids 1..128 store notes 0..127.
    menu.addItem(0, 129, podoStr("OFF"));
    menu.appendSeparator();
    editortext::addNoteColumns(menu);
    menu.check(uint32_t(nearest(128.0 * engine->getParameterValue(parameter)) + 1), true);
    CRect r;
    scaleRect(r, control, pageLeft, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    if (id >= 1 && id <= 129)
        engine->setParameterValueAutomated(parameter, float(id - 1) / 128.0f);
}

// The file commands keep no state of their own beyond the engine and this editor.
static EditorFileCommands &filesOf(std::shared_ptr<EditorFileCommands> &slot, Quorix *engine, podoVSTEditor *editor)
{
    // The object is created on first use and kept in the editor's member. Every later file
    // command, and the setup page's tuning menu that fills the same member, then share one object.
    if (!slot)
        slot = std::make_shared<EditorFileCommands>(engine, editor);
    return *slot;
}

void Quorix_Editor::loadPatternDialog(CControl *button)
{
    filesOf(fileCommands, engine, this).loadPatternDialog(button);
}

void Quorix_Editor::savePatternDialog() { filesOf(fileCommands, engine, this).savePatternDialog(); }

void Quorix_Editor::loadLaneDialog(int32_t lane, CControl *button)
{
    filesOf(fileCommands, engine, this).loadLaneDialog(lane, button);
}

void Quorix_Editor::saveLaneDialog(int32_t lane) { filesOf(fileCommands, engine, this).saveLaneDialog(lane); }
