// The manual prints the editor's own names (page buttons, headings, the names beside controls) in
// bold capitals: each of them must be a name the editor shows, and the page buttons must all be there.
#include "editor/tests/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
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

} // namespace

} // namespace manual_names_test
