// The manual prints the editor's own names (page buttons, headings, the names beside controls) in
// bold capitals: each of them must be a name the editor shows, and the page buttons must all be there.
// The texts it quotes from the screen must be the ones the editor draws.
#include "editor/tests/EditorTestSupport.h"

#include "engine/ParameterIndex.h"
#include "foundation/podoMenu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace manual_names_test {

using namespace editortest;

namespace {

// The arguments of the manual's bold requests (".B NAME" or ".B "TWO WORDS" ,") written in capitals.
std::vector<std::string> boldCapitals(const std::string &path)
{
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(".B ", 0) != 0)
            continue;
        std::string name = line.substr(3);
        if (!name.empty() && name[0] == '"') {
            const size_t end = name.find('"', 1);
            name = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else {
            name = name.substr(0, name.find(' '));
        }
        int upper = 0, lower = 0;
        for (char c : name) {
            upper += c >= 'A' && c <= 'Z';
            lower += c >= 'a' && c <= 'z';
        }
        if (upper >= 2 && lower == 0)
            names.push_back(name);
    }
    return names;
}

// The first `count` arguments of the requests ".CW" or ".B" (as asked) that follow the first place the
// passage stands in the manual, with groff's escapes read as the characters they print.
std::vector<std::string> quotedAfter(const std::string &manual, const std::string &passage, const std::string &request,
                                     size_t count)
{
    std::vector<std::string> texts;
    const size_t at = manual.find(passage);
    if (at == std::string::npos)
        return texts;
    std::istringstream lines(manual.substr(at + passage.size()));
    std::string line;
    while (texts.size() < count && std::getline(lines, line)) {
        if (line.rfind(request + " ", 0) != 0)
            continue;
        std::string text = line.substr(request.size() + 1);
        if (!text.empty() && text[0] == '"')
            text = text.substr(1, text.find('"', 1) - 1);
        else
            text = text.substr(0, text.find(' '));
        for (const auto &[escape, printed] : {std::pair<std::string, std::string>{"\\(ga", "`"},
                                              {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""}})
            for (size_t p = text.find(escape); p != std::string::npos; p = text.find(escape, p + printed.size()))
                text.replace(p, escape.size(), printed);
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> menuCaptions;

uint32_t recordCaptions(const podoMenu &menu, int32_t, int32_t)
{
    menuCaptions.clear();
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        std::string caption = menu.itemAt(i).caption.getNarrow();
        std::erase(caption, '&');
        menuCaptions.push_back(caption);
    }
    return 0;
}

using ManualNames = OpenEditor;

TEST_F(ManualNames, EveryNameTheManualPrintsInCapitalsIsOnTheScreen)
{
    std::set<std::string> shown;
    for (const Quorix_Editor::Legend &legend : editor->legends())
        shown.insert(legend.text);
    const std::vector<std::string> names = boldCapitals(QUORIX_MANUAL_SOURCE);
    ASSERT_GE(names.size(), 10u) << "the manual names the screen's parts in bold capitals";
    for (const std::string &name : names)
        EXPECT_TRUE(shown.count(name)) << "the manual names \"" << name << "\", which the editor does not show";

    // The page buttons, by the names under them.
    const std::set<std::string> inManual(names.begin(), names.end());
    int buttons = 0;
    for (const Quorix_Editor::Legend &legend : editor->legends()) {
        const qgui::CRect &b = legend.box;
        for (qgui::CControl *button : editor->pageButtons) {
            const qgui::CRect r = button->getViewSize();
            if (legend.page == pageKeyboard && b.top >= r.bottom && b.top <= r.bottom + 3 && b.left <= r.left + 2 &&
                b.right >= r.right - 2) {
                ++buttons;
                EXPECT_TRUE(inManual.count(legend.text)) << "the page button " << legend.text << " is not in the manual";
            }
        }
    }
    EXPECT_EQ(buttons, 5);
}

// What a sequencer cell shows for each kind of step, what a lane's base shows for the held keys and
// what the channel menu offers are read off the editor and must be what the manual says they are.
TEST_F(ManualNames, TheTextsTheManualQuotesAreTheOnesTheEditorShows)
{
    std::ifstream in(QUORIX_MANUAL_SOURCE);
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(manual.empty());

    using namespace engine;
    editor->selectChannel(0);
    engineSets(master::Page, 0.5f);
    ASSERT_TRUE(editor->isPageShown(pageSequencer));
    auto cell = [&](int32_t code) {
        engineSets(ch(0, local::FirstLane), float(code + 48) * 0.01f);
        return text(editor->sequencerLanes[0].notes[0]);
    };
    auto base = [&](int32_t heldKey) {
        engineSets(ch(0, local::LaneBase), float(127 + heldKey) / 132.0f);
        return text(editor->sequencerLanes[0].baseLabel);
    };
    const podo::MenuChooser previous = podo::setMenuChooser(recordCaptions);
    editor->showChannelMenu(0);
    podo::setMenuChooser(previous);

    const struct {
        const char *passage, *request;
        std::vector<std::string> shown;
    } cases[] = {
        {"or no note", ".CW", {cell(52)}},
        {"one of the special steps", ".CW", {cell(49), cell(50), cell(51)}},
        {"one of the held keys", ".CW", {base(1), base(5)}},
        {"\"channel menu\"", ".B", menuCaptions},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quotedAfter(manual, c.passage, c.request, c.shown.size()), c.shown) << "after \"" << c.passage << "\"";
}

} // namespace

} // namespace manual_names_test
