/*
 * Tests for the patch loader and the calls that recall, store and read tempo from its tables. Each
 * test writes .pth files into a temporary folder, runs banks::loadPatches on it, then checks the
 * global tables patchCategories, numPatchCategories and patchCategoryIndex, so every check needs a
 * load before it. PatchFileBytes lays out fields in the order the loader reads them, so tests can
 * write variants the writer never makes.
 */
#include "banks/PatchBanks.h"
#include "banks/tests/BankTestLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class PatchBanksTest : public ::testing::Test
{
protected:
    // The tables are global and outlive a test, so they are freed before each test and again after
    // it, even when an assertion stopped it halfway.
    void SetUp() override { freeLibrary(); }
    void TearDown() override { freeLibrary(); }

    LibraryFolder lib;
};

TEST_F(PatchBanksTest, ColourFollowsKindAndSequencer)
{
    struct Case {
        int16_t channels;
        float seqOn; // of the second channel, or the only one
        int16_t colour;
    };
    // No channels gives 1 and one channel gives 3. With several channels the second channel's
    // sequencer value decides: 0.6 gives 4, while 0.5 or NaN give 2.
    const Case cases[] = {{0, 0.0f, 1}, {1, 0.9f, 3}, {3, 0.6f, 4}, {3, 0.5f, 2}, {2, NAN, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        // A fresh table and folder per case make the one file written below the only category, at
        // patchCategories[0].
        freeLibrary();
        LibraryFolder fresh;
        PatchFileBytes file(1, 0, 1);
        file.out.name("P");
        file.out.i16(7);
        file.out.i16(c.channels);
        file.out.i32(0);
        for (int16_t ch = 0; ch < c.channels; ++ch) {
            file.out.name("C");
            file.out.i32(21);
            // min(1, channels - 1) picks channel 1 for two or three channels and channel 0 for
            // one; with no channels the loop never runs.
            for (int v = 0; v < 21; ++v)
                file.out.f32(v == banks::kSeqOnValue && ch == std::min<int16_t>(1, c.channels - 1) ? c.seqOn : 0.0f);
        }
        file.out.i32(0);
        fresh.write("010 Colours.pth", file.bytes());
        ASSERT_TRUE(banks::loadPatches(fresh.setup));
        EXPECT_EQ(patchCategories[0].patches[0].colour, c.colour);
        EXPECT_EQ(patchCategories[0].type, 4);
    }
}

// The browser lists the patch's name and recall names the channel from its record: a single keeps
// its own name and its channel takes it, cut to 23 characters when the patch's fills all 24 bytes.
TEST_F(PatchBanksTest, ASinglesChannelTakesThePatchName)
{
    const std::string full(banks::kNameSize, 'x');
    lib.write("001 Names.pth",
              PatchFileBytes(1, 0, 3).patch("Mine", 1, 1, 9).patch(full.c_str(), 1, 1, 9).patch("Both", 2, 1, 9).bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup)) << lib.report.boxTexts();
    const PatchRecord *patches = patchCategories[0].patches;
    EXPECT_STREQ(patches[0].name, "Mine");
    EXPECT_STREQ(patches[0].channels[0].name, "Mine");
    // The stored name fills all kNameSize bytes with no terminator, so it is compared by length
    // rather than as a C string.
    EXPECT_EQ(std::string(patches[1].name, banks::kNameSize), full);
    EXPECT_STREQ(patches[1].channels[0].name, full.substr(0, banks::kNameSize - 1).c_str());
    EXPECT_STREQ(patches[2].name, "Both");
    EXPECT_STREQ(patches[2].channels[0].name, "Chan") << "a combination's channels keep their own names";
    EXPECT_STREQ(patches[2].channels[1].name, "Chan");
}

TEST_F(PatchBanksTest, OversizedRecordsAreCutAndTheNextPatchIsReadInPlace)
{
    PatchFileBytes file(46, 0, 2);
    // The first patch carries 2000 values and 12 globals, more than a record keeps; the second
    // must still be read from where the first really ends.
    file.patch("Long", 1, 2000, 12).patch("Next", 2, 3, 5);
    lib.write("020 Big.pth", file.bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup)) << lib.report.boxTexts();
    const PatchRecord &cut = patchCategories[0].patches[0];
    EXPECT_EQ(cut.channels[0].numValues, banks::kChannelProgramValues);
    // Value v is written as v / 10000, so index 1788 holding 0.1788 shows the values before the
    // cut kept their order.
    EXPECT_EQ(cut.channels[0].values[1788], 0.1788f);
    EXPECT_EQ(cut.numGlobalValues, 9);
    // Globals are written as 1 to 12; keeping the first nine leaves 9.0 in the last slot.
    EXPECT_EQ(cut.globals[8], 9.0f);
    const PatchRecord &next = patchCategories[0].patches[1];
    EXPECT_STREQ(next.name, "Next");
    ASSERT_EQ(next.numChannels, 2);
    EXPECT_EQ(next.channels[1].values[2], 0.0002f);
    EXPECT_EQ(next.numGlobalValues, 5);
    EXPECT_EQ(banks::patchTempo(next), 0.0f) << "no tempo without a ninth global";
}

TEST_F(PatchBanksTest, OtherVersionsAndMismatchedNumbersLeaveOnlyTheirCategoryEmpty)
{
    // PatchFileBytes writes a stored number only for versions 62 and 78. Version 2 is refused, 62
    // stores 13 in a file named 2, 78 stores 3 in file 3, and version 1 has none, so only the last
    // two get a patch.
    lib.write("001 V2.pth", PatchFileBytes(2, 0, 1).patch("A", 1, 1, 9).bytes());
    lib.write("002 Wrong.pth", PatchFileBytes(62, 13, 1).patch("B", 1, 1, 9).bytes());
    lib.write("003 Right.pth", PatchFileBytes(78, 3, 1).patch("C", 1, 1, 9).bytes());
    lib.write("004 Old.pth", PatchFileBytes(1, 0, 1).patch("D", 1, 1, 9).bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup));
    EXPECT_TRUE(lib.report.boxes.empty());
    // The refusal is logged, and the next line, sent to the same place, holds the file's full
    // path.
    EXPECT_TRUE(lib.report.loggedThen("000 V2 : patch file version not supported. (2)",
                                      (lib.setup.folder + "001 V2.pth").getNarrow()));
    ASSERT_EQ(numPatchCategories, 4);
    const int32_t expected[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(patchCategories[i].number, i + 1);
        EXPECT_EQ(patchCategories[i].numPatches, expected[i]);
        // A refused file still keeps its slot, so number n maps to slot n - 1.
        EXPECT_EQ(patchCategoryIndex[i + 1], i);
    }
}

TEST_F(PatchBanksTest, NumberOutsideTheTableKeepsItsSlotAndTheNextFileLoads)
{
    // A file numbered -12 gives one box and a false result, yet still takes slot 0 with no
    // patches.
    lib.write("-12 Neg.pth", PatchFileBytes(1, 0, 0).bytes());
    // Version 1 writes no stored number, so the 5 passed here never reaches the file; the index
    // entry for 5 comes from the file name.
    lib.write("005 Later.pth", PatchFileBytes(1, 5, 1).patch("L", 1, 5, 9).bytes());
    EXPECT_FALSE(banks::loadPatches(lib.setup));
    ASSERT_EQ(lib.report.boxes.size(), 1u);
    EXPECT_EQ(lib.report.boxes[0].message, "Patches file No. is overflow.");
    EXPECT_EQ(numPatchCategories, 2);
    EXPECT_EQ(patchCategories[0].numPatches, 0);
    EXPECT_EQ(patchCategoryIndex[5], 1);
    EXPECT_EQ(patchCategories[1].numPatches, 1);
}

TEST_F(PatchBanksTest, RecallFindsOnlyPatchesThatExist)
{
    lib.write("001 Two.pth", PatchFileBytes(1, 0, 2).patch("A", 1, 1, 9).patch("B", 1, 1, 9).bytes());
    lib.write("002 None.pth", PatchFileBytes(1, 0, 0).bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup));
    struct Case {
        int32_t category, patch;
        int32_t expected; // clamped index, -1 none
    };
    // The first argument is a slot of patchCategories. A patch index past the end clamps to the
    // last patch (200 gives 1); a negative index, the empty slot 1, a slot beyond the two loaded
    // or a negative slot give none.
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 200, 1}, {0, -1, -1}, {1, 0, -1},
                          {2, 0, -1}, {-1, 0, -1}, {127, 0, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.category << "/" << c.patch);
        // -7 makes a success that leaves clamped unwritten fail the check.
        int32_t clamped = -7;
        const PatchRecord *patch = banks::patchForRecall(c.category, c.patch, &clamped);
        if (c.expected < 0) {
            EXPECT_EQ(patch, nullptr);
        } else {
            ASSERT_NE(patch, nullptr);
            EXPECT_EQ(clamped, c.expected);
            EXPECT_EQ(patch, &patchCategories[c.category].patches[c.expected]);
        }
    }
}

TEST_F(PatchBanksTest, StoreGrowsAFileSizedTableUpTo128)
{
    lib.write("001 Three.pth", PatchFileBytes(1, 0, 3).patch("A", 1, 1, 9).patch("B", 1, 1, 9).patch("C", 1, 1, 9).bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup));
    PatchCategory &category = patchCategories[0];
    EXPECT_EQ(category.patchCapacity, 3);

    bool appended = true;
    PatchRecord *replaced = banks::patchForStore(category, 1, &appended);
    ASSERT_EQ(replaced, &category.patches[1]);
    EXPECT_FALSE(appended);
    EXPECT_EQ(replaced->channels, nullptr) << "the old contents are freed";

    for (int32_t n = 3; n < banks::kMaxPatchesPerCategory; ++n) {
        // Odd n passes -1 and even n passes n, which equals numPatches; both must append. 125
        // rounds take the table from 3 patches to 128.
        PatchRecord *added = banks::patchForStore(category, n % 2 ? -1 : n, &appended);
        ASSERT_NE(added, nullptr) << n;
        ASSERT_TRUE(appended);
        ASSERT_EQ(added, &category.patches[n]);
        added->numGlobalValues = 1;
        added->globals = new float[1]{static_cast<float>(n)};
        // The test keeps the count itself: 3 plus 125 increments gives the 128 checked below, so
        // the store does not count.
        ++category.numPatches;
    }
    ASSERT_EQ(category.patches[2].numChannels, 1) << "earlier patches move with the table";
    EXPECT_STREQ(category.patches[2].name, "C");
    EXPECT_STREQ(category.patches[2].channels[0].name, "C");
    EXPECT_EQ(category.patches[100].globals[0], 100.0f);
    EXPECT_EQ(banks::patchForStore(category, -1, &appended), nullptr) << "128 patches: no room";
    EXPECT_FALSE(appended);
    EXPECT_EQ(category.numPatches, 128);
    EXPECT_LE(category.patchCapacity, 128);
}

// A store into a table that renders read takes its larger table from a room made beforehand and
// leaves there what it replaced, so the table changes by moving pointers alone.
TEST_F(PatchBanksTest, AStoreWithRoomMovesOnlyPointers)
{
    lib.write("001 Three.pth", PatchFileBytes(1, 0, 3).patch("A", 1, 1, 9).patch("B", 1, 1, 9).patch("C", 1, 1, 9).bytes());
    ASSERT_TRUE(banks::loadPatches(lib.setup));
    PatchCategory &category = patchCategories[0];
    ChannelProgram *const kept = category.patches[1].channels;
    ASSERT_NE(kept, nullptr);

    // A full table of 3 needs 6 to append, twice its capacity.
    const int32_t growth = banks::patchTableGrowth(category, -1);
    EXPECT_EQ(growth, 6);
    banks::PatchStoreRoom room;
    ASSERT_TRUE(banks::makePatchStoreRoom(growth, room));
    PatchRecord *const prepared = room.table;
    PatchRecord *const old = category.patches;
    bool appended = false;
    EXPECT_EQ(banks::patchForStore(category, -1, &appended, room), &prepared[3]);
    EXPECT_TRUE(appended);
    EXPECT_EQ(category.patches, prepared) << "the prepared table is taken";
    EXPECT_EQ(category.patchCapacity, 6);
    EXPECT_EQ(room.table, old) << "the old table is freed with the room";
    EXPECT_EQ(category.patches[1].channels, kept) << "the records move, their contents stay";
    ++category.numPatches;

    EXPECT_EQ(banks::patchTableGrowth(category, 1), 0) << "an overwrite needs no room";
    banks::PatchStoreRoom overwrite;
    PatchRecord *replaced = banks::patchForStore(category, 1, &appended, overwrite);
    EXPECT_FALSE(appended);
    EXPECT_EQ(replaced->channels, nullptr);
    EXPECT_EQ(overwrite.replaced.channels, kept) << "the old contents are freed with the room";

    // A room made before the category grew is too small: the store makes its own table.
    banks::PatchStoreRoom small;
    ASSERT_TRUE(banks::makePatchStoreRoom(1, small));
    // Slots 4 and 5 fit in capacity 6, so these stores leave the one-slot room untouched.
    for (int32_t n = 4; n < 6; ++n) {
        ASSERT_EQ(banks::patchForStore(category, -1, &appended, small), &category.patches[n]);
        ++category.numPatches;
    }
    // The seventh store finds 6 full and the room too small, so capacity doubles to 12.
    const PatchRecord *grown = banks::patchForStore(category, -1, &appended, small);
    EXPECT_EQ(grown, &category.patches[6]);
    EXPECT_EQ(category.patchCapacity, 12);
    EXPECT_EQ(category.patches[1].channels, nullptr);
    EXPECT_EQ(category.patches[0].numChannels, 1);
}

TEST_F(PatchBanksTest, TempoIsTakenOnlyWhenItIsAPositiveNumber)
{
    struct Case {
        float tempo;
        float expected;
    };
    // Only a finite positive ninth global is taken as tempo; zero, negative, NaN and infinity all
    // read as 0.
    const Case cases[] = {{98.0f, 98.0f}, {0.0f, 0.0f}, {-120.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const Case &c : cases) {
        float globals[9] = {0, 0, 0, 0, 0, 0, 0, 0, c.tempo};
        // The patch lives outside the tables with its globals on the stack, so no table frees
        // them.
        PatchRecord patch{};
        patch.numGlobalValues = 9;
        patch.globals = globals;
        EXPECT_EQ(banks::patchTempo(patch), c.expected) << c.tempo;
    }
}

} // namespace
