/*
 * Checks how wavetable bank files become the global category tables and how locations in them are
 * found. Each test writes bank bytes into a folder, either field by field with BankWriter or
 * through the test library helpers. It then calls loadWavetables on that folder and reads
 * wavetableCategories directly or through waveLocation and findZone. Every load replaces what an
 * earlier load left, so a location kept from before a reload must be looked up in the new tables
 * only.
 */
#include "banks/Wavetables.h"
#include "banks/tests/BankTestLibrary.h"

#include <gtest/gtest.h>

namespace {

// Each test loads into the global wavetable tables, so the fixture frees them before and after,
// and no test sees what another one loaded.
class WavetablesTest : public ::testing::Test
{
protected:
    void SetUp() override { freeLibrary(); }
    void TearDown() override { freeLibrary(); }

    // A folder whose setup is what loadWavetables reads; tests write bank files into it first.
    LibraryFolder lib;
    // Writes the shared test library, whose wave at category 2, position 1 the zone test uses.
    TestLibrary content;
};

TEST_F(WavetablesTest, StoredBytesAreTakenLeniently)
{
    // Key-follow byte 200, kind 5, root keys outside the key range.
    banks::BankWriter out(76);
    out.header(banks::BankKind::wavetables, 1);
    out.i32(5);
    out.i32(1);
    out.name("Wide");
    out.u8(200);
    out.i16(2);
    // Zone one stores root 200 and upper key 60; zone two stores root -5 and upper key 127.
    for (int16_t v : {1, 0, 200, 60, 1, 1, -5, 127})
        out.i16(v);
    lib.write("007 Odd.wvt", out.data());
    ASSERT_TRUE(banks::loadWavetables(lib.setup));
    const WavetableRecord &w = wavetableCategories[0].wavetables[0];
    EXPECT_EQ(wavetableCategories[0].kind, 5) << "any kind but 0 is a drum category";
    EXPECT_EQ(w.keyFollow, 1) << "any key-follow byte but 0 reads as on";
    // Root keys are clamped to 0..127: 200 reads as 127, and -5 as 0.
    EXPECT_EQ(w.zones[0].rootKey, 127);
    EXPECT_EQ(w.zones[1].rootKey, 0);
    EXPECT_EQ(w.zones[0].upperKey, 60) << "upper keys are kept as stored";
}

TEST_F(WavetablesTest, KeyFollowBytesReadAsOnOrOff)
{
    // Sample bank 0, sample 0, root key 60, upper key 127, in the order the bytes are written
    // below.
    const KeyZone zone{0, 0, 60, 127};
    struct Case {
        uint8_t written, read;
    };
    // Only 0 reads as off; every other byte tried, up to 255, reads as 1.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{50, 1}, Case{99, 1}, Case{100, 1}, Case{255, 1}}) {
        SCOPED_TRACE(int(c.written));
        // Read as stored ...
        LibraryFolder stored;
        banks::BankWriter out(76);
        out.header(banks::BankKind::wavetables, 1);
        out.i32(0);
        out.i32(1);
        out.name("Drum");
        out.u8(c.written);
        out.i16(1);
        for (int16_t v : {zone.sampleBank, zone.sample, zone.rootKey, zone.upperKey})
            out.i16(v);
        stored.write("000 Melodic.wvt", out.data());
        ASSERT_TRUE(banks::loadWavetables(stored.setup));
        EXPECT_EQ(wavetableCategories[0].wavetables[0].keyFollow, c.read);
        // ... and written back as 0 or 1.
        LibraryFolder fresh;
        const banks::WavetableSource table{"Drum", c.written, &zone, 1};
        // The raw byte goes to the writer; the reload shows it stored as 0 or 1.
        ASSERT_TRUE(banks::writeWavetableCategory(fresh.setup.folder, 0, "Melodic", false, &table, 1, 76));
        ASSERT_TRUE(banks::loadWavetables(fresh.setup));
        EXPECT_EQ(wavetableCategories[0].wavetables[0].keyFollow, c.read);
    }
}

// A wave number is the category number times 128 plus a 1-based position. Position 0, a position
// past the category's end, an absent category and a number outside 0..16384 all give the none
// location {0, 0}.
TEST_F(WavetablesTest, WaveNumbersBecomeLocations)
{
    ASSERT_TRUE(writeCategory(lib.setup.folder, 0, 3));
    ASSERT_TRUE(writeCategory(lib.setup.folder, 127, 128));
    ASSERT_TRUE(writeCategory(lib.setup.folder, 300, 5)); // loaded, but no wave number reaches it
    ASSERT_TRUE(banks::loadWavetables(lib.setup));
    // Category 300 counts among the loaded ones, though no number in range reaches it.
    ASSERT_EQ(numWavetableCategories, 3);
    struct Case {
        int32_t waveNumber;
        int16_t category, index;
    };
    // Worked: 16384 = 127 * 128 + 128 gives category 127, position 128, and 16257 = 127 * 128 + 1
    // gives position 1.
    const Case cases[] = {
        {0, 0, 0},        {1, 0, 1},         {3, 0, 3},
        {4, 0, 0},        // position 3 of a category of 3
        {16384, 127, 128}, {16257, 127, 1},
        {16385, 0, 0},    {-1, 0, 0},        {0x7FFFFFFF, 0, 0},
        // Category 5 is carried by no file: its waves are none, never the first category's.
        {5 * 128 + 2, 0, 0}, {5 * 128 + 4, 0, 0}, {1 * 128 + 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.waveNumber);
        // Starts at -7 so that each case shows both fields are written, even for none.
        WaveLocation location{-7, -7};
        banks::waveLocation(c.waveNumber, &location);
        EXPECT_EQ(location.category, c.category);
        EXPECT_EQ(location.index, c.index);
    }
}

// Keys up to 59 find the zone with root 48, keys 60 to 84 find the one with root 72, and keys
// above 84 find none. A key goes to the first zone whose upper key is at or above it.
TEST_F(WavetablesTest, ZonesAreFoundByUpperKey)
{
    ASSERT_TRUE(content.write(lib.setup.folder, 76));
    ASSERT_TRUE(banks::loadWavetables(lib.setup));
    // Category number 2, positions 1 and 2 of the test library; no key finds anything at position
    // 2.
    const WaveLocation sines{2, 1}, empty{2, 2};
    struct Case {
        int32_t key;
        int16_t rootKey; // of the zone found; -1 none
    };
    const Case cases[] = {{0, 48}, {59, 48}, {60, 72}, {84, 72}, {85, -1}, {127, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const KeyZone *zone = banks::findZone(sines, c.key);
        if (c.rootKey < 0) {
            EXPECT_EQ(zone, nullptr);
        } else {
            ASSERT_NE(zone, nullptr);
            EXPECT_EQ(zone->rootKey, c.rootKey);
        }
        EXPECT_EQ(banks::findZone(empty, c.key), nullptr);
    }
    // Position 0, a position past the category, a negative or unknown category and a negative
    // position all find no zone.
    for (const WaveLocation &stale :
         {WaveLocation{2, 0}, WaveLocation{2, 3}, WaveLocation{-2, 1}, WaveLocation{1000, 1}, WaveLocation{2, -1}}) {
        SCOPED_TRACE(stale.index);
        EXPECT_EQ(banks::findZone(stale, 60), nullptr);
    }

    // After a reload without category 2, a kept location never reads the freed tables.
    LibraryFolder other;
    ASSERT_TRUE(writeCategory(other.setup.folder, 9, 1));
    ASSERT_TRUE(banks::loadWavetables(other.setup));
    EXPECT_EQ(banks::findZone(WaveLocation{2, 2}, 60), nullptr);
    EXPECT_EQ(banks::findZone(WaveLocation{2, 1}, 60), nullptr) << "category 2 is gone: not category 9's wave";
    // A location names a category by its number, not by table position: 9 is found even though it
    // is now the only category.
    EXPECT_NE(banks::findZone(WaveLocation{9, 1}, 60), nullptr);
}


} // namespace
