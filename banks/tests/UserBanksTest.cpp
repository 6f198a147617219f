// User banks: loading after the factory categories, numbering and the files following it,
// completion to four banks, renewal of damaged banks, saving, and a save cut short by a kill.
#include "banks/UserBanks.h"
#include "banks/tests/BankTestLibrary.h"
#include "foundation/podoShell.h"
#include "foundation/tests/portable/PortableRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Builds the name from a fixed-size field without reading past it: strnlen stops at the first NUL,
// or at kNameSize when the field is filled to its end with no terminator.
std::string nameOf(const char (&field)[banks::kNameSize])
{
    return std::string(field, strnlen(field, banks::kNameSize));
}

// A bank of `count` single-channel patches named prefix0, prefix1 ...; patch j's values are
// j + v / 10000, every channel with `values` values and every patch with `globals` globals.
PatchCategory makeBank(const char *prefix, int32_t count, int32_t values = banks::kChannelProgramValues,
                       int32_t globals = banks::kPatchGlobalValues)
{
    // Value-initialised, so the fields set nowhere below (number, name) start at zero.
    PatchCategory bank{};
    bank.type = 3;
    // The caller owns the patches and every array hung from them; the tests hand them to
    // freePatchCategory, either directly or through writeBank.
    bank.patches = new PatchRecord[count]();
    // Count and capacity are equal, so the bank is full: a store one past its last patch has to
    // grow it, as the store test checks.
    bank.numPatches = bank.patchCapacity = count;
    for (int32_t j = 0; j < count; ++j) {
        PatchRecord &patch = bank.patches[j];
        // With prefix "p0-", the patches are named "p0-0", "p0-1", "p0-2". The numbering test cuts
        // each name at '-' to learn which stem's bank it is.
        banks::copyNameField(patch.name, (std::string(prefix) + std::to_string(j)).c_str());
        patch.colour = 2;
        patch.numChannels = 1;
        patch.channels = new ChannelProgram[1]();
        // Fills `values` entries, which the default keeps within kChannelProgramValues. For patch
        // 3, value 1000 is 3 + 1000 / 10000 = 3.1, the number the byte-order test reads back.
        patch.channels[0].numValues = values;
        for (int32_t v = 0; v < values; ++v)
            patch.channels[0].values[v] = static_cast<float>(j) + static_cast<float>(v) / 10000.0f;
        patch.numGlobalValues = globals;
        // Globals are g / 10 for every patch, so global 2 is 0.2 whatever the patch.
        patch.globals = new float[globals]();
        for (int32_t g = 0; g < globals; ++g)
            patch.globals[g] = static_cast<float>(g) / 10.0f;
    }
    return bank;
}

// Each test gets a fresh folder, a user-bank setup pointing into it, and a log of every backup the
// code under test asks for.
class UserBanksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bank tables are process-wide, so what a previous test loaded is dropped before this
        // one starts.
        freeLibrary();
        // The template gets values that no file here stores (0.5 for values, 0.25 for globals).
        // That lets a test tell a patch made from the template apart from one read from a file.
        for (int32_t v = 0; v < banks::kChannelProgramValues; ++v)
            emptyPatch.values[v] = 0.5f;
        // Only globals 0..7 are set; the first test expects a made patch's ninth global to read 0.
        for (int32_t g = 0; g < 8; ++g)
            emptyPatch.globals[g] = 0.25f;
        // User banks log into the same report as the factory load, so one report holds every box.
        // A test may point `folder` elsewhere to keep user files apart.
        setup.folder = lib.setup.folder;
        setup.report = &lib.report;
        setup.emptyPatch = &emptyPatch;
        // Records each path it is asked to back up, then renames the file to path + ".bak" and
        // returns whether that move succeeded.
        setup.backup = [this](const podoStr &path) {
            backups.push_back(path.getNarrow());
            return podo::moveFile(path, path + ".bak");
        };
    }
    void TearDown() override { freeLibrary(); }

    // Encodes the bank under stem + ".usr" and then frees it, so callers pass a bank they will not
    // touch again.
    void writeBank(const std::string &stem, PatchCategory bank, uint8_t mark = banks::kLittleEndianMark)
    {
        lib.write(stem + ".usr", banks::encodeUserBank(bank, mark, nullptr));
        banks::freePatchCategory(bank);
    }
    // What the first instance does: factory categories, user banks, completion to four.
    void loadLibrary()
    {
        // Each call starts from nothing, like a newly started instance, so two calls in a row
        // model two starts.
        freeLibrary();
        // Factory categories come first from the lib's folder; user banks follow from `setup`,
        // which may name another folder.
        ASSERT_TRUE(banks::loadPatches(lib.setup));
        ASSERT_TRUE(banks::loadUserBanks(setup));
        // Completion only happens while fewer than kMinUserBanks user banks loaded. Saving is
        // attempted only when initUserBank reports success, and the save covers every bank (-1).
        if (numPatchCategories - firstUserCategory < banks::kMinUserBanks && banks::initUserBank(setup, -1)) {
            EXPECT_TRUE(banks::saveUserBanks(setup, -1));
        }
    }
    // Lists the root folder's entries without descending into subfolders. A set makes the
    // comparisons ignore directory order.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(lib.folder.root))
            names.insert(entry.path().filename().string());
        return names;
    }
    struct Bank {
        int32_t number;
        std::string name;
        std::string firstPatch;
        // Defaulted equality compares all three fields, so comparing vectors of Bank also checks
        // the order of the banks.
        bool operator==(const Bank &) const = default;
    };
    // Reports the user banks in table order, from firstUserCategory to the end. It also checks
    // that patchCategoryIndex maps each bank's number back to its slot, so every caller checks the
    // index too.
    std::vector<Bank> userBanks() const
    {
        std::vector<Bank> out;
        for (int32_t k = firstUserCategory; k < numPatchCategories; ++k) {
            const PatchCategory &c = patchCategories[k];
            // A bank with no patches, like the placeholder for an out-of-range number, reports an
            // empty first patch.
            out.push_back({c.number, nameOf(c.name), c.numPatches > 0 ? nameOf(c.patches[0].name) : ""});
            EXPECT_EQ(patchCategoryIndex[c.number], k);
        }
        return out;
    }

    // Supplies the temporary folder, the factory setup and the report that collects log lines and
    // boxes.
    LibraryFolder lib;
    banks::EmptyPatchTemplate emptyPatch{};
    banks::UserBankSetup setup;
    std::vector<std::string> backups;
};

} // namespace

// With an empty folder, completion makes banks 120..123 and writes each to a file named after its
// number and name.
TEST_F(UserBanksTest, WithoutFilesFourEmptyBanksAreMadeAndWritten)
{
    loadLibrary();
    EXPECT_EQ(userBanks(), (std::vector<Bank>{{120, "User 1", "<empty>"},
                                               {121, "User 2", "<empty>"},
                                               {122, "User 3", "<empty>"},
                                               {123, "User 4", "<empty>"}}));
    EXPECT_EQ(files(), (std::set<std::string>{"120 User 1.usr", "121 User 2.usr", "122 User 3.usr", "123 User 4.usr"}));
    const PatchCategory &bank = patchCategories[firstUserCategory];
    // A made bank is full: 128 patches, each copied from the template.
    ASSERT_EQ(bank.numPatches, 128);
    const PatchRecord &patch = bank.patches[127];
    // Unary plus promotes the field to int, so a character-sized type would print as a number on
    // failure.
    EXPECT_EQ(+patch.colour, 1);
    ASSERT_EQ(+patch.numChannels, 1);
    EXPECT_EQ(nameOf(patch.channels[0].name), "<empty>");
    // 1789 is also the most a file may hold: the "1790 values" case below is refused.
    EXPECT_EQ(patch.channels[0].numValues, 1789);
    EXPECT_EQ(patch.channels[0].values[1788], 0.5f) << "the default program's channel";
    ASSERT_EQ(patch.numGlobalValues, 9);
    EXPECT_EQ(patch.globals[7], 0.25f);
    EXPECT_EQ(patch.globals[8], 0.0f) << "no tempo";

    // The second start reads the four files written by the first. It finds four banks, so it makes
    // nothing and raises no box.
    loadLibrary(); // what was written reads back as it was
    EXPECT_EQ(userBanks().size(), 4u);
    EXPECT_TRUE(lib.report.boxes.empty()) << lib.report.boxTexts();
    // The fourth bank's sixth patch still carries the template's 0.5 after a round trip through
    // its file.
    EXPECT_EQ(patchCategories[firstUserCategory + 3].patches[5].channels[0].values[0], 0.5f);
}

TEST_F(UserBanksTest, NumbersAscendAndTheFilesFollowSoTheNextStartFindsTheSameBanks)
{
    // One folder layout: the stems written, the banks expected in table order, the files expected
    // afterwards, and how many boxes.
    struct Case {
        const char *what;
        std::vector<std::string> stems;
        std::vector<Bank> banks;
        std::set<std::string> files;
        size_t boxes;
    };
    // The cases show the rules. A free number above the defaults is kept ("130 A"), and completion
    // adds 122 and 123. Other stems become whole names of banks renumbered from 120 ("005 Mine"
    // becomes bank 120 in "120 005 Mine.usr"). "150Tight" reads as number 150, name "ight". A
    // 30-character name is cut to 23.
    const Case cases[] = {
        {"two banks above the defaults",
         {"130 A", "131 B"},
         {{130, "A", "p0"}, {131, "B", "p1"}, {122, "User 3", "<empty>"}, {123, "User 4", "<empty>"}},
         {"130 A.usr", "131 B.usr", "122 User 3.usr", "123 User 4.usr"},
         0},
        {"numbers that do not ascend",
         {"100 Low", "005 Mine", "120 x", "121 y"},
         {{120, "005 Mine", "p1"}, {121, "100 Low", "p0"}, {122, "120 x", "p2"}, {123, "121 y", "p3"}},
         {"120 005 Mine.usr", "121 100 Low.usr", "122 120 x.usr", "123 121 y.usr"},
         0},
        {"a new name that is a later bank's file",
         {"100 A", "120 100 A"},
         {{120, "100 A", "p0"}, {121, "120 100 A", "p1"}, {122, "User 3", "<empty>"}, {123, "User 4", "<empty>"}},
         {"120 100 A.usr", "121 120 100 A.usr", "122 User 3.usr", "123 User 4.usr"},
         0},
        {"a file name the writer would not make",
         {"150Tight", "160 " + std::string(30, 'n')},
         {{150, "ight", "p0"}, {160, std::string(23, 'n'), "p1"}, {122, "User 3", "<empty>"},
          {123, "User 4", "<empty>"}},
         {"150 ight.usr", "160 " + std::string(23, 'n') + ".usr", "122 User 3.usr", "123 User 4.usr"},
         0},
    };
    // Every case starts from an empty folder, since the renames of one case would otherwise mix
    // with the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &entry : fs::directory_iterator(lib.folder.root))
            fs::remove(entry.path());
        // The bank written from stem i has patches named "pi-0", "pi-1" and "pi-2".
        for (size_t i = 0; i < c.stems.size(); ++i)
            writeBank(c.stems[i], makeBank(("p" + std::to_string(i) + "-").c_str(), 3));
        lib.report.clear();
        loadLibrary();
        std::vector<Bank> loaded = userBanks();
        for (Bank &b : loaded) // patch j of the bank written from stem i is named "pi-j"
            b.firstPatch = b.firstPatch.substr(0, b.firstPatch.find('-'));
        EXPECT_EQ(loaded, c.banks);
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(lib.report.boxes.size(), c.boxes) << lib.report.boxTexts();

        // The next start: the same banks under the same numbers, and no new files.
        std::vector<Bank> before = userBanks();
        // The second start must load exactly what the first left behind, with no new boxes.
        lib.report.clear();
        loadLibrary();
        std::vector<Bank> after = userBanks();
        // The second start lists banks by ascending number. For example, 130, 131, 122, 123 come
        // back as 122, 123, 130, 131, so the first start's list is sorted before comparing.
        std::sort(before.begin(), before.end(), [](auto &a, auto &b) { return a.number < b.number; });
        EXPECT_EQ(after, before);
        // Same file set: the second start renamed and created nothing.
        EXPECT_EQ(files(), c.files);
        EXPECT_TRUE(lib.report.boxes.empty()) << lib.report.boxTexts();
    }
}

// A number the table cannot hold: its box, a bank without patches in its place, the next file read as
// if it were not there, and the file itself left exactly as it is.
TEST_F(UserBanksTest, NumberOutsideTheTableGivesAnEmptyBankAndLeavesTheFileAlone)
{
    // A negative number falls outside patchCategoryIndex; its bytes are kept to prove the load
    // never rewrites the file.
    writeBank("-12 Neg", makeBank("n-", 3));
    const std::string negative = lib.folder.read("-12 Neg.usr");
    writeBank("130 A", makeBank("a-", 3));
    loadLibrary();
    ASSERT_EQ(lib.report.boxes.size(), 1u) << lib.report.boxTexts();
    // One box names the file whose number overflows; no other box is raised.
    EXPECT_EQ(lib.report.boxes[0].message, "Patches file No. is overflow.");
    EXPECT_EQ(lib.report.boxes[0].detail, lib.folder.path("-12 Neg.usr"));

    // The placeholder keeps the file's number but has no patches and an empty name. It is still
    // counted among the user banks.
    const PatchCategory &outside = patchCategories[firstUserCategory];
    EXPECT_EQ(outside.number, -12);
    EXPECT_EQ(outside.numPatches, 0);
    EXPECT_EQ(outside.name[0], 0);
    // The file after the rejected one is read normally and keeps its own number, 130.
    const PatchCategory &next = patchCategories[firstUserCategory + 1];
    EXPECT_EQ(next.number, 130) << "the next file keeps its own number";
    EXPECT_EQ(nameOf(next.name), "A");
    EXPECT_EQ(patchCategoryIndex[130], firstUserCategory + 1);
    EXPECT_EQ(lib.folder.read("-12 Neg.usr"), negative);
    // The placeholder counts toward the four, so completion makes only 122 and 123, and the
    // negative file stays beside them.
    EXPECT_EQ(files(), (std::set<std::string>{"-12 Neg.usr", "130 A.usr", "122 User 3.usr", "123 User 4.usr"}));
}

// A bank whose file name ends in ".USR" (as Windows lets a user rename it) is the user's bank all
// the same: it loads with its patches, is written back into its own file, never into a second one
// beside it, and when damaged that file is the one moved aside. Windows may give the file the
// writer's case: names are compared without it.
TEST_F(UserBanksTest, UpperCaseExtensionIsTheBanksOwnFile)
{
    // Lower-cases every name, so the comparisons hold whether the file system keeps the ".USR"
    // case or the writer's.
    auto folded = [](std::set<std::string> names) {
        std::set<std::string> out;
        for (std::string name : names) {
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            out.insert(name);
        }
        return out;
    };
    PatchCategory bank = makeBank("m-", 3);
    lib.write("130 Mine.USR", banks::encodeUserBank(bank, banks::kLittleEndianMark, nullptr));
    banks::freePatchCategory(bank);
    const std::string written = lib.folder.read("130 Mine.USR");
    // The second start must find the same four banks in the same files, not add a fifth bank
    // beside "130 Mine.USR".
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        lib.report.clear();
        loadLibrary(); // four banks are made up and every bank is saved
        EXPECT_TRUE(lib.report.boxes.empty()) << lib.report.boxTexts();
        std::vector<Bank> loaded = userBanks();
        std::sort(loaded.begin(), loaded.end(), [](auto &a, auto &b) { return a.number < b.number; });
        // Only three banks are made, numbered 121..123, because the ".USR" bank already counts as
        // one.
        const std::vector<Bank> expected = {
            {121, "User 2", "<empty>"}, {122, "User 3", "<empty>"}, {123, "User 4", "<empty>"}, {130, "Mine", "m-0"}};
        EXPECT_EQ(loaded, expected);
        const PatchCategory &mine = patchCategories[patchCategoryIndex[130]];
        ASSERT_EQ(mine.numPatches, 3);
        EXPECT_EQ(nameOf(mine.patches[2].name), "m-2");
        // The upper-case file still holds exactly the bytes first written, after the save that
        // follows completion.
        EXPECT_EQ(lib.folder.read("130 Mine.USR"), written);
        // Four files in all: the save went into the ".USR" file rather than a second "130
        // Mine.usr".
        EXPECT_EQ(files().size(), 4u);
        EXPECT_EQ(folded(files()), (std::set<std::string>{"121 user 2.usr", "122 user 3.usr", "123 user 4.usr", "130 mine.usr"}));
    }

    for (const auto &entry : fs::directory_iterator(lib.folder.root))
        fs::remove(entry.path());
    // A header followed by a patch count of 0, which the load refuses like the "no patches" case
    // below.
    banks::BankWriter damaged(banks::kLittleEndianMark);
    damaged.header(banks::BankKind::user, 1);
    damaged.i32(0);
    lib.write("130 Bad.USR", damaged.data());
    backups.clear();
    lib.report.clear();
    loadLibrary();
    ASSERT_EQ(lib.report.boxes.size(), 1u) << lib.report.boxTexts();
    ASSERT_EQ(backups.size(), 1u);
    // The backup was asked for the damaged file itself; the comparison ignores case.
    EXPECT_EQ(folded({backups[0]}), folded({lib.folder.path("130 Bad.usr")}));
    EXPECT_EQ(folded(files()), (std::set<std::string>{"130 bad.usr.bak", "130 user 1.usr", "121 user 2.usr",
                                                      "122 user 3.usr", "123 user 4.usr"}));
    // The damaged bank is renewed under its own number with a full set of 128 patches.
    EXPECT_EQ(patchCategories[patchCategoryIndex[130]].numPatches, 128) << "renewed";
}

TEST_F(UserBanksTest, DamagedBankIsMovedAsideAndRenewedWithoutTouchingAnotherBank)
{
    // A bank field by field, for the variants the writer never makes.
    auto bankBytes = [](int32_t numPatches, int16_t numChannels, int32_t numValues, int32_t numGlobals) {
        // Writes a user bank field by field, with counts the encoder would not produce.
        banks::BankWriter out(banks::kLittleEndianMark);
        out.header(banks::BankKind::user, 1);
        out.i32(numPatches);
        // At most two patches are written whatever the count says. So 0 writes none and 129 writes
        // two, and only the count field can cause the refusal.
        for (int32_t j = 0; j < std::clamp(numPatches, 0, 2); ++j) {
            out.name("patch");
            out.i16(1);
            out.i16(numChannels);
            out.i32(0);
            // A negative channel count writes no channels, leaving the count field alone to be
            // judged.
            for (int16_t c = 0; c < std::max<int16_t>(numChannels, 0); ++c) {
                out.name("chan");
                out.i32(numValues);
                for (int32_t v = 0; v < numValues; ++v)
                    out.f32(0.5f);
            }
            out.i32(numGlobals);
            for (int32_t g = 0; g < numGlobals; ++g)
                out.f32(0.5f);
        }
        return out.data();
    };
    // A valid bank: two patches of one channel, 1789 values and 9 globals. The damaged cases are
    // built from it or cut from it.
    const std::vector<uint8_t> good = bankBytes(2, 1, 1789, 9);
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *box; // the message's first line
    };
    // Each case is expected to give the box's first line shown; the counts just past the accepted
    // ones (129 patches, 17 channels, 1790 values, 10 globals) are all refused.
    std::vector<Case> cases = {
        {"no patches", bankBytes(0, 1, 10, 9), "Invalid number of patches in a category."},
        {"129 patches", bankBytes(129, 1, 10, 9), "Invalid number of patches in a category."},
        {"no channels", bankBytes(2, 0, 10, 9), "Invalid number of channels in a patch."},
        {"17 channels", bankBytes(2, 17, 1, 1), "Invalid number of channels in a patch."},
        {"1790 values", bankBytes(2, 1, 1790, 9), "Invalid number of values in a patch."},
        {"10 globals", bankBytes(2, 1, 10, 10), "Invalid number of global values in a patch."},
    };
    // Two one-byte edits of the valid file: the 'x' at byte 10 must give the ID box, and the 2 at
    // byte 40 the version box.
    std::vector<uint8_t> foreign = good, newer = good;
    foreign[10] = 'x';
    newer[40] = 2;
    cases.push_back({"another kind of file", foreign, "User file ID is not correct."});
    cases.push_back({"version 2", newer, "User file version is not supported."});
    // Cuts from 20 bytes up to one byte short of the whole file; each must be reported as damaged
    // rather than read in part.
    for (size_t cut : {size_t(20), size_t(42), size_t(46), size_t(80), size_t(3000), good.size() - 1})
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + cut), "User file is damaged."});

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << c.file.size() << " bytes");
        for (const auto &entry : fs::directory_iterator(lib.folder.root))
            fs::remove(entry.path());
        backups.clear();
        // A healthy bank beside the bad one, written by the encoder, must keep its patches through
        // the renewal.
        writeBank("121 User 2", makeBank("keep", 2));
        lib.write("130 Bad.usr", c.file);
        lib.write("140 Fine.usr", good);
        lib.report.clear();
        loadLibrary();

        ASSERT_EQ(lib.report.boxes.size(), 1u) << lib.report.boxTexts();
        // The box adds a fixed second line announcing the backup and renewal.
        EXPECT_EQ(lib.report.boxes[0].message,
                  std::string(c.box) + "\nBackup and initialization will be executed.");
        EXPECT_EQ(lib.report.boxes[0].detail, lib.folder.path("130 Bad.usr"));
        // Exactly one backup, of the bad file only; neither neighbour is moved.
        EXPECT_EQ(backups, (std::vector<std::string>{lib.folder.path("130 Bad.usr")}));
        // The backup holds the damaged bytes unchanged.
        EXPECT_EQ(lib.folder.read("130 Bad.usr.bak"), std::string(c.file.begin(), c.file.end()));
        // Renewed under its own number, so it lands on no other bank's file; "121 User 2" keeps its patches.
        EXPECT_EQ(userBanks(), (std::vector<Bank>{{121, "User 2", "keep0"},
                                                   {130, "User 2", "<empty>"},
                                                   {140, "Fine", "patch"},
                                                   {123, "User 4", "<empty>"}}));
        EXPECT_EQ(files(), (std::set<std::string>{"121 User 2.usr", "130 Bad.usr.bak", "130 User 2.usr",
                                                  "140 Fine.usr", "123 User 4.usr"}));
        // The renewed bank at 130 has a full set of made patches.
        EXPECT_EQ(patchCategories[firstUserCategory + 1].numPatches, 128);
        // The valid file at 140 is read whole, down to its second patch's values and globals.
        EXPECT_EQ(patchCategories[firstUserCategory + 2].patches[1].channels[0].numValues, 1789);
        EXPECT_EQ(patchCategories[firstUserCategory + 2].patches[1].numGlobalValues, 9);
        // A further start reads every file back without raising a box.
        loadLibrary();
        // Bank 121 is now first: patch 1 of makeBank("keep", 2) holds 1 + 3 / 10000 = 1.0003 at
        // value 3.
        EXPECT_EQ(patchCategories[firstUserCategory].patches[1].channels[0].values[3], 1.0003f);
    }
}

// Colour codes come in as the bank stores them, also outside the browser's 0..8.
TEST_F(UserBanksTest, OtherByteOrderAndColourCodesOutsideTheBrowsersRange)
{
    PatchCategory bank = makeBank("c", 4);
    const int16_t stored[] = {-2, 10, 4, -9};
    for (int j = 0; j < 4; ++j)
        bank.patches[j].colour = stored[j];
    // Written with the other byte-order mark, so the loader has to swap every field.
    writeBank("120 Swapped", bank, banks::kBigEndianMark);
    loadLibrary();
    // The mismatch is logged but does not stop the load.
    EXPECT_TRUE(lib.report.logged("[000 Swapped] User endian doesn't matched."));
    const PatchCategory &loaded = patchCategories[firstUserCategory];
    ASSERT_EQ(loaded.numPatches, 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(+loaded.patches[j].colour, stored[j]) << j;
    // Values swap back exactly: patch 3, value 1000 is 3 + 0.1.
    EXPECT_EQ(loaded.patches[3].channels[0].values[1000], 3.0f + 1000 / 10000.0f);
    EXPECT_EQ(loaded.patches[3].globals[2], 0.2f);
}

TEST_F(UserBanksTest, StoringIntoABankReadFromAFileGrowsItAndSavesEveryPatch)
{
    writeBank("120 Small", makeBank("s", 3));
    loadLibrary();
    PatchCategory &bank = patchCategories[firstUserCategory];
    ASSERT_EQ(bank.patchCapacity, 3);
    bool appended = false;
    // Index 3 is one past the last patch of a full bank. The call reports an append through
    // `appended` and makes room.
    PatchRecord *patch = banks::patchForStore(bank, 3, &appended);
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(appended);
    EXPECT_GE(bank.patchCapacity, 4);
    banks::copyNameField(patch->name, "stored");
    patch->numChannels = 1;
    patch->channels = new ChannelProgram[1]();
    patch->channels[0].numValues = 727;
    patch->numGlobalValues = 9;
    patch->globals = new float[9]();
    // The test raises numPatches itself after filling the new record.
    ++bank.numPatches;
    // A record left without channels (a store that ran out of memory) is written as an empty patch.
    banks::clearPatch(bank.patches[1]);
    // Saves just this bank, which now has four patches, one of them emptied.
    ASSERT_TRUE(banks::saveUserBanks(setup, firstUserCategory));

    loadLibrary();
    EXPECT_TRUE(lib.report.boxes.empty()) << lib.report.boxTexts();
    const PatchCategory &reloaded = patchCategories[firstUserCategory];
    ASSERT_EQ(reloaded.numPatches, 4);
    EXPECT_EQ(nameOf(reloaded.patches[3].name), "stored");
    // The emptied patch reads back as a template patch: named "<empty>", with 0.5 values.
    EXPECT_EQ(nameOf(reloaded.patches[1].name), "<empty>");
    EXPECT_EQ(reloaded.patches[1].channels[0].values[0], 0.5f);
}

TEST_F(UserBanksTest, FactoryCategoriesLeaveRoomForTheUserBanks)
{
    PatchCategory empty{};
    // Writes one factory file for every slot in the table, more than the factory part may take.
    for (int i = 0; i < banks::kMaxPatchCategories; ++i) {
        empty.number = i;
        ASSERT_TRUE(banks::writePatchFile(lib.setup.folder, empty, banks::kLittleEndianMark));
    }
    // User files go to a separate folder so they don't mix with the factory ones.
    LibraryFolder users;
    setup.folder = users.setup.folder;
    loadLibrary();
    // Factory loading stops at kMaxFactoryCategories, leaving the rest of the table for the four
    // user banks.
    EXPECT_EQ(firstUserCategory, banks::kMaxFactoryCategories);
    EXPECT_EQ(numPatchCategories, banks::kMaxPatchCategories);
    EXPECT_EQ(patchCategories[numPatchCategories - 1].numPatches, 128);
    // The factory categories carry 0..123: the new banks take the next free numbers.
    EXPECT_EQ(userBanks(), (std::vector<Bank>{{124, "User 1", "<empty>"},
                                               {125, "User 2", "<empty>"},
                                               {126, "User 3", "<empty>"},
                                               {127, "User 4", "<empty>"}}));
    // Factory category 120 sits at index 120, which is why the made banks skip to 124.
    EXPECT_EQ(patchCategoryIndex[120], 120);
}

TEST_F(UserBanksTest, SaveThatCannotWriteIsReported)
{
    loadLibrary();
    fs::remove(lib.folder.path("121 User 2.usr"));
    // A directory in the file's place makes replacing it fail.
    fs::create_directory(lib.folder.path("121 User 2.usr")); // nothing can be renamed over it
    lib.report.clear();
    EXPECT_FALSE(banks::saveUserBanks(setup, -1));
    ASSERT_EQ(lib.report.boxes.size(), 1u);
    EXPECT_EQ(lib.report.boxes[0].message, "User file create error.");
    // A failed save must not leave its temporary file behind.
    for (const std::string &name : files())
        EXPECT_NE(fs::path(name).extension(), ".tmp") << name;
}

#ifndef _WIN32
// A child process saving in a loop, killed mid-write (fork: Linux only).
TEST_F(UserBanksTest, AKillDuringASaveLeavesTheBankWhole)
{
    // Two versions of a large bank; a child saves them in turn until it is killed.
    PatchCategory a = makeBank("a", 128), b = makeBank("b", 128);
    banks::copyNameField(a.name, "Big");
    banks::copyNameField(b.name, "Big");
    a.number = b.number = 120;
    // Two complete encodings of the same bank number and name, differing only in their patches.
    const std::vector<uint8_t> bytesA = banks::encodeUserBank(a, banks::kLittleEndianMark, nullptr);
    const std::vector<uint8_t> bytesB = banks::encodeUserBank(b, banks::kLittleEndianMark, nullptr);
    banks::freePatchCategory(a);
    banks::freePatchCategory(b);
    const podoStr path = lib.setup.folder + "120 Big.usr";
    // The file starts out holding version A.
    ASSERT_TRUE(banks::writeBankFile(path, bytesA));

    // A kill that lands inside a save leaves that save's temporary behind: the proof that a write was
    // caught in the act. Rounds go on until enough kills have landed so, however slow the machine.
    constexpr int kWantedInsideASave = 5, kMostRounds = 300;
    int kills = 0, insideASave = 0;
    // Keeps killing until five kills have landed inside a save, with a cap of 300 rounds so a slow
    // machine still finishes.
    for (; kills < kMostRounds && insideASave < kWantedInsideASave; ++kills) {
        SCOPED_TRACE(kills);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never returns: it alternates B, A, B... forever until the kill.
        if (child == 0) {
            for (int i = 0;; ++i)
                banks::writeBankFile(path, i % 2 ? bytesA : bytesB);
        }
        // The wait varies from 1 to 20 ms, so kills land at different points of the child's loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + kills % 20));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child must have died from the signal; any other end would mean the loop stopped on
        // its own.
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string bytes = lib.folder.read("120 Big.usr");
        // Whatever moment the kill hit, the bank file holds one whole version and never a mix or a
        // prefix.
        EXPECT_TRUE(bytes == std::string(bytesA.begin(), bytesA.end()) ||
                    bytes == std::string(bytesB.begin(), bytesB.end()))
            << bytes.size() << " bytes of " << bytesA.size();
        bool caught = false;
        // A leftover ".tmp" shows the kill landed inside a save. It is removed so the next round
        // counts afresh.
        for (const std::string &name : files())
            if (fs::path(name).extension() == ".tmp") {
                caught = true;
                fs::remove(lib.folder.path(name));
            }
        insideASave += caught ? 1 : 0;
    }
    std::printf("%d kills, %d inside a save\n", kills, insideASave);
    // Fewer than five would mean the rounds never tested a kill inside a save.
    EXPECT_GE(insideASave, kWantedInsideASave) << "of " << kills << " kills";
}
#endif

#ifdef _WIN32
// Without fork: the child is this program again, running the case below with QUORIX_SAVE_LOOP
// naming the bank it saves in turn until it is ended by force.
namespace {

// Encodes a full 128-patch bank numbered 120; the prefix makes the two versions differ.
std::vector<uint8_t> bigBankVersion(const char *prefix)
{
    PatchCategory bank = makeBank(prefix, 128);
    banks::copyNameField(bank.name, "Big");
    bank.number = 120;
    std::vector<uint8_t> bytes = banks::encodeUserBank(bank, banks::kLittleEndianMark, nullptr);
    banks::freePatchCategory(bank);
    return bytes;
}

} // namespace

TEST_F(UserBanksTest, SavesInALoopUntilKilled)
{
    const char *path = std::getenv("QUORIX_SAVE_LOOP");
    // Skipped in a normal run; it only runs when started as the child with the variable set.
    if (!path || !*path)
        GTEST_SKIP() << "the child of AKillDuringASaveLeavesTheBankWhole";
    const std::vector<uint8_t> bytesA = bigBankVersion("a"), bytesB = bigBankVersion("b");
    // The first save (i = 0) writes version B.
    for (int i = 0;; ++i)
        banks::writeBankFile(podoStr(path), i % 2 ? bytesA : bytesB);
}

TEST_F(UserBanksTest, AKillDuringASaveLeavesTheBankWhole)
{
    const std::vector<uint8_t> bytesA = bigBankVersion("a"), bytesB = bigBankVersion("b");
    const podoStr path = lib.setup.folder + "120 Big.usr";
    ASSERT_TRUE(banks::writeBankFile(path, bytesA));
    const std::string wholeA(bytesA.begin(), bytesA.end()), wholeB(bytesB.begin(), bytesB.end());
    // Starting a process takes long here: each round catches a save in the act less often.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Resetting to A each round means seeing B proves the child has saved at least once.
        ASSERT_TRUE(banks::writeBankFile(path, bytesA));
        // The child is this same test program, filtered to the saving test and given the path
        // through the environment.
        qtestos::RunningProgram child({qtestos::thisProgram(), "--gtest_filter=UserBanksTest.SavesInALoopUntilKilled"},
                                      {std::string("QUORIX_SAVE_LOOP=") + path.getNarrow()});
        ASSERT_TRUE(child.started());
        // Killed once the child has saved (its first save writes the second version), mid-loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Waits up to 120 seconds for the child's first save to land.
        while (lib.folder.read("120 Big.usr") != wholeB && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A delay that grows by 7 ms per round, from 3 to 38 ms, spreads the kills across the
        // loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        child.kill();
        const std::string bytes = lib.folder.read("120 Big.usr");
        // After a forced end the file is still one whole version.
        EXPECT_TRUE(bytes == wholeA || bytes == wholeB) << bytes.size() << " bytes of " << bytesA.size();
    }
}
#endif

TEST_F(UserBanksTest, TwoWritersOfOneFileAtOnceEachReplaceItWhole)
{
    // Different sizes and byte values make any interleaving of the two writes detectable.
    const std::vector<uint8_t> one(100000, 1), two(120000, 2);
    const podoStr path = lib.setup.folder + "shared.usr";
    std::atomic<int> failed{0};
    auto writer = [&](const std::vector<uint8_t> &bytes) {
        for (int i = 0; i < 20; ++i)
            failed += banks::writeBankFile(path, bytes) ? 0 : 1;
    };
    // Two threads replace the same file 20 times each at once.
    std::thread a(writer, std::cref(one)), b(writer, std::cref(two));
    a.join();
    b.join();
    // No write may fail because the other writer was active.
    EXPECT_EQ(failed.load(), 0);
    const std::string bytes = lib.folder.read("shared.usr");
    // The file ends up as one writer's bytes in full.
    EXPECT_TRUE(bytes == std::string(one.begin(), one.end()) || bytes == std::string(two.begin(), two.end()));
    // No temporary file survives either writer.
    EXPECT_EQ(files(), std::set<std::string>{"shared.usr"});
}
