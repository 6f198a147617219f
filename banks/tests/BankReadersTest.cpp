// What the three bank readers share: either byte order reads the same, a damaged file costs only
// itself, count limits are inclusive and no files is an empty library. One test per case over
// the three readers keeps them in step; each reader gives its files and what it must have read.

#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "banks/tests/BankTestLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A file the reader must refuse: the box it shows, and for samples how many were whole before the
// damage.
struct Damage {
    // Label for SCOPED_TRACE, so a failing case names the damage it built.
    const char *what;
    // The whole file written under Reader::badFile, header included.
    std::vector<uint8_t> bytes;
    // Compared exactly with the single box's message, so case and final period matter; the
    // wavetable reader's count message starts in lower case.
    const char *box;
    // Whole samples the damaged bank must still hold; only SampleReader::expectAroundDamage reads
    // it, and the default 0 means nothing is kept. For example, "count the file cannot hold"
    // writes one complete record before the file ends, so it sets 1.
    int32_t kept = 0;
};

// ---------------------------------------------------------------------------------------------
// Samples

std::vector<uint8_t> bankBytes(const std::function<void(banks::BankWriter &)> &body, int32_t version = 1)
{
    // Mark 76 is also the mark every writer call below is given, so these files are in the same
    // order as the rest of each test library.
    banks::BankWriter out(76);
    // Version defaults to 1; the damage list passes 2 to get the unsupported-version box.
    out.header(banks::BankKind::samples, version);
    // The body writes everything after the header: the count and then the records.
    body(out);
    return out.data();
}

// One record: two i32 fields (44100 and 1), then byteSize as stored, then actualValues i16s
// counting up from 0. byteSize is not derived from actualValues, so a record can declare more or
// fewer bytes than it carries; 8 bytes and 4 values agree.
void oneSample(banks::BankWriter &out, int32_t byteSize, int32_t actualValues)
{
    out.i32(44100);
    out.i32(1);
    out.i32(byteSize);
    for (int i = 0; i < actualValues; ++i)
        out.i16(static_cast<int16_t>(i));
}

// Policy for the typed tests: the shared test bodies call only these static members, so each
// reader supplies its own files and its own checks of the globals it fills.
struct SampleReader {
    static constexpr const char *name = "SampleBanks";
    static constexpr const char *badFile = "002 Bad.smp";
    // writeLimits writes exactly two bank files.
    static constexpr int32_t limitFiles = 2;
    // Expected after the whole library loads; the numbers match the library that writeLibrary
    // writes.
    static constexpr const char *totalLine = "Kestrane:Quorix: Total 3 Samples (Loop 2, 1shot 1)";
    // Test 912 expects it exactly when the file's mark is not banks::kLittleEndianMark.
    static constexpr const char *endianLine = "Kestrane:Quorix: [000 Tones] Sample endian doesn't matched.";

    // Returns false when any file was refused, which the damage test expects.
    static bool load(const banks::BankLoadSetup &setup) { return banks::loadSampleBanks(setup); }
    static int32_t count() { return numSampleBanks; }
    // freeSamples is called first with false and then with true.
    static void release(const banks::BankLoadSetup &setup)
    {
        banks::freeSamples(false, setup); // the walks of a partial library are safe
        banks::freeSamples(true, setup);
    }

    // A temporary TestLibrary writes its files in the given order; the wavetable reader calls the
    // same write, and each loader lists only files with its own extension.
    static bool writeLibrary(const podoStr &folder, uint8_t mark) { return TestLibrary().write(folder, mark); }
    // Both arguments are unused: the loaded content must be the same whatever the file's order.
    static void expectLibrary(const LibraryFolder &, uint8_t)
    {
        const TestLibrary content;
        // Banks sort by stem, so 003 Tones comes before 012 Noise.
        ASSERT_EQ(numSampleBanks, 2);
        EXPECT_EQ(sampleBanks[0].number, 3);
        EXPECT_STREQ(sampleBanks[0].name, "Tones");
        EXPECT_EQ(sampleBanks[1].number, 12);
        // The file name keeps the number prefix; the bank's name has it removed.
        EXPECT_STREQ(sampleFileNames[1].getNarrow(), "012 Noise");
        // sampleBankIndex maps a bank number to its position; number 4 has no file, so it has no
        // index.
        EXPECT_EQ(sampleBankIndex[3], 0);
        EXPECT_EQ(sampleBankIndex[12], 1);
        EXPECT_EQ(sampleBankIndex[4], banks::kNoIndex);
        ASSERT_EQ(sampleBanks[0].numSamples, 2);
        // tonal() and noisy() give the sources the library was written from, so each loaded record
        // is compared with what was written.
        const auto tonal = content.tonal();
        expectSample(sampleBanks[0].samples[0], tonal[0]);
        expectSample(sampleBanks[0].samples[1], tonal[1]);
        expectSample(sampleBanks[1].samples[0], content.noisy()[0]);
        EXPECT_EQ(sampleBanks[1].samples[0].data[301], content.noise[0]) << "a one-shot's end guards repeat data[1]";
    }

    // With no files the bank array stays null, the total line reports zeros, and a lookup returns
    // the shared emptySample rather than null.
    static void expectNone(const RecordingReport &report)
    {
        EXPECT_EQ(sampleBanks, nullptr);
        EXPECT_TRUE(report.logged("Kestrane:Quorix: Total 0 Samples (Loop 0, 1shot 0)"));
        EXPECT_EQ(&banks::findSample(KeyZone{0, 0, 60, 127}), &emptySample);
    }

    // 1024 samples in one bank is the largest accepted count (1025 is refused below), and bank 2
    // has none.
    static bool writeLimits(LibraryFolder &lib)
    {
        // The single value 5 is read back at data[1], since the loaded values start one slot in.
        const int16_t one[1] = {5};
        std::vector<banks::SampleSource> many(1024, banks::SampleSource{8000, 0, one, 1});
        // Arguments: folder, bank number, name, sources, count, byte-order mark.
        return banks::writeSampleBank(lib.setup.folder, 1, "Full", many.data(), 1024, 76) &&
               banks::writeSampleBank(lib.setup.folder, 2, "Empty", nullptr, 0, 76);
    }
    static void expectLimits()
    {
        EXPECT_EQ(sampleBanks[0].numSamples, 1024);
        EXPECT_EQ(sampleBanks[0].samples[1023].data[1], 5);
        EXPECT_EQ(sampleBanks[1].numSamples, 0);
    }

    // Each case is a sample file the loader must refuse, with the box it must show.
    static std::vector<Damage> damages()
    {
        // A valid empty bank whose byte 20, inside the header's ID, is overwritten.
        std::vector<uint8_t> wrongMagic = bankBytes([](banks::BankWriter &out) { out.i32(0); });
        wrongMagic[20] = 'x';
        // Two records of four values, with the last three bytes cut, so the second record's data
        // is one and a half values short and only sample 0 is whole.
        std::vector<uint8_t> cutData = bankBytes([](banks::BankWriter &out) {
            out.i32(2);
            oneSample(out, 8, 4);
            oneSample(out, 8, 4);
        });
        cutData.resize(cutData.size() - 3);
        // "head cut short" keeps 41 bytes, ending inside the version that follows the mark at byte
        // 39; "count 1025" is one past the inclusive limit.
        return {
            {"wrong magic", wrongMagic, "Samples file ID is not correct."},
            {"version 2", bankBytes([](banks::BankWriter &out) { out.i32(0); }, 2),
             "Samples file version is not supported."},
            {"head cut short", std::vector<uint8_t>(cutData.begin(), cutData.begin() + 41),
             "Samples file is damaged."},
            {"no count", bankBytes([](banks::BankWriter &) {}), "Samples file is damaged."},
            {"negative count", bankBytes([](banks::BankWriter &out) { out.i32(-1); }), "Samples file is damaged."},
            {"count 1025", bankBytes([](banks::BankWriter &out) { out.i32(1025); }), "Too many samples in a bank."},
            {"count the file cannot hold",
             bankBytes([](banks::BankWriter &out) {
                 // The count promises 1000 records but only one follows; that one is kept.
                 out.i32(1000);
                 oneSample(out, 8, 4);
             }),
             "Samples file is damaged.", 1},
            {"negative byte size",
             bankBytes([](banks::BankWriter &out) {
                 out.i32(2);
                 oneSample(out, 8, 4);
                 // A negative byte size on the second record; sample 0 stays.
                 oneSample(out, -8, 4);
             }),
             "Samples file is damaged.", 1},
            {"huge byte size",
             bankBytes([](banks::BankWriter &out) {
                 out.i32(2);
                 oneSample(out, 8, 4);
                 // A byte size far beyond what the file holds is refused as damaged, and sample 0
                 // stays.
                 oneSample(out, 0x7FFFFFFF, 4);
             }),
             "Samples file is damaged.", 1},
            {"data cut short", cutData, "Samples file is damaged.", 1},
            {"ends in a record head",
             bankBytes([](banks::BankWriter &out) {
                 out.i32(2);
                 oneSample(out, 8, 4);
                 // Only the first field of the second record's head is written.
                 out.i32(44100);
             }),
             "Samples file is damaged.", 1},
        };
    }
    // Bank 001, so the damaged 002 sorts between it and 003.
    static bool writeBefore(LibraryFolder &lib)
    {
        TestLibrary library; // the sources point into its samples
        const auto tonal = library.tonal();
        return banks::writeSampleBank(lib.setup.folder, 1, "Good", tonal.data(), 2, 76);
    }
    static bool writeAfter(LibraryFolder &lib)
    {
        TestLibrary library; // the sources point into its samples
        const auto tonal = library.tonal();
        return banks::writeSampleBank(lib.setup.folder, 3, "After", tonal.data(), 2, 76);
    }
    // Bank 1 stays readable, bank 2 holds exactly damage.kept whole samples, and bank 3 after it
    // loads.
    static void expectAroundDamage(const Damage &damage)
    {
        // The first value is the bank number, so this looks through sampleBankIndex rather than a
        // position.
        EXPECT_NE(banks::findSample(KeyZone{1, 1, 60, 127}).data, nullptr) << "the bank before stays";
        const SampleBank &bad = sampleBanks[1];
        // Samples 0 to 2 of the damaged bank; any at or past kept must resolve to emptySample,
        // because the lookup returns the shared empty record, never null.
        for (int16_t k = 0; k < 3; ++k) {
            const SampleRecord &found = banks::findSample(KeyZone{2, k, 60, 127});
            if (k < damage.kept) {
                ASSERT_NE(found.data, nullptr) << "sample " << k << " was whole";
                EXPECT_EQ(found.size, 4);
                // oneSample wrote the values 0 to 3, so size is 4 and the last value, 3, sits at
                // data[4].
                EXPECT_EQ(found.data[4], 3);
            } else {
                EXPECT_EQ(&found, &emptySample) << "sample " << k;
            }
        }
        // With nothing kept there is no array at all, not an empty one.
        if (damage.kept == 0) {
            EXPECT_EQ(bad.numSamples, 0);
            EXPECT_EQ(bad.samples, nullptr);
        }
        // Index 2 is bank 3, because the damaged file keeps index 1 (the count of 3 is asserted
        // before this runs).
        EXPECT_EQ(sampleBanks[2].numSamples, 2) << "the file after the damaged one is read";
        EXPECT_NE(banks::findSample(KeyZone{3, 1, 60, 127}).data, nullptr);
    }
};

// ---------------------------------------------------------------------------------------------
// Wavetables

std::vector<uint8_t> categoryBytes(const std::function<void(banks::BankWriter &)> &body, int32_t version = 1)
{
    // The same head as bankBytes but of the wavetables kind; the body writes the fields after it.
    banks::BankWriter out(76);
    out.header(banks::BankKind::wavetables, version);
    body(out);
    return out.data();
}

// A record head of 27 bytes (24-byte name, key-follow byte, numWaves: kWavetableRecordHead), then
// zonesWritten zones of four i16s (kZoneSize bytes). The stored count and the zones written are
// separate, so a record can claim more zones than it holds.
void wavetable(banks::BankWriter &out, int16_t numWaves, int16_t zonesWritten)
{
    out.name("T");
    out.u8(1);
    out.i16(numWaves);
    // Each zone is {1, 0, 60, 127}, like the KeyZone values writeLimits uses.
    for (int16_t z = 0; z < zonesWritten; ++z)
        for (int16_t v : {1, 0, 60, 127})
            out.i16(v);
}

struct WavetableReader {
    static constexpr const char *name = "Wavetables";
    static constexpr const char *badFile = "002 Bad.wvt";
    // writeLimits writes three category files.
    static constexpr int32_t limitFiles = 3;
    // The total counts wavetables, not categories: the two categories loaded hold three.
    static constexpr const char *totalLine = "Kestrane:Quorix: Total 3 Wavetables (Melody 2, Drum 1)";
    static constexpr const char *endianLine = "Kestrane:Quorix: [000 Melodic] Wavetable endian doesn't matched.";

    static bool load(const banks::BankLoadSetup &setup) { return banks::loadWavetables(setup); }
    static int32_t count() { return numWavetableCategories; }
    static void release(const banks::BankLoadSetup &setup) { banks::freeWavetables(setup); }

    // The same TestLibrary write as the sample reader's.
    static bool writeLibrary(const podoStr &folder, uint8_t mark) { return TestLibrary().write(folder, mark); }
    static void expectLibrary(const LibraryFolder &, uint8_t)
    {
        // Category 002 Melodic and the drum category numbered 40, at indexes 0 and 1.
        ASSERT_EQ(numWavetableCategories, 2);
        const WavetableCategory &melody = wavetableCategories[0];
        EXPECT_EQ(melody.number, 2);
        EXPECT_STREQ(melody.name, "Melodic");
        EXPECT_EQ(melody.kind, 0);
        ASSERT_EQ(melody.count, 2);
        EXPECT_STREQ(melody.wavetables[0].name, "Sines");
        EXPECT_EQ(melody.wavetables[0].keyFollow, 1);
        ASSERT_EQ(melody.wavetables[0].numWaves, 2);
        const KeyZone &high = melody.wavetables[0].zones[1];
        EXPECT_EQ(high.sampleBank, 3);
        EXPECT_EQ(high.sample, 1);
        EXPECT_EQ(high.rootKey, 72);
        EXPECT_EQ(high.upperKey, 84);
        // A wavetable with no waves keeps a null zone array, as the header's empty-record rule
        // requires.
        EXPECT_EQ(melody.wavetables[1].numWaves, 0);
        EXPECT_EQ(melody.wavetables[1].zones, nullptr);
        EXPECT_EQ(wavetableCategories[1].kind, 1) << "the writer stores 1 for a drum category";
        EXPECT_EQ(wavetableCategoryIndex[40], 1);
    }

    // With nothing loaded, waveLocation must overwrite the preset 5s; wave number 1 would
    // otherwise be category 0's first wavetable.
    static void expectNone(const RecordingReport &)
    {
        WaveLocation location{5, 5};
        banks::waveLocation(1, &location);
        EXPECT_EQ(location.index, 0);
        EXPECT_EQ(banks::findZone(WaveLocation{0, 1}, 60), nullptr);
    }

    // Category 1 holds 128 wavetables and category 2 one wavetable of 16 zones, written in order
    // 66 while the others use 76, so one load reads both orders; category 3 holds none.
    static bool writeLimits(LibraryFolder &lib)
    {
        std::vector<KeyZone> zones(16, KeyZone{1, 0, 60, 127});
        // keyFollow false is stored as 0.
        const banks::WavetableSource full[] = {{"Full", false, zones.data(), 16}};
        return writeCategory(lib.setup.folder, 1, 128) &&
               banks::writeWavetableCategory(lib.setup.folder, 2, "Sixteen", true, full, 1, 66) &&
               banks::writeWavetableCategory(lib.setup.folder, 3, "None", false, nullptr, 0, 76);
    }
    static void expectLimits()
    {
        // 128 wavetables and 16 zones are the inclusive maxima; the damage list uses 129 and 17.
        EXPECT_EQ(wavetableCategories[0].count, 128);
        EXPECT_EQ(wavetableCategories[1].wavetables[0].numWaves, 16);
        EXPECT_EQ(wavetableCategories[2].count, 0);
    }

    // Each file body starts with two i32s, the second being the count; "no count" writes only the
    // first.
    static std::vector<Damage> damages()
    {
        // The comma operator evaluates left to right, so the two fields are written in order.
        std::vector<uint8_t> wrongMagic = categoryBytes([](banks::BankWriter &out) { out.i32(0), out.i32(0); });
        // Byte 30 lies inside the header's ID.
        wrongMagic[30] = '!';
        return {
            {"wrong magic", wrongMagic, "Wavetables file ID is not correct."},
            {"version 3", categoryBytes([](banks::BankWriter &out) { out.i32(0), out.i32(0); }, 3),
             "Wavetables file version is not supported."},
            {"no count", categoryBytes([](banks::BankWriter &out) { out.i32(0); }), "Wavetables file is damaged."},
            {"negative count", categoryBytes([](banks::BankWriter &out) { out.i32(0), out.i32(-3); }),
             "Wavetables file is damaged."},
            {"count 129", categoryBytes([](banks::BankWriter &out) { out.i32(0), out.i32(129); }),
             "too many wavetables in a category."},
            {"count the file cannot hold",
             categoryBytes([](banks::BankWriter &out) {
                 // The count promises 100 wavetables but one follows.
                 out.i32(0), out.i32(100);
                 wavetable(out, 1, 1);
             }),
             "Wavetables file is damaged."},
            {"17 zones",
             categoryBytes([](banks::BankWriter &out) {
                 out.i32(0), out.i32(2);
                 wavetable(out, 1, 1);
                 // All 17 zones are present, so the refusal comes from the count, not from missing
                 // bytes.
                 wavetable(out, 17, 17);
             }),
             "Too many waves in a wavetables."},
            {"negative zones",
             categoryBytes([](banks::BankWriter &out) {
                 out.i32(0), out.i32(2);
                 wavetable(out, 1, 1);
                 // The second record claims -1 zones.
                 wavetable(out, -1, 0);
             }),
             "Wavetables file is damaged."},
            {"zones cut short",
             categoryBytes([](banks::BankWriter &out) {
                 out.i32(0), out.i32(2);
                 wavetable(out, 1, 1);
                 // The record claims 3 zones and carries 2, so the reader runs out inside the
                 // zones.
                 wavetable(out, 3, 2);
             }),
             "Wavetables file is damaged."},
            {"ends in a record head",
             categoryBytes([](banks::BankWriter &out) {
                 out.i32(0), out.i32(2);
                 wavetable(out, 1, 1);
                 // Only the 24-byte name of the second record head is present.
                 out.name("T");
             }),
             "Wavetables file is damaged."},
        };
    }
    // Categories 001 and 003, each of two wavetables, around 002 Bad.wvt.
    static bool writeBefore(LibraryFolder &lib) { return writeCategory(lib.setup.folder, 1, 2); }
    static bool writeAfter(LibraryFolder &lib) { return writeCategory(lib.setup.folder, 3, 2); }
    // Unlike samples, a wavetable category keeps nothing from a damaged file, so Damage::kept is
    // not read.
    static void expectAroundDamage(const Damage &)
    {
        EXPECT_NE(banks::findZone(WaveLocation{1, 2}, 60), nullptr) << "the category before stays";
        const WavetableCategory &bad = wavetableCategories[1];
        EXPECT_EQ(bad.count, 0) << "nothing half read is kept";
        EXPECT_EQ(bad.wavetables, nullptr);
        EXPECT_EQ(wavetableCategories[2].count, 2) << "the file after the damaged one is read";
        // Category 3 keeps its own wave numbers.
        WaveLocation location{};
        // Wave number 385: minus one is 384, category 3 times 128 plus position 0. Category 3 sits
        // at index 2, and the location must name the number 3, not the index.
        banks::waveLocation(3 * 128 + 1, &location);
        EXPECT_EQ(location.category, 3);
        EXPECT_NE(banks::findZone(location, 60), nullptr);
    }
};

// ---------------------------------------------------------------------------------------------
// Patches

struct PatchReader {
    static constexpr const char *name = "PatchBanks";
    static constexpr const char *badFile = "002 Bad.pth";
    static constexpr int32_t limitFiles = 3;
    // Totals count patches: one combination and one single.
    static constexpr const char *totalLine = "Kestrane:Quorix: Total 2 Patches (Combi 1, Single 1)";
    static constexpr const char *endianLine = "[000 Leads] Patch endian doesn't matched.";

    static bool load(const banks::BankLoadSetup &setup) { return banks::loadPatches(setup); }
    static int32_t count() { return numPatchCategories; }
    static void release(const banks::BankLoadSetup &setup) { banks::freePatches(setup); }

    static bool writeLibrary(const podoStr &folder, uint8_t mark) { return TestLibrary::writePatches(folder, mark); }
    static void expectLibrary(const LibraryFolder &lib, uint8_t mark)
    {
        // The file name comes from the stored number 50 even though the writer was given a folder
        // only.
        ASSERT_TRUE(lib.folder.read("050 Leads.pth").size() > 0) << "the file name carries the stored number";
        ASSERT_EQ(numPatchCategories, 1);
        const PatchCategory &category = patchCategories[0];
        EXPECT_EQ(category.number, 50);
        EXPECT_STREQ(category.name, "Leads");
        EXPECT_EQ(category.type, 1);
        EXPECT_EQ(patchCategoryIndex[50], 0);
        EXPECT_EQ(patchCategoryIndex[51], banks::kNoIndex);
        ASSERT_EQ(category.numPatches, 2);

        const PatchRecord &single = category.patches[0];
        EXPECT_STREQ(single.name, "Stored name");
        EXPECT_STREQ(single.channels[0].name, "Stored name") << "a one-channel patch's channel takes its name";
        EXPECT_EQ(single.colour, 1);
        ASSERT_EQ(single.numChannels, 1);
        // values[727] is read past numValues and must be zero, so the array has room beyond the
        // stored values.
        ASSERT_EQ(single.channels[0].numValues, 727);
        EXPECT_EQ(single.channels[0].values[726], 0.726f);
        EXPECT_EQ(single.channels[0].values[727], 0.0f);
        ASSERT_EQ(single.numGlobalValues, 9);
        EXPECT_EQ(single.globals[3], 0.4f);
        // The single patch has tempo 0; the three-channel combination below reports 98.
        EXPECT_EQ(banks::patchTempo(single), 0.0f);

        const PatchRecord &trio = category.patches[1];
        EXPECT_STREQ(trio.name, "Trio");
        EXPECT_EQ(trio.colour, 4) << "a combination with a sequencer on";
        ASSERT_EQ(trio.numChannels, 3);
        EXPECT_STREQ(trio.channels[2].name, "Keys");
        EXPECT_EQ(banks::patchTempo(trio), 98.0f);

        // What was loaded writes back to the same bytes.
        EXPECT_EQ(banks::encodePatchFile(category, mark).size(), lib.folder.read("050 Leads.pth").size());
    }

    static void expectNone(const RecordingReport &report)
    {
        EXPECT_TRUE(report.logged("Kestrane:Quorix: Total 0 Patches (Combi 0, Single 0)"));
        EXPECT_EQ(patchCategoryIndex[0], banks::kNoIndex);
        // With no category at index 0, patchForRecall returns null.
        EXPECT_EQ(banks::patchForRecall(0, 0, nullptr), nullptr);
    }

    // A category of 128 patches, a patch of 16 channels, a category of none.
    static bool writeLimits(LibraryFolder &lib)
    {
        // PatchFileBytes(78, number, count), then patch(name, channels, values, globals) per
        // record, as expectLimits reads back 16 channels and 9 globals.
        PatchFileBytes full(78, 1, 128);
        for (int n = 0; n < 128; ++n)
            full.patch("P", 1, 1, 9);
        PatchFileBytes wide(78, 2, 1);
        wide.patch("Wide", 16, 3, 9);
        lib.write("001 Full.pth", full.bytes());
        lib.write("002 Wide.pth", wide.bytes());
        // A category header with a count of 0 and no records.
        lib.write("003 None.pth", PatchFileBytes(78, 3, 0).bytes());
        return true;
    }
    static void expectLimits()
    {
        EXPECT_EQ(patchCategories[0].numPatches, 128);
        EXPECT_EQ(patchCategories[0].patches[127].numGlobalValues, 9);
        EXPECT_EQ(patchCategories[1].patches[0].numChannels, 16);
        EXPECT_EQ(patchCategories[2].numPatches, 0);
    }

    static std::vector<Damage> damages()
    {
        // Two patches, with the last 50 bytes cut off inside patch B.
        std::vector<uint8_t> cut = PatchFileBytes(78, 2, 2).patch("A", 1, 10, 9).patch("B", 2, 10, 9).bytes();
        cut.resize(cut.size() - 50);
        std::vector<uint8_t> wrongMagic = PatchFileBytes(78, 2, 0).bytes();
        // An otherwise valid empty category whose byte 9 is overwritten so its ID no longer
        // matches.
        wrongMagic[9] = 'q';
        // The patch list has no version case; "cut in the stored number" keeps the first 46 bytes
        // of the cut file.
        return {
            {"wrong magic", wrongMagic, "Patches file ID is not correct."},
            {"negative count", PatchFileBytes(78, 2, -1).bytes(), "Patches file is damaged."},
            {"count 129", PatchFileBytes(78, 2, 129).bytes(), "Too many patches in a category."},
            {"count the file cannot hold", PatchFileBytes(78, 2, 100).patch("A", 1, 1, 9).bytes(),
             "Patches file is damaged."},
            {"17 channels", PatchFileBytes(78, 2, 2).patch("A", 1, 1, 9).patch("B", 17, 1, 9).bytes(),
             "Too many channels in a patch."},
            {"negative channels", PatchFileBytes(78, 2, 2).patch("A", 1, 1, 9).patch("B", -2, 1, 9).bytes(),
             "Patches file is damaged."},
            {"negative values", PatchFileBytes(78, 2, 2).patch("A", 1, 1, 9).patch("B", 1, -5, 9).bytes(),
             "Patches file is damaged."},
            {"huge values", PatchFileBytes(78, 2, 2).patch("A", 1, 1, 9).patch("B", 1, 0x40000000, 9, 3).bytes(),
             "Patches file is damaged."},
            {"negative globals", PatchFileBytes(78, 2, 2).patch("A", 1, 1, 9).patch("B", 1, 1, -1).bytes(),
             "Patches file is damaged."},
            {"cut in the last patch", cut, "Patches file is damaged."},
            {"cut in the stored number", std::vector<uint8_t>(cut.begin(), cut.begin() + 46),
             "Patches file is damaged."},
        };
    }
    static bool writeBefore(LibraryFolder &lib)
    {
        lib.write("001 Good.pth", PatchFileBytes(78, 1, 1).patch("G", 1, 5, 9).bytes());
        return true;
    }
    static bool writeAfter(LibraryFolder &lib)
    {
        lib.write("003 After.pth", PatchFileBytes(78, 3, 1).patch("H", 1, 5, 9).bytes());
        return true;
    }
    // The damaged category keeps its number and its index slot but no patches, so a recall by that
    // index finds nothing rather than a neighbour's patch.
    static void expectAroundDamage(const Damage &)
    {
        EXPECT_EQ(patchCategories[0].numPatches, 1) << "the category before stays";
        const PatchCategory &bad = patchCategories[1];
        EXPECT_EQ(bad.numPatches, 0) << "nothing half read is kept";
        EXPECT_EQ(bad.patches, nullptr);
        EXPECT_EQ(bad.number, 2);
        EXPECT_EQ(patchCategoryIndex[2], 1);
        // patchForRecall takes a category index, as the call below with patchCategoryIndex[3]
        // shows.
        EXPECT_EQ(banks::patchForRecall(1, 0, nullptr), nullptr);
        EXPECT_EQ(patchCategories[2].numPatches, 1) << "the file after the damaged one is read";
        EXPECT_EQ(patchCategoryIndex[3], 2);
        EXPECT_NE(banks::patchForRecall(patchCategoryIndex[3], 0, nullptr), nullptr);
    }
};

// ---------------------------------------------------------------------------------------------

template <class Reader>
class BankReadersTest : public ::testing::Test
{
protected:
    // Both ends free everything, so each test starts from empty globals even when an earlier test
    // stopped on a failed ASSERT before its release.
    void SetUp() override { freeLibrary(); }
    void TearDown() override { freeLibrary(); }
};

// The typed suite is named after Reader::name, so results read SampleBanks, Wavetables and
// PatchBanks.
struct ReaderName {
    template <class Reader>
    static std::string GetName(int)
    {
        return Reader::name;
    }
};

using Readers = ::testing::Types<SampleReader, WavetableReader, PatchReader>;
TYPED_TEST_SUITE(BankReadersTest, Readers, ReaderName);

// Every file is written in one order, then its mark byte is rewritten to the mark under test.
TYPED_TEST(BankReadersTest, TheLibraryLoadsTheSameInEitherByteOrder)
{
    using Reader = TypeParam;
    // 77: a mark that is neither order's, on a file in the other order: read as the other order.
    for (uint8_t mark : {banks::kLittleEndianMark, banks::kBigEndianMark, uint8_t{77}}) {
        SCOPED_TRACE(mark);
        LibraryFolder fresh;
        // Mark 77 keeps the file in the big order, so only the mark byte says neither order.
        const uint8_t order = mark == banks::kLittleEndianMark ? mark : banks::kBigEndianMark;
        ASSERT_TRUE(Reader::writeLibrary(fresh.setup.folder, order));
        // Byte 39 of every file is the mark; the size check makes sure it exists before the
        // overwrite.
        for (const auto &entry : std::filesystem::directory_iterator(fresh.folder.root)) {
            std::string bytes = fresh.folder.read(entry.path().filename().string());
            ASSERT_GT(bytes.size(), 39u);
            bytes[39] = static_cast<char>(mark);
            fresh.folder.write(entry.path().filename().string(), bytes);
        }
        ASSERT_TRUE(Reader::load(fresh.setup));
        EXPECT_TRUE(fresh.report.boxes.empty()) << fresh.report.boxTexts();
        Reader::expectLibrary(fresh, order);
        EXPECT_TRUE(fresh.report.logged(Reader::totalLine));
        // The endian line appears for the big mark and for 77, not for the loader's own.
        EXPECT_EQ(fresh.report.logged(Reader::endianLine), mark != banks::kLittleEndianMark);
        // Each iteration has a fresh folder, so its library is released before the next load.
        Reader::release(fresh.setup);
    }
}

TYPED_TEST(BankReadersTest, ADamagedFileCostsOnlyItselfAndTheNextIsReadAllTheSame)
{
    using Reader = TypeParam;
    for (const Damage &damage : Reader::damages()) {
        SCOPED_TRACE(damage.what);
        LibraryFolder fresh;
        ASSERT_TRUE(Reader::writeBefore(fresh));
        // Named 002, the bad file lists between 001 and 003.
        fresh.write(Reader::badFile, damage.bytes);
        ASSERT_TRUE(Reader::writeAfter(fresh));

        EXPECT_FALSE(Reader::load(fresh.setup));
        // Exactly one box, for the bad file only, and its detail is that file's path.
        ASSERT_EQ(fresh.report.boxes.size(), 1u) << fresh.report.boxTexts();
        EXPECT_EQ(fresh.report.boxes[0].message, damage.box);
        EXPECT_EQ(fresh.report.boxes[0].detail, fresh.folder.path(Reader::badFile));
        // The damaged file still takes its slot, so all three files count.
        ASSERT_EQ(Reader::count(), 3);
        Reader::expectAroundDamage(damage);
        Reader::release(fresh.setup);
    }
}

// No release here: TearDown frees the library.
TYPED_TEST(BankReadersTest, CountLimitsAreInclusive)
{
    using Reader = TypeParam;
    LibraryFolder lib;
    ASSERT_TRUE(Reader::writeLimits(lib));
    ASSERT_TRUE(Reader::load(lib.setup)) << lib.report.boxTexts();
    ASSERT_EQ(Reader::count(), Reader::limitFiles);
    Reader::expectLimits();
}

TYPED_TEST(BankReadersTest, NoFilesIsAnEmptyLibraryNotAFailure)
{
    using Reader = TypeParam;
    LibraryFolder lib;
    // An empty folder loads as success, with no box.
    ASSERT_TRUE(Reader::load(lib.setup));
    EXPECT_EQ(Reader::count(), 0);
    EXPECT_TRUE(lib.report.boxes.empty());
    Reader::expectNone(lib.report);
}

} // namespace
