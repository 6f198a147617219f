// Path operations meeting symbolic links, and the desktop's opener (xdg-open).
#include "foundation/podoShell.h"

#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace podo_shell_linux_test {

namespace fs = std::filesystem;

namespace {

podoStr str(const std::string &s) { return podoStr(s.c_str()); }

} // namespace

TEST(PathOperationsWithLinks, ALinkIsDeletedAsALinkAndNeverFollowed)
{
    podoTestFolder outside;
    outside.write("precious", "keep me");
    outside.write("target", "x");
    podoTestFolder folder;
    fs::create_symlink(outside.path("target"), folder.path("link"));
    EXPECT_TRUE(podo::deleteFile(str(folder.path("link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path("link"))));
    EXPECT_TRUE(fs::exists(outside.path("target")));

    fs::create_directory_symlink(outside.root, folder.path("link-to-outside"));
    folder.write("one", "1");
    EXPECT_TRUE(podo::deleteFolderContents(str(folder.root.string()), false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path("link-to-outside")))) << "the link itself goes";
    EXPECT_EQ(outside.read("precious"), "keep me");

    fs::create_directories(folder.path("sub"));
    fs::create_directory_symlink(outside.root, folder.path("sub/link"));
    EXPECT_TRUE(podo::deleteFolderContents(str(folder.root.string()), true));
    EXPECT_TRUE(fs::is_empty(folder.root));
    EXPECT_EQ(outside.read("precious"), "keep me");

    // A link given as the folder itself is not entered.
    fs::create_directory_symlink(outside.root, folder.path("alias"));
    EXPECT_FALSE(podo::removeFolder(str(folder.path("alias")), false, true, true));
    EXPECT_EQ(outside.read("precious"), "keep me");
}

namespace {

mode_t permissionsOf(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The names in a folder other than the given ones.
std::vector<std::string> othersIn(const podoTestFolder &folder, const std::vector<std::string> &known)
{
    std::vector<std::string> others;
    for (const auto &entry : fs::directory_iterator(folder.root)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

// Sets the process's umask for a scope.
struct Umask {
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }
    mode_t previous;
};

} // namespace

// A save replaces what its name stands for: through a link the file the link names, in its own folder,
// the link staying; with the old file's permissions from the moment the new one exists; never a file its
// owner made read-only. Under a umask of 0, so that the system's defaults would show as 0666, unless a
// case says otherwise.
TEST(ReplacingAFile, KeepsWhatTheNameStandsFor)
{
    struct Case {
        const char *what;
        // Makes the name "saved" in `here` (and what it needs in `there`); "saved" is what is written.
        std::function<void(podoTestFolder &here, podoTestFolder &there)> make;
        uint32_t result;
        const char *replaced; // "here/NAME" or "there/NAME": the file that must hold the new bytes
        mode_t mode;          // its permissions afterwards
        mode_t mask = 0;      // the umask while saving
    } cases[] = {
        {"a new file", [](podoTestFolder &, podoTestFolder &) {}, 0, "here/saved", 0666},
        {"a plain file", [](podoTestFolder &here, podoTestFolder &) { here.write("saved", "old"); }, 0, "here/saved",
         0644},
        {"a private file",
         [](podoTestFolder &here, podoTestFolder &) {
             here.write("saved", "old");
             chmod(here.path("saved").c_str(), 0600);
         },
         0, "here/saved", 0600},
        {"a shared file saved under a private umask",
         [](podoTestFolder &here, podoTestFolder &) {
             here.write("saved", "old");
             chmod(here.path("saved").c_str(), 0664);
         },
         0, "here/saved", 0664, 077},
        {"a link to a file in another folder",
         [](podoTestFolder &here, podoTestFolder &there) {
             there.write("real", "old");
             chmod(there.path("real").c_str(), 0640);
             fs::create_symlink(there.path("real"), here.path("saved"));
         },
         0, "there/real", 0640},
        {"a relative link to a relative link",
         [](podoTestFolder &here, podoTestFolder &there) {
             there.write("real", "old");
             fs::create_symlink("real", there.path("step"));
             fs::create_symlink(fs::relative(there.path("step"), here.root), here.path("saved"));
         },
         0, "there/real", 0644},
        {"a link to a file not made yet",
         [](podoTestFolder &here, podoTestFolder &there) {
             fs::create_symlink(there.path("real"), here.path("saved"));
         },
         0, "there/real", 0666},
        {"a read-only file",
         [](podoTestFolder &here, podoTestFolder &) {
             here.write("saved", "old");
             chmod(here.path("saved").c_str(), 0444);
         },
         EACCES, "here/saved", 0444},
        {"a link to a read-only file",
         [](podoTestFolder &here, podoTestFolder &there) {
             there.write("real", "old");
             chmod(there.path("real").c_str(), 0400);
             fs::create_symlink(there.path("real"), here.path("saved"));
         },
         EACCES, "there/real", 0400},
        {"links in a loop",
         [](podoTestFolder &here, podoTestFolder &) {
             fs::create_symlink(here.path("other"), here.path("saved"));
             fs::create_symlink(here.path("saved"), here.path("other"));
         },
         ELOOP, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        podoTestFolder here, there;
        {
            const Umask usual(022);
            c.make(here, there);
        }
        const bool linked = fs::is_symlink(here.path("saved"));
        const fs::path linkTarget = linked ? fs::read_symlink(here.path("saved")) : fs::path();
        const std::string fileName = c.replaced ? fs::path(c.replaced).filename().string() : "";
        const podoTestFolder &fileFolder = c.replaced && std::string(c.replaced).rfind("there/", 0) == 0 ? there : here;
        const std::string before = c.replaced ? fileFolder.read(fileName) : "";

        const Umask saving(c.mask);
        // What lies beside the file while the new one waits to take its place.
        std::vector<std::string> waiting;
        mode_t waitingMode = 0;
        const uint32_t result = podo::replaceFile(
            str(here.path("saved")), "new", 3, 0, [&](const podoStr &file) {
                EXPECT_EQ(fs::weakly_canonical(file.getNarrow()), fs::weakly_canonical(fileFolder.path(fileName)))
                    << "the file the name stands for";
                waiting = othersIn(fileFolder, {fileName, "step"});
                if (waiting.size() == 1)
                    waitingMode = permissionsOf(fileFolder.path(waiting[0]));
                return true;
            });
        EXPECT_EQ(result, c.result);
        if (c.replaced) {
            EXPECT_EQ(fileFolder.read(fileName), c.result == 0 ? "new" : before);
            EXPECT_EQ(permissionsOf(fileFolder.path(fileName)), c.mode);
        }
        if (c.result == 0) {
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting[0][0], '.') << waiting[0] << ": a temporary a folder listing shows";
            EXPECT_EQ(waitingMode, c.mode) << "the new file's permissions before it took the old one's place";
        }
        EXPECT_EQ(fs::is_symlink(here.path("saved")), linked) << "a link stays a link";
        if (linked) {
            EXPECT_EQ(fs::read_symlink(here.path("saved")), linkTarget);
        }
        EXPECT_EQ(othersIn(here, {"saved", "other"}), std::vector<std::string>{}) << "nothing left behind";
        EXPECT_EQ(othersIn(there, {"real", "step"}), std::vector<std::string>{}) << "nothing left behind";
    }
}

namespace {

// Puts a fake xdg-open first on PATH that records its arguments.
class FakeOpener
{
public:
    explicit FakeOpener(int exitCode = 0)
    {
        std::string script = folder.path("xdg-open");
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << folder.path("calls") << "'\nexit " << exitCode
                              << "\n";
        chmod(script.c_str(), 0755);
        const char *path = std::getenv("PATH");
        previous = path ? path : "";
        setenv("PATH", (folder.root.string() + ":" + previous).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", previous.c_str(), 1); }
    std::string calls() const { return folder.read("calls"); }
    podoTestFolder folder;
    std::string previous;
};

} // namespace

TEST(ShellOpen, HandsAddressesAndExistingFilesToTheDesktopAsOneArgument)
{
    FakeOpener opener;
    podoTestFolder files;
    files.write("manual; rm -rf ~.pdf", "%PDF");
    EXPECT_TRUE(podo::shellOpen(podoStr("HTTPS://example.org/quorix?a=1&b=2")));
    EXPECT_TRUE(podo::shellOpen(str(files.path("manual; rm -rf ~.pdf"))));
    EXPECT_FALSE(podo::shellOpen(str(files.path("missing/manual.pdf")))) << "nothing is started for a missing file";
    EXPECT_TRUE(podo::shellOpen(podoStr("bare-name.pdf"))) << "a bare name is passed on unchecked";
    EXPECT_EQ(opener.calls(), "HTTPS://example.org/quorix?a=1&b=2\n" + files.path("manual; rm -rf ~.pdf") +
                                  "\nbare-name.pdf\n");
}

TEST(ShellOpen, ReportsTheOpenersFailureAndAMissingOpener)
{
    {
        FakeOpener failing(3);
        EXPECT_FALSE(podo::shellOpen(podoStr("https://example.org")));
    }
    podoTestFolder empty;
    const char *path = std::getenv("PATH");
    std::string previous = path ? path : "";
    setenv("PATH", empty.root.c_str(), 1);
    EXPECT_FALSE(podo::shellOpen(podoStr("https://example.org")));
    setenv("PATH", previous.c_str(), 1);
}

} // namespace podo_shell_linux_test
