// The user's own files (pattern, lane, Scala tuning, drum slot) are replaced whole: a save that is
// killed half way leaves the earlier file as it was, and a finished save leaves no other file behind.
#include "editor/PatternFiles.h"
#include "editor/ScalaFile.h"
#include "editor/tests/EditorTestSupport.h"

#include "engine/ParameterIndex.h"
#include "foundation/podoThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace editor_user_file_saves_test {

using namespace editortest;
namespace fs = std::filesystem;

namespace {

struct UserFile {
    const char *name;
    std::function<int32_t(OpenEditor &, const podoStr &)> save;
    std::function<int32_t(OpenEditor &, const podoStr &)> load;
};

const UserFile userFiles[] = {
    {"song.ptn", [](OpenEditor &f, const podoStr &p) { return patternFiles::writePatternFile(f.engine.get(), p, 3); },
     [](OpenEditor &f, const podoStr &p) { return patternFiles::readPatternFile(f.engine.get(), p, 3); }},
    {"bass.lan", [](OpenEditor &f, const podoStr &p) { return patternFiles::writeLaneFile(f.engine.get(), p, 3, 1); },
     [](OpenEditor &f, const podoStr &p) { return patternFiles::readLaneFile(f.engine.get(), p, 3, 1); }},
    {"mine.scl", [](OpenEditor &f, const podoStr &p) { return scalaFile::writeScalaFile(f.engine.get(), p); },
     [](OpenEditor &f, const podoStr &p) { return scalaFile::readScalaFile(f.engine.get(), p); }},
    {"kick.pds", [](OpenEditor &f, const podoStr &p) { return f.editor->writeDrumSlotFile(4, p); },
     [](OpenEditor &f, const podoStr &p) { return f.editor->readDrumSlotFile(4, p); }},
};

struct UserFileSaves : OpenEditor {
    fs::path folder;
    void SetUp() override
    {
        OpenEditor::SetUp();
        folder = fs::path(applicationFolder()) / "saves";
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    podoStr pathOf(const char *name) const { return podoStr((folder / name).string().c_str()); }
    std::string read(const char *name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Sets the values every file above is made of to a version of their own.
    void setVersion(float version)
    {
        for (int32_t i = engine::local::SeqOn; i <= engine::local::LastLane; ++i)
            engine->setParameterValue(ch(3, i), std::fmod(version + 0.0007f * float(i), 1.0f));
        for (int32_t i = 0; i < 17; ++i)
            engine->setParameterValue(ch(0, engine::local::DrumWave + 17 * 4 + i), std::fmod(version + 0.05f * float(i), 1.0f));
        for (int32_t p = 0; p < 12; ++p)
            engine->setTuningOffset(p, int32_t(version * 80.0f) - 40 + p);
    }
};

TEST_F(UserFileSaves, ASaveOverAFileReplacesItAndLeavesNothingElse)
{
    engine->selectTemperament(10);
    for (const UserFile &file : userFiles) {
        SCOPED_TRACE(file.name);
        setVersion(0.2f);
        ASSERT_EQ(file.save(*this, pathOf(file.name)), 0);
        const std::string first = read(file.name);
        setVersion(0.6f);
        ASSERT_EQ(file.save(*this, pathOf(file.name)), 0);
        EXPECT_NE(read(file.name), first);
        EXPECT_FALSE(read(file.name).empty());
    }
    EXPECT_EQ(files(), (std::set<std::string>{"bass.lan", "kick.pds", "mine.scl", "song.ptn"})) << "no copy, no temporary";

    // A name that is taken by a folder cannot be saved over: reported, and the folder is left as it was.
    for (const UserFile &file : userFiles) {
        SCOPED_TRACE(file.name);
        fs::remove(folder / file.name);
        fs::create_directory(folder / file.name);
        EXPECT_EQ(file.save(*this, pathOf(file.name)), 3);
        EXPECT_TRUE(fs::is_directory(folder / file.name));
    }
    EXPECT_EQ(files(), (std::set<std::string>{"bass.lan", "kick.pds", "mine.scl", "song.ptn"}));
}

#ifndef _WIN32
// A child process saving one file over and over, killed 0..1.9 ms after its first save is done (so
// that a slow start cannot use up the rounds): a kill that lands inside a save leaves that save's
// temporary behind, which proves the kill caught a write in the act. Rounds go on until enough kills
// have landed so, however slow the machine.
TEST_F(UserFileSaves, AKillDuringASaveLeavesTheEarlierFileWhole)
{
    engine->selectTemperament(10);
    constexpr int kWantedInsideASave = 8, kMostRounds = 400;
    for (const UserFile &file : userFiles) {
        SCOPED_TRACE(file.name);
        setVersion(0.3f);
        ASSERT_EQ(file.save(*this, pathOf(file.name)), 0);
        const std::string older = read(file.name);
        setVersion(0.7f);
        ASSERT_EQ(file.save(*this, pathOf(file.name)), 0);
        const std::string newer = read(file.name);
        ASSERT_NE(older, newer);

        int kills = 0, insideASave = 0, damaged = 0;
        for (; kills < kMostRounds && insideASave < kWantedInsideASave; ++kills) {
            int saving[2];
            ASSERT_EQ(pipe(saving), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(saving[0]);
                for (int i = 0;; ++i) {
                    setVersion(i % 2 ? 0.7f : 0.3f);
                    file.save(*this, pathOf(file.name));
                    if (i == 0) {
                        const char started = 1;
                        if (::write(saving[1], &started, 1) != 1)
                            _exit(1);
                    }
                }
            }
            ::close(saving[1]);
            char started = 0;
            const ssize_t got = ::read(saving[0], &started, 1);
            ::close(saving[0]);
            ASSERT_EQ(got, 1) << "the child saves";
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (kills % 20)));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            const std::string bytes = read(file.name);
            damaged += bytes == older || bytes == newer ? 0 : 1;
            // Hidden from a folder listing by its first dot.
            bool caught = false;
            for (const std::string &name : files())
                if (name.rfind("." + std::string(file.name) + ".", 0) == 0) {
                    caught = true;
                    fs::remove(folder / name);
                }
            insideASave += caught ? 1 : 0;
        }
        std::printf("%s: %d kills, %d inside a save, %d left the file damaged\n", file.name, kills, insideASave,
                    damaged);
        EXPECT_EQ(damaged, 0) << "of " << kills << " kills";
        EXPECT_GE(insideASave, kWantedInsideASave) << "of " << kills << " kills";
    }
}

// The temporary a killed save left behind goes with the next save of that file (also one written before
// temporaries were hidden); another file's stays.
TEST_F(UserFileSaves, TheNextSaveRemovesWhatAKilledSaveOfTheSameFileLeft)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string mark = "." + podo::processMark() + ".";
    const std::string stale = mark + std::to_string(gone) + "-3.tmp";
    for (const UserFile &file : userFiles)
        std::ofstream(folder / ("." + std::string(file.name) + stale)) << "half";
    std::ofstream(folder / ("song.ptn" + stale)) << "half";
    std::ofstream(folder / (".other.ptn" + stale)) << "half";
    std::ofstream(folder / (".song.ptn" + mark + std::to_string(getpid()) + "-9.tmp")) << "a save at work";
    for (const UserFile &file : userFiles)
        ASSERT_EQ(file.save(*this, pathOf(file.name)), 0) << file.name;
    EXPECT_EQ(files(), (std::set<std::string>{"bass.lan", "kick.pds", "mine.scl", "song.ptn", ".other.ptn" + stale,
                                              ".song.ptn" + mark + std::to_string(getpid()) + "-9.tmp"}));
}

// A save keeps what the file's name stands for: a link stays and the file it names in another folder
// takes the save; a private file stays private; a read-only file is not overwritten and the save reports
// that the file cannot be accessed (3).
TEST_F(UserFileSaves, ASaveKeepsWhatTheFileNameStandsFor)
{
    engine->selectTemperament(10);
    const fs::path elsewhere = folder / "elsewhere";
    struct Case {
        const char *what;
        bool linked;
        fs::perms permissions;
        int32_t saved;
    } cases[] = {
        {"a link to another folder", true, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, 0},
        {"a private file", false, fs::perms::owner_read | fs::perms::owner_write, 0},
        {"a read-only file", false, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, 3},
    };
    for (const Case &c : cases)
        for (const UserFile &file : userFiles) {
            SCOPED_TRACE(std::string(c.what) + ": " + file.name);
            fs::remove_all(folder);
            fs::create_directories(elsewhere);
            setVersion(0.2f);
            ASSERT_EQ(file.save(*this, pathOf(file.name)), 0);
            fs::path kept = folder / file.name;
            if (c.linked) {
                fs::rename(kept, elsewhere / file.name);
                kept = elsewhere / file.name;
                fs::create_symlink(kept, folder / file.name);
            }
            fs::permissions(kept, c.permissions);
            const std::string before = read(file.name);

            setVersion(0.6f);
            EXPECT_EQ(file.save(*this, pathOf(file.name)), c.saved);
            if (c.saved == 0) {
                EXPECT_NE(read(file.name), before);
            } else {
                EXPECT_EQ(read(file.name), before);
            }
            EXPECT_EQ(fs::status(kept).permissions(), c.permissions);
            EXPECT_EQ(fs::is_symlink(folder / file.name), c.linked) << "a link stays a link";
            EXPECT_EQ(files(), (std::set<std::string>{file.name, "elsewhere"})) << "no copy, no temporary";
            std::set<std::string> beside;
            for (const auto &entry : fs::directory_iterator(elsewhere))
                beside.insert(entry.path().filename().string());
            EXPECT_EQ(beside, c.linked ? std::set<std::string>{file.name} : std::set<std::string>{});
        }
}

// A name linked to a device node (a private null device, where the test may make one) or to a folder:
// the save fails as for a file it cannot write (3), the load as for one it cannot read, and the node or
// the folder is left as it is, the link staying.
TEST_F(UserFileSaves, ANameLinkedToANodeOrAFolderIsNeitherReplacedNorRead)
{
    const fs::path elsewhere = folder / "elsewhere";
    struct Thing {
        const char *what;
        std::function<bool(const std::string &at)> make;
    } things[] = {
        {"a device node", [](const std::string &at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"a folder", [](const std::string &at) { return fs::create_directory(at); }},
    };
    for (const Thing &thing : things)
        for (const UserFile &file : userFiles) {
            SCOPED_TRACE(std::string(thing.what) + ": " + file.name);
            fs::remove_all(folder);
            fs::create_directories(elsewhere);
            const std::string target = (elsewhere / "thing").string();
            if (!thing.make(target)) {
                std::cout << "(" << thing.what << " cannot be made here: not tried)\n";
                continue;
            }
            struct stat before{};
            ASSERT_EQ(lstat(target.c_str(), &before), 0);
            fs::create_symlink(target, folder / file.name);

            EXPECT_EQ(file.save(*this, pathOf(file.name)), 3);
            EXPECT_NE(file.load(*this, pathOf(file.name)), 0);
            struct stat after{};
            ASSERT_EQ(lstat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_TRUE(fs::is_symlink(folder / file.name)) << "a link stays a link";
            EXPECT_EQ(files(), (std::set<std::string>{file.name, "elsewhere"})) << "no copy, no temporary";
            std::set<std::string> beside;
            for (const auto &entry : fs::directory_iterator(elsewhere))
                beside.insert(entry.path().filename().string());
            EXPECT_EQ(beside, std::set<std::string>{"thing"});
        }
}
#endif

} // namespace

} // namespace editor_user_file_saves_test
