// What the pages tell a musician at 100 % on the factory skin: drum cells that are keys, switches that
// say OFF while off, mode buttons lit while their sequencer runs, output meters coloured by level along
// their printed scale, and value texts drawn whole inside their boxes.
#include "editor/tests/EditorTestSupport.h"
#include "editor/tests/FactorySkinEditor.h"

#include "editor-framework/controls/vgcButtons.h"
#include "editor/EditorTags.h"
#include "engine/GmDrumNames.h"
#include "engine/ParameterIndex.h"
#include "foundation/podoShell.h"
#include "gui/CDrawContext.h"
#include "gui/CViewContainer.h"
#include "tools/soundfont/GmLibrary.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace qgui;
using namespace factoryskin;
using namespace editortest;

namespace {

constexpr CPoint keyboardOrigin(0, 446);
constexpr CPoint pageOrigin(157, 0);

// The control of a page carrying a tag.
CControl *controlOf(Quorix_Editor *editor, int32_t page, int32_t tag)
{
    CViewContainer *container = editor->getPage(page);
    for (int32_t i = 0; container && i < container->getNbViews(); ++i)
        if (auto *c = dynamic_cast<CControl *>(container->getView(i)); c && c->getTag() == tag)
            return c;
    return nullptr;
}

using DrumCells = FactorySkinEditor;

// The cells are keys without text, clear of each other and of "MIDI SEL" above the third column.
TEST_F(DrumCells, AreKeysClearOfEachOtherAndOfMidiSelect)
{
    open();
    show(4);
    ASSERT_TRUE(editor->isPageShown(pageDrumEdit));
    CControl *midiSelect = editor->drumKitControls[2];
    ASSERT_NE(midiSelect, nullptr);
    const CRect select = midiSelect->getViewSize();
    for (int32_t slot = 0; slot < Quorix_Editor::drumSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        auto *cell = dynamic_cast<vgcOnOffButton *>(editor->drumSelectionLeds[slot]);
        ASSERT_TRUE(cell && editor->drumHitLeds[slot]);
        const CRect r = cell->getViewSize();
        EXPECT_EQ(cell->getCaption(), nullptr) << "a key, not a name";
        EXPECT_FALSE(r.rectOverlap(select)) << "clear of MIDI SEL";
        for (int32_t other = 0; other < slot; ++other)
            EXPECT_FALSE(r.rectOverlap(editor->drumSelectionLeds[other]->getViewSize())) << other;
    }
}

using Switches = FactorySkinEditor;

// The width of a control's caption: the columns inside its frame holding pixels far from the box's fill
// (read just inside its top left corner).
int32_t captionWidth(COffscreenPlatform *screen, const CRect &r)
{
    const CColor fill = screen->getPixel(int32_t(r.left) + 2, int32_t(r.top) + 2);
    int32_t left = 1 << 30, right = -1;
    for (int32_t y = int32_t(r.top) + 1; y < int32_t(r.bottom) - 1; ++y)
        for (int32_t x = int32_t(r.left) + 1; x < int32_t(r.right) - 1; ++x) {
            const CColor p = screen->getPixel(x, y);
            if (std::abs(p.red - fill.red) + std::abs(p.green - fill.green) + std::abs(p.blue - fill.blue) > 150) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return right < 0 ? 0 : right - left + 1;
}

TEST_F(Switches, SayOffWhileOffAndOnWhileOn)
{
    open();
    show(5);
    // KEY SHORTCUTS, DRUMS USE TUNE, SUB OUT INTO MAIN and PROGRAM CHANGE.
    for (int32_t tag : {29225, 29218, 29221, 29230}) {
        SCOPED_TRACE(tag);
        CControl *button = controlOf(editor, pageSetup, tag);
        ASSERT_NE(button, nullptr);
        const CRect r = CRect(button->getViewSize()).offset(pageOrigin.x, pageOrigin.y);
        button->setValue(0.0f);
        button->invalid();
        settle();
        const int32_t off = captionWidth(screen, r);
        button->setValue(1.0f);
        button->invalid();
        settle();
        const int32_t on = captionWidth(screen, r);
        EXPECT_GE(on, 8) << "ON is written";
        EXPECT_GE(off, on + 4) << "OFF is written while off, a letter wider than ON";
    }
}

using ModeButtons = FactorySkinEditor;

// A row's mode button is lit while its channel's sequencer is on, on the current channel's amber row and
// on a switched-off channel's dim one too: the inside of the button grows brighter.
TEST_F(ModeButtons, AreLitWhileTheSequencerIsOnOnEveryRow)
{
    open();
    show(0);
    editor->selectChannel(2);
    engine->setParameterValue(engine::parameterIndex(5, engine::local::On), 0.0f);
    settle();
    auto inside = [&](int32_t channel) {
        const CRect r = editor->getChannelControl(channel, Quorix_Editor::modeButton)->getViewSize();
        const CColor c = screen->getPixel(int32_t(r.left) + 2, int32_t(r.top) + 2);
        return c.red + c.green + c.blue;
    };
    for (int32_t channel : {2, 3, 5}) {
        SCOPED_TRACE(channel);
        const int32_t seqOn = engine::parameterIndex(channel, engine::local::SeqOn);
        engine->setParameterValue(seqOn, 0.0f);
        settle();
        const int32_t off = inside(channel);
        engine->setParameterValue(seqOn, 1.0f);
        settle();
        EXPECT_GE(inside(channel), off + 60) << "lit";
        engine->setParameterValue(seqOn, 0.0f);
        settle();
        EXPECT_EQ(inside(channel), off);
    }
}

using OutputMeters = FactorySkinEditor;

// What a meter row shows: counts of lit green, yellow and red pixels, and where yellow and red begin
// (unzoomed pixels from the meter's left edge, -1 when absent).
struct MeterLook {
    int32_t green = 0, yellow = 0, red = 0;
    double yellowFrom = -1, redFrom = -1;
};

MeterLook lookOf(COffscreenPlatform *screen, const CRect &meter, int32_t k)
{
    MeterLook look;
    const int32_t y = int32_t((keyboardOrigin.y + meter.top) * k);
    for (int32_t x = int32_t(meter.left * k); x < int32_t(meter.right * k); ++x) {
        const CColor c = screen->getPixel(x, y);
        const double at = double(x) / k - meter.left;
        if (c.red > 180 && c.green > 160 && c.blue < 100) {
            ++look.yellow;
            if (look.yellowFrom < 0)
                look.yellowFrom = at;
        } else if (c.red > 180 && c.green < 120) {
            ++look.red;
            if (look.redFrom < 0)
                look.redFrom = at;
        } else if (c.green > 150 && c.red < 120) {
            ++look.green;
        }
    }
    return look;
}

TEST_F(OutputMeters, AreGreenToMinus12YellowToMinus3AndRedAboveAlongTheirPrintedScale)
{
    open();
    const std::vector<Quorix_Editor::Legend> legends = editor->legends();
    auto legendCentre = [&](const char *text) {
        for (const Quorix_Editor::Legend &l : legends)
            if (l.page == pageKeyboard && l.text == text)
                return (l.box.left + l.box.right) / 2;
        return CCoord(-1000);
    };
    const CRect main = editor->outputMeters[0]->getViewSize(), sub = editor->outputMeters[3]->getViewSize();
    for (int32_t percent : {100, 300}) {
        SCOPED_TRACE(percent);
        zoom(percent);
        const int32_t k = percent / 100;
        for (int32_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(m);
            const CRect meter = editor->outputMeters[m]->getViewSize();
            // The engine shows the square root of a block's peak, full scale 1.
            auto at = [&](double dBFS) {
                float v = float(std::sqrt(std::pow(10.0, dBFS / 20.0)));
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                editor->paramChanged(editorTag::outputMeter + m, bits);
                settle();
                return lookOf(screen, meter, k);
            };
            const MeterLook quiet = at(-20), atYellow = at(-12), loud = at(-6), atRed = at(-3), hot = at(-1);
            EXPECT_GT(quiet.green, 20 * k);
            EXPECT_EQ(quiet.yellow + quiet.red, 0);
            EXPECT_EQ(atYellow.yellow + atYellow.red, 0) << "-12 dBFS lights green only";
            EXPECT_GT(loud.yellow, 0);
            EXPECT_EQ(loud.red, 0);
            EXPECT_EQ(atRed.red, 0) << "-3 dBFS lights no red";
            EXPECT_GT(hot.red, 0);
            // The printed scale marks where the colours begin and where the meter ends.
            EXPECT_NEAR(loud.yellowFrom, legendCentre("-12") - meter.left, 1.0);
            EXPECT_NEAR(hot.redFrom, legendCentre("-3") - meter.left, 1.0);
            EXPECT_NEAR(legendCentre("0") - meter.left, meter.getWidth(), 1.0);
            at(-200);
        }
    }
    // MAIN over the main pair, SUB under the sub pair.
    bool mainAbove = false, subBelow = false;
    for (const Quorix_Editor::Legend &l : legends) {
        mainAbove |= l.text == "MAIN" && l.box.bottom <= main.top && l.box.left <= main.left + 2;
        subBelow |= l.text == "SUB" && l.box.top >= sub.bottom && l.box.left <= sub.left + 2;
    }
    EXPECT_TRUE(mainAbove);
    EXPECT_TRUE(subBelow);
}

using ValueText = FactorySkinEditor;

// The mixer's level and pan texts and a right-aligned send value: right-aligned text up to its box's
// right edge, and the glyphs' bottom row drawn as firmly as the rest (a baseline between two pixel rows
// leaves it faint). The box's whole height is the text's, so its top row may carry ink.
TEST_F(ValueText, StaysWholeInsideItsBoxAt100Percent)
{
    open();
    show(0);
    struct Case {
        int32_t entry;
        const char *text;
        bool right;
    } cases[] = {{Quorix_Editor::levelText, "-11.61", true}, {Quorix_Editor::panText, "R15", false},
                 {Quorix_Editor::chorusSendText, "30.0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CControl *box = editor->getChannelControl(0, c.entry);
        ASSERT_NE(box, nullptr);
        editor->setLabelText(box, c.text);
        settle();
        const CRect r = CRect(box->getViewSize()).offset(pageOrigin.x, pageOrigin.y);
        // How much of the text's colour a pixel holds over what its row shows without text (read at the
        // box's left, where none of these texts reaches): 0 none, 1 all.
        const CColor ink = dynamic_cast<vgcTextLabel *>(box)->getFontColor();
        auto coverage = [&](int32_t x, int32_t y) {
            const CColor fill = screen->getPixel(int32_t(r.left) + 1, y);
            const CColor p = screen->getPixel(x, y);
            const double d[3] = {double(ink.red - fill.red), double(ink.green - fill.green), double(ink.blue - fill.blue)};
            const double q[3] = {double(p.red - fill.red), double(p.green - fill.green), double(p.blue - fill.blue)};
            return (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        };
        int32_t bottom = -1, rightmost = -1;
        double bottomRow = 0, strongest = 0;
        for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y) {
            double row = 0;
            for (int32_t x = int32_t(r.left) + 2; x < int32_t(r.right) - 1; ++x)
                if (coverage(x, y) > 0.15) {
                    row = std::max(row, coverage(x, y));
                    rightmost = std::max(rightmost, x);
                }
            if (row > 0) {
                bottom = y;
                bottomRow = row;
                strongest = std::max(strongest, row);
            }
        }
        ASSERT_GE(bottom, 0);
        if (c.right) {
            EXPECT_GE(rightmost, int32_t(r.right) - 3) << "at the right edge";
        }
        EXPECT_GE(bottomRow, 0.8 * strongest) << "the bottom row is drawn firmly";
    }
}

} // namespace

namespace {

// What the window shows, as drawn so far (nothing is painted for the asking).
std::vector<uint32_t> drawnPixels(CFrame *frame)
{
    std::vector<uint32_t> out;
    CPixelBuffer pixels;
    IDrawSurface *buffer = frame->getBackBuffer();
    if (!buffer || !buffer->lockPixels(pixels))
        return out;
    for (int32_t y = 0; y < pixels.height; ++y)
        for (int32_t x = 0; x < pixels.width; ++x)
            out.push_back(pixels.at(x, y));
    buffer->unlockPixels(false);
    return out;
}

std::function<void()> whileTheDialogWaits;

bool waitThenCancel(const podo::FileDialogRequest &, podoStr &)
{
    whileTheDialogWaits();
    return false;
}

using PlayingWhileADialogWaits = FactorySkinEditor;

// A song plays on while the pattern export dialog waits for the user: the keyboard, the meters and the
// lights go on following it (through the idle the wait calls, as the desktop's dialog does every 40 ms),
// while a page change waits for the dialog to close.
TEST_F(PlayingWhileADialogWaits, TheKeysMetersAndLightsGoOnAndThePagesWait)
{
    open();
    show(2);
    const int32_t channel = editor->currentChannelNow();
    constexpr int32_t key = 60;
    // What the audio thread posts for a note on and off on the edited channel.
    const auto play = [&](bool on) {
        editor->postMessage(editorTag::firstKey + key - 21, uint64_t(channel) | uint64_t(on ? 100 : 0) << 8);
        editor->postFloat(editorTag::channelMeter + channel, on ? 0.9f : 0.0f);
        if (on)
            editor->postFloat(editorTag::channelActivity + channel, 1.0f);
    };
    std::vector<uint32_t> first, second;
    bool pageWaited = false;
    whileTheDialogWaits = [&] {
        play(true);
        editor->postFloat(engine::master::Page, 0.0f); // the mixer, asked for by the host meanwhile
        podo::idleWhileWaiting();
        first = drawnPixels(editor->getFrame());
        play(false);
        podo::idleWhileWaiting();
        second = drawnPixels(editor->getFrame());
        pageWaited = editor->isPageShown(pageSequencer);
    };
    const podo::FileDialogHook before = podo::setFileDialogHook(waitThenCancel);
    editor->savePatternDialog();
    podo::setFileDialogHook(before);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += first[i] != second[i];
    EXPECT_GT(differing, 100u) << "the key and the meter moved on the screen while the dialog waited";
    EXPECT_TRUE(pageWaited);
    settle();
    EXPECT_TRUE(editor->isPageShown(pageMixer)) << "the page change came once the dialog closed";
}

using FactoryNames = FactorySkinEditor;

// The names the converter gives the factory programs and kits: one each, whole in the channel list and
// in the browser at 100 %.
TEST_F(FactoryNames, FitTheChannelListAndTheBrowser)
{
    open();
    std::vector<std::string> names;
    for (int program = 0; program < 128; ++program)
        names.push_back(sfconv::gmProgramName(program));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 128u) << "one name a program";
    for (int program : {0, 8, 16, 24, 25, 32, 40, 48, 56}) {
        ASSERT_NE(sfconv::gmDrumKitName(program), nullptr) << program;
        names.push_back(sfconv::gmDrumKitName(program));
    }
    auto *field = dynamic_cast<vgcTextEdit *>(editor->getChannelControl(0, Quorix_Editor::nameField));
    ASSERT_NE(field, nullptr);
    show(1);
    // The first row's name: the wider of the row's two labels.
    vgcTextLabel *entryName = nullptr;
    CViewContainer *browser = editor->getPage(pageBrowser);
    for (int32_t i = 0; browser && i < browser->getNbViews(); ++i)
        if (auto *l = dynamic_cast<vgcTextLabel *>(browser->getView(i));
            l && l->getTag() == editorTag::entryRow && (!entryName || l->getWidth() > entryName->getWidth()))
            entryName = l;
    ASSERT_NE(entryName, nullptr);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        field->setText(name);
        field->invalid();
        settle();
        EXPECT_EQ(field->getShownText(), name);
        EXPECT_FALSE(field->isTextCut()) << "the channel list";
        const CRect r = entryName->getViewSize();
        EXPECT_LE(CDrawContext::measureString(entryName->getFont(), name,
                                              CDrawContext::fittingFontSize(entryName->getFont(), r.getHeight())),
                  r.getWidth())
            << "the browser";
    }
}

// The names the factory library gives the drum waves, each key's General MIDI sound in short: whole in
// the drum page's wave field on this system's font, with a tenth of the field to spare for the other
// system's, which draws a little wider (where Linux and Windows cut a name apart, the pages differ).
TEST_F(FactoryNames, OfTheDrumWavesFitTheWaveField)
{
    open();
    show(4);
    auto *wave = dynamic_cast<vgcTextLabel *>(editor->drumKeyControls[0]);
    ASSERT_NE(wave, nullptr);
    int32_t named = 0;
    for (int32_t key = 24; key <= 88; ++key) {
        const char *name = engine::gmDrumKeyName(key);
        if (!name)
            continue;
        SCOPED_TRACE(name);
        ++named;
        wave->setText(name);
        wave->invalid();
        settle();
        EXPECT_EQ(wave->getShownText(0), name);
        EXPECT_FALSE(wave->isPartCut(0));
        const CCoord size = CDrawContext::fittingFontSize(wave->getFont(), wave->getHeight());
        EXPECT_LE(CDrawContext::measureString(wave->getFont(), name, size), 0.9 * wave->getWidth());
    }
    EXPECT_EQ(named, 61) << "keys 27..87";
}

} // namespace

namespace {

using PageBorders = FactorySkinEditor;

// The setup page's names keep two pixels off its border ("MIDI ASSIGNMENTS", under the bottom buttons,
// sat against it).
TEST_F(PageBorders, TheSetupPagesNamesKeepOffItsBorder)
{
    const CRect size = editor->getPage(pageSetup)->getViewSize();
    int32_t names = 0;
    for (const Quorix_Editor::Legend &legend : editor->legends()) {
        if (legend.page != pageSetup)
            continue;
        SCOPED_TRACE(legend.text);
        ++names;
        EXPECT_LE(legend.box.bottom, size.getHeight() - 3);
        EXPECT_GE(legend.box.top, 2);
        EXPECT_LE(legend.box.right, size.getWidth() - 3);
        EXPECT_GE(legend.box.left, 2);
    }
    EXPECT_GT(names, 20);
}

} // namespace
