// The channel list (page 0) and the keyboard (page 1), and the value-entry areas every page uses.
#include "editor/Quorix_Editor.h"

#include "editor/EditorBuild.h"

#include "editor-framework/controls/vgcButtons.h"
#include "editor-framework/controls/vgcDisplays.h"
#include "editor-framework/controls/vgcKnobs.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "engine/EngineLimits.h"

#include <cstdio>

using namespace qgui;
using editorbuild::placed;
using editorbuild::withValueLabel;

namespace {

// Alpha zero: every area placePlaced below is filled with this colour, so the area's fill is fully
// transparent.
constexpr CColor transparentWhite{255, 255, 255, 0};

// Pitch class by note % 12, with classes 1, 3, 6, 8 and 10 black; note 22 gives 10 and so is
// black. Notes here are always 22 to 107, so the remainder is never negative.
bool isBlackKey(int32_t note)
{
    const int32_t pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// How far the next black key lies after a key of this pitch class.
int32_t blackKeyAdvance(int32_t note)
{
    // White pitch classes return 0, so only black keys move the running offset. Traced from note
    // 22: its key goes at offset 0 and the offset becomes 20. Notes 23 and 24 add nothing. Note 25
    // goes at 20 and the offset becomes 33, so note 27 goes at 33.
    switch (note % 12) {
    case 1: return 13;
    case 3: return 20;
    case 6: return 12;
    case 8: return 12;
    case 10: return 20;
    default: return 0;
    }
}

const char *whiteKeyImage(int32_t note)
{
    // C and F share one bitmap, and so do E and B. The default covers A (class 9) and would cover
    // any black class, but black notes never reach this function.
    switch (note % 12) {
    case 0:
    case 5: return "keys-2-CnF";
    case 2: return "keys-3-D";
    case 4:
    case 11: return "keys-4-EnB";
    case 7: return "keys-5-G";
    default: return "keys-6-A";
    }
}

} // namespace

// The slot indexes the table and the tag goes to the area. A slot outside 0 to count-1 places
// nothing and returns nullptr, so callers whose index falls outside the table add no area.
vgcArea *Quorix_Editor::placeArea(vgcArea **table, int32_t count, int32_t slot, int32_t tag, int32_t dx, int32_t dy,
                                  int32_t w, int32_t h)
{
    if (slot < 0 || slot >= count)
        return nullptr;
    if (vgcArea *old = table[slot]) {
        // The registry and a page's range still hold the old area: it is retired here and
        // released with that page, never destroyed under them.
        old->setTag(-1);
        old->setMouseEnabled(false);
        old->setVisible(false);
    }
    // The position is taken from areaOrigin plus the offsets, so areaOrigin must already hold the
    // right point when a caller asks for an area.
    auto *area = addArea(int32_t(areaOrigin.x) + dx, int32_t(areaOrigin.y) + dy, w, h, tag, transparentWhite);
    // An area with a negative tag takes no mouse input.
    area->setMouseEnabled(tag >= 0);
    table[slot] = area;
    return area;
}

vgcArea *Quorix_Editor::addTaggedArea(int32_t index, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // The same number serves as both the slot in the grid table and the area's tag.
    return placeArea(gridAreaTable, gridAreaCount, index, index, dx, dy, w, h);
}

vgcArea *Quorix_Editor::addGridArea(int32_t row, int32_t column, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // Rows are 20 slots wide, and the tag is the column alone. For example, row 2 column 5 fills
    // slot 45 with tag 5. A column of 20 or more would spill into the next row's slots.
    return placeArea(gridAreaTable, gridAreaCount, row * 20 + column, column, dx, dy, w, h);
}

vgcArea *Quorix_Editor::addTaggedAreaC(int32_t index, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // Index 641 lands in slot 0 but keeps 641 as its tag. Any index below 641 gives a negative
    // slot and places nothing.
    return placeArea(gridAreaTable, gridAreaCount, index - 641, index, dx, dy, w, h);
}

vgcArea *Quorix_Editor::addTaggedAreaD(int32_t index, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // Index 595 lands in slot 0 with tag 595. Lower indices are dropped.
    return placeArea(gridAreaTable, gridAreaCount, index - 595, index, dx, dy, w, h);
}

vgcArea *Quorix_Editor::addTaggedAreaB(int32_t index, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    return placeArea(channelAreaTable, channelAreaCount, index, index, dx, dy, w, h);
}

vgcArea *Quorix_Editor::addChannelArea(int32_t channel, int32_t parameter, int32_t dx, int32_t dy, int32_t w,
                                       int32_t h)
{
    // The slot packs 20 per channel, minus 8; the tag is the engine parameter number. For example,
    // channel 1 parameter 20 fills slot 32 with tag kChannelParameterCount + 20. Parameters below
    // 8 on channel 0 would give a negative slot and place nothing.
    return placeArea(channelAreaTable, channelAreaCount, channel * 20 + parameter - 8,
                     channel * engine::kChannelParameterCount + parameter, dx, dy, w, h);
}

void Quorix_Editor::buildMainPages()
{
    // A page owns the controls created between its first and end counts, so each page's controls
    // must be added in one unbroken run.
    pageControlRange[pageChannelList].first = uint32_t(getControlCount());

    for (int32_t c = 0; c < channelCount; ++c) {
        // Rows are 26 pixels apart starting at 26, so channel 0 sits at 26 and channel 3 at 104.
        const int32_t y = 26 + 26 * c;
        // base is the first engine parameter of channel c. The row's buttons use base + 17, 18 and
        // 19.
        const int32_t base = c * engine::kChannelParameterCount;
        char image[40];
        // The image names count channels from 1 in two digits, so channel 0 uses
        // "button-channelNumber01".
        std::snprintf(image, sizeof image, "button-channelNumber%02d", int(c + 1));
        CControl **row = channelControls[c];
        row[numberButton] = placed(*this, addOnOffButton(31, y, image, base + 18));
        // The activity light sits high in its row: lower, the next row's link box covered it and took
        // the clicks on its lower part.
        row[activityIndicator] = placed(*this, addKickButton(47, y + 2, "channel-indicator", editorTag::channelActivity + c));
        // The link box sits 11 pixels above its row, between this row and the one before it.
        // Channel 0 has none, so its linkButton entry is not set here.
        if (c >= 1)
            row[linkButton] = placed(*this, addOnOffButton(46, y - 11, "channel-link", base + 19));
        row[modeButton] = placed(*this, addOnOffButton(57, y + 3, "channel-melody-normal", base + 17));
        // Column headings over the first row name every row's controls; the number and mode buttons
        // carry their own captions.
        if (c == 0) {
            named(row[numberButton], "CH", above, 14, 0, -1);
            named(row[activityIndicator], "MIDI", above, 22, 0, -13);
            named(row[modeButton], "TYPE", above, 24, 0, -4);
        } else {
            namedBy(row[numberButton], channelControls[0][numberButton]);
            namedBy(row[activityIndicator], channelControls[0][activityIndicator]);
            namedBy(row[modeButton], channelControls[0][modeButton]);
            // Row 1 holds the first link button, so it carries the LINK caption and every later
            // link button refers back to it.
            if (c == 1)
                named(row[linkButton], "LINK", leftOf, 26, -16, 0);
            else
                namedBy(row[linkButton], channelControls[1][linkButton]);
        }
        vgcTextEdit *name = placed(*this, addTextEdit(69, y + 3, 83, 13, "channel-name", editorTag::channelName + c, 1));
        name->setTextInsets(0, 1, 0, 0, true);
        // The font is replaced only when the shared medium font exists; otherwise the field keeps
        // its own.
        if (sharedFontMedium)
            name->setFont(sharedFontMedium);
        name->setHoriAlign(kLeftText);
        name->setStyle(kNoFrame | kDoubleClickStyle);
        row[nameField] = name;
        row[levelMeter] = placed(*this, addLevelMeter(57, y + 19, "channel-meter", editorTag::channelMeter + c));
        if (c == 0)
            named(name, "NAME", above, 60, 11, -4);
        else
            namedBy(name, channelControls[0][nameField]);
        // The meter takes its name from the name field in the same row.
        namedBy(row[levelMeter], name);
    }

    // The label takes tag -1, so no parameter is bound to it.
    lcdNameLabel = placed(*this, addTextLabel(399, 260, 154, 11, "back-indicator", -1));
    lcdNameLabel->setHoriAlign(kLeftText);
    lcdValueField = placed(*this, addTextEdit(398, 272, 142, 11, "back-LCDinput", editorTag::lcdValue, 1));
    lcdValueField->setHoriAlign(kRightText);
    // With the mouse off, a click does not start editing this field.
    lcdValueField->setMouseEnabled(false);
    named(lcdNameLabel, "PARAMETER", above, 154);
    namedBy(lcdValueField, lcdNameLabel);

    for (int32_t s = 0; s < 2; ++s) {
        // The two blocks sit 65 pixels apart: chorus at 329 and reverb at 394.
        const int32_t yb = 329 + 65 * s;
        // The knobs and fader take parameters 9 to 12 for chorus and 13 to 16 for reverb; the send
        // switch is 7 or 8.
        const int32_t p = 9 + 4 * s;
        CControl **block = systemEffectControls[s];
        block[0] = withValueLabel(
            placed(*this, addOnOffButton(398, yb - 19, s == 0 ? "button-send-chorus" : "button-send-reverb", 7 + s)), 2,
            -40, 0);
        for (int32_t k = 0; k < 3; ++k) {
            // Knobs are 47 pixels apart, and each is tagged with its own parameter p + k.
            block[1 + k] = withValueLabel(placed(*this, addAnimKnob(416 + 47 * k, yb, "knob1-big-left", p + k, 228)), 2, 0, 0);
            // Each knob gets an area with the same tag; its offsets are measured from areaOrigin.
            addTaggedArea(p + k, -7, 29, 39, 9);
        }
        // Its assignments inside the fader's right end: "LEVEL" follows the fader.
        block[4] = withValueLabel(
            placed(*this, addHorizontalFader(444, yb - 18, "send-level", "send-level-handle", p + 3, 2)), 2, -12, 0);
        // The level fader's area is tagged p + 3 like the fader.
        addTaggedArea(p + 3, 83, 0, 25, 9);
        // The switch carries the effect's name; its knobs and level are named below and beside them.
        named(block[0], "", above);
        static const char *const knobNames[2][3] = {{"RATE", "WIDTH", "SPREAD"}, {"PRE-DLY", "TIME", "TONE"}};
        for (int32_t k = 0; k < 3; ++k)
            named(block[1 + k], knobNames[s][k], below, 44);
        named(block[4], "LEVEL", rightOf, 32);
    }
    // Index 0 goes to the first knob (block[1]) and index 3 to the level fader. The send switch
    // gets no default here.
    const float chorusDefaults[4] = {0.0f, 1.0f, 1.0f, 0.70710683f};
    const float reverbDefaults[4] = {0.0f, 0.25f, 0.5f, 0.5f};
    for (int32_t k = 0; k < 4; ++k) {
        systemEffectControls[0][1 + k]->setDefaultValue(chorusDefaults[k]);
        systemEffectControls[1][1 + k]->setDefaultValue(reverbDefaults[k]);
    }

    pageControlRange[pageChannelList].end = uint32_t(getControlCount());
    // The keyboard's range starts where the channel list's ends, so the two ranges are contiguous.
    pageControlRange[pageKeyboard].first = uint32_t(getControlCount());

    priorityModeSwitch = withValueLabel(placed(*this, addOnOffSwitch(20, 45, "keyboard-button", 5)), 2, -35, 0);
    named(priorityModeSwitch, "PRIORITY", below, 48);
    // The meters sit 2 pixels apart, red at 48 and 50 and green at 52 and 54. The clip lights are
    // created between the pairs, at 47 and 51.
    outputMeters[0] = placed(*this, addLevelMeter(58, 48, "keyboard-levelmeter-red", editorTag::outputMeter));
    outputMeters[1] = placed(*this, addLevelMeter(58, 50, "keyboard-levelmeter-red", editorTag::outputMeter + 1));
    clipIndicators[0] = placed(*this, addKickButton(147, 47, "keyboard-levelmeter-peak", editorTag::clipIndicator));
    outputMeters[2] = placed(*this, addLevelMeter(58, 52, "keyboard-levelmeter-green", editorTag::outputMeter + 2));
    outputMeters[3] = placed(*this, addLevelMeter(58, 54, "keyboard-levelmeter-green", editorTag::outputMeter + 3));
    clipIndicators[1] = placed(*this, addKickButton(147, 51, "keyboard-levelmeter-peak", editorTag::clipIndicator + 1));
    // Each of the four meters takes mouse input.
    for (CControl *meter : outputMeters)
        meter->setMouseEnabled(true);
    // The main pair above, the sub pair below; the scale's levels are printed over the meters.
    named(outputMeters[0], "MAIN", above, 26, -30, 0);
    namedBy(outputMeters[1], outputMeters[0]);
    named(outputMeters[3], "SUB", below, 20, -33, 2);
    namedBy(outputMeters[2], outputMeters[3]);
    named(clipIndicators[1], "CLIP", below, 20, 0, 2);
    namedBy(clipIndicators[0], clipIndicators[1]);
    masterVolumeFader =
        withValueLabel(placed(*this, addHorizontalFader(164, 46, "keyboard-faderback", "keyboard-fader", 0, 1)), 2, 0, 0);
    masterVolumeFader->setDefaultValue(0.70710683f);
    // Slot 0 of the channel table, tagged 0, the same parameter as the master volume fader.
    addTaggedAreaB(0, 20, 13, 45, 9);
    named(masterVolumeFader, "MASTER VOLUME", above, 80);
    panicSwitch = withValueLabel(placed(*this, addOnOffSwitch(265, 45, "keyboard-button", editorTag::panic)), 1, -10, 0);
    named(panicSwitch, "PANIC", below, 30);
    patchLabel = placed(*this, addTextLabel(326, 43, 89, 11, "keyboard-LCDback1", editorTag::patchLabel));
    patchLabel->setHoriAlign(kLeftText);
    programNameField = placed(*this, addTextEdit(326, 54, 89, 12, "keyboard-LCDback2", editorTag::programName, 1));
    if (sharedFontMedium)
        programNameField->setFont(sharedFontMedium);
    programNameField->setHoriAlign(kLeftText);
    previousPatchButton =
        withValueLabel(placed(*this, addKickButton(305, 43, "keyboard-auditionL", editorTag::previousPatch)), 1, -10, 0);
    nextPatchButton =
        withValueLabel(placed(*this, addKickButton(423, 43, "keyboard-auditionR", editorTag::nextPatch)), 1, -5, 0);
    // The program: the category recalled last above its name, the name the host shows (a patch recalled
    // on channel 1 renames it); a channel's own patch is shown where the channel is edited.
    named(patchLabel, "PROGRAM", above, 89);
    namedBy(programNameField, patchLabel);
    namedBy(previousPatchButton, patchLabel);
    namedBy(nextPatchButton, patchLabel);
    // Index i here is the value buttonOfPage returns: MIXER is 0 and SETUP is 4.
    static const char *const pageNames[5] = {"MIXER", "BANK", "SEQ", "EDIT", "SETUP"};
    for (int32_t i = 0; i < 5; ++i) {
        pageButtons[i] = placed(*this, addOnOffSwitch(447 + 30 * i, 45, "keyboard-button", editorTag::pageButton + i));
        named(pageButtons[i], pageNames[i], below, 30);
    }
    saveButton = placed(*this, addKickButton(612, 45, "keyboard-button-save", editorTag::saveMenu));
    named(saveButton, "", above);
    // The two wheels stand 17 pixels apart.
    pitchWheel = placed(*this, addVerticalFader(106, 94, "keyboard-wheel", "keyboard-wheel-handle", editorTag::pitchWheel, 2));
    modulationWheel =
        placed(*this, addVerticalFader(123, 94, "keyboard-wheel", "keyboard-wheel-handle", editorTag::modulationWheel, 2));
    modulationWheel->setDefaultValue(0.0f);
    named(pitchWheel, "BEND", above, 26, -5, 0);
    named(modulationWheel, "MOD", above, 22, 3, 0);

    // whiteKeyControls is indexed by note - 21, so index 0 is note 21 (the left end key) and index
    // 87 is note 108.
    whiteKeyControls[0] = placed(*this, addPlayKeyboard(149, 78, "keys-1-leftA", editorTag::key + 21));
    int32_t x = 160;
    // White keys run 11 pixels apart from x 160. Note 22 is black and skipped, so note 23 sits at
    // 160 and note 24 at 171.
    for (int32_t note = 22; note <= 107; ++note) {
        if (isBlackKey(note))
            continue;
        whiteKeyControls[note - 21] = placed(*this, addPlayKeyboard(x, 78, whiteKeyImage(note), editorTag::key + note));
        x += 11;
    }
    // After the loop x points past the last white key, where note 108 takes the right end image.
    whiteKeyControls[87] = placed(*this, addPlayKeyboard(x, 78, "keys-7-rightC", editorTag::key + 108));
    int32_t offset = 0;
    // Black keys are created after every white key, so they follow the white keys in control order
    // and are placed over them.
    for (int32_t note = 22; note <= 107; ++note) {
        if (isBlackKey(note))
            blackKeyControls[note - 21] = placed(*this, addPlayKeyboard(158 + offset, 78, "keys-8-black", editorTag::key + note));
        offset += blackKeyAdvance(note);
    }

    // The keys name themselves.
    for (CControl *key : whiteKeyControls)
        named(key, "", above);
    for (CControl *key : blackKeyControls)
        named(key, "", above);

    // The keyboard's range closes here, after the keys, so the keys belong to this page.
    pageControlRange[pageKeyboard].end = uint32_t(getControlCount());
}
