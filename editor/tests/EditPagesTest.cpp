// The melody and drum edit pages: their layout where other code depends on it, the road of their
// controls to the current channel (and selected drum slot), and engine values shown on them.
#include "editor/tests/EditorTestSupport.h"

#include "editor-framework/controls/vgcEnvAR.h"
#include "editor-framework/controls/vgcOptionMenu.h"
#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace engine;
using namespace qgui;

namespace {

struct EditPages : OpenEditor {
    void showEdit(int32_t channel, int32_t mode)
    {
        // Selecting the channel before setting its mode makes the mode pick which page the 0.75
        // page value shows: 1 gives the drum page, any other mode the melody page.
        editor->selectChannel(channel);
        engineSets(ch(channel, local::Mode), float(mode));
        engineSets(master::Page, 0.75f);
        // ASSERT_TRUE in a void helper only returns from the helper, so a test calling it goes on
        // after a failure.
        ASSERT_TRUE(editor->isPageShown(mode == 1 ? pageDrumEdit : pageMelodyEdit));
        // Drains the calls recorded while setting up, so each later take() returns only what the
        // test itself caused.
        engine->take();
    }
    // What the engine hears when the control reports a value, as the frame passes it on.
    std::vector<EngineCall> report(CControl *control, float value)
    {
        int32_t tag = control->getTag();
        editor->preValueChanged(control, tag, value);
        return engine->take();
    }
    // True when the control lies in the page's half-open range [first, end) of the editor's
    // control list.
    bool inRange(int32_t page, CControl *control) const
    {
        const Quorix_Editor::ControlRange range = editor->getPageControlRange(page);
        for (uint32_t i = range.first; i < range.end; ++i)
            if (editor->getControlAt(int32_t(i)) == control)
                return true;
        return false;
    }
    // Both arrays are indexed from the first local of their group, so the first local
    // (FirstInstrument or DrumWave) maps to element 0.
    CControl *melody(int32_t local) { return editor->melodyControls[local - local::FirstInstrument]; }
    CControl *drumKey(int32_t local) { return editor->drumKeyControls[local - local::DrumWave]; }
};

// Cells stack bottom-up, 14 pixels a row, 24 to a column: slot 23 sits at 392 - 23 * 14 = 70, slot
// 46 is row 22 of the second column at 392 - 22 * 14 = 84, and slot 64 is row 16 of the third at
// 168.
TEST_F(EditPages, DrumCellsStandInThreeColumnsColouredLikeKeys)
{
    struct Case {
        int32_t slot;
        int32_t x, y;
        const char *image;
    } cases[] = {
        {0, 26, 392, "cell-drum-white"},  {1, 26, 378, "cell-drum-black"},  {23, 26, 70, "cell-drum-white"},
        {24, 81, 392, "cell-drum-white"}, {25, 81, 378, "cell-drum-black"}, {46, 81, 84, "cell-drum-black"},
        {48, 136, 392, "cell-drum-white"}, {64, 136, 168, "cell-drum-white"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        CControl *cell = editor->drumSelectionLeds[c.slot];
        ASSERT_NE(cell, nullptr);
        // Cell tags run on from drumSlot, one per slot, so the frame can tell the slot from the
        // tag.
        EXPECT_EQ(cell->getTag(), editorTag::drumSlot + c.slot);
        EXPECT_EQ(cell->getViewSize().left, c.x);
        EXPECT_EQ(cell->getViewSize().top, c.y);
        EXPECT_EQ(cell->getBackground(), editor->findImage(c.image));
        CControl *led = editor->drumHitLeds[c.slot];
        // The hit LED sits 3 right and 2 down inside its cell; with the mouse off, clicks on it
        // reach the cell below.
        EXPECT_EQ(led->getViewSize().left, c.x + 3);
        EXPECT_EQ(led->getViewSize().top, c.y + 2);
        EXPECT_FALSE(led->getMouseEnabled());
        EXPECT_TRUE(inRange(pageDrumEdit, cell));
    }
}

TEST_F(EditPages, EachPageOwnsAStripOfItsOwnWithTheSameGeometry)
{
    // Each of the 27 strip elements exists twice, once for the melody page and once for the drum
    // page; they share tag and rectangle, but only the drum copy is in the drum page's range.
    for (int32_t e = 0; e < 27; ++e) {
        SCOPED_TRACE(e);
        CControl *melodyStrip = editor->editStripControls[0][e];
        CControl *drumStrip = editor->editStripControls[1][e];
        ASSERT_NE(melodyStrip, nullptr);
        ASSERT_NE(drumStrip, nullptr);
        EXPECT_NE(melodyStrip, drumStrip);
        EXPECT_EQ(melodyStrip->getTag(), drumStrip->getTag());
        EXPECT_EQ(melodyStrip->getViewSize(), drumStrip->getViewSize());
        EXPECT_TRUE(inRange(pageMelodyEdit, melodyStrip));
        EXPECT_FALSE(inRange(pageDrumEdit, melodyStrip));
        EXPECT_TRUE(inRange(pageDrumEdit, drumStrip));
    }
    // Strip elements 12 and 20 of the drum page are option menus of 34 entries in two columns of
    // 17, tagged InsertType and InsertType + 1.
    for (int32_t s = 0; s < 2; ++s) {
        auto *types = dynamic_cast<COptionMenu *>(editor->editStripControls[1][12 + 8 * s]);
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->getNbEntries(), 34);
        EXPECT_EQ(types->getNbItemsPerColumn(), 17);
        EXPECT_EQ(types->getTag(), local::InsertType + s);
    }
}

TEST_F(EditPages, MelodyControlsEditTheCurrentChannel)
{
    showEdit(5, 0);
    struct Case {
        int32_t local;
        float value;
    } cases[] = {{local::FilterCutoff, 0.25f}, {local::AmpEnvelope + 2, 0.5f}, {local::ArpGateTime, 0.75f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        // Each control must give exactly one automated call, addressed to channel 5's copy of its
        // parameter, and the engine must keep the reported value.
        const auto calls = report(melody(c.local), c.value);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, EngineCall::automated);
        EXPECT_EQ(calls[0].a, ch(5, c.local));
        EXPECT_FLOAT_EQ(engine->getParameterValue(ch(5, c.local)), c.value);
    }
    // The strip edits the channel's own settings.
    const auto calls = report(editor->editStripControls[0][7], 0.5f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, ch(5, local::ChorusSend));
}

TEST_F(EditPages, DrumKeyControlsEditTheSelectedSlotAndKitControlsTheKit)
{
    showEdit(3, 1);
    // Selecting a cell both tells the engine the slot and lights that cell.
    report(editor->drumSelectionLeds[10], 1.0f);
    EXPECT_EQ(engine->getSelectedDrumSlot(3), 10);
    EXPECT_EQ(editor->drumSelectionLeds[10]->getValue(), 1.0f);

    auto calls = report(drumKey(local::DrumFilterCutoff), 0.4f);
    ASSERT_EQ(calls.size(), 1u);
    // Drum key parameters repeat every 17 locals, one block per slot, so slot 10's cutoff is
    // DrumFilterCutoff + 170.
    EXPECT_EQ(calls[0].a, ch(3, local::DrumFilterCutoff + 17 * 10));
    calls = report(editor->drumKitControls[2], 1.0f);
    ASSERT_EQ(calls.size(), 1u);
    // Kit control 2 addresses KitMidiSelect directly, whatever slot is selected.
    EXPECT_EQ(calls[0].a, ch(3, local::KitMidiSelect));

    // Choosing another slot moves the selection light and shows that slot's values.
    engine->setParameterValue(ch(3, local::DrumFilterCutoff + 17 * 20), 0.125f);
    report(editor->drumSelectionLeds[20], 1.0f);
    settle();
    EXPECT_EQ(editor->drumSelectionLeds[10]->getValue(), 0.0f);
    EXPECT_EQ(editor->drumSelectionLeds[20]->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(drumKey(local::DrumFilterCutoff)->getValue(), 0.125f);
}

TEST_F(EditPages, EngineValuesShowOnTheMelodyPageOfTheCurrentChannelOnly)
{
    showEdit(2, 0);
    engineSets(ch(2, local::FilterResonance), 0.3f);
    EXPECT_FLOAT_EQ(melody(local::FilterResonance)->getValue(), 0.3f);
    // A change on channel 4 must leave channel 2's page as it was.
    engineSets(ch(4, local::FilterResonance), 0.9f);
    EXPECT_FLOAT_EQ(melody(local::FilterResonance)->getValue(), 0.3f);

    // Values are normalised over 127, so 60/127 is key 60, shown as C3, and 100/127 is shown as
    // 100.
    engineSets(ch(2, local::KeyRangeLow), 60.0f / 127.0f);
    EXPECT_EQ(text(melody(local::KeyRangeLow)), "C3");
    engineSets(ch(2, local::VelocityRangeHigh), 100.0f / 127.0f);
    EXPECT_EQ(text(melody(local::VelocityRangeHigh)), "100");
    // Semitone values are normalised over 96 and shown less 48: 55/96 gives 55 - 48 = +7.
    engineSets(ch(2, local::OscSemitone + 1), 55.0f / 96.0f);
    EXPECT_EQ(text(melody(local::OscSemitone + 1)), "+7");

    // The sustain level moves the end of the decay and the start of the release.
    engineSets(ch(2, local::FilterEnvelope + 2), 0.5f);
    vgcEnvAR *attackDecay = editor->melodyEnvelopeDisplays[0];
    vgcEnvAR *release = editor->melodyEnvelopeDisplays[1];
    const int32_t height = int32_t(attackDecay->getViewSize().getHeight());
    EXPECT_NEAR(attackDecay->curvePoints().back().y, height / 2.0, 2.0);
    EXPECT_NEAR(release->curvePoints().front().y, height / 2.0, 2.0);

    // The same reading as the semitone: 60/96 gives 60 - 48 = +12.
    engineSets(ch(2, local::Transpose), 60.0f / 96.0f);
    EXPECT_EQ(text(editor->editStripControls[0][5]), "+12");
}

TEST_F(EditPages, DrumPageShowsTheSelectedSlotAndItsButtonPairs)
{
    showEdit(1, 1);
    // A report of -1 selects slot 7; the later checks read slot 7's parameters, found at local +
    // 17 * 7.
    report(editor->drumSelectionLeds[7], -1.0f);
    settle();

    engineSets(ch(1, local::DrumVolume + 17 * 7), 0.2f);
    EXPECT_FLOAT_EQ(drumKey(local::DrumVolume)->getValue(), 0.2f);
    engineSets(ch(1, local::DrumVolume + 17 * 8), 0.9f); // not the selected slot
    EXPECT_FLOAT_EQ(drumKey(local::DrumVolume)->getValue(), 0.2f);

    struct Case {
        float value;
        float first, second;
    } pairs[] = {{0.0f, 0, 0}, {0.5f, 1, 0}, {1.0f, 0, 1}};
    for (const Case &c : pairs) {
        SCOPED_TRACE(c.value);
        engineSets(ch(1, local::DrumMuteGroup + 17 * 7), c.value);
        EXPECT_EQ(editor->muteGroupButtons[0]->getValue(), c.first);
        EXPECT_EQ(editor->muteGroupButtons[1]->getValue(), c.second);
        engineSets(ch(1, local::DrumInsertBus + 17 * 7), c.value);
        EXPECT_EQ(editor->toIfxButtons[0]->getValue(), c.first);
        EXPECT_EQ(editor->toIfxButtons[1]->getValue(), c.second);
    }
    engineSets(ch(1, local::KitKeyRangeHigh), 72.0f / 127.0f);
    EXPECT_EQ(text(editor->drumKitControls[1]), "C4");
}

// The kit reached through EDIT opens with no cell lit (the manual says so), its key controls showing
// the key selected before; a key selected on the page lights its cell.
TEST_F(EditPages, TheDrumPageReachedThroughEditShowsTheSelectedKeyUnlitUntilOneIsSelected)
{
    // Lists the slots whose cell reads above 0.5, that is, the lit cells.
    auto lit = [&] {
        std::vector<int32_t> cells;
        for (int32_t slot = 0; slot < int32_t(std::size(editor->drumSelectionLeds)); ++slot)
            if (editor->drumSelectionLeds[slot]->getValue() > 0.5f)
                cells.push_back(slot);
        return cells;
    };
    showEdit(1, 1);
    report(editor->drumSelectionLeds[9], -1.0f);
    EXPECT_EQ(lit(), std::vector<int32_t>{9});
    engineSets(ch(1, local::DrumVolume + 17 * 9), 0.3f);
    // Leaving the page (0) and coming back (0.75) is the road through EDIT: no cell lit, while
    // slot 9 stays selected in the engine and its volume stays on the key controls.
    engineSets(master::Page, 0.0f);
    engineSets(master::Page, 0.75f);
    ASSERT_TRUE(editor->isPageShown(pageDrumEdit));
    EXPECT_EQ(lit(), std::vector<int32_t>{});
    EXPECT_EQ(engine->getSelectedDrumSlot(1), 9);
    EXPECT_FLOAT_EQ(drumKey(local::DrumVolume)->getValue(), 0.3f);
}

TEST_F(EditPages, HitLedsFadeFromHitToHeldAndShowTheSelectedMuteGroup)
{
    showEdit(0, 1);
    report(editor->drumSelectionLeds[4], -1.0f);
    // Slots 4 and 9 share the group value 0.5 and slot 11 has 1.0, so after refreshDrumLeds slot 9
    // shows the held level and slot 11 none.
    engine->setParameterValue(ch(0, local::DrumMuteGroup + 17 * 4), 0.5f);
    engine->setParameterValue(ch(0, local::DrumMuteGroup + 17 * 9), 0.5f);
    engine->setParameterValue(ch(0, local::DrumMuteGroup + 17 * 11), 1.0f);
    settle();

    // A hit lights the LED fully; 0.2 of timer time brings it down to 0.67, and the release turns
    // it off at once.
    editor->drumSlotHit(0, 2, true);
    EXPECT_FLOAT_EQ(editor->drumHitLeds[2]->getValue(), 1.0f);
    editor->onTimer(0.2f);
    EXPECT_FLOAT_EQ(editor->drumHitLeds[2]->getValue(), 0.67f);
    editor->drumSlotHit(0, 2, false);
    EXPECT_FLOAT_EQ(editor->drumHitLeds[2]->getValue(), 0.0f);

    editor->refreshDrumLeds(-1);
    EXPECT_FLOAT_EQ(editor->drumHitLeds[9]->getValue(), 0.33f);  // the selected slot's group
    EXPECT_FLOAT_EQ(editor->drumHitLeds[11]->getValue(), 0.0f);  // another group
    // A hit on another channel only counts there.
    editor->drumSlotHit(6, 2, true);
    EXPECT_FLOAT_EQ(editor->drumHitLeds[2]->getValue(), 0.0f);
}

TEST_F(EditPages, CellsAuditionTheirKeyThroughTheChannelsTranspose)
{
    showEdit(0, 1);
    // Transpose uses the same reading over 96 less 48: 50/96 gives +2.
    engineSets(ch(0, local::Transpose), 50.0f / 96.0f); // +2 semitones
    // Drains the transpose call so only the cell's calls are checked.
    engine->take();
    auto calls = report(editor->drumSelectionLeds[12], 1.0f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, EngineCall::noteOn);
    // The auditioned key is slot + 24 less the transpose: 12 + 24 - 2 = 34, at full velocity 127.
    EXPECT_EQ(calls.back().c, 12 + 24 - 2);
    EXPECT_EQ(calls.back().value, 127.0f);
    // Reporting 0 for the same cell ends the note it started.
    calls = report(editor->drumSelectionLeds[12], 0.0f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, EngineCall::noteOff);
}

TEST_F(EditPages, ShiftSelectsADrumCellWithoutPlayingIt)
{
    showEdit(0, 1);
    struct Case {
        const char *name;
        CButtonState press, release;
        bool played;
    } cases[] = {
        {"plain click", kLButton, kLButton, true},
        {"Shift click", kLButton | kShift, kLButton | kShift, false},
        {"Shift pressed after the key sounded", kLButton, kLButton | kShift, true},
    };
    // Pre-incremented in the loop, so the cases use slots 4, 5 and 6, and their keys are slot +
    // 24.
    int32_t slot = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CControl *cell = editor->drumSelectionLeds[++slot];
        const CRect r = windowRect(cell);
        // Clicks land in the middle of the cell's window rectangle.
        const CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        screen->mouseDown(at, c.press);
        screen->mouseUp(at, c.release);
        int32_t ons = 0, offs = 0;
        for (const EngineCall &call : engine->take()) {
            ons += call.kind == EngineCall::noteOn && call.c == slot + 24;
            offs += call.kind == EngineCall::noteOff && call.c == slot + 24;
        }
        EXPECT_EQ(ons, c.played ? 1 : 0);
        // The third case adds Shift only on release: the key has already sounded, so its note-off
        // must still come.
        EXPECT_EQ(offs, c.played ? 1 : 0); // a key that sounded always ends
        EXPECT_EQ(engine->getSelectedDrumSlot(0), slot);
        // Every case selects and lights the cell, with or without sound.
        EXPECT_FLOAT_EQ(cell->getValue(), 1.0f);
    }
}

} // namespace
