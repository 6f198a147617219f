// The browser (pages 3 and 4): the patch categories in a scrolling list, the entries of the selected
// one beside it, each painted in its patch colour; the program menu of a channel, the save menu into
// the user banks and the colour menu of an entry.
//
// The category table is the process's (banks/PatchBanks.h) and is only read here, except an entry's
// colour. browserCategory and browserEntry are the selection painted on the lists: -1 when none.
#include "editor/EditorBuild.h"
#include "editor/Quorix_Editor.h"

#include "banks/PatchBanks.h"
#include "banks/PatchColours.h"
#include "banks/UserBanks.h"
#include "editor-framework/controls/vgcButtons.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "foundation/podoMenu.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "gui/CScrollView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qgui;

namespace {

// Title of every error and confirmation dialog this file opens.
const char *const caption = "Kestrane Quorix";

// Category numbers from here on are user banks.
constexpr int32_t firstUserBankNumber = 120;
// Rows of the category list in view; it scrolls when there are more.
constexpr int32_t visibleCategoryRows = 26;
// Where the pages sit in the window (unzoomed): the menus open beside their controls.
constexpr int32_t keyboardPageTop = 446;
// Added to the x of an entry row when the colour menu is placed under that row.
constexpr int32_t browserPageLeft = 157;

// The browser's option button: the setup page's option of the same tag, loading on select.
constexpr int32_t loadOnSelectTag = 29223;

// Save menu ids: (category + 128 for a single patch) × 128 + entry + 1.
constexpr uint32_t patchIdOffset = 128;

// A stored 24-byte name, terminated.
struct Name {
    // One byte longer than the field and zero-filled, so the text stays terminated even when all
    // kNameSize stored bytes are used. The constructor copies exactly kNameSize bytes, so the
    // field passed in must be at least that long.
    char text[banks::kNameSize + 1] = {};
    explicit Name(const char *field) { std::memcpy(text, field, banks::kNameSize); }
};

// Every table lookup in this file goes through here. It gives null when no table is loaded or the
// index is outside 0..numPatchCategories-1.
PatchCategory *categoryAt(int32_t index)
{
    if (!patchCategories || index < 0 || index >= numPatchCategories)
        return nullptr;
    return &patchCategories[index];
}

int32_t entryCount(int32_t category)
{
    const PatchCategory *c = categoryAt(category);
    // A category with no patch array counts as empty. A count is clamped, so a negative numPatches
    // reads as 0 and an oversized one as kMaxPatchesPerCategory.
    return c && c->patches ? std::clamp(c->numPatches, 0, banks::kMaxPatchesPerCategory) : 0;
}

PatchRecord *patchAt(int32_t category, int32_t entry)
{
    // An invalid category has a count of 0, so any entry fails this test before the table is
    // indexed.
    if (entry < 0 || entry >= entryCount(category))
        return nullptr;
    return &patchCategories[category].patches[entry];
}

// The index of a category number; -1 for a number no loaded category carries.
int32_t categoryOfNumber(int32_t number)
{
    if (number < 0 || number >= banks::kBankNumberCount)
        return -1;
    // The stored index is checked again through categoryAt, so a negative or out-of-range index
    // also reads as -1.
    const int32_t index = patchCategoryIndex[number];
    return categoryAt(index) ? index : -1;
}

// 1 for a single patch, 2 for a combi; 2 more when a channel runs its sequencer.
int16_t defaultColour(const PatchRecord &patch)
{
    // The numValues test keeps the sequencer flag from being read past a channel's values. For
    // example, a 3-channel combi with one channel at 0.7 gives 2 + 2 = 4. A patch with no channels
    // gives 1.
    const int32_t channels = patch.channels ? std::max<int32_t>(patch.numChannels, 0) : 0;
    bool sequenced = false;
    for (int32_t c = 0; c < channels; ++c)
        if (patch.channels[c].numValues > banks::kSeqOnValue && patch.channels[c].values[banks::kSeqOnValue] >= 0.5f)
            sequenced = true;
    return int16_t((channels > 1 ? 2 : 1) + (sequenced ? 2 : 0));
}

// Columns of 32 items, a separator before each further group of 8.
podoMenuFlags entryFlags(int32_t k)
{
    // The column test comes first, so k = 32, 64 and 96 start columns without a separator. k = 8,
    // 16, 24, 40 and so on get separators. k = 0 gets neither.
    if (k > 0 && k % 32 == 0)
        return podo::menuNewColumn;
    if (k > 0 && k % 8 == 0)
        return podo::menuSeparator;
    return 0;
}

// One submenu per user bank: ids (offset + category) × 128 + entry + 1; (category, entry) ticked.
podoMenu *buildBankEntryMenu(podoWnd *owner, uint32_t offset, int32_t category, int32_t entry)
{
    // The gap is measured against the category just before in table order, including the skipped
    // factory ones. For example, banks numbered 120, 121, 125 put a separator above 125 only.
    auto *menu = new podoMenu(owner);
    int32_t previous = numPatchCategories > 0 && patchCategories ? patchCategories[0].number : 0;
    for (int32_t i = 0; i < numPatchCategories && patchCategories; ++i) {
        const PatchCategory &c = patchCategories[i];
        const int32_t gap = c.number - previous;
        previous = c.number;
        if (c.number < firstUserBankNumber)
            continue;
        auto *bank = new podoMenu(owner);
        const int32_t count = entryCount(i);
        for (int32_t k = 0; k < count; ++k) {
            char text[48];
            std::snprintf(text, sizeof text, "%03d %s", k, Name(c.patches[k].name).text);
            // For example, offset 0, i = 5, k = 3 gives 5 × 128 + 4 = 644. With offset 128 it
            // gives 133 × 128 + 4 = 17028. showSaveMenu decodes these back, which holds only while
            // i and k stay below 128.
            bank->addItem(entryFlags(k), (offset + uint32_t(i)) * 128 + uint32_t(k) + 1, podoStr(text));
        }
        // The tick marks the source slot only inside the source bank's submenu. The bank itself is
        // ticked below.
        if (i == category && entry >= 0 && entry < count)
            bank->check((offset + uint32_t(i)) * 128 + uint32_t(entry) + 1, true);
        char text[40];
        std::snprintf(text, sizeof text, "%03d %s", c.number, Name(c.name).text);
        menu->appendSubmenu(gap > 1 ? podo::menuSeparator : 0, bank, podoStr(text));
        if (i == category)
            menu->checkSubmenu(bank, true);
    }
    return menu;
}

} // namespace

void Quorix_Editor::buildBrowserPage()
{
    // The controls created between here and the matching end form this page's control range.
    pageControlRange[pageBrowser].first = uint32_t(getControlCount());
    for (int32_t i = 0; i < browserRowCount; ++i) {
        // There are 32 rows to a column, 110 px apart, and each row is 13 px high from y = 25. For
        // example, i = 33 lands at x = 110, y = 38.
        const int32_t x = 110 * (i / 32), y = 25 + 13 * (i % 32);
        BrowserRow &row = entryRows[i];
        // The number and name labels share the row's tag, so a click on either one reports the
        // same row.
        row.number = addTextLabel(x + 3, y, 21, 12, nullptr, editorTag::entryRow + i);
        char text[12];
        std::snprintf(text, sizeof text, "%03d", i);
        row.number->setPartText(text, 0);
        row.name = addTextLabel(x + 24, y, 89, 12, nullptr, editorTag::entryRow + i);
        row.name->setTextInsets(1, 0, 0, 0, false);
        row.name->setHoriAlign(kLeftText);
        for (vgcTextLabel *label : {row.number, row.name}) {
            named(label, "");
            label->setStyle(label->getStyle() | kDoubleClickStyle);
            label->setMouseEnabled(false); // until a category fills the row
        }
    }
    named(addKickButton(452, 414, "button-miniadd", editorTag::userFolder), "USER BANKS", rightOf, 90);
    loadOnSelectButton = named(addOnOffButton(452, 430, "button-minion", loadOnSelectTag), "LOAD ON SELECT", rightOf, 90);
    groupTitle(pageBrowser, 4, 12, 436, "PATCHES");
    groupTitle(pageBrowser, 452, 28, 102, "CATEGORIES");
    pageControlRange[pageBrowser].end = uint32_t(getControlCount());

    // The category list is built for the library loaded now; createPage sizes its scroll area alike.
    pageControlRange[pageBrowserCategories].first = uint32_t(getControlCount());
    // Categories beyond browserRowCount get no row. With no table loaded, the list stays empty.
    categoryRowCount = patchCategories ? std::clamp(numPatchCategories, 0, browserRowCount) : 0;
    for (int32_t k = 0; k < categoryRowCount; ++k) {
        const PatchCategory &c = patchCategories[k];
        BrowserRow &row = categoryRows[k];
        // The rows are 14 px apart from 0 in the scroll view's own coordinates.
        row.number = addTextLabel(0, 14 * k, 19, 13, nullptr, editorTag::categoryRow + k);
        row.number->setFontAndStyle(sharedFontSmall, -1);
        char text[16];
        std::snprintf(text, sizeof text, "%03d", c.number);
        row.number->setPartText(text, 0);
        row.name = addTextLabel(20, 14 * k, 76, 13, nullptr, editorTag::categoryRow + k);
        row.name->setTextInsets(1, 0, 0, 0, false);
        row.name->setHoriAlign(kLeftText);
        row.name->setPartText(Name(c.name).text, 0);
        named(row.number, "");
        named(row.name, "");
        paintCategoryRow(k, false);
    }
    pageControlRange[pageBrowserCategories].end = uint32_t(getControlCount());
}

void Quorix_Editor::paintEntryRow(int32_t row, bool selected)
{
    // A selection of -1, or a row that was never built, is ignored here. This lets callers pass
    // browserEntry without checking it.
    if (row < 0 || row >= browserRowCount || !entryRows[row].name)
        return;
    const BrowserRow &r = entryRows[row];
    // Even and odd rows alternate between the two skin backgrounds.
    const CColor back = vgcSkinColor(row % 2 == 0 ? skinBackDefault : skinBackSecond);
    const PatchRecord *patch = patchAt(browserCategory, row);
    // Rows past the category's entries are blanked. The number is painted in the back colour so it
    // disappears without its text changing.
    if (!patch) {
        r.name->setPartText("", 0);
        r.name->setBackColor(back);
        r.number->setPartColor(back, 0);
        r.number->setBackColor(back);
        return;
    }
    const CColor colour = patchColors[banks::colourTableIndex(patch->colour)];
    paintRow(r, colour, back, selected);
}

void Quorix_Editor::paintCategoryRow(int32_t row, bool selected)
{
    if (row < 0 || row >= categoryRowCount || !categoryRows[row].name)
        return;
    const BrowserRow &r = categoryRows[row];
    const CColor back = vgcSkinColor(row % 2 == 0 ? skinBackDefault : skinBackSecond);
    const PatchCategory *category = categoryAt(row);
    // A category's colour comes from its type clamped to 0..8. A missing category takes colour 0.
    const CColor colour = patchColors[category ? std::clamp<int32_t>(category->type, 0, 8) : 0];
    paintRow(r, colour, back, selected);
}

// A selected row is drawn in its colour with the row's back colour as text, others the other way round;
// a colour too close to the row's (a dark "black" on the dark rows) is made readable, as text and as
// the selected row's fill, which must stand out from the rows around it.
void Quorix_Editor::paintRow(const BrowserRow &r, CColor colour, CColor back, bool selected)
{
    // Unselected rows show text readable(colour, back) on back. Selected rows show text
    // readable(back, shown) on shown. The number uses table colour 10 when selected and 9
    // otherwise, made readable against the fill.
    const CColor shown = editorbuild::readableColour(colour, back);
    const CColor fill = selected ? shown : back;
    r.name->setPartColor(editorbuild::readableColour(selected ? back : shown, fill), 0);
    r.name->setBackColor(fill);
    r.number->setPartColor(editorbuild::readableColour(patchColors[selected ? 10 : 9], fill), 0);
    r.number->setBackColor(fill);
}

// Keeps the selected category among the rows in view, moving the list as little as it can.
void Quorix_Editor::scrollToBrowserCategory()
{
    auto *scroll = dynamic_cast<CScrollView *>(pages[pageBrowserCategories]);
    if (!scroll || categoryRowCount <= visibleCategoryRows || browserCategory < 0)
        return;
    CScrollbar *bar = scroll->getVerticalScrollbar();
    if (!bar)
        return;
    // positions is the number of hidden rows. For example, with 40 rows, positions is 14, and a
    // bar at 0.5 gives top 7. Selecting row 3 moves top up to 3. Selecting row 35 (35 - 26 = 9 ≥
    // 7) sets top to 10, which shows rows 10..35.
    const int32_t positions = categoryRowCount - visibleCategoryRows;
    int32_t top = int32_t(float(positions) * bar->getValueNormalized());
    if (top > browserCategory)
        top = browserCategory;
    else if (top <= browserCategory - visibleCategoryRows)
        top = browserCategory - visibleCategoryRows + 1;
    bar->setValueNormalized(std::clamp(float(top) / float(positions), 0.0f, 1.0f));
    // valueChanged makes the view take the bar's new value. invalid has it redrawn.
    scroll->valueChanged(bar);
    scroll->invalid();
}

void Quorix_Editor::showBrowserCategory(int32_t category, int32_t channel)
{
    // A negative channel means the current one. A channel past channelCount does nothing.
    if (channel < 0)
        channel = currentChannel;
    if (channel >= channelCount)
        return;
    // -1 follows the channel's stored patch source. Every category row is unpainted first, so no
    // stale highlight survives. A negative stored number is looked up as 0.
    if (category < 0) {
        for (int32_t k = 0; k < categoryRowCount; ++k)
            paintCategoryRow(k, false);
        int32_t number = 0;
        engine->getStoredPatchSource(channel, &number, nullptr);
        category = categoryOfNumber(std::max<int32_t>(number, 0));
    } else if (!categoryAt(category)) {
        category = -1;
    }

    // Entry labels are rewritten only when the category changes. Callers force this by setting
    // browserCategory to -1 first.
    if (category != browserCategory) {
        // The old highlight is removed. If it was -1, paintCategoryRow ignores it.
        paintCategoryRow(browserCategory, false);
        browserCategory = category;
        const int32_t count = entryCount(category);
        for (int32_t j = 0; j < browserRowCount; ++j) {
            BrowserRow &row = entryRows[j];
            if (!row.name)
                continue;
            // Rows past the count keep their old text. paintEntryRow blanks them, and they stop
            // taking mouse clicks.
            if (j < count)
                row.name->setPartText(Name(patchCategories[category].patches[j].name).text, 0);
            paintEntryRow(j, false);
            row.name->setMouseEnabled(j < count);
            row.number->setMouseEnabled(j < count);
        }
    }
    // A channel whose sound came from a category that is not loaded selects nothing.
    if (browserCategory < 0) {
        browserEntry = -1;
        return;
    }
    paintCategoryRow(browserCategory, true);
    scrollToBrowserCategory();
    // A category that reads as empty, with no patch array or no entries, is reported to the user
    // as an unsupported bank.
    if (entryCount(browserCategory) == 0)
        podo::showError(podoStr("Patch bank version is not supported."),
                        podoStr("Please update Quorix to the latest version."), podoStr(caption), getWindow());
}

void Quorix_Editor::selectBrowserEntry(int32_t entry, int32_t channel, bool load, bool noLoad)
{
    if (channel < 0)
        channel = currentChannel;
    if (channel >= channelCount)
        return;
    // With no category selected, the channel's stored source is followed first.
    if (browserCategory < 0)
        showBrowserCategory(-1, -1);
    const int32_t count = entryCount(browserCategory);
    if (entry < 0) {
        // A negative entry takes the channel's stored entry, with a negative one read as 0.
        engine->getStoredPatchSource(channel, nullptr, &entry);
        entry = std::max<int32_t>(entry, 0);
    }
    // The entry is capped at the last entry. For example, count 10 and entry 15 gives 9. An empty
    // category gives -1.
    const int32_t index = std::min(entry, count - 1);
    if (index < 0) {
        // Nothing to select: a later move starts from the category's ends.
        browserEntry = -1;
    } else {
        if (index != browserEntry) {
            // A previous selection beyond this category's entries was already blanked when the
            // list was filled.
            if (browserEntry < count)
                paintEntryRow(browserEntry, false);
            browserEntry = index;
        }
        paintEntryRow(browserEntry, true);
        // The entry loads when the caller asks or loadOnSelect is set, but never when noLoad is
        // given.
        if ((load || configurationCopy.loadOnSelect) && !noLoad)
            loadBrowserEntry(channel, browserCategory, browserEntry);
    }
    // The channel buttons are refreshed only while the browser page is shown.
    if (pageShown[pageBrowser])
        updateChannelButtons(-1);
}

int32_t Quorix_Editor::loadBrowserEntry(int32_t channel, int32_t category, int32_t entry)
{
    if (channel < 0)
        channel = currentChannel;
    const PatchRecord *patch = patchAt(category, entry);
    if (!patch || channel >= channelCount)
        return -1;
    // The channels a combi recalled here before, beyond the new patch, go back to their defaults.
    const int32_t span = recalledChannelCount;
    // For example, if the last recall spread a combi over 4 channels from channel 0 and a
    // 1-channel patch now goes to channel 0, channels 1..3 are reset. The loop never passes
    // channelCount.
    for (int32_t i = channel + std::max<int32_t>(patch->numChannels, 0); i < channel + span && i < channelCount; ++i) {
        engine->loadDefaultChannel(i, engine->getProgram());
        engine->applyChannelParameters(i, true, false);
        updateChannelButtons(i);
    }
    // The result is the engine's. This method gives -1 without recalling when there is no such
    // entry or the channel is out of range.
    return engine->recallPatch(channel, category, entry);
}

void Quorix_Editor::moveBrowserSelection(int32_t delta, bool load)
{
    // An invalid selection is rebuilt from the channel's source without loading. If that finds no
    // category either, nothing moves.
    if (!categoryAt(browserCategory)) {
        browserCategory = -1;
        selectBrowserEntry(-1, -1, false, true);
        if (browserCategory < 0)
            return;
    }
    const int32_t c = browserCategory;
    const int32_t e = browserEntry;
    const int32_t count = entryCount(c);
    // Moving past an end stops on the edge entry first, and only the next move crosses into the
    // neighbouring category. For example, with 10 entries, +5 from 7 stops at 9, and +1 from 9
    // opens the next category at entry 0.
    int32_t t = e + delta;
    if (t < 0) {
        if (e > 0) {
            t = 0;
        } else if (c > 0) {
            // showBrowserCategory changes browserCategory, so c keeps the category the move
            // started from.
            showBrowserCategory(c - 1, -1);
            t = entryCount(c - 1) - 1;
        } else {
            t = 0; // the first entry of the first category stays
        }
    } else if (t >= count) {
        if (e < count - 1) {
            t = count - 1;
        } else if (c + 1 < numPatchCategories) {
            showBrowserCategory(c + 1, -1);
            t = 0;
        } else {
            t = count - 1; // the last entry of the last category stays
        }
    }
    // noLoad is !load, so a move without load never loads, even with loadOnSelect set.
    selectBrowserEntry(t, -1, load, !load);
}

void Quorix_Editor::onProgramChanged(int32_t channel)
{
    // Changes to other channels are ignored. A negative channel counts as a change to every
    // channel.
    if (channel >= 0 && channel != currentChannel)
        return;
    // Both lists are resynced with the current channel's stored source without loading it.
    showBrowserCategory(-1, currentChannel);
    selectBrowserEntry(-1, currentChannel, false, true);
}

int32_t Quorix_Editor::combiSpan()
{
    const PatchRecord *patch = patchAt(browserCategory, browserEntry);
    // This is the channel count of the selected entry, or 0 when nothing is selected.
    return patch ? patch->numChannels : 0;
}

void Quorix_Editor::showPatchName(int32_t category)
{
    const PatchCategory *c = categoryAt(category);
    if (c && patchLabel)
        setLabelText(patchLabel, Name(c->name).text);
}

void Quorix_Editor::getPatchLabelText(char *buffer, size_t size)
{
    // A null or zero-sized buffer is left untouched. Otherwise the result is empty without a name
    // field, and snprintf truncates to size.
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    if (programNameField)
        std::snprintf(buffer, size, "%s", programNameField->getText().c_str());
}

void Quorix_Editor::showProgramMenu(int32_t channel)
{
    if (!frame || !editorOpen || channel < 0 || channel >= channelCount)
        return;
    podoMenu menu(getWindow());
    // 0 is what track gives when the menu is dismissed, and 1 is the empty choice. Patch ids
    // therefore start at 2.
    menu.addItem(0, 1, podoStr("<&empty>"));
    menu.appendSeparator();
    int32_t source = -1, sourceEntry = -1;
    const bool hasSource = engine->getChannelPatchSource(channel, &source, &sourceEntry);
    int32_t previous = numPatchCategories > 0 && patchCategories ? patchCategories[0].number : 0;
    for (int32_t i = 0; i < numPatchCategories && patchCategories; ++i) {
        const PatchCategory &c = patchCategories[i];
        auto *submenu = new podoMenu(getWindow());
        const int32_t count = entryCount(i);
        for (int32_t k = 0; k < count; ++k) {
            const PatchRecord &patch = c.patches[k];
            char text[48];
            std::snprintf(text, sizeof text, "%03d %d %s", k, int(patch.numChannels), Name(patch.name).text);
            // For example, i = 3, k = 5 gives 391. This decodes as (391 - 2) / 128 = 3 and (391 -
            // 2) % 128 = 5.
            submenu->addItem(entryFlags(k), uint32_t(i * 128 + k + 2), podoStr(text));
        }
        char text[40];
        std::snprintf(text, sizeof text, "%03d %s", c.number, Name(c.name).text);
        menu.appendSubmenu(c.number - previous > 1 ? podo::menuSeparator : 0, submenu, podoStr(text));
        previous = c.number;
        // The channel's source category submenu and entry are highlighted. Without a source, the
        // empty item is highlighted instead.
        if (hasSource && i == source) {
            menu.selectSubmenu(submenu);
            submenu->select(uint32_t(i * 128 + sourceEntry + 2));
        }
    }
    if (!hasSource)
        menu.select(1);

    CRect r;
    scaleRect(r, channelControls[channel][nameField], 0, 0);
    const uint32_t id = menu.track(int32_t(r.right), int32_t(r.top), false);
    if (id == 0)
        return;
    // The LCD is switched off only once a choice was made, and switched back on after the load.
    lcdEnabled = false;
    clearLcd();
    if (id == 1) {
        engine->loadDefaultChannel(channel, engine->getProgram());
        engine->applyChannelParameters(channel, true, false);
        updateChannelButtons(channel);
    } else {
        const int32_t category = int32_t(id - 2) / 128, entry = int32_t(id - 2) % 128;
        // The browser follows only when the engine reports 0 from the recall.
        if (patchAt(category, entry) && engine->recallPatch(channel, category, entry) == 0) {
            // Repainted through the lists' own steps, so that the entry list shows this category.
            showBrowserCategory(category, channel);
            selectBrowserEntry(entry, channel, false, true);
        }
    }
    lcdEnabled = true;
}

void Quorix_Editor::showSaveMenu()
{
    if (!frame || !editorOpen)
        return;
    // The source is kept apart from the browser's selection: a dismissed menu leaves that alone.
    int32_t category = -1, entry = -1;
    // A channel with no patch source, or one whose category is not loaded, gets no save menu.
    if (!engine->getChannelPatchSource(currentChannel, &category, &entry))
        return;
    const PatchCategory *source = categoryAt(category);
    if (!source)
        return;
    podoMenu menu(getWindow());
    // The direct overwrite items appear only when the source slot is itself in a user bank.
    if (source->number >= firstUserBankNumber) {
        char program[kVstMaxProgNameLen + 1] = {};
        engine->getProgramName(program);
        const podoStr channelName = engine->getChannelName(currentChannel);
        const Name bank(source->name);
        char text[128];
        // For example, category 40, entry 7 gives 40 × 128 + 8 = 5128. The patch item adds 128 ×
        // 128, giving 21512.
        const uint32_t id = uint32_t(category) * 128 + uint32_t(entry) + 1;
        std::snprintf(text, sizeof text, "Save to &Combi [%03d %s] %03d %s", source->number, bank.text, entry, program);
        menu.addItem(0, id, podoStr(text));
        std::snprintf(text, sizeof text, "Save to &Patch [%03d %s] %03d %s", source->number, bank.text, entry,
                      channelName.getNarrow());
        menu.addItem(0, id + patchIdOffset * 128, podoStr(text));
        menu.appendSeparator();
    }
    menu.appendSubmenu(0, buildBankEntryMenu(getWindow(), 0, category, entry), podoStr("Save as Combi..."));
    menu.appendSubmenu(0, buildBankEntryMenu(getWindow(), patchIdOffset, category, entry), podoStr("Save as Patch..."));

    CRect r;
    scaleRect(r, saveButton, 0, keyboardPageTop);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    if (id == 0)
        return;
    // Decoding 21512: f = 21511 / 128 = 168, the category is 168 % 128 = 40, the entry is 21511 %
    // 128 = 7, and f ≥ 128 marks a patch.
    const uint32_t f = (id - 1) / 128;
    const int32_t targetCategory = int32_t(f % 128), targetEntry = int32_t((id - 1) % 128);
    const bool combi = f < patchIdOffset;
    const PatchCategory *target = categoryAt(targetCategory);
    // Only user banks can be written.
    if (!target || target->number < firstUserBankNumber)
        return;
    // Saving back to the source slot itself asks no confirmation.
    if (targetCategory != category || targetEntry != entry) {
        // The dialog below holds this thread: the window is drawn again first where the menu lay.
        frame->invalid();
        frame->paintInvalid();
        const PatchRecord *old = patchAt(targetCategory, targetEntry);
        char detail[128];
        std::snprintf(detail, sizeof detail, "Save as %s to [%03d %s] %03d %s", combi ? "Combi" : "Patch",
                      target->number, Name(target->name).text, targetEntry, old ? Name(old->name).text : "");
        if (!podo::askError(podoStr("Are you sure?"), podoStr(detail), podoStr(caption)))
            return;
    }
    // A negative result means nothing was stored. Otherwise the bank is saved and the returned
    // channel selected.
    const int32_t first = engine->storePatch(targetCategory, targetEntry, combi);
    if (first >= 0) {
        engine->saveUserBanks(targetCategory);
        selectChannel(first);
    }
    // The reset forces the entry names to be rewritten, since the stored slot may have a new name.
    browserCategory = -1;
    showBrowserCategory(-1, -1);
    selectBrowserEntry(-1, -1, false, true);
}

void Quorix_Editor::showColorMenu(int32_t entry)
{
    if (!frame || !editorOpen)
        return;
    const PatchRecord *patch = patchAt(browserCategory, entry);
    if (!patch)
        return;
    // Each name is indexed by its colour number 0..8, with a tab before its accelerator digit.
    static const char *const names[9] = {"Gray  \t&1",  "Black \t&2", "Blue  \t&3", "Green \t&4", "Red   \t&5",
                                         "Orange\t&6", "Purple\t&7", "Cyan  \t&8", "Olive \t&9"};
    podoMenu menu(getWindow());
    // The items are listed from colour 8 down. Each id is colour + 1.
    for (int32_t colour = 8; colour >= 0; --colour)
        menu.addItem(0, uint32_t(colour + 1), podoStr(names[colour]));
    // The entry's current colour is highlighted.
    menu.select(uint32_t(banks::colourTableIndex(patch->colour) + 1));
    menu.appendSeparator();
    menu.addItem(0, 10, podoStr("Reset colors"));
    menu.appendSeparator();
    menu.addItem(0, 11, podoStr("Set as initial preset"));

    CRect r;
    scaleRect(r, entryRows[entry].name, browserPageLeft, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    if (id >= 1 && id <= 9) {
        // Ids 1..9 set colour id - 1 and write the colours out.
        setPatchColor(entry, int32_t(id) - 1, true);
    } else if (id == 10) {
        if (!podo::askError(podoStr("Are you sure?"), podoStr("Reset Colors in This Category Only"), podoStr(caption)))
            return;
        // Written straight into the records and painted once: the refresh below loads at most once.
        const int32_t count = entryCount(browserCategory);
        for (int32_t j = 0; j < count; ++j) {
            // Defaults are written straight into every entry of the selected category, then
            // repainted by the refresh below.
            PatchRecord &p = patchCategories[browserCategory].patches[j];
            p.colour = defaultColour(p);
        }
        engine->writePatchColors();
        browserCategory = -1;
        showBrowserCategory(-1, -1);
        // noLoad is false here, so loadOnSelect may load the selected entry once.
        selectBrowserEntry(-1, -1, false, false);
    } else if (id == 11) {
        engine->setInitialPreset(browserCategory, entry);
    }
}

void Quorix_Editor::setPatchColor(int32_t entry, int32_t colour, bool write)
{
    PatchRecord *patch = patchAt(browserCategory, entry);
    // Only colours 0..8, the ones the colour menu offers, are stored.
    if (!patch || colour < 0 || colour > 8)
        return;
    patch->colour = int16_t(colour);
    const int32_t selected = browserEntry;
    // An unselected row is repainted directly. A selected row is repainted through the reselect
    // below.
    if (entry != selected)
        paintEntryRow(entry, false);
    // Clearing browserEntry makes the reselect repaint the row in its new colour. With
    // loadOnSelect set, this reselect also loads that entry.
    browserEntry = -1;
    selectBrowserEntry(selected, -1, false, false);
    if (write)
        engine->writePatchColors();
}

namespace editorbuild {

namespace {

double luminance(const CColor &c)
{
    auto channel = [](uint8_t v) {
        const double x = v / 255.0;
        // sRGB channel values are linearised before weighting.
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // The weighted sum gives relative luminance, from 0 for black to 1 for white.
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

} // namespace

double contrastRatio(const CColor &a, const CColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The ratio runs from 1 for equal colours to 21 for black against white: (1 + 0.05) / (0 +
    // 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

CColor readableColour(const CColor &text, const CColor &back)
{
    // Text below this ratio against its background is moved toward black or white.
    constexpr double wanted = 4.5;
    if (contrastRatio(text, back) >= wanted)
        return text;
    // The target is whichever of white or black contrasts more with the background.
    const CColor target = contrastRatio(kWhiteCColor, back) >= contrastRatio(kBlackCColor, back) ? kWhiteCColor : kBlackCColor;
    CColor c = text;
    // The text is blended toward the target in 5% steps, stopping at the first step that reaches
    // 4.5. Step 20 equals the target, which is returned even if it falls short. For example, grey
    // 20 toward white at step 10 gives 20 + 235 × 0.5 = 137.5, rounded to 138.
    for (int32_t step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        // The uint8_t values promote to int, so a negative difference blends downward correctly.
        auto mix = [t](uint8_t from, uint8_t to) { return uint8_t(std::lround(from + (to - from) * t)); };
        c = CColor{mix(text.red, target.red), mix(text.green, target.green), mix(text.blue, target.blue), text.alpha};
        if (contrastRatio(c, back) >= wanted)
            break;
    }
    return c;
}

} // namespace editorbuild
