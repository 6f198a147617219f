// The melody page says what each control is and holds: the filter's slope among the filter's names,
// each LFO amount by what it moves, a name for each LFO bar, both envelopes' stages named on one side,
// "none" for an oscillator without a wave, "OFF" under the knobs of an empty insert slot, and the
// system effects' values under their knobs.
#include "editor/tests/EditorTestSupport.h"

#include "editor-framework/controls/vgcEnvAR.h"

#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace melody_page_test {

using namespace editortest;
using namespace engine;
using namespace qgui;

namespace {

struct MelodyPage : OpenEditor {
    void SetUp() override
    {
        OpenEditor::SetUp();
        editor->selectChannel(0);
        engineSets(ch(0, local::Mode), 0.0f);
        engineSets(master::Page, 0.75f);
        ASSERT_TRUE(editor->isPageShown(pageMelodyEdit));
    }
    std::vector<Quorix_Editor::Legend> named(const std::string &text) const
    {
        std::vector<Quorix_Editor::Legend> found;
        for (const Quorix_Editor::Legend &legend : editor->legends())
            if (legend.page == pageMelodyEdit && legend.text == text)
                found.push_back(legend);
        return found;
    }
    CControl *melody(int32_t local) { return editor->melodyControls[local - local::FirstInstrument]; }
};

TEST_F(MelodyPage, NamesSitWithWhatTheyName)
{
    // The slope and its name lie in the filter's block, right of the arpeggiator's column.
    const auto filter = named("FILTER"), arpeggiator = named("ARPEGGIATOR"), slope = named("SLOPE dB");
    ASSERT_EQ(filter.size(), 1u);
    ASSERT_EQ(arpeggiator.size(), 1u);
    ASSERT_EQ(slope.size(), 1u);
    const CRect slopeBox = melody(local::FilterSlope)->getViewSize();
    for (const CRect &r : {slope[0].box, slopeBox}) {
        EXPECT_GE(r.left, filter[0].box.left);
        EXPECT_GE(r.left, arpeggiator[0].box.right);
        EXPECT_LT(r.top, melody(local::FilterCutoff)->getViewSize().bottom) << "with the filter's first row";
    }

    // Each LFO amount says what it moves.
    EXPECT_TRUE(named("LFO AMT").empty());
    EXPECT_EQ(named("LFO PITCH").size(), 1u);
    EXPECT_EQ(named("LFO CUTOFF").size(), 1u);

    // Each LFO bar has a name of its own beside it, level with it.
    std::vector<std::string> barNames;
    for (CControl *bar : editor->lfoIndicators) {
        const CRect b = bar->getViewSize();
        const double middle = (b.top + b.bottom) / 2;
        for (const Quorix_Editor::Legend &legend : editor->legends()) {
            const bool level = legend.box.top <= middle && middle <= legend.box.bottom;
            const bool beside = std::abs(legend.box.right - b.left) <= 4 || std::abs(legend.box.left - b.right) <= 4;
            if (legend.page == pageMelodyEdit && level && beside)
                barNames.push_back(legend.text);
        }
    }
    ASSERT_EQ(barNames.size(), 2u);
    EXPECT_NE(barNames[0], barNames[1]);

    // Both envelopes name their stages over their graphs.
    const auto attacks = named("A"), releases = named("R");
    ASSERT_EQ(attacks.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    for (int32_t e = 0; e < 2; ++e) {
        const CRect graph = editor->melodyEnvelopeDisplays[2 * e]->getViewSize();
        const auto &a = attacks[0].box.top < attacks[1].box.top ? attacks[e] : attacks[1 - e];
        EXPECT_LE(a.box.bottom, graph.top) << e;
        EXPECT_GT(a.box.bottom, graph.top - 4) << e;
    }
}

TEST_F(MelodyPage, EmptyPlacesSaySoAndTheSystemEffectsShowTheirValues)
{
    // The second oscillator of the default sound has no wave.
    EXPECT_EQ(text(melody(local::OscWave + 1)), "none");

    // Captions of the insert slot's knobs: the effect's parameters, or OFF without an effect.
    CControl *const *strip = editor->editStripControls[0];
    engineSets(ch(0, local::InsertType), 2.0f / 33.0f);
    EXPECT_EQ(text(strip[16]), "CUT");
    engineSets(ch(0, local::InsertType), 0.0f);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(text(strip[16 + j]), "OFF") << j;

    // Each system effect knob shows its value and unit, as the LCD would.
    for (int32_t k : {0, 2}) {
        for (int32_t s = 0; s < 2; ++s) {
            const int32_t parameter = (s == 0 ? master::ChorusFirst : master::ReverbFirst) + k;
            engineSets(parameter, 0.5f);
            char value[64] = {}, unit[64] = {};
            engine->parameterDisplayString(parameter, value);
            engine->parameterUnit(parameter, unit);
            const std::string shown = text(editor->systemEffectValues[s][k]);
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(shown.rfind(value, 0), 0u) << shown;
            EXPECT_NE(shown.find(unit), std::string::npos) << shown;
        }
    }
}

} // namespace

} // namespace melody_page_test
