// The setup page: clicks at the switches' places write the configuration, radio pairs and velocity
// curves stay exclusive, the tuning fields follow the temperament; the zoom and skin menus, storing the
// default zoom, the skin's patch colours and the skin colours on the controls.
#include "editor/tests/EditorTestSupport.h"

#include "banks/SampleBanks.h"
#include "editor-framework/controls/vgcKnobs.h"
#include "editor-framework/controls/vgcOptionMenu.h"
#include "engine/ProgramBlock.h"
#include "foundation/podoMenu.h"
#include "foundation/podoWnd.h"
#include "gui/CDrawContext.h"
#include "gui/CFontDesc.h"
#include "gui/CFrame.h"
#include "gui/CSlider.h"
#include "gui/CViewContainer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace setup_page_test {

using namespace editortest;
using namespace qgui;

namespace {

struct Item {
    uint32_t id;
    std::string caption;
    bool disabled, checked, isDefault;
    bool greyed; // drawn grey; a disabled item that is not is drawn like the others
};
// Filled by chooser on each menu it is shown and cleared at the start of each call, so it holds
// only the latest menu's items; separators are left out, so indices count selectable and disabled
// items alone.
std::vector<Item> shown;
CPoint shownAt;
int menusShown = 0;
// The id chooser returns as the user's pick; the tests treat 0 as a dismissed menu, and they set
// it before the action that opens a menu.
uint32_t answer = 0;

// Installed by SetupPage in place of the real menu display: it counts the call, keeps the position
// the menu was asked for, records every non-separator item, and answers with answer without
// showing anything.
uint32_t chooser(const podoMenu &menu, int32_t x, int32_t y)
{
    ++menusShown;
    shownAt = CPoint(x, y);
    shown.clear();
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        const podoMenuItem &item = menu.itemAt(i);
        if (!(item.state & podo::itemSeparator))
            shown.push_back({uint32_t(item.id), item.caption.getNarrow(),
                             (item.state & (podo::itemDisabled | podo::itemGrayed)) != 0,
                             (item.state & podo::itemChecked) != 0, (item.state & podo::itemDefault) != 0,
                             (item.state & podo::itemGrayed) != 0});
    }
    return answer;
}

// Returns a pointer into shown, which the next menu clears, so the pointer is only good until the
// next showZoomMenu or showSkinMenu.
const Item *itemWithId(uint32_t id)
{
    for (const Item &item : shown)
        if (item.id == id)
            return &item;
    return nullptr;
}

// Ids of the ticked items in menu order, e.g. {1, 100} when both the system item and the 100% step
// carry a tick.
std::vector<uint32_t> checkedIds()
{
    std::vector<uint32_t> ids;
    for (const Item &item : shown)
        if (item.checked)
            ids.push_back(item.id);
    return ids;
}

void writeFile(const std::string &path, const std::string &text)
{
    // Creates the missing folders first, so a new skin folder can be written in one call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = std::fopen(path.c_str(), "wb");
    // ASSERT in a void helper returns from the helper only, so a failed open skips the write.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

constexpr int32_t hostCode(const char (&text)[5])
{
    // Packs four characters big-endian, first character in the top byte: "abcd" gives 0x61626364.
    return int32_t(uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
                   uint32_t(uint8_t(text[3])));
}

bool sameColour(const CColor &a, const CColor &b)
{
    // Compares all four channels, alpha included, so a colour that differs only in opacity fails.
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

struct SetupPage : OpenEditor {
    // The chooser that was installed before SetUp, put back in TearDown so later tests see the
    // real menus.
    podo::MenuChooser previous = nullptr;
    // The engine's configuration as SetUp found it; TearDown writes it back.
    ConfigurationBlock saved{};

    void SetUp() override
    {
        OpenEditor::SetUp();
        // Saved before anything on the page can change it.
        engine->getConfiguration(&saved);
        // Installed before the page is shown, so any menu opened from the page goes to chooser.
        previous = podo::setMenuChooser(chooser);
        shown.clear();
        menusShown = 0;
        answer = 0;
        editor->showSetupPage();
        settle();
    }
    // The configuration is the process's: the next test opens with the one this test found.
    void TearDown() override
    {
        engine->setConfiguration(&saved);
        podo::setMenuChooser(previous);
        OpenEditor::TearDown();
    }
    // The editor's own copy of the configuration, written by the page's controls; byteAt and the
    // checks read this copy, while engineConfiguration reads what the engine holds.
    const ConfigurationBlock &copy() const { return editor->configurationCopy; }
    // Raw byte access at an offset into the block, used for switch bytes that the tests address by
    // offset (up to 418).
    uint8_t byteAt(int32_t offset) const { return reinterpret_cast<const uint8_t *>(&copy())[offset]; }
    ConfigurationBlock engineConfiguration()
    {
        ConfigurationBlock c{};
        engine->getConfiguration(&c);
        return c;
    }
    // A click at a point of the setup page (unzoomed page coordinates).
    void clickPage(int32_t x, int32_t y) { screen->click(CPoint(157 + x, y)); }
    // Tags start at 29217 for index 0, so option(29221) is setupOptionButtons[4].
    CControl *option(int32_t tag) const { return editor->setupOptionButtons[tag - 29217]; }
    // The page's values come from the engine's configuration.
    void configure(void (*change)(ConfigurationBlock &))
    {
        // Starts from the engine's current block, so only the fields change touches differ.
        ConfigurationBlock c = engineConfiguration();
        change(c);
        engine->setConfiguration(&c);
        // Both copies get the same block, so byteAt and the engine agree before the click under
        // test.
        editor->configurationCopy = c;
        editor->refreshSetupPage();
    }
};

TEST_F(SetupPage, EachSwitchWritesTheByteShownBesideIt)
{
    // Screen order, top to bottom: the first column is not in tag order (byte 5 sits above byte 4).
    struct Case {
        int32_t y;
        int32_t byte;
    // The receive switches stand in tag order, one row each.
    } cases[] = {{84, 5},   {96, 4},   {108, 6},  {120, 8},  {194, 11}, {296, 20}, {308, 21}, {320, 417},
                 {332, 418}, {344, 22}, {356, 24}, {368, 23}, {380, 25}, {392, 26}, {404, 27}};
    // Each row is tried from a state where all fifteen switch bytes are 0, so exactly one byte set
    // to 1 after the click proves the click reached only its own switch.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.byte);
        configure([](ConfigurationBlock &b) {
            auto *bytes = reinterpret_cast<uint8_t *>(&b);
            for (int32_t offset : {4, 5, 6, 8, 11, 20, 21, 22, 23, 24, 25, 26, 27, 417, 418})
                bytes[offset] = 0;
        });
        // Two pixels below the row's top, inside the switch; the rows are 12 pixels apart.
        clickPage(150, c.y + 2);
        EXPECT_EQ(byteAt(c.byte), 1);
        const ConfigurationBlock stored = engineConfiguration();
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&stored)[c.byte], 1) << "the engine has it at once";
        int on = 0;
        for (int32_t offset : {4, 5, 6, 8, 11, 20, 21, 22, 23, 24, 25, 26, 27, 417, 418})
            on += byteAt(offset);
        EXPECT_EQ(on, 1) << "one click, one option";
        // The second click on the same switch turns it back off, so these switches toggle rather
        // than latch.
        clickPage(150, c.y + 2);
        EXPECT_EQ(byteAt(c.byte), 0);
    }
}

TEST_F(SetupPage, RadioPairsAndVelocityCurvesKeepOneOn)
{
    struct Case {
        const char *name;
        int32_t tag;
        int32_t offset; // the int32 the pair writes
        int32_t value;
    } cases[] = {{"hover display on", 29227, 12, 1},   {"hover display off", 29226, 12, 0},
                 {"overlay on", 29229, 16, 1},         {"overlay off", 29228, 16, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the low bit gives the pair's even tag: 29227 gives 29226 and 29229 gives 29228;
        // the odd tag is the "on" half.
        const int32_t first = c.tag & ~1; // 29226 or 29228
        // Twice: a click on the switch already on leaves it on.
        for (int round = 0; round < 2; ++round) {
            click(option(c.tag));
            int32_t stored;
            // memcpy reads the int32 at a byte offset without assuming the field is aligned.
            std::memcpy(&stored, reinterpret_cast<const uint8_t *>(&copy()) + c.offset, sizeof stored);
            EXPECT_EQ(stored, c.value);
            // The even switch is lit for value 0 and the odd one for value 1, and never both.
            EXPECT_EQ(option(first)->getValue(), c.value == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(option(first + 1)->getValue(), c.value == 1 ? 1.0f : 0.0f);
        }
    }

    // 3 twice checks that clicking the lit curve keeps it lit; 0 and 6 are the first and last of
    // the seven buttons.
    for (int32_t curve : {3, 3, 0, 6}) {
        SCOPED_TRACE(curve);
        click(editor->velocityCurveButtons[curve]);
        // Unary plus promotes the field to int, so gtest compares and prints a number.
        EXPECT_EQ(+copy().velocityCurve, curve);
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_EQ(editor->velocityCurveButtons[i]->getValue(), i == curve ? 1.0f : 0.0f) << i;
    }
}

TEST_F(SetupPage, OversamplingStoresPowersOfTwo)
{
    auto *list = dynamic_cast<vgcOptionMenu *>(editor->oversamplingList);
    ASSERT_NE(list, nullptr);
    const uint8_t factors[] = {1, 2, 4, 8, 16};
    for (int32_t entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entry);
        // The test sets the entry and then calls valueChanged itself, so the editor handles it as
        // it would a choice made in the menu.
        list->setValue(vgcOptionMenu::entryValue(entry, 5));
        editor->valueChanged(list);
        // Entry n stores 2 to the power n: entry 3 stores 8.
        EXPECT_EQ(copy().maxOversampling, factors[entry]);
        EXPECT_EQ(engineConfiguration().maxOversampling, factors[entry]);
    }
    // And shown from the stored factor.
    configure([](ConfigurationBlock &b) { b.maxOversampling = 4; });
    EXPECT_FLOAT_EQ(list->getValue(), 0.5f);
    configure([](ConfigurationBlock &b) { b.maxOversampling = 16; });
    EXPECT_FLOAT_EQ(list->getValue(), 1.0f);
}

TEST_F(SetupPage, TheFoldSwitchIsHiddenOnlyWhileTheHostFolds)
{
    CControl *fold = option(29221);
    // The switch must be visible first; otherwise the hidden check below proves nothing.
    ASSERT_NE(fold->getBackground(), nullptr);
    // With 0.0 as the last argument the engine starts folding (checked next); the same call with
    // 1.0 below stops it.
    engine->onVendorSpecific(hostCode("host"), hostCode("bMtO"), nullptr, 0.0f);
    ASSERT_NE(engine->getFoldSubOutputs(), 0);
    editor->refreshSetupPage();
    EXPECT_EQ(fold->getBackground(), nullptr);
    // While hidden, the switch still reads 1.
    EXPECT_EQ(fold->getValue(), 1.0f);
    engine->onVendorSpecific(hostCode("host"), hostCode("bMtO"), nullptr, 1.0f);
    editor->refreshSetupPage();
    EXPECT_NE(fold->getBackground(), nullptr) << "the switch comes back when the host stops folding";
    // The RAM option's switch is never drawn; the second receive switch is.
    EXPECT_EQ(option(29222)->getBackground(), nullptr);
    EXPECT_NE(option(29231)->getBackground(), nullptr);
}

TEST_F(SetupPage, CentsFieldsFollowTheTemperament)
{
    // Temperament 3 is built in; its cents come from the engine's tuning block, read below for the
    // expected texts.
    engine->selectTemperament(3);
    settle();
    EXPECT_EQ(text(editor->tuningLabel), "Meantone Scale");
    TuningBlock tuning{};
    engine->getTuningBlock(&tuning);
    for (int32_t p = 0; p < 12; ++p) {
        SCOPED_TRACE(p);
        char expected[8];
        // Non-zero offsets are shown signed, e.g. 5 as "+5" and -3 as "-3"; zero is shown as "00".
        std::snprintf(expected, sizeof expected, tuning.offsets[p] ? "%+02d" : "00", int(tuning.offsets[p]));
        EXPECT_EQ(text(editor->tuningCentsFields[p]), expected);
        EXPECT_FALSE(editor->tuningCentsFields[p]->getMouseEnabled()) << "a built-in temperament is fixed";
    }

    // The label's click opens the tuning menu; a user temperament chosen there is shown at once.
    answer = 10;
    click(editor->tuningLabel);
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(text(editor->tuningLabel), "User Tuning Scale 2");
    // The field for pitch class 4, which becomes editable once a user temperament is active.
    vgcTextEdit *e = editor->tuningCentsFields[4];
    EXPECT_TRUE(e->getMouseEnabled());
    struct Case {
        const char *typed;
        int32_t cents;
        const char *shown;
    } cases[] = {{"-12", -12, "-12"}, {"7", 7, "+7"}, {"120", 7, "+7"}, {"x", 7, "+7"},
                   {"50", 50, "+50"}, {"-51", 50, "+50"}, {"70", 50, "+50"}, {"0", 0, "00"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        e->setText(c.typed);
        int32_t tag = e->getTag();
        // The text-entry signal passed through preValueChanged, the path a typed entry takes, with
        // the tag and value held in local variables.
        float value = controlSignal::textEntry;
        editor->preValueChanged(e, tag, value);
        // The engine, the editor's configuration copy and the field's text must all agree after
        // each entry.
        EXPECT_EQ(engine->getTuningOffset(4), c.cents);
        EXPECT_EQ(+copy().userTemperaments[1][4], c.cents);
        EXPECT_EQ(text(e), c.shown);
    }
}

#ifndef _WIN32 // the desktop's opener is a stand-in xdg-open script
std::vector<std::string> manualBoxes;
// Records the caption and text of each message box and answers OK, so no dialog blocks the run.
int32_t recordManualBox(podoWnd *, const podoStr &caption, const podoStr &text, int32_t)
{
    manualBoxes.push_back(std::string(caption.getNarrow()) + "|" + text.getNarrow());
    return podo::idOk;
}

// The manual button opens the manual beside the plug-in, and says so when it is not there or the
// desktop has nothing to open it with (before, a click did nothing at all).
TEST_F(SetupPage, TheManualButtonSaysWhenTheManualIsMissingOrCannotBeOpened)
{
    namespace fs = std::filesystem;
    const std::string manual = applicationFolder() + "Quorix.pdf";
    const std::string bin = applicationFolder() + "../manual-bin";
    const std::string opened = bin + "/opened.txt";
    fs::create_directories(bin);
    // getenv can return null; the empty string keeps the restore below well defined.
    const std::string searchPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + searchPath).c_str(), 1);
    const podo::MessageBoxHook previousBox = podo::setMessageBoxHook(recordManualBox);
    struct Case {
        const char *what;
        bool present;
        int opener; // the stand-in's exit status
        const char *box; // null: none
    } cases[] = {
        {"missing", false, 0, "Kestrane Quorix|The manual is missing.\n\n"},
        {"no program opens it", true, 3, "Kestrane Quorix|The manual cannot be opened: no program to show a PDF answered.\n\n"},
        {"opened", true, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(manual, ignored);
        fs::remove(opened, ignored);
        // A one-line PDF header is enough; the opener never reads the file.
        if (c.present)
            std::ofstream(manual) << "%PDF-1.4\n";
        {
            // The inner scope closes the stream, so the script is complete on disk before it is
            // made executable and run.
            std::ofstream script(bin + "/xdg-open");
            // The script writes its first argument into opened.txt and exits with the row's
            // status, so the test can see whether and with what it was called.
            script << "#!/bin/sh\necho \"$1\" > '" << opened << "'\nexit " << c.opener << "\n";
        }
        // owner_all gives the owner read, write and execute, which the shell needs in order to run
        // the script.
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        manualBoxes.clear();
        CControl *button = nullptr;
        // The button is found by its tag among the editor's controls, not through a member.
        for (int32_t i = 0; i < editor->getControlCount() && !button; ++i)
            if (editor->getControlAt(i)->getTag() == editorTag::manual)
                button = editor->getControlAt(i);
        ASSERT_NE(button, nullptr);
        click(button);
        settle();
        if (c.box) {
            ASSERT_EQ(manualBoxes.size(), 1u);
            // The box text ends with the manual's full path.
            EXPECT_EQ(manualBoxes[0], std::string(c.box) + manual);
        } else {
            EXPECT_TRUE(manualBoxes.empty()) << manualBoxes[0];
        }
        // opened.txt exists only when the opener ran, which happens only when the manual is
        // present.
        EXPECT_EQ(fs::exists(opened), c.present) << "the desktop was asked to open it";
    }
    // Hook, PATH and files are put back so later tests run with the real environment.
    podo::setMessageBoxHook(previousBox);
    setenv("PATH", searchPath.c_str(), 1);
    std::error_code ignored;
    fs::remove(manual, ignored);
    fs::remove_all(bin, ignored);
}

#endif

TEST_F(SetupPage, AboutLinesVersionAndTheLayoutOfTheMenuDisplays)
{
    // 13 pixels apart, with a gap of one more line after the fourth and the eighth.
    for (int32_t line = 1; line < Quorix_Editor::aboutLineCount; ++line) {
        SCOPED_TRACE(line);
        const double gap = editor->aboutLines[line]->getViewSize().top - editor->aboutLines[line - 1]->getViewSize().top;
        EXPECT_EQ(gap, line == 4 || line == 8 ? 26.0 : 13.0);
        EXPECT_FALSE(text(editor->aboutLines[line]).empty());
    }
    // Every line is shown whole, not cut by its box, at 100, 200 and 300 % (glyphs are placed on whole
    // pixels of the zoomed drawing, so the widths differ).
    std::vector<vgcTextLabel *> lines(editor->aboutLines, editor->aboutLines + Quorix_Editor::aboutLineCount);
    lines.push_back(editor->versionLabel);
    for (vgcTextLabel *label : lines)
        for (double zoom : {1.0, 2.0, 3.0}) {
            SCOPED_TRACE(text(label) + " at " + std::to_string(zoom));
            // The width is measured with the font scaled by the zoom and then divided back, so
            // rounding at each zoom is checked against the unzoomed box less two pixels.
            const CCoord drawn = CDrawContext::measureString(label->getFont(), text(label), label->getFont()->getSize() * zoom);
            EXPECT_LE(drawn / zoom, label->getViewSize().getWidth() - 2);
        }
    EXPECT_EQ(editor->aboutLines[0]->getViewSize().top, 195.0);
    // The build date is the editor's own: a build that passes midnight gives the test another.
    EXPECT_TRUE(std::regex_match(text(editor->versionLabel),
                                 std::regex(R"(Version 1\.4\.6\.1 \([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\) x86-64-bit)")))
        << text(editor->versionLabel);
    EXPECT_EQ(editor->versionLabel->getTag(), 29264);
    EXPECT_EQ(text(editor->skinLabel), "Default");
    EXPECT_EQ(text(editor->zoomLabel), "System : 100%");
}

// Sample banks are the process's; the list is made when the editor is built.
TEST(SetupPageBanks, TheListShowsAtMostEighteenBanks)
{
    for (int32_t count : {0, 3, 20}) {
        SCOPED_TRACE(count);
        auto engine = std::make_unique<EditorEngine>();
        // The bank list is a pair of globals; they are saved here and restored right after the
        // editor is built.
        const int32_t savedCount = numSampleBanks;
        SampleBank *const savedBanks = sampleBanks;
        // One entry more than count, so data() points at storage even when count is 0.
        std::vector<SampleBank> banks(size_t(count) + 1);
        for (int32_t m = 0; m < count; ++m)
            std::snprintf(banks[size_t(m)].name, sizeof banks[size_t(m)].name, "Bank %02d", int(m));
        numSampleBanks = count;
        sampleBanks = banks.data();
        // effOpen builds the editor, which reads the bank globals at this point; later changes to
        // them do not reach its list.
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        numSampleBanks = savedCount;
        sampleBanks = savedBanks;
        auto *editor = static_cast<TestEditor *>(engine->editor());
        ASSERT_NE(editor, nullptr);
        for (int32_t m = 0; m < Quorix_Editor::sampleBankLabelCount; ++m) {
            vgcTextLabel *label = editor->sampleBankLabels[m];
            // Labels past the bank count stay null; with 20 banks only sampleBankLabelCount labels
            // exist, so banks beyond that get no label.
            if (m >= count) {
                EXPECT_EQ(label, nullptr) << m;
                continue;
            }
            ASSERT_NE(label, nullptr) << m;
            char name[16];
            std::snprintf(name, sizeof name, "Bank %02d", int(m));
            EXPECT_EQ(label->getText(), name);
            // Rows 19 pixels apart from 136: bank 2 sits at 174.
            EXPECT_EQ(label->getViewSize().top, 136.0 + 19.0 * m);
        }
    }
}

TEST_F(SetupPage, ZoomMenuMarksDefaultsAndDisablesWhatTheScreenCannotHold)
{
    struct Case {
        const char *name;
        double dpi;
        CRect monitor;
        int32_t stored; // the configuration's editor scale
        const char *systemCaption;
        uint32_t firstDisabled; // 0: none
        std::vector<uint32_t> checked;
        const char *storeCaption;
        bool storeDisabled;
    } cases[] = {
        {"small screen", 96, CRect(0, 0, 1366, 768), 1, "System : 100% (default)", 150, {1, 100},
         "Set System scale as default", true},
        {"large screen", 96, CRect(0, 0, 3840, 2160), 1, "System : 100% (default)", 0, {1, 100},
         "Set System scale as default", true},
        {"150 stored", 120, CRect(0, 0, 1920, 1080), 150, "System : 125%", 200, {1, 125},
         "Set System scale as default", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->setScreenDPI(c.dpi);
        screen->setMonitorRect(c.monitor);
        // The engine keeps scale 1 while the editor's copy gets the row's stored scale, so the
        // menu marks its default from the editor's copy.
        configure([](ConfigurationBlock &b) { b.editorScale = 1; });
        editor->configurationCopy.editorScale = c.stored;
        editor->showZoomMenu();
        ASSERT_EQ(shown.size(), 11u);
        EXPECT_EQ(shown[0].caption, c.systemCaption);
        for (size_t i = 1; i <= 9; ++i) {
            // Steps run 100% to 300% by 25: i = 1 gives 100 and i = 9 gives 300.
            const uint32_t step = uint32_t(75 + 25 * i);
            SCOPED_TRACE(step);
            EXPECT_EQ(shown[i].id, step);
            EXPECT_EQ(shown[i].caption, std::to_string(step) + "%" + (int32_t(step) == c.stored ? " (default)" : ""));
            // From firstDisabled up, every step is refused: on the 1366 x 768 screen, 150% and
            // above.
            EXPECT_EQ(shown[i].disabled, c.firstDisabled != 0 && step >= c.firstDisabled);
            EXPECT_EQ(shown[i].greyed, shown[i].disabled) << "a step the screen cannot hold looks refused";
        }
        // The system item (id 1) and the step equal to the screen's scale are both ticked: 96 dpi
        // gives 100 and 120 dpi gives 125.
        EXPECT_EQ(checkedIds(), c.checked);
        EXPECT_EQ(shown[10].id, 11u);
        EXPECT_EQ(shown[10].caption, c.storeCaption);
        // The store item, id 11, is refused when the current zoom is already the stored default
        // (stored 1 with the system zoom in use) and offered when they differ (150 stored, system
        // zoom in use).
        EXPECT_EQ(shown[10].disabled, c.storeDisabled);
        EXPECT_EQ(shown[10].greyed, c.storeDisabled);
    }
    // A click on the zoom display opens the menu under it, in window pixels.
    menusShown = 0;
    click(editor->zoomLabel);
    EXPECT_EQ(menusShown, 1);
    const CRect r = windowRect(editor->zoomLabel);
    // The menu's top-left is the label's bottom-left in window pixels.
    EXPECT_EQ(shownAt.x, r.left);
    EXPECT_EQ(shownAt.y, r.bottom);
    // A right click on the window's background opens it where the mouse is.
    screen->click(CPoint(3, 590), kRButton);
    EXPECT_EQ(menusShown, 2);
    EXPECT_EQ(shownAt.x, 3.0);
    EXPECT_EQ(shownAt.y, 590.0);
}

TEST_F(SetupPage, ChoosingAStepZoomsAndSettingTheDefaultOnlyStoresIt)
{
    // Choosing step 150 zooms at once.
    answer = 150;
    editor->showZoomMenu();
    settle();
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 1.5);
    EXPECT_EQ(text(editor->zoomLabel), "150%");
    EXPECT_EQ(+engineConfiguration().editorScale, +saved.editorScale) << "a zoom is not a default";
    ERect *before = nullptr;
    editor->getRect(&before);
    // The window size at 150%, compared after the default is stored.
    const ERect size = *before;

    answer = 0;
    editor->showZoomMenu();
    ASSERT_NE(itemWithId(11), nullptr);
    EXPECT_EQ(itemWithId(11)->caption, "Set 150% as default");
    EXPECT_FALSE(itemWithId(11)->disabled);
    EXPECT_EQ(checkedIds(), std::vector<uint32_t>{150});

    // Id 11 stores the current zoom as the default without zooming again, so the window size stays
    // the same.
    answer = 11;
    editor->showZoomMenu();
    settle();
    EXPECT_EQ(+engineConfiguration().editorScale, 150);
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 1.5);
    ERect *after = nullptr;
    editor->getRect(&after);
    EXPECT_EQ(after->right, size.right);
    EXPECT_EQ(after->bottom, size.bottom);

    answer = 0;
    editor->showZoomMenu();
    EXPECT_EQ(itemWithId(150)->caption, "150% (default)");
    // The store item is refused now because the current zoom matches the stored one.
    EXPECT_TRUE(itemWithId(11)->disabled) << "already the default";

    // The system item follows the screen's scale.
    screen->setScreenDPI(120);
    // Id 1 is the system item.
    answer = 1;
    editor->showZoomMenu();
    settle();
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 1.25);
    EXPECT_EQ(text(editor->zoomLabel), "System : 125%");

    // Dismissed, or closed: nothing happens.
    answer = 0;
    editor->showZoomMenu();
    settle();
    EXPECT_DOUBLE_EQ(editor->getZoomFactor(), 1.25);
    const int before2 = menusShown;
    // Once the editor is closed, neither menu opens at all, so menusShown stays where it was.
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    editor->showZoomMenu();
    editor->showSkinMenu();
    EXPECT_EQ(menusShown, before2);
}

// Other skins beside the test's "Default", removed again at the end.
struct SkinChoice : SetupPage {
    std::vector<std::string> folders;
    // Writes skins/<name>/colors.txt under the application folder and remembers the folder for
    // TearDown.
    void addSkin(const std::string &name, const std::string &colours)
    {
        const std::string folder = applicationFolder() + "skins/" + name;
        writeFile(folder + "/colors.txt", colours);
        folders.push_back(folder);
    }
    void TearDown() override
    {
        // Switches back to "Default" before the folders go, so the skin in use is never one that
        // is removed.
        engine->changeSkin(podoStr("Default"), 0);
        settle();
        for (const std::string &folder : folders)
            std::filesystem::remove_all(folder);
        SetupPage::TearDown();
    }
};

TEST_F(SkinChoice, TheMenuTicksTheSkinInUseAndAChoiceLoadsItsColours)
{
#ifndef _WIN32 // file names differ in case only where the file system tells them apart
    // A second skin whose name differs from "Default" only in case, possible only where the file
    // system tells the two apart.
    addSkin("default", "red = 0000FFFF\n");
#endif
    addSkin("Green", "font-default = 112233FF\nfont-glossy = 445566FF\nfont-disabled = 778899FF\n"
                     "back-default = 0A0B0CFF\nback-glossy = 1A1B1CFF\nback-disabled = 2A2B2CFF\n"
                     "red = 00FF00FF\nblue =\n");
    CColor before[11];
    std::copy(std::begin(editor->patchColors), std::end(editor->patchColors), before);

    click(editor->skinLabel);
    ASSERT_EQ(menusShown, 1);
    std::vector<std::string> captions;
    for (const Item &item : shown)
        captions.push_back(item.caption);
#ifdef _WIN32
    EXPECT_EQ(captions, (std::vector<std::string>{"Default", "Green"}));
#else
    // Captions come in byte order, so upper-case names come before "default".
    EXPECT_EQ(captions, (std::vector<std::string>{"Default", "Green", "default"}));
#endif
    // Only "Default" is ticked, not "default", because the match is case-sensitive.
    EXPECT_EQ(checkedIds(), std::vector<uint32_t>{1}) << "only the exact name";
    EXPECT_TRUE(shown[0].isDefault);
    const CRect r = windowRect(editor->skinLabel);
    EXPECT_EQ(shownAt.x, r.left);
    EXPECT_EQ(shownAt.y, r.bottom);

    // Host tempo is switched on before the skin changes, so the check below shows that the tempo
    // field's state colour survives the change.
    engine->setUseHostTempo(true);
    settle();
    // Item 2 is "Green".
    answer = 2;
    editor->showSkinMenu();
    settle();
    EXPECT_EQ(text(editor->skinLabel), "Green");
    EXPECT_STREQ(engineConfiguration().skinName, "Green");
    for (int32_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        // Patch colour 4 takes the file's red entry; the other ten keep their earlier values.
        const CColor expected = i == 4 ? CColor{0x00, 0xFF, 0x00, 0xFF} : before[i];
        EXPECT_TRUE(sameColour(editor->patchColors[i], expected)) << "only red is in the file (blue is empty)";
    }

    // The skin colours reach the text controls of every page.
    const CColor fontDefault{0x11, 0x22, 0x33, 0xFF}, backDefault{0x0A, 0x0B, 0x0C, 0xFF};
    auto *zoom = editor->zoomLabel;
    EXPECT_TRUE(sameColour(zoom->getPartColor(0), fontDefault));
    EXPECT_TRUE(sameColour(zoom->getBackColor(), backDefault));
    auto *lane = editor->sequencerLanes[2].baseLabel;
    EXPECT_TRUE(sameColour(lane->getBackColor(), backDefault));
    EXPECT_TRUE(sameColour(editor->patchLabel->getPartColor(0), CColor{0x44, 0x55, 0x66, 0xFF}));
    EXPECT_TRUE(sameColour(editor->patchLabel->getBackColor(), CColor{0x1A, 0x1B, 0x1C, 0xFF}));
    for (vgcTextLabel *voices : editor->voiceCountLabels) {
        EXPECT_TRUE(sameColour(voices->getPartColor(0), CColor{0x77, 0x88, 0x99, 0xFF}));
        EXPECT_TRUE(sameColour(voices->getBackColor(), CColor{0x2A, 0x2B, 0x2C, 0xFF}));
    }
    // A state shown in colour survives: the tempo follows the host.
    EXPECT_TRUE(sameColour(editor->tempoField->getFontColor(), CColor{0x77, 0x88, 0x99, 0xFF}));
    EXPECT_TRUE(sameColour(editor->tempoField->getBackColor(), backDefault));

    answer = 0;
    editor->showSkinMenu();
    // Reopened, the menu ticks the skin now in use.
    EXPECT_EQ(checkedIds(), std::vector<uint32_t>{2});
    // Host tempo is turned back off so later tests find it as it was.
    engine->setUseHostTempo(false);
}

} // namespace

namespace {

// A zeroed buffer handed to effEditOpen as the second editor's parent window.
char secondWindow[16];

// A second instance that zooms to a scale with its own image files gets a skin record of its own; its
// page backgrounds and slider handles must then come from that record, not the shared one.
TEST_F(SetupPage, AnInstanceWithItsOwnImagesGivesThemToPagesAndHandles)
{
    const std::string folder = applicationFolder() + "skins/Default/";
    std::vector<std::string> variants;
    // For each plain PNG of the Default skin, a copy with an "@2x" suffix is made, so zooming to
    // 200% finds its own image files.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Files that already carry an '@' are skipped, so no "@2x" copy is made of a variant.
        if (entry.path().extension() != ".png" || name.find('@') != std::string::npos)
            continue;
        variants.push_back(folder + entry.path().stem().string() + "@2x.png");
        std::filesystem::copy_file(entry.path(), variants.back());
    }

    {
        auto other = std::make_unique<EditorEngine>();
        other->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        auto *second = static_cast<TestEditor *>(other->editor());
        ASSERT_EQ(other->dispatcher(effEditOpen, 0, 0, secondWindow, 0.0f), 1);
        // Several idle rounds let the freshly opened editor finish its pending work before it is
        // zoomed.
        for (int round = 0; round < 4; ++round)
            second->idle();
        // A 3840 x 2160 monitor, so the 200% step is not refused.
        second->getFrame()->getOffscreen()->setMonitorRect(CRect(0, 0, 3840, 2160));
        answer = 200;
        second->showZoomMenu();
        for (int round = 0; round < 4; ++round)
            second->idle();
        // Zooming to a scale with its own images gives the second instance a skin record apart
        // from sharedSkin.
        ASSERT_NE(second->getSkin(), &sharedSkin);
        EXPECT_DOUBLE_EQ(second->getZoomFactor(), 2.0);

        for (int32_t page : {pageChannelList, pageKeyboard, pageMixer, pageSetup}) {
            SCOPED_TRACE(page);
            // A non-negative index means the background is found among the images searched: the
            // second instance's own record for it, and sharedSkin for the first instance.
            EXPECT_GE(second->imageIndex(second->getPage(page)->getBackground(), nullptr), 0);
            EXPECT_GE(editor->imageIndex(editor->getPage(page)->getBackground(), &sharedSkin), 0)
                << "the first instance keeps the shared images";
        }
        // One fader and one sequencer velocity slider stand for the slider handles; each must be a
        // CSlider whose handle comes from the second instance's record.
        for (CControl *control : {second->getChannelControl(5, Quorix_Editor::levelFader),
                                  static_cast<CControl *>(second->sequencerLanes[1].velocities[3])}) {
            auto *slider = dynamic_cast<CSlider *>(control);
            ASSERT_NE(slider, nullptr);
            EXPECT_GE(second->imageIndex(slider->getHandle(), nullptr), 0);
        }
        // The second instance is destroyed before its image files are removed.
        other.reset();
    }
    // Removes the "@2x" copies, so the Default skin folder holds only its plain PNGs again.
    for (const std::string &file : variants)
        std::filesystem::remove(file);
}

} // namespace

} // namespace setup_page_test
