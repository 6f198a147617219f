/*
 * Tests podo's shell helpers: making, probing, deleting and moving files and folders inside a
 * fresh podoTestFolder, the temporary names temporaryPathFor writes and parseTemporaryName reads
 * back, and fileDialog's title, filter and extension handling. Each path test builds its files
 * with std::filesystem and checks the outcome with it too, apart from the code under test. The
 * dialog test swaps in a hook that records each request into this file's globals and answers from
 * answer, then puts the previous hook back.
 */
#include "foundation/podoShell.h"

#include "foundation/podoThread.h"
#include "foundation/platform/podoPlatformThread.h"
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

// Builds a podoStr from a test path's narrow text.
podoStr str(const std::string &s) { return podoStr(s.c_str()); }

} // namespace

TEST(PathOperations, MakeFolderCreatesEveryMissingLevelOnce)
{
    podoTestFolder folder;
    std::string deep = folder.path("a/b/c");
    // makeFolder answers true only when it created something, so the repeat below answers false.
    EXPECT_TRUE(podo::makeFolder(str(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_FALSE(podo::makeFolder(str(deep))) << "it exists now";
    EXPECT_TRUE(podo::pathExists(str(deep)));
    // With a trailing separator the final step finds y already made, so the answer follows that
    // last step even though the folder exists.
    EXPECT_FALSE(podo::makeFolder(str(folder.path("x/y/")))) << "a trailing separator: made by the parent step";
    EXPECT_TRUE(fs::is_directory(folder.path("x/y")));
}

TEST(PathOperations, WritableFolderTestCreatesTheFolderAndLeavesNoTrace)
{
    podoTestFolder folder;
    std::string missing = folder.path("new/folder");
    // A missing folder is made with its parents before writing is probed, and the probe leaves the
    // folder empty.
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
    // Read-only for everyone, so deleteFile must refuse it.
    fs::permissions(folder.path("locked"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(folder.path("dir"));
    EXPECT_TRUE(podo::deleteFile(str(folder.path("plain"))));
    EXPECT_FALSE(fs::exists(folder.path("plain")));
    EXPECT_FALSE(podo::deleteFile(str(folder.path("locked"))));
    // Folders and missing paths are refused like read-only files; deleteFile removes only plain
    // writable files.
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
    // The source is gone after the first move, so this one must fail and leave the target alone.
    EXPECT_FALSE(podo::moveFile(str(folder.path("new")), str(folder.path("old"))));
    EXPECT_EQ(folder.read("old"), "new contents") << "a failed move deletes nothing";
    // A move onto its own name reports success.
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

    // Without subfolders only the top-level files go; sub and everything below it stay.
    EXPECT_TRUE(podo::deleteFolderContents(str(folder.root.string()), false));
    EXPECT_FALSE(fs::exists(folder.path("one")));
    EXPECT_FALSE(fs::exists(folder.path("two")));
    EXPECT_TRUE(fs::exists(folder.path("sub/deeper/three")));

    // Asked again with subfolders, everything under the root goes.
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

    // The tree and leaf go, then empty goes since it held only leaf; keep still holds sibling, so
    // the climb stops there and answers false.
    EXPECT_FALSE(podo::removeFolder(str(folder.path("keep/empty/leaf")), true, true, true))
        << "the climb ended at a parent that still holds something";
    EXPECT_FALSE(fs::exists(folder.path("keep/empty")));
    EXPECT_TRUE(fs::exists(folder.path("keep/sibling")));
    // A folder that doesn't exist answers false.
    EXPECT_FALSE(podo::removeFolder(str(folder.path("gone")), false, false, false));

    // A relative path climbs to its first level and no further: every parent was emptied.
    fs::create_directories(folder.path("solo/one/two"));
    // The working folder is switched so the path stays relative, and it is restored right after
    // the call, before any check.
    const fs::path before = fs::current_path();
    fs::current_path(folder.root);
    // two, one and solo each become empty in turn; the climb ends at the path's first level, and
    // true says it got that far.
    const bool climbed = podo::removeFolder(str("solo/one/two"), true, false, false);
    fs::current_path(before);
    EXPECT_TRUE(climbed);
    EXPECT_FALSE(fs::exists(folder.path("solo")));
    EXPECT_TRUE(fs::exists(folder.path("keep/sibling")));
}

// The names temporaryPathFor writes are hidden by a first dot and read back as what they were made of,
// each a count further on.
TEST(TemporaryNames, WrittenNamesReadBackAsTheirParts)
{
    podoTestFolder folder;
    // The dotted folder name checks that the stem comes from the file name alone.
    const podoStr path = str(folder.path("sub.folder/song-1.mid"));
    podo::TemporaryName first, second;
    // Two names for the same path, taken one after the other, should differ only by their count.
    const std::string firstName = fs::path(podo::temporaryPathFor(path).getNarrow()).filename().string();
    const std::string secondName = fs::path(podo::temporaryPathFor(path).getNarrow()).filename().string();
    // The leading dot hides the file; it is stripped before parsing because the parser reads the
    // name without it.
    ASSERT_EQ(firstName[0], '.') << firstName;
    ASSERT_TRUE(podo::parseTemporaryName(firstName.substr(1), ".tmp", first)) << firstName;
    ASSERT_TRUE(podo::parseTemporaryName(secondName.substr(1), ".tmp", second)) << secondName;
    EXPECT_EQ(first.stem, "song-1.mid");
    EXPECT_EQ(first.mark, podo::processMark());
    EXPECT_EQ(first.process, podo::platform::currentProcessId());
    EXPECT_EQ(second.count, first.count + 1);

    // A name too long to keep whole reads back as the stem the writer cut it to.
    const std::string longName(300, 'n');
    podo::TemporaryName cut;
    const std::string cutName =
        fs::path(podo::temporaryPathFor(str(folder.path(longName))).getNarrow()).filename().string();
    ASSERT_TRUE(podo::parseTemporaryName(cutName.substr(1), ".tmp", cut)) << cutName;
    // temporaryStem gives the same cut as the writer, so callers can match cut names.
    EXPECT_EQ(cut.stem, podo::temporaryStem(longName));
    EXPECT_LE(cutName.size(), 255u);
}

// Names of the form, with other marks and endings, against the old unmarked form and look-alikes.
TEST(TemporaryNames, OnlyMarkedNamesParse)
{
    // Sixteen lower-case hexadecimal digits; each case below changes one part of
    // stem.mark.process-count plus ending.
    const std::string mark = "0123456789abcdef";
    struct Case {
        std::string name;
        const char *ending;
        bool parses;
        const char *stem = "";
        std::string mark = {};
        int64_t process = 0;
        uint32_t count = 0;
    } cases[] = {
        {"song.mid." + mark + ".42-7.tmp", ".tmp", true, "song.mid", mark, 42, 7},
        {".mix.wav." + mark + ".42-7.part", ".part", true, ".mix.wav", mark, 42, 7},
        {"my-song.v2." + mark + ".123456789-4294967295.tmp", ".tmp", true, "my-song.v2", mark, 123456789, 4294967295u},
        {"a.fedcba9876543210.1-1.tmp", ".tmp", true, "a", "fedcba9876543210", 1, 1}, // another mark
        {"n." + mark + ".007-010.tmp", ".tmp", true, "n", mark, 7, 10},
        // The old form, whose last name part would be taken for a mark.
        {"song.mid.42-7.tmp", ".tmp", false},
        {"song.42-7.tmp", ".tmp", false},
        {"song.0123456789abcde.42-7.tmp", ".tmp", false},   // 15 digits
        {"song.x0123456789abcdef.42-7.tmp", ".tmp", false}, // a mark that only ends as one
        {"song.0123456789ABCDEF.42-7.tmp", ".tmp", false},  // written lower-case
        {"song.0123456789abcdeg.42-7.tmp", ".tmp", false},
        {"." + mark + ".42-7.tmp", ".tmp", false}, // no name
        {mark + ".42-7.tmp", ".tmp", false},
        {"song." + mark + ".42-7.tmp", ".part", false},
        {"song." + mark + ".42-7.TMP", ".tmp", false},
        {"song." + mark + ".42-7.tmp~", ".tmp", false},
        {"song." + mark + ".42-7", ".tmp", false},
        {".tmp", ".tmp", false},
        {"", ".tmp", false},
        {"song." + mark + ".-7.tmp", ".tmp", false},
        {"song." + mark + ".42-.tmp", ".tmp", false},
        {"song." + mark + ".42.tmp", ".tmp", false},
        {"song." + mark + ".-42-7.tmp", ".tmp", false},
        {"song." + mark + ".4x-7.tmp", ".tmp", false},
        {"song." + mark + ".42-7a.tmp", ".tmp", false},
        {"song." + mark + ".42-+7.tmp", ".tmp", false},
        {"song." + mark + ".1234567890-7.tmp", ".tmp", false}, // longer than a process id is written
        {"song." + mark + ".42-4294967296.tmp", ".tmp", false}, // past the 32-bit count
        {"song." + mark + ".42-00000000001.tmp", ".tmp", false},
        {"notes.tmp", ".tmp", false},
        {"song.mid.x-1.tmp", ".tmp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        podo::TemporaryName parts;
        // The ending is matched exactly, case included, and must close the name.
        const bool parsed = podo::parseTemporaryName(c.name, c.ending, parts);
        EXPECT_EQ(parsed, c.parses);
        // Parts are compared only when both the parse and the case say it parses, so a wrong
        // answer is reported once.
        if (!parsed || !c.parses)
            continue;
        EXPECT_EQ(parts.stem, c.stem);
        EXPECT_EQ(parts.mark, c.mark);
        EXPECT_EQ(parts.process, c.process);
        EXPECT_EQ(parts.count, c.count);
    }
}

namespace {

// The last request the hook saw, read by the test after each fileDialog call.
podoStr lastTitle, lastInitialFolder, lastFileName;
std::string lastFilter;
// Null makes the hook act as a cancelled dialog.
const char *answer = nullptr;

bool scriptedDialog(const podo::FileDialogRequest &request, podoStr &chosen)
{
    lastTitle = request.title;
    // The filter holds embedded NULs, so it is copied by its length rather than up to the first
    // NUL.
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
    // The previous hook is kept so it can be put back at the end.
    podo::FileDialogHook previous = podo::setFileDialogHook(scriptedDialog);
    struct Case {
        bool save;
        const char *qualifier;
        const char *answer;
        const char *title;
        const char *result;
    };
    // Saving "/music/groove" gains ".ptn"; a typed name that already has an extension is kept;
    // opening never adds one; a cancel leaves path at "start.ptn". A qualifier goes between the
    // verb and the type in the title.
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
        // The initial folder is the last path up to and including its final separator; the
        // proposed file name is the current path.
        EXPECT_STREQ(lastInitialFolder.getNarrow(), "/home/me/patterns/");
        EXPECT_STREQ(lastFileName.getNarrow(), "start.ptn");
    }
    // Checked once after the loop because every case builds the same filter. That is 43 bytes: the
    // type's label and pattern, then the any-type label and pattern, each ended by a NUL, and a
    // final NUL ending the list.
    EXPECT_EQ(lastFilter, std::string("Patterns (*.ptn)\0*.ptn\0Any Type (*.*)\0*.*\0\0", 43));
    podo::setFileDialogHook(previous);
}

} // namespace podo_shell_test
