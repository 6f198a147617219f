#include "foundation/podoShell.h"

#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace podo_shell_test {

namespace fs = std::filesystem;

namespace {

podoStr str(const std::string &s) { return podoStr(s.c_str()); }

} // namespace

TEST(PathOperations, MakeFolderCreatesEveryMissingLevelOnce)
{
    podoTestFolder folder;
    std::string deep = folder.path("a/b/c");
    EXPECT_TRUE(podo::makeFolder(str(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_FALSE(podo::makeFolder(str(deep))) << "it exists now";
    EXPECT_TRUE(podo::pathExists(str(deep)));
    EXPECT_FALSE(podo::makeFolder(str(folder.path("x/y/")))) << "a trailing separator: made by the parent step";
    EXPECT_TRUE(fs::is_directory(folder.path("x/y")));
}

TEST(PathOperations, WritableFolderTestCreatesTheFolderAndLeavesNoTrace)
{
    podoTestFolder folder;
    std::string missing = folder.path("new/folder");
    EXPECT_TRUE(podo::isFolderWritable(str(missing)));
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_TRUE(fs::is_empty(missing));
    folder.write("file", "x");
    EXPECT_FALSE(podo::isFolderWritable(str(folder.path("file/below")))) << "nothing can live under a file";

    // Instances (or hosts) starting at once each ask about the same user folder.
    std::atomic<int> refused{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                refused += !podo::isFolderWritable(str(missing));
        });
    for (std::thread &asker : askers)
        asker.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(fs::is_empty(missing));
}

TEST(PathOperations, DeleteFileLeavesFoldersAndReadOnlyFilesAlone)
{
    podoTestFolder folder;
    folder.write("plain", "x");
    folder.write("locked", "x");
    fs::permissions(folder.path("locked"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(folder.path("dir"));
    EXPECT_TRUE(podo::deleteFile(str(folder.path("plain"))));
    EXPECT_FALSE(fs::exists(folder.path("plain")));
    EXPECT_FALSE(podo::deleteFile(str(folder.path("locked"))));
    EXPECT_FALSE(podo::deleteFile(str(folder.path("dir"))));
    EXPECT_FALSE(podo::deleteFile(str(folder.path("nothing"))));
    EXPECT_TRUE(fs::exists(folder.path("locked")));
    EXPECT_TRUE(fs::is_directory(folder.path("dir")));
    fs::permissions(folder.path("locked"), fs::perms::owner_write, fs::perm_options::add);
}

TEST(PathOperations, MoveReplacesTheTargetAtomicallyAndNeedsASource)
{
    podoTestFolder folder;
    folder.write("new", "new contents");
    folder.write("old", "old contents");
    EXPECT_TRUE(podo::moveFile(str(folder.path("new")), str(folder.path("old"))));
    EXPECT_EQ(folder.read("old"), "new contents");
    EXPECT_FALSE(fs::exists(folder.path("new")));
    EXPECT_FALSE(podo::moveFile(str(folder.path("new")), str(folder.path("old"))));
    EXPECT_EQ(folder.read("old"), "new contents") << "a failed move deletes nothing";
    EXPECT_TRUE(podo::moveFile(str(folder.path("old")), str(folder.path("old"))));
    EXPECT_EQ(folder.read("old"), "new contents") << "a move onto its own name keeps the file";
}

TEST(PathOperations, DeletingContentsKeepsSubfoldersUnlessAsked)
{
    podoTestFolder folder;
    folder.write("one", "1");
    folder.write("two", "2");
    fs::create_directories(folder.path("sub/deeper"));
    folder.write("sub/deeper/three", "3");

    EXPECT_TRUE(podo::deleteFolderContents(str(folder.root.string()), false));
    EXPECT_FALSE(fs::exists(folder.path("one")));
    EXPECT_FALSE(fs::exists(folder.path("two")));
    EXPECT_TRUE(fs::exists(folder.path("sub/deeper/three")));

    EXPECT_TRUE(podo::deleteFolderContents(str(folder.root.string()), true));
    EXPECT_TRUE(fs::is_empty(folder.root));
    EXPECT_TRUE(fs::is_directory(folder.root)) << "the folder itself stays";
}

TEST(PathOperations, RemoveFolderClimbsThroughEmptiedParentsAndAnswersWhetherTheClimbFinished)
{
    podoTestFolder folder;
    fs::create_directories(folder.path("keep/empty/leaf/tree"));
    folder.write("keep/sibling", "x");
    folder.write("keep/empty/leaf/tree/file", "x");

    EXPECT_FALSE(podo::removeFolder(str(folder.path("keep/empty/leaf")), true, false, false))
        << "not empty and contents not deleted: nothing happens";
    EXPECT_TRUE(fs::exists(folder.path("keep/empty/leaf/tree/file")));

    EXPECT_FALSE(podo::removeFolder(str(folder.path("keep/empty/leaf")), true, true, true))
        << "the climb ended at a parent that still holds something";
    EXPECT_FALSE(fs::exists(folder.path("keep/empty")));
    EXPECT_TRUE(fs::exists(folder.path("keep/sibling")));
    EXPECT_FALSE(podo::removeFolder(str(folder.path("gone")), false, false, false));

    // A relative path climbs to its first level and no further: every parent was emptied.
    fs::create_directories(folder.path("solo/one/two"));
    const fs::path before = fs::current_path();
    fs::current_path(folder.root);
    const bool climbed = podo::removeFolder(str("solo/one/two"), true, false, false);
    fs::current_path(before);
    EXPECT_TRUE(climbed);
    EXPECT_FALSE(fs::exists(folder.path("solo")));
    EXPECT_TRUE(fs::exists(folder.path("keep/sibling")));
}

namespace {

podoStr lastTitle, lastInitialFolder, lastFileName;
std::string lastFilter;
const char *answer = nullptr;

bool scriptedDialog(const podo::FileDialogRequest &request, podoStr &chosen)
{
    lastTitle = request.title;
    lastFilter.assign(request.filter.getNarrow(), size_t(request.filterLength));
    lastInitialFolder = request.initialFolder;
    lastFileName = request.fileName;
    if (!answer)
        return false;
    chosen = answer;
    return true;
}

} // namespace

TEST(FileDialog, BuildsTitleAndFilterAndAddsTheExtensionToASavedName)
{
    podo::FileDialogHook previous = podo::setFileDialogHook(scriptedDialog);
    struct Case {
        bool save;
        const char *qualifier;
        const char *answer;
        const char *title;
        const char *result;
    };
    const Case cases[] = {
        {true, "", "/music/groove", "Export Patterns", "/music/groove.ptn"},
        {true, "Lane", "/music/groove.old", "Export Lane Patterns", "/music/groove.old"},
        {false, "", "/music/groove", "Import Patterns", "/music/groove"},
        {true, "", nullptr, "Export Patterns", "start.ptn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        answer = c.answer;
        podoStr path("start.ptn");
        bool chosen = podo::fileDialog(c.save, path, podoStr("/home/me/patterns/last.ptn"), podoStr(".ptn"),
                                       podoStr("Patterns"), podoStr(c.qualifier), nullptr);
        EXPECT_EQ(chosen, c.answer != nullptr);
        EXPECT_STREQ(lastTitle.getNarrow(), c.title);
        EXPECT_STREQ(path.getNarrow(), c.result);
        EXPECT_STREQ(lastInitialFolder.getNarrow(), "/home/me/patterns/");
        EXPECT_STREQ(lastFileName.getNarrow(), "start.ptn");
    }
    EXPECT_EQ(lastFilter, std::string("Patterns (*.ptn)\0*.ptn\0Any Type (*.*)\0*.*\0\0", 43));
    podo::setFileDialogHook(previous);
}

} // namespace podo_shell_test
