// The melody page says what each control is and holds: the filter's slope among the filter's names,
// each LFO amount by what it moves, a name for each LFO bar, both envelopes' stages named on one side,
// empty fields for an oscillator without a wave and the knobs of an empty insert slot, and the system
// effects' values in the LCD alone.
#include "editor/tests/EditorTestSupport.h"

#include "editor-framework/controls/vgcEnvAR.h"

#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <functional>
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
    // Each LFO amount says what it moves.
    EXPECT_TRUE(named("LFO AMT").empty());
    EXPECT_EQ(named("LFO PITCH").size(), 1u);
    EXPECT_EQ(named("LFO CUTOFF").size(), 1u);

    // The two LFO bars are named together right of them, the upper one first.
    const auto bars = named("RAW / OUT");
    ASSERT_EQ(bars.size(), 1u);
    const CRect upper = editor->lfoIndicators[0]->getViewSize(), lower = editor->lfoIndicators[1]->getViewSize();
    EXPECT_LE(std::abs(bars[0].box.left - upper.right), 4);
    EXPECT_LE(bars[0].box.top, lower.bottom);
    EXPECT_GE(bars[0].box.bottom, upper.top);

    // Both envelopes name their stages at their graphs: the filter's under it (the slope sits over
    // it), the amplifier's over it.
    const auto attacks = named("A"), releases = named("R");
    ASSERT_EQ(attacks.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    const auto &filterA = attacks[0].box.top < attacks[1].box.top ? attacks[0] : attacks[1];
    const auto &ampA = attacks[0].box.top < attacks[1].box.top ? attacks[1] : attacks[0];
    const CRect filterGraph = editor->melodyEnvelopeDisplays[0]->getViewSize();
    const CRect ampGraph = editor->melodyEnvelopeDisplays[2]->getViewSize();
    EXPECT_GE(filterA.box.top, filterGraph.bottom);
    EXPECT_LT(filterA.box.top, filterGraph.bottom + 4);
    EXPECT_LE(ampA.box.bottom, ampGraph.top);
    EXPECT_GT(ampA.box.bottom, ampGraph.top - 4);
}

TEST_F(MelodyPage, EmptyPlacesStayEmptyAndTheSystemEffectsShowTheirValuesInTheLcdAlone)
{
    // The second oscillator of the default sound has no wave: no name.
    EXPECT_EQ(text(melody(local::OscWave + 1)), "");

    // Captions of the insert slot's knobs: the effect's parameters, none without an effect.
    CControl *const *strip = editor->editStripControls[0];
    engineSets(ch(0, local::InsertType), 2.0f / 33.0f);
    EXPECT_EQ(text(strip[16]), "CUT");
    engineSets(ch(0, local::InsertType), 0.0f);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(text(strip[16 + j]), "") << j;

    // A system effect knob the user turns shows its value in the LCD, and in no text of the page
    // under or beside the knob.
    std::vector<std::string> elsewhere;
    std::function<void(CViewContainer *)> collect = [&](CViewContainer *container) {
        container->forEachChild([&](CView *view) {
            if (!view->isVisible())
                return;
            if (auto *inner = view->asViewContainer())
                collect(inner);
            auto *label = dynamic_cast<CTextLabel *>(view);
            if (label && view != editor->lcdValueField && !label->getText().empty())
                elsewhere.push_back(label->getText());
        });
    };
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t parameter = (s == 0 ? master::ChorusFirst : master::ReverbFirst) + k;
            CControl *knob = editor->systemEffectControls[s][1 + k];
            knob->setValue(0.37f);
            editor->valueChanged(knob);
            settle();
            char value[64] = {};
            engine->parameterDisplayString(parameter, value);
            const std::string lcd = text(editor->lcdValueField);
            EXPECT_EQ(lcd.rfind(value, 0), 0u) << lcd;
            elsewhere.clear();
            collect(editor->getFrame());
            for (const std::string &shown : elsewhere)
                EXPECT_NE(shown.rfind(value, 0), 0u) << "parameter " << parameter << " also reads " << shown;
        }
    }
}

} // namespace

} // namespace melody_page_test
