// The configuration file as an instance reads and writes it, backups, and the program's tuning.
#include "engine/tests/EngineTestSupport.h"

#include "engine/FileBackup.h"
#include "engine/Temperaments.h"
#include "foundation/podoFile.h"
#include "foundation/podoLog.h"
#include "foundation/podoShell.h"
#include "foundation/podoThread.h"
#include "foundation/podoWnd.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace quorix_configuration_test {

using namespace engine;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

std::string configurationFile() { return userFolder() + "Quorix.con"; }


// Temporary files a replacing write left in the user folder.
int temporaryFiles()
{
    int n = 0;
    for (const auto &entry : fs::directory_iterator(userFolder()))
        n += entry.path().extension() == ".tmp";
    return n;
}

std::vector<std::string> boxes;
int32_t recordBox(podoWnd *, const podoStr &caption, const podoStr &text, int32_t)
{
    boxes.push_back(std::string(caption.getNarrow()) + "|" + text.getNarrow());
    return podo::idOk;
}

// The log's lines while a test listens, as the debugger output receives them.
std::string heard;
void hear(const char16_t *piece)
{
    for (; *piece; ++piece)
        heard += *piece < 0x80 ? static_cast<char>(*piece) : '?';
}
struct Listening {
    podo::DebugSink previous = podo::setDebugSink(hear);
    Listening() { heard.clear(); }
    ~Listening() { podo::setDebugSink(previous); }
    static bool said(const std::string &text) { return heard.find(text) != std::string::npos; }
};

struct Configuration : testing::Test {
    void SetUp() override
    {
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        boxes.clear();
        podo::setMessageBoxHook(recordBox);
    }
    void TearDown() override { podo::setMessageBoxHook(nullptr); }
};

} // namespace

TEST_F(Configuration, SavedFileReadsBackInANewProcessInstance)
{
    {
        auto q = std::make_unique<TestQuorix>();
        ConfigurationBlock block;
        q->getConfiguration(&block);
        EXPECT_EQ(+block.velocityCurve, 3); // no file yet: the defaults, silently
        block.velocityCurve = 5;
        block.userTemperaments[2][4] = -30;
        q->setConfiguration(&block);
        const std::vector<uint8_t> file = readBytes(configurationFile());
        ASSERT_EQ(file.size(), 507u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 37), "ORVANEX -Quorix    -Configuration    ");
        EXPECT_EQ(file[37], 0x1A);
        EXPECT_EQ(file[40], 0x04); // version 0x01040404 in this machine's order
        EXPECT_EQ(file[43], 0x01);
        EXPECT_EQ(file[44], 0xCB); // size 459
        EXPECT_EQ(file[45], 0x01);
        EXPECT_EQ(temporaryFiles(), 0);
        block.velocityCurve = 6; // changed after saving: the last instance saves it on closing
        q->setConfiguration(&block);
    }
    auto q = std::make_unique<TestQuorix>();
    ConfigurationBlock block;
    q->getConfiguration(&block);
    EXPECT_EQ(+block.velocityCurve, 6);
    EXPECT_EQ(+block.userTemperaments[2][4], -30);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Configuration, FileOfTheOtherByteOrderIsRead)
{
    std::vector<uint8_t> file(48 + 459, 0);
    std::memcpy(file.data(), "ORVANEX -Quorix    -Configuration    ", 37);
    file[37] = 0x1A;
    const uint8_t version[4] = {0x01, 0x03, 0x09, 0x01}; // 0x01030901 written big-endian
    std::memcpy(&file[40], version, 4);
    file[47] = 0xCB;
    file[46] = 0x01;
    file[48 + 3] = 2;            // velocity curve 2
    file[48 + 28 + 3] = 10;      // temperament 10
    file[48 + 455] = 16;         // largest oversampling factor
    std::memcpy(&file[48 + 419], "Default", 8);
    writeBytes(configurationFile(), file);

    auto q = std::make_unique<TestQuorix>();
    ConfigurationBlock block;
    q->getConfiguration(&block);
    EXPECT_EQ(+block.velocityCurve, 2);
    EXPECT_EQ(+block.selectedTemperament, 10);
    EXPECT_EQ(+block.maxOversampling, 16);
}

TEST_F(Configuration, DamagedFileIsReportedAndTheDefaultsStay)
{
    struct Case {
        const char *what;
        uint8_t versionByte;
        char magicByte;
        const char *message;
    } cases[] = {
        {"foreign magic", 0x04, 'X', "file format doesn't matched."},
        {"unknown version", 0x77, 'O', "file version doesn't matched."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        std::vector<uint8_t> file(48 + 459, 0x55);
        std::memcpy(file.data(), "ORVANEX -Quorix    -Configuration    ", 37);
        file[0] = static_cast<uint8_t>(c.magicByte);
        file[37] = 0x1A;
        file[38] = 0;
        const uint8_t version[4] = {c.versionByte, 0x04, 0x04, 0x01};
        std::memcpy(&file[40], version, 4);
        writeBytes(configurationFile(), file);
        auto q = std::make_unique<TestQuorix>();
        ConfigurationBlock block, defaults;
        q->getConfiguration(&block);
        resetConfigurationBlock(defaults);
        EXPECT_EQ(std::memcmp(&block, &defaults, sizeof block), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string("Kestrane Quorix|") + c.message + "\n\nQuorix.con");
        // The refused file is kept under its backup name, whole, before a save replaces it.
        q.reset();
        size_t kept = 0;
        for (const auto &entry : std::filesystem::directory_iterator(userFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Quorix.con.", 0) == 0 && entry.path().extension() == ".bak") {
                EXPECT_EQ(readBytes(entry.path().string()), file);
                std::filesystem::remove(entry.path());
                ++kept;
            }
        }
        EXPECT_EQ(kept, 1u);
    }
}

// A file that is there but cannot be read is the user's still: the defaults play, the log says so,
// and neither a change nor the close writes them over it.
TEST_F(Configuration, AFileThatCannotBeReadIsKeptAndNeverOverwritten)
{
    const std::string elsewhere = userFolder() + "elsewhere";
    struct Case {
        const char *what;
        std::function<void()> make;
        std::function<bool()> kept;
    } cases[] = {
        {"a folder in its place", [] { fs::create_directories(configurationFile()); },
         [] { return fs::is_directory(fs::symlink_status(configurationFile())); }},
        {"a link to a folder",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, configurationFile());
         },
         [] { return fs::is_symlink(configurationFile()); }},
        {"a link to itself", [] { fs::create_symlink("Quorix.con", configurationFile()); },
         [] { return fs::is_symlink(configurationFile()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        fs::create_directories(userFolder());
#ifdef _WIN32
        // Wine makes no symbolic links: the folder stands for them there.
        if (std::string(c.what) != "a folder in its place")
            continue;
#endif
        c.make();
        Listening log;
        {
            auto q = std::make_unique<TestQuorix>();
            ConfigurationBlock block, defaults;
            q->getConfiguration(&block);
            resetConfigurationBlock(defaults);
            EXPECT_EQ(std::memcmp(&block, &defaults, sizeof block), 0);
            EXPECT_TRUE(log.said("Quorix.con cannot be read")) << heard;
            block.velocityCurve = 5;
            q->setConfiguration(&block);
            EXPECT_TRUE(c.kept());
        }
        EXPECT_TRUE(c.kept()) << "the close wrote the defaults over it";
        EXPECT_TRUE(log.said("Quorix.con was not read at start: not overwritten")) << heard;
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(temporaryFiles(), 0);
    }
    std::error_code ignored;
    fs::remove_all(userFolder(), ignored);
}

// A first start finds no controller assignments file: the log says so once, for the first instance
// only and not as an error, and the factory set plays without a message.
TEST_F(Configuration, AMissingAssignmentsFileIsLoggedByTheFirstInstance)
{
    Listening log;
    auto first = std::make_unique<TestQuorix>();
    auto second = std::make_unique<TestQuorix>();
    const std::string line = "file not opened : " + std::string(first->getUserPath().getNarrow()) + "Quorix.atm [";
    const size_t at = heard.find(line);
    EXPECT_NE(at, std::string::npos) << heard;
    EXPECT_EQ(heard.find(line, at + 1), std::string::npos) << "logged by the first instance only";
    EXPECT_NE(heard.find("- " + line), std::string::npos) << "a first start is no error: " << heard;
    EXPECT_TRUE(boxes.empty());
}

// Damage a reader mends (a file cut short, bytes in the middle overwritten) is said in the log;
// a whole file says nothing.
// The same for the controller assignments: a learn and the close leave the unreadable file alone.
#ifndef _WIN32 // a link to itself: Wine makes no symbolic links
TEST_F(Configuration, AnAssignmentsFileThatCannotBeOpenedIsNeverOverwritten)
{
    const std::string atm = userFolder() + "Quorix.atm";
    fs::create_directories(userFolder());
    fs::create_symlink("Quorix.atm", atm); // a link to itself: there, and never opened
    Listening log;
    {
        auto q = std::make_unique<TestQuorix>();
        EXPECT_TRUE(log.said("file not opened : " + atm)) << heard;
        EXPECT_EQ(q->saveAutomation(), fileNotAccessible);
        EXPECT_TRUE(fs::is_symlink(atm));
    }
    EXPECT_TRUE(fs::is_symlink(atm)) << "the close wrote the factory set over it";
    EXPECT_TRUE(log.said("Quorix.atm was not read at start: not overwritten")) << heard;
    fs::remove(atm);
}
#endif

TEST_F(Configuration, SettingsFilesDamagedInTheMiddleAreReportedInTheLog)
{
    { auto first = std::make_unique<TestQuorix>(); } // writes both files whole
    const std::vector<uint8_t> con = readBytes(configurationFile());
    const std::string atmPath = userFolder() + "Quorix.atm";
    const std::vector<uint8_t> atm = readBytes(atmPath);
    ASSERT_EQ(con.size(), 507u);
    ASSERT_GT(atm.size(), 30000u);
    auto overwritten = [](std::vector<uint8_t> bytes, size_t at, size_t count) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count),
                  uint8_t(0x7F));
        return bytes;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> con, atm;
        const char *said; // null: nothing
    } cases[] = {
        {"whole", con, atm, nullptr},
        {"configuration cut short", std::vector<uint8_t>(con.begin(), con.begin() + 200), atm,
         "Quorix.con is damaged: cut short: 152 of its 459 bytes are there"},
        {"configuration cut inside its size field", std::vector<uint8_t>(con.begin(), con.begin() + 46), atm,
         "Quorix.con is damaged: cut short: its size field is not whole"},
        {"configuration overwritten in the middle", overwritten(con, 200, 40), atm,
         "Quorix.con is damaged: settings out of their range were brought into it"},
        {"automation overwritten in the middle", con, overwritten(atm, 20000, 40),
         "assignments or host slots held values out of their range, brought into it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(configurationFile(), c.con);
        writeBytes(atmPath, c.atm);
        Listening log;
        auto q = std::make_unique<TestQuorix>();
        if (c.said) {
            EXPECT_TRUE(log.said(c.said)) << heard;
        } else {
            EXPECT_FALSE(log.said("is damaged")) << heard;
        }
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(Configuration, UnwritableFileLeavesNothingBehind)
{
    auto q = std::make_unique<TestQuorix>();
    fs::create_directories(configurationFile()); // a folder where the file should go
    EXPECT_EQ(q->saveConfiguration(), 3);
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_TRUE(fs::is_directory(configurationFile()));
    q.reset();
    fs::remove(configurationFile());
}

#ifndef _WIN32 // links and permission bits; a child process of its own: fork
// A save of the settings keeps what the file's name stands for: a link stays and the file it names in
// another folder takes the change; a private file stays private; a read-only file is not overwritten and
// the save reports that it could not write the file.
TEST_F(Configuration, ASaveKeepsWhatTheFileNameStandsFor)
{
    const std::string elsewhere = testHome() + "/elsewhere/Quorix.con";
    struct Case {
        const char *what;
        std::function<void()> make; // turns the saved file into the case
        std::string file;           // where the settings are kept then
        fs::perms permissions;
        int32_t saved;
    } cases[] = {
        {"a link to another folder",
         [&] {
             fs::create_directories(fs::path(elsewhere).parent_path());
             fs::rename(configurationFile(), elsewhere);
             fs::create_symlink(elsewhere, configurationFile());
         },
         elsewhere, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, 0},
        {"a private file",
         [] { fs::permissions(configurationFile(), fs::perms::owner_read | fs::perms::owner_write); },
         configurationFile(), fs::perms::owner_read | fs::perms::owner_write, 0},
        {"a read-only file",
         [] { fs::permissions(configurationFile(), fs::perms::owner_read | fs::perms::group_read); },
         configurationFile(), fs::perms::owner_read | fs::perms::group_read, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        fs::remove_all(fs::path(elsewhere).parent_path(), ignored);
        { auto first = std::make_unique<TestQuorix>(); }
        c.make();
        if (fs::is_symlink(configurationFile()))
            fs::permissions(elsewhere, c.permissions);
        const std::vector<uint8_t> before = readBytes(c.file);

        auto q = std::make_unique<TestQuorix>();
        ConfigurationBlock block;
        q->getConfiguration(&block);
        block.velocityCurve = 1;
        q->setConfiguration(&block);
        Listening log;
        EXPECT_EQ(q->saveConfiguration(), c.saved);
        q.reset();
        if (c.saved == 0) {
            EXPECT_NE(readBytes(c.file), before);
        } else {
            EXPECT_EQ(readBytes(c.file), before);
            EXPECT_TRUE(log.said("file not created : " + configurationFile())) << heard;
        }
        EXPECT_EQ(fs::status(c.file).permissions(), c.permissions);
        EXPECT_EQ(fs::is_symlink(configurationFile()), c.file == elsewhere) << "a link stays a link";
        EXPECT_EQ(temporaryFiles(), 0);
    }
    std::error_code ignored;
    fs::remove_all(fs::path(elsewhere).parent_path(), ignored);
    fs::remove(configurationFile(), ignored);
}

// Each file the engine keeps in the user folder, linked to something that is no regular file: a device
// node (a private null device, where the test may make one) or a folder. The instance's load reads
// neither and says it cannot; its saves fail as for a file they cannot write; nothing is renamed, backed
// up or put in its place, and the link stays. (Pipes and sockets: ReplacingAFile.)
TEST_F(Configuration, TheEnginesFilesBehindALinkToANodeOrAFolderAreLeftAsTheyAre)
{
    const std::string there = testHome() + "/elsewhere/";
    struct Thing {
        const char *what;
        std::function<bool(const std::string &at)> make;
    } things[] = {
        {"a device node", [](const std::string &at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"a folder",
         [](const std::string &at) {
             fs::create_directory(at);
             std::ofstream(at + "/inside") << "kept";
             return true;
         }},
    };
    for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc", "120 User 1.usr"}) {
        for (const Thing &thing : things) {
            SCOPED_TRACE(std::string(name) + " linked to " + thing.what);
            std::error_code ignored;
            fs::remove_all(userFolder(), ignored);
            fs::remove_all(there, ignored);
            fs::create_directories(userFolder());
            fs::create_directories(there);
            const std::string target = there + "thing";
            if (!thing.make(target)) {
                std::cout << "(" << thing.what << " cannot be made here: not tried)\n";
                continue;
            }
            struct stat before{};
            ASSERT_EQ(lstat(target.c_str(), &before), 0);
            fs::create_symlink(target, userFolder() + name);
            boxes.clear();
            Listening log;
            {
                auto q = std::make_unique<TestQuorix>(); // the load
                ConfigurationBlock block;
                q->getConfiguration(&block);
                block.velocityCurve = 1;
                q->setConfiguration(&block); // a save of the settings
                q->saveUserBanks(-1);
                q->saveAutomation();
            } // the last instance's saves
            EXPECT_TRUE(log.said(userFolder() + name)) << "the load or the save says why: " << heard;
            struct stat after{};
            ASSERT_EQ(lstat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_TRUE(fs::is_symlink(userFolder() + name)) << "a link stays a link";
            std::vector<std::string> beside;
            for (const auto &entry : fs::directory_iterator(there))
                beside.push_back(entry.path().filename().string());
            EXPECT_EQ(beside, std::vector<std::string>{"thing"}) << "nothing renamed, backed up or left beside it";
            for (const auto &entry : fs::directory_iterator(userFolder())) {
                const std::string file = entry.path().filename().string();
                EXPECT_EQ(file.find(".bak"), std::string::npos) << file;
                EXPECT_NE(file.substr(file.size() - 4), ".tmp") << file;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(there, ignored);
    fs::remove_all(userFolder(), ignored);
}

// A link made before its file: the first save writes the file where the link points, in the folder that
// is there, and the next start reads it back. Where the link points into a folder that does not exist, no
// folder is made for it and the save fails; the link stays as it was.
TEST_F(Configuration, TheEnginesFilesBehindALinkThatLeadsNowhereAreWrittenWhereItPoints)
{
    const std::string there = testHome() + "/elsewhere/";
    for (const bool folderThere : {true, false}) {
        SCOPED_TRACE(folderThere ? "into a folder that exists" : "into a folder that does not exist");
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        fs::remove_all(there, ignored);
        fs::create_directories(userFolder());
        if (folderThere)
            fs::create_directories(there);
        const std::string linked = there + (folderThere ? "" : "missing/");
        for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"})
            fs::create_symlink(linked + name, userFolder() + name);
        {
            auto q = std::make_unique<TestQuorix>();
            ConfigurationBlock block;
            q->getConfiguration(&block);
            block.velocityCurve = 5;
            q->setConfiguration(&block);
            q->saveAutomation();
        }
        for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fs::exists(linked + name), folderThere);
            EXPECT_TRUE(fs::is_symlink(userFolder() + name));
        }
        EXPECT_EQ(fs::exists(there + "missing"), false) << "no folder is made for a link";
        if (!folderThere)
            continue;
        auto q = std::make_unique<TestQuorix>();
        ConfigurationBlock block;
        q->getConfiguration(&block);
        EXPECT_EQ(+block.velocityCurve, 5) << "read back through the link";
    }
    std::error_code ignored;
    fs::remove_all(there, ignored);
    fs::remove_all(userFolder(), ignored);
}

// A save killed half way leaves its temporary; the next start removes it, but never another living
// writer's, nor a file of someone else's that merely ends in ".tmp". A number counted elsewhere (under
// Wine, in a container, on another machine sharing the folder: another mark, or none in an older
// name) may be a living writer's there, whatever it names here: that temporary is left too.
TEST_F(Configuration, TheFirstStartRemovesTemporariesOfKilledSaves)
{
    { auto first = std::make_unique<TestQuorix>(); }
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string mark = podo::processMark();
    const std::string other = mark == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    auto temporary = [](const std::string &name, const std::string &countedIn, int64_t process, int count) {
        return "." + name + "." + countedIn + "." + std::to_string(process) + "-" + std::to_string(count) + ".tmp";
    };
    const std::set<std::string> stale = {temporary("Quorix.con", mark, gone, 1),
                                         temporary("Quorix.plc", mark, gone, 12),
                                         // written before temporaries were hidden
                                         temporary("Quorix.atm", mark, gone, 3).substr(1)};
    const std::set<std::string> kept = {
        temporary("120 User 1.usr", mark, getpid(), 7),      // a living writer's
        temporary("Quorix.con", other, gone, 1),             // counted elsewhere
        "Quorix.con." + std::to_string(gone) + "-1.tmp",     // an older name, with no mark
        temporary("Quorix.con.x", mark.substr(1), gone, 1),  // a mark that only ends as this one does
        "." + mark + "." + std::to_string(gone) + "-1.tmp",  // no name before the mark
        "notes.tmp",
        "Quorix.con.x-1.tmp",
    };
    for (const auto &names : {stale, kept})
        for (const std::string &name : names)
            writeBytes(userFolder() + name, {1, 2, 3});
    // A bank linked to a folder of the user's elsewhere: its own stale temporaries there go too, not the
    // other files' of that folder.
    const std::string elsewhere = testHome() + "/elsewhere/";
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
    fs::create_directories(elsewhere);
    fs::rename(userFolder() + "120 User 1.usr", elsewhere + "120 User 1.usr");
    fs::create_symlink(elsewhere + "120 User 1.usr", userFolder() + "120 User 1.usr");
    const std::set<std::string> keptElsewhere = {temporary("notes.txt", mark, gone, 1),
                                                 temporary("120 User 1.usr", mark, getpid(), 2)};
    for (const std::string &name : keptElsewhere)
        writeBytes(elsewhere + name, {1});
    writeBytes(elsewhere + temporary("120 User 1.usr", mark, gone, 5), {1});

    auto q = std::make_unique<TestQuorix>();
    auto temporariesIn = [](const std::string &folder) {
        std::set<std::string> left;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".tmp")
                left.insert(entry.path().filename().string());
        return left;
    };
    EXPECT_EQ(temporariesIn(userFolder()), kept);
    EXPECT_EQ(temporariesIn(elsewhere), keptElsewhere);
    q.reset();
    fs::remove_all(elsewhere, ignored);
}

// Any name the folder takes may be saved to: where a temporary's name would pass the 255 bytes a file
// name may have, its name part is cut (never inside a character). A killed save of that file leaves a
// temporary the next save of the same file still finds; another file's stays.
TEST(FileBackup, NamesAsLongAsTheFolderTakesAreSavedAndTheirKilledSavesSwept)
{
    const std::string folder = testHome() + "/long names/";
    const std::string twoBytes = "\xC3\xA9"; // e acute
    std::string accented = "a";
    while (accented.size() + twoBytes.size() <= 255)
        accented += twoBytes;
    // Whether every character of the text is whole.
    auto whole = [](const std::string &text) {
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<uint8_t>(text[i]);
            const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || i + length > text.size())
                return false;
            for (size_t k = 1; k < length; ++k)
                if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80)
                    return false;
            i += length;
        }
        return true;
    };
    for (const std::string &name : {std::string(200, 'n'), std::string(230, 'n'), std::string(255, 'n'), accented}) {
        SCOPED_TRACE(name.size());
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        const podoStr path((folder + name).c_str());
        const std::string otherFile = std::string(60, 'o') + ".usr";
        // A save of this file and one of another, each killed once its temporary was made.
        const pid_t killed = fork();
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            std::ofstream(podo::temporaryPathFor(path).getNarrow()) << "half";
            std::ofstream(podo::temporaryPathFor(podoStr((folder + otherFile).c_str())).getNarrow()) << "half";
            _exit(0);
        }
        waitpid(killed, nullptr, 0);
        std::vector<std::string> temporaries;
        for (const auto &entry : fs::directory_iterator(folder))
            temporaries.push_back(entry.path().filename().string());
        ASSERT_EQ(temporaries.size(), 2u);
        for (const std::string &temporary : temporaries) {
            EXPECT_LE(temporary.size(), 255u) << temporary;
            EXPECT_TRUE(whole(temporary)) << "cut inside a character";
        }

        EXPECT_EQ(replaceUserFile(path, "whole", 5), 0u);
        EXPECT_EQ(readBytes(folder + name), (std::vector<uint8_t>{'w', 'h', 'o', 'l', 'e'}));
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().filename() != name)
                left.push_back(entry.path().filename().string());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("." + otherFile + ".", 0), 0u) << left[0];
        fs::remove_all(folder, ignored);
    }
}
#endif

TEST(FileBackup, NamesCarryTheLocalDateAndTime)
{
    podoTime when;
    when.year = 2024;
    when.month = 3;
    when.day = 7;
    when.hour = 14;
    when.minute = 5;
    when.second = 9;
    EXPECT_STREQ(backupFileName("/u/User01.usr", when, 1).getNarrow(), "/u/User01.usr.2024-03-07 14-05-09.bak");
    EXPECT_STREQ(backupFileName("/u/User01.usr", when, 2).getNarrow(), "/u/User01.usr.2024-03-07 14-05-09 2.bak");
}

// Backups within one second each keep their own file; replacing never loses the old content.
TEST(FileBackup, EveryBackupSurvivesAndReplacementIsWholeOrNothing)
{
    const std::string folder = testHome() + "/backups";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const std::string path = folder + "/User01.usr";
    const podoStr target(path.c_str());

    auto q = std::make_unique<TestQuorix>();
    for (const char *content : {"first", "second", "third"}) {
        writeBytes(path, std::vector<uint8_t>(content, content + std::strlen(content)));
        podoFile file;
        ASSERT_EQ(file.open(target, podoFileFlags::read), 0u);
        EXPECT_TRUE(q->backupFile(file));
        EXPECT_FALSE(file.isOpen());
    }
    std::vector<std::string> kept;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::vector<uint8_t> bytes = readBytes(entry.path().string());
        kept.emplace_back(bytes.begin(), bytes.end());
    }
    std::sort(kept.begin(), kept.end());
    // The three may straddle a second; whatever their names, all three contents are kept.
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(moveToBackup(target)); // nothing left to back up

    writeBytes(path, {'o', 'l', 'd'});
    EXPECT_EQ(writeFileReplacing(target, "new", 3, true), 0u);
    EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
    int backupsWithOld = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        if (readBytes(entry.path().string()) == std::vector<uint8_t>{'o', 'l', 'd'})
            ++backupsWithOld;
    EXPECT_EQ(backupsWithOld, 1);

    // A text replaced whole ends its lines as the system's text files do, a data file keeps its bytes.
    const std::string report = folder + "/report.txt";
    EXPECT_EQ(writeFileReplacing(podoStr(report.c_str()), "a\nb\n\n", 5, false, true), 0u);
    const std::string crlf = "a\r\nb\r\n\r\n";
    EXPECT_EQ(readBytes(report), std::vector<uint8_t>(crlf.begin(), crlf.end()));
    EXPECT_EQ(writeFileReplacing(podoStr(report.c_str()), "a\nb\n", 4, false), 0u);
    EXPECT_EQ(readBytes(report), (std::vector<uint8_t>{'a', '\n', 'b', '\n'}));
    fs::remove_all(folder, ignored);
}

TEST(Tunings, TheProgramsTuningFollowsTemperamentsAndStaysInTheCentTable)
{
    auto q = std::make_unique<TestQuorix>();
    q->selectTemperament(16);
    EXPECT_EQ(+q->programBlock.tuning.temperament, 0);
    q->selectTemperament(3);
    EXPECT_EQ(q->getTuningOffset(8), -29);
    ASSERT_TRUE(q->setTuningOffset(8, 12));
    q->selectTemperament(-1); // reloads Meantone over the edit
    EXPECT_EQ(q->getTuningOffset(8), -29);

    q->selectTemperament(9);
    ASSERT_TRUE(q->setTuningOffset(4, 250));
    EXPECT_EQ(q->getTuningOffset(4), 99);
    ConfigurationBlock block;
    q->getConfiguration(&block);
    EXPECT_EQ(+block.userTemperaments[1][4], 99);

    EXPECT_FALSE(q->setTuningOffset(12, 5));
    EXPECT_FALSE(q->setTuningOffset(-1, 5));
    EXPECT_EQ(q->getTuningOffset(12), 0);
    EXPECT_EQ(q->getTuningOffset(-7), 0);

    TuningBlock copy;
    EXPECT_EQ(q->getTuningBlock(&copy), &q->programBlock.tuning);
    EXPECT_EQ(+copy.temperament, 9);

    // A chunk carrying offsets beyond the table is limited when it comes in.
    void *data = nullptr;
    const int32_t size = static_cast<int32_t>(q->dispatcher(effGetChunk, 0, 0, &data, 0.0f));
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    reinterpret_cast<ProgramBlock *>(bytes.data())->tuning.offsets[0] = -500;
    ASSERT_EQ(q->dispatcher(effSetChunk, 0, size, bytes.data(), 0.0f), 1);
    EXPECT_EQ(q->getTuningOffset(0), -99);

    // The configuration's temperament goes into a whole block only.
    block.selectedTemperament = 6;
    q->setConfiguration(&block);
    auto other = std::make_unique<ProgramBlock>();
    std::memset(other.get(), 0, sizeof(ProgramBlock));
    q->setProgramTemperament(other.get(), kProgramBlockSize - 1);
    EXPECT_EQ(+other->tuning.temperament, 0);
    q->setProgramTemperament(other.get(), kProgramBlockSize);
    EXPECT_EQ(+other->tuning.temperament, 6);
    EXPECT_EQ(+other->tuning.offsets[1], 50);
}

} // namespace quorix_configuration_test
