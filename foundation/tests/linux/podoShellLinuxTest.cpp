// Path operations meeting symbolic links, and the desktop's opener (xdg-open).
#include "foundation/podoShell.h"

#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
