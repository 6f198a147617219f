// Every menu of the editor shows what it cannot do: an item that cannot be chosen is grayed, which the
// toolkit's popup (Linux) and the system's menu (Windows, MF_GRAYED) draw grey and never highlight; an
// item only disabled would look like the others.
#include "EditorTestSupport.h"

#include "engine/ParameterIndex.h"
#include "foundation/podoMenu.h"

#include <functional>
#include <string>
#include <vector>

namespace refused_menu_items_test {

using namespace editortest;
using namespace qgui;

namespace {

struct Refused {
    std::string caption;
    uint32_t state;
};
std::vector<Refused> refused;

void collect(const podoMenu &menu)
{
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        const podoMenuItem &item = menu.itemAt(i);
        if (item.state & (podo::itemDisabled | podo::itemGrayed))
            refused.push_back({item.caption.getNarrow(), item.state});
        if (item.submenu)
            collect(*item.submenu);
    }
}

uint32_t dismiss(const podoMenu &menu, int32_t, int32_t)
{
    refused.clear();
    collect(menu);
    return 0;
}

struct RefusedMenuItems : OpenEditor {
    podo::MenuChooser previous = nullptr;
    void SetUp() override
    {
        OpenEditor::SetUp();
        previous = podo::setMenuChooser(dismiss);
    }
    void TearDown() override
    {
        podo::setMenuChooser(previous);
        OpenEditor::TearDown();
    }
};

} // namespace

TEST_F(RefusedMenuItems, EveryItemAMenuRefusesIsDrawnGrey)
{
    using namespace engine;
    // A screen that holds 125 % at most, the zoom in use stored as the default, a built-in
    // temperament, empty clipboards.
    screen->setScreenDPI(96);
    screen->setMonitorRect(CRect(0, 0, 1366, 768));
    engine->selectTemperament(0);
    const struct {
        const char *menu;
        std::function<void()> open;
        size_t refusedItems;
    } menus[] = {
        {"zoom", [&] { editor->showZoomMenu(); }, 8},
        {"note", [&] { editor->showNoteMenu(editor->lcdValueField, ch(0, local::KeyRangeLow)); }, 4},
        {"lane base", [&] { editor->showLaneBaseMenu(editor->sequencerLanes[0].baseLabel, ch(0, local::LaneBase)); }, 4},
        {"channel", [&] { editor->showChannelMenu(2); }, 2},
        {"drum slot", [&] { editor->showDrumSlotMenu(editor->drumSelectionLeds[4], 4); }, 2},
        {"tuning", [&] { editor->showTuningMenu(editor->tuningLabel); }, 1},
        // The heading and the controllers that cannot be assigned.
        {"MIDI learn", [&] { editor->showMidiLearnMenu(editor->masterVolumeFader->getTag(), 0, 0); }, 15},
    };
    for (const auto &m : menus) {
        SCOPED_TRACE(m.menu);
        refused.clear();
        m.open();
        EXPECT_GE(refused.size(), m.refusedItems);
        for (const Refused &item : refused)
            EXPECT_TRUE(item.state & podo::itemGrayed) << "\"" << item.caption << "\"";
    }
}

} // namespace refused_menu_items_test
