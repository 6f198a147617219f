// The open and save dialogs through the desktop's own file chooser, with a scripted user.
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"

#include "foundation/tests/podoScriptedUser.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace podo_file_dialog_test {

using qtestuser::Answer;
using qtestuser::slashes;

namespace {

bool exportPatterns(podoStr &path, const std::string &initial, podoWnd *owner = nullptr)
{
    return podo::fileDialog(true, path, podoStr(initial.c_str()), podoStr(".ptn"), podoStr("Patterns"), podoStr(""),
                            owner);
}

std::string text(const podoStr &s) { return slashes(s.getNarrow()); }

} // namespace

TEST(DesktopFileDialog, ShowsTitleNameFolderAndFileTypesAndAddsTheExtension)
{
    podoTestFolder music;
    std::filesystem::create_directory(music.path("patterns"));
    music.write("Tune.ptn", "x");
    qtestuser::OwnerWindow ownerWindow;
    podoWnd owner(ownerWindow.handle());
    qtestuser::ScriptedUser user(
        {{Answer::choose, music.path("groove")}, {Answer::choose, music.path("Tune.ptn")}, {Answer::cancel}});

    podoStr path("start.ptn");
    EXPECT_TRUE(exportPatterns(path, music.path("patterns/last.ptn"), &owner));
    EXPECT_EQ(text(path), music.path("groove.ptn"));
    EXPECT_TRUE(podo::fileDialog(false, path, podoStr(music.path("patterns/").c_str()), podoStr(".ptn"),
                                 podoStr("Patterns"), podoStr("Lane"), nullptr));
    EXPECT_EQ(text(path), music.path("Tune.ptn")) << "an opened name keeps its own extension";
    EXPECT_FALSE(exportPatterns(path, music.path("patterns/last.ptn"))) << "cancelled";
    EXPECT_EQ(text(path), music.path("Tune.ptn")) << "left as it was";

    const auto shown = user.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].question);
    EXPECT_EQ(shown[0].title, "Export Patterns");
    EXPECT_EQ(shown[0].proposedPath, music.path("patterns/start.ptn")) << "the initial path's folder";
    EXPECT_EQ(shown[0].filters, (std::vector<std::string>{"Patterns (*.ptn)", "Any Type (*.*)"}));
    EXPECT_EQ(shown[0].owner, reinterpret_cast<uintptr_t>(ownerWindow.handle()));
    EXPECT_EQ(shown[1].title, "Import Lane Patterns");
    EXPECT_EQ(shown[1].proposedPath, music.path("groove.ptn")) << "a name with its own folder starts there";
    EXPECT_EQ(shown[1].filters, (std::vector<std::string>{"Lane Patterns (*.ptn)", "Any Type (*.*)"}));
    EXPECT_EQ(shown[1].owner, 0u);
}

TEST(DesktopFileDialog, SaveAsAsksBeforeReplacingTheNameWithItsExtension)
{
    podoTestFolder music;
    music.write("groove.ptn", "old");
    const std::string existing = music.path("groove.ptn");
    // Chosen without extension, the name with it exists: asked once (by the system's dialog where it
    // asks itself); "no" shows the chooser again with that name; the second choice is new; then the
    // same name again, and "yes".
    qtestuser::ScriptedUser user({{Answer::choose, music.path("groove")},
                                  {Answer::no},
                                  {Answer::choose, music.path("fresh")},
                                  {Answer::choose, existing},
                                  {Answer::yes}});
    podoStr path("start.ptn");
    EXPECT_TRUE(exportPatterns(path, music.path("last.ptn")));
    EXPECT_EQ(text(path), music.path("fresh.ptn"));
    EXPECT_TRUE(exportPatterns(path, music.path("last.ptn")));
    EXPECT_EQ(text(path), existing);
    EXPECT_EQ(music.read("groove.ptn"), "old") << "the dialog only chooses";

    const auto shown = user.shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(shown[1].question);
    EXPECT_EQ(shown[1].title, "Export Patterns");
    if (podo::platform::chooserAsksBeforeReplacing()) {
        // The system's own question, asked by the dialog over itself: only its words are the system's.
        EXPECT_NE(shown[1].text.find("already exists"), std::string::npos) << shown[1].text;
    } else {
        EXPECT_EQ(shown[1].text, "groove.ptn already exists.\nDo you want to replace it?");
    }
    EXPECT_FALSE(shown[2].question);
    if (!podo::platform::chooserAsksBeforeReplacing()) {
        EXPECT_EQ(shown[2].proposedPath, existing) << "shown again with the name";
    }
    EXPECT_FALSE(shown[3].question);
    EXPECT_TRUE(shown[4].question);
}

} // namespace podo_file_dialog_test
