// Path operations meeting symbolic links, and the desktop's opener (xdg-open).
#include "foundation/podoShell.h"

#include "foundation/platform/podoPlatformFile.h"
#include "foundation/podoFile.h"
#include "foundation/podoThread.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <tuple>
#include <utility>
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
        {"a link into a folder that does not exist (none is made for it)",
         [](podoTestFolder &here, podoTestFolder &there) {
             fs::create_symlink(there.path("missing/real"), here.path("saved"));
         },
         ENOENT, nullptr, 0},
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

// A socket's name at path (the name stays when the socket is closed); false when none could be bound.
bool makeSocket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// What stands at a path: its type bits and, for a device, its number.
std::pair<mode_t, dev_t> standing(const std::string &path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return {0, 0};
    return {st.st_mode & S_IFMT, S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? st.st_rdev : 0};
}

} // namespace

// A save replaces only a regular file: a folder, a pipe, a socket or a device node at the name, or at the
// end of its link, is left as it is (renamed over, a private null device would become a plain file), and
// the save fails as for a file it cannot write. An open of what a load reads refuses them the same way,
// at once: a pipe with no writer is not waited on.
TEST(ReplacingAFile, ReplacesAndOpensOnlyRegularFiles)
{
    struct Case {
        const char *what;
        bool folder;
        // Makes the thing at `at`; false when this system does not let the test make it.
        std::function<bool(const std::string &at)> make;
    } cases[] = {
        {"a folder", true,
         [](const std::string &at) {
             fs::create_directory(at);
             std::ofstream(at + "/inside") << "kept";
             return true;
         }},
        {"a pipe", false, [](const std::string &at) { return mkfifo(at.c_str(), 0644) == 0; }},
        {"a socket", false, makeSocket},
        // A private null device: made only where the test may make device nodes.
        {"a device node", false,
         [](const std::string &at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    for (const Case &c : cases) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (throughLink ? " behind a link" : ""));
            podoTestFolder here, there;
            const std::string thing = throughLink ? there.path("thing") : here.path("saved");
            if (!c.make(thing)) {
                std::cout << "(" << c.what << " cannot be made here: not tried)\n";
                continue;
            }
            if (throughLink)
                fs::create_symlink(thing, here.path("saved"));
            const auto before = standing(thing);
            const uint32_t code = podo::platform::notAFileError(c.folder);
            // A pipe held open here: an open that would wait for a writer fails this test instead of hanging it.
            struct Held {
                int fd;
                ~Held()
                {
                    if (fd >= 0)
                        close(fd);
                }
            } held{S_ISFIFO(before.first) ? open(thing.c_str(), O_RDWR | O_NONBLOCK) : -1};

            EXPECT_EQ(podo::replaceFile(str(here.path("saved")), "new", 3), code);
            podoFile file;
            EXPECT_EQ(file.open(str(here.path("saved")), podoFileFlags::read | podoFileFlags::fileOnly), code);
            EXPECT_FALSE(file.isOpen());

            EXPECT_EQ(standing(thing), before) << "left as it was";
            if (c.folder) {
                EXPECT_TRUE(fs::exists(thing + "/inside"));
            }
            EXPECT_EQ(fs::is_symlink(here.path("saved")), throughLink) << "a link stays a link";
            EXPECT_EQ(othersIn(here, {"saved"}), std::vector<std::string>{}) << "nothing left beside it";
            EXPECT_EQ(othersIn(there, {"thing"}), std::vector<std::string>{}) << "nothing left beside it";
        }
    }
}

// The extended attributes the saver may set stay with the file it replaces: its own, and the access
// control list, without which the group bits (the list's mask) would let the file's whole group in.
// Another name of the file (a hard link) is not the file the save names: it keeps the old bytes.
TEST(ReplacingAFile, KeepsExtendedAttributesAndLeavesOtherHardLinksTheOldBytes)
{
    podoTestFolder here;
    here.write("saved", "old");
    chmod(here.path("saved").c_str(), 0640);
    // user::rw-, user 12345 rw-, group::---, mask::rw-, other::--- (the list's format, version 2).
    std::string list;
    auto put = [&list](uint32_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            list += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : {std::tuple{0x01u, 6u, 0xFFFFFFFFu}, std::tuple{0x02u, 6u, 12345u},
                                              std::tuple{0x04u, 0u, 0xFFFFFFFFu}, std::tuple{0x10u, 6u, 0xFFFFFFFFu},
                                              std::tuple{0x20u, 0u, 0xFFFFFFFFu}}) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    const std::string note = "a note of the user's";
    if (setxattr(here.path("saved").c_str(), "user.note", note.data(), note.size(), 0) != 0 ||
        setxattr(here.path("saved").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes or access lists";
    }
    fs::create_hard_link(here.path("saved"), here.path("other name"));
    const mode_t mode = permissionsOf(here.path("saved"));

    ASSERT_EQ(podo::replaceFile(str(here.path("saved")), "new", 3), 0u);
    EXPECT_EQ(here.read("saved"), "new");
    auto attribute = [&here](const char *name) {
        char value[256];
        const ssize_t n = getxattr(here.path("saved").c_str(), name, value, sizeof value);
        return n < 0 ? std::string("(none)") : std::string(value, size_t(n));
    };
    EXPECT_EQ(attribute("user.note"), note);
    EXPECT_EQ(attribute("system.posix_acl_access"), list);
    EXPECT_EQ(permissionsOf(here.path("saved")), mode);
    EXPECT_EQ(here.read("other name"), "old");
}

// A save killed half way leaves its temporary beside the file; where the name was a link, that is beside
// the linked file, in a folder nothing else sweeps. The next save of that name removes its own there, and
// so does the next sweep of the folder the link lies in; other files' temporaries and a living writer's
// stay: that folder is someone else's.
TEST(ReplacingAFile, TheTemporariesOfKilledSavesBesideALinkedFileAreSwept)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    auto temporary = [](const std::string &name, int64_t process, int count) {
        return "." + name + "." + podo::processMark() + "." + std::to_string(process) + "-" + std::to_string(count) +
               ".tmp";
    };
    podoTestFolder here, there;
    there.write("real", "old");
    fs::create_symlink(there.path("real"), here.path("saved"));
    const std::vector<std::string> others = {"real", temporary("real", getpid(), 7), temporary("other", gone, 1)};
    for (const std::string &name : others)
        there.write(name, "x");

    there.write(temporary("real", gone, 1), "half");
    ASSERT_EQ(podo::replaceFile(str(here.path("saved")), "new", 3), 0u);
    EXPECT_EQ(othersIn(there, others), std::vector<std::string>{}) << "the next save of that name";

    there.write(temporary("real", gone, 2), "half");
    podo::removeStaleTemporaries(str(here.root.string()));
    EXPECT_EQ(othersIn(there, others), std::vector<std::string>{}) << "the next sweep of the link's folder";
    EXPECT_EQ(there.read("real"), "new");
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
