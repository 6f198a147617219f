#include "banks/SampleBanks.h"
#include "banks/tests/BankTestLibrary.h"

#include <gtest/gtest.h>

namespace {

class SampleBanksTest : public ::testing::Test
{
protected:
    void SetUp() override { freeLibrary(); }
    void TearDown() override { freeLibrary(); }

    LibraryFolder lib;
    TestLibrary content;
};

TEST_F(SampleBanksTest, ZonesResolveOnlyToSamplesOfThisLoad)
{
    ASSERT_TRUE(content.write(lib.setup.folder, banks::kLittleEndianMark));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    EXPECT_EQ(banks::findSample(KeyZone{3, 1, 60, 127}).data, sampleBanks[0].samples[1].data);
    EXPECT_EQ(&banks::findSample(KeyZone{3, 2, 60, 127}), &emptySample) << "index past the bank";
    EXPECT_EQ(&banks::findSample(KeyZone{3, -1, 60, 127}), &emptySample);
    EXPECT_EQ(&banks::findSample(KeyZone{0, 0, 60, 127}), &emptySample) << "no file carries bank 0";
    EXPECT_EQ(&banks::findSample(KeyZone{1000, 0, 60, 127}), &emptySample);
    EXPECT_EQ(&banks::findSample(KeyZone{-4, 0, 60, 127}), &emptySample);

    // A later load without bank 12: its number must not reach whatever sits at its old index.
    LibraryFolder other;
    const auto tonal = content.tonal();
    ASSERT_TRUE(banks::writeSampleBank(other.setup.folder, 5, "Other", tonal.data(), 2, 76));
    ASSERT_TRUE(banks::writeSampleBank(other.setup.folder, 6, "More", tonal.data(), 1, 76));
    ASSERT_TRUE(banks::loadSampleBanks(other.setup));
    EXPECT_EQ(sampleBankIndex[12], banks::kNoIndex);
    EXPECT_EQ(&banks::findSample(KeyZone{12, 0, 60, 127}), &emptySample);
    EXPECT_EQ(&banks::findSample(KeyZone{3, 0, 60, 127}), &emptySample);
}

TEST_F(SampleBanksTest, SameNumberTwiceResolvesToTheLaterFile)
{
    const auto tonal = content.tonal();
    const auto noisy = content.noisy();
    ASSERT_TRUE(banks::writeSampleBank(lib.setup.folder, 7, "A", tonal.data(), 2, 76));
    ASSERT_TRUE(banks::writeSampleBank(lib.setup.folder, 7, "B", noisy.data(), 1, 76));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    ASSERT_EQ(numSampleBanks, 2);
    EXPECT_EQ(sampleBankIndex[7], 1);
    EXPECT_EQ(banks::findSample(KeyZone{7, 0, 60, 127}).rate, 32000);
}

TEST_F(SampleBanksTest, ImpossibleSamplesLoadEmptyAndTheNextRecordIsReadWhereItLies)
{
    const int16_t values[4] = {10, 20, 30, 40};
    banks::BankWriter out(76);
    out.header(banks::BankKind::samples, 1);
    struct Record {
        int32_t rate, loopStart, byteSize;
    };
    const Record records[] = {
        {44100, 0, 1},  // size 0 (and an odd byte size: the next record starts after 0 bytes)
        {44100, 3, 4},  // loop start past size 2
        {44100, -1, 4}, // loop start negative
        {0, 0, 4},      // rate 0
        {44100, 2, 5},  // playable: size 2, the fifth byte belongs to the next record
        {22050, 4, 8},  // playable, looped at its last sample
    };
    out.i32(6);
    for (const Record &r : records) {
        out.i32(r.rate);
        out.i32(r.loopStart);
        out.i32(r.byteSize);
        for (int i = 0; i < r.byteSize / 2; ++i)
            out.i16(values[i]);
    }
    lib.write("001 Odd.smp", out.data());
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup)) << lib.report.boxTexts();
    ASSERT_EQ(sampleBanks[0].numSamples, 6);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sampleBanks[0].samples[k].data, nullptr);
        EXPECT_EQ(&banks::findSample(KeyZone{1, static_cast<int16_t>(k), 60, 127}), &emptySample);
    }
    const SampleRecord &fifth = sampleBanks[0].samples[4];
    ASSERT_EQ(fifth.size, 2);
    EXPECT_EQ(fifth.data[1], 10);
    EXPECT_EQ(fifth.data[2], 20);
    EXPECT_EQ(fifth.data[3], 20) << "guard after the end repeats the loop start";
    const SampleRecord &sixth = sampleBanks[0].samples[5];
    ASSERT_EQ(sixth.size, 4);
    EXPECT_EQ(sixth.rate, 22050);
    EXPECT_EQ(sixth.data[4], 40);
    EXPECT_EQ(sixth.data[5], 40);
    EXPECT_EQ(sixth.data[6], 40);
    EXPECT_TRUE(lib.report.loggedThen(
        "Kestrane:Quorix: [000 Odd] (001) sample is not playable (rate 44100, loop 3, size 2)",
        (lib.setup.folder + "001 Odd.smp").getNarrow()));
}

TEST_F(SampleBanksTest, ABankOneByteShortLosesOnlyItsLastSample)
{
    const auto tonal = content.tonal();
    const std::vector<uint8_t> whole = banks::encodeSampleBank(tonal.data(), 2, 76);
    lib.write("003 Tones.smp", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    EXPECT_FALSE(banks::loadSampleBanks(lib.setup));
    EXPECT_TRUE(lib.report.logged("Kestrane:Quorix: [000 Tones] samples file is damaged: (001) byte size = 128 in 127 "
                                  "bytes; samples 001..001 refused, 1 kept"))
        << lib.report.lines.back().text;
    const SampleRecord &first = banks::findSample(KeyZone{3, 0, 48, 127});
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(first.size, 200);
    EXPECT_EQ(first.data[1 + 50], content.sineLow[50]);
    EXPECT_EQ(&banks::findSample(KeyZone{3, 1, 72, 127}), &emptySample);
}

// Pitch zones of one sound differ only in their rate: the load keeps one copy of their values.
// Samples share only what plays the same, guards included.
TEST_F(SampleBanksTest, SamplesWithTheSameValuesAndLoopShareOneCopy)
{
    std::vector<int16_t> other = content.sineLow;
    other[150] = static_cast<int16_t>(other[150] + 1); // one value apart, past the sampled ones
    const std::vector<banks::SampleSource> sources = {
        {44100, 1, content.sineLow.data(), 200},
        {29604, 1, content.sineLow.data(), 200}, // another pitch: shares the first
        {44100, 2, content.sineLow.data(), 200}, // another loop: other guards
        {44100, 1, other.data(), 200},
        {44100, 0, content.noise.data(), 300},
        {32000, 1, content.sineLow.data(), 200}, // shares the first, after others
    };
    ASSERT_TRUE(banks::writeSampleBank(lib.setup.folder, 1, "Pitches", sources.data(), 6, 76));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    const SampleRecord *samples = sampleBanks[0].samples;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        expectSample(samples[k], sources[k]);
    }
    EXPECT_EQ(samples[1].data, samples[0].data);
    EXPECT_EQ(samples[5].data, samples[0].data);
    EXPECT_NE(samples[2].data, samples[0].data);
    EXPECT_NE(samples[3].data, samples[0].data);
    EXPECT_EQ(banks::heldSampleData(), 1) << "one block holds them all";

    // The host's "free" takes the block once; each sample read back has its own copy.
    {
        banks::TakenSampleData taken;
        banks::takeSampleData(taken);
    }
    EXPECT_EQ(banks::heldSampleData(), 0);
    for (int16_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(banks::reloadSample(KeyZone{1, k, 60, 127}, lib.setup));
        expectSample(samples[k], sources[k]);
    }
    EXPECT_NE(samples[1].data, samples[0].data);
    EXPECT_EQ(banks::heldSampleData(), 6);
}

TEST_F(SampleBanksTest, ReleasedDataComesBackFromTheFile)
{
    ASSERT_TRUE(content.write(lib.setup.folder, banks::kBigEndianMark));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    banks::freeSamples(false, lib.setup);
    EXPECT_EQ(sampleBanks[0].samples[1].data, nullptr);
    EXPECT_EQ(sampleBanks[0].samples[1].size, 0);
    EXPECT_EQ(&banks::findSample(KeyZone{3, 1, 60, 127}), &emptySample);

    // Sample 1 first: the walk must find its offset from the records' heads, not the released sizes.
    ASSERT_TRUE(banks::reloadSample(KeyZone{3, 1, 72, 84}, lib.setup));
    expectSample(sampleBanks[0].samples[1], content.tonal()[1]);
    // The reader stays open on the bank: the file can go and the next zone still loads.
    std::filesystem::remove(lib.folder.path("003 Tones.smp"));
    ASSERT_TRUE(banks::reloadSample(KeyZone{3, 0, 48, 59}, lib.setup));
    expectSample(sampleBanks[0].samples[0], content.tonal()[0]);
    EXPECT_TRUE(banks::reloadSample(KeyZone{3, 0, 48, 59}, lib.setup)) << "present: no file needed";

    EXPECT_FALSE(banks::reloadSample(KeyZone{3, 5, 48, 59}, lib.setup)) << "no such sample";
    EXPECT_FALSE(banks::reloadSample(KeyZone{4, 0, 48, 59}, lib.setup)) << "no such bank";
    EXPECT_TRUE(lib.report.boxes.empty()) << lib.report.boxTexts();

    // Another bank whose file went bad meanwhile: refused with a message, nothing half-read.
    lib.folder.write("012 Noise.smp", "ORVANEX -Quorix    -Samples");
    EXPECT_FALSE(banks::reloadSample(KeyZone{12, 0, 60, 127}, lib.setup));
    EXPECT_EQ(sampleBanks[1].samples[0].data, nullptr);
    ASSERT_EQ(lib.report.boxes.size(), 1u);
    EXPECT_EQ(lib.report.boxes[0].message, "Samples file is damaged.");
}

// A whole bank read back in one pass: only the released samples, each into its own record, and
// only while the bank is the one that was located.
TEST_F(SampleBanksTest, ABankReloadBringsBackEveryReleasedSampleOfItsBank)
{
    ASSERT_TRUE(content.write(lib.setup.folder, banks::kBigEndianMark));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    banks::freeSamples(false, lib.setup);
    // Sample 0 came back on its own meanwhile: it keeps its data.
    ASSERT_TRUE(banks::reloadSample(KeyZone{3, 0, 48, 59}, lib.setup));
    const int16_t *kept = sampleBanks[0].samples[0].data;

    banks::BankReload reload;
    ASSERT_TRUE(banks::locateBankReload(0, lib.setup, reload));
    ASSERT_TRUE(banks::readBankReload(reload, lib.setup));
    EXPECT_EQ(reload.records[0].data, nullptr) << "present: not read again";
    banks::publishBankReload(reload);
    EXPECT_EQ(sampleBanks[0].samples[0].data, kept);
    expectSample(sampleBanks[0].samples[0], content.tonal()[0]);
    expectSample(sampleBanks[0].samples[1], content.tonal()[1]);
    EXPECT_EQ(sampleBanks[1].samples[0].data, nullptr) << "another bank";
    banks::BankReload none;
    EXPECT_FALSE(banks::locateBankReload(0, lib.setup, none)) << "nothing released";
    EXPECT_FALSE(banks::locateBankReload(2, lib.setup, none)) << "no such bank";

    // A library loaded between the read and the publication keeps its own data.
    banks::BankReload stale;
    ASSERT_TRUE(banks::locateBankReload(1, lib.setup, stale));
    ASSERT_TRUE(banks::readBankReload(stale, lib.setup));
    ASSERT_NE(stale.records[0].data, nullptr);
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    const int16_t *loaded = sampleBanks[1].samples[0].data;
    banks::freeSamples(false, lib.setup);
    sampleFileNames[1] = "099 Other";
    banks::publishBankReload(stale);
    EXPECT_EQ(sampleBanks[1].samples[0].data, nullptr) << "another file at that index";
    EXPECT_NE(loaded, nullptr);

    // A file damaged since the load is refused with a message; what was read before stays usable.
    lib.folder.write("012 Noise.smp", "ORVANEX -Quorix    -Samples");
    sampleFileNames[1] = "012 Noise";
    banks::BankReload damaged;
    ASSERT_TRUE(banks::locateBankReload(1, lib.setup, damaged));
    EXPECT_FALSE(banks::readBankReload(damaged, lib.setup));
    banks::publishBankReload(damaged);
    EXPECT_EQ(sampleBanks[1].samples[0].data, nullptr);
    ASSERT_EQ(lib.report.boxes.size(), 1u) << lib.report.boxTexts();
    EXPECT_EQ(lib.report.boxes[0].message, "Samples file is damaged.");
}

TEST_F(SampleBanksTest, ReloadOfAWavetableBringsBackEachZone)
{
    ASSERT_TRUE(content.write(lib.setup.folder, banks::kLittleEndianMark));
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    ASSERT_TRUE(banks::loadWavetables(lib.setup));
    banks::freeSamples(false, lib.setup);
    WaveLocation sines{2, 1};
    EXPECT_TRUE(banks::reloadWavetableSamples(WaveLocation{2, 0}, lib.setup));
    EXPECT_EQ(sampleBanks[0].samples[0].data, nullptr) << "index 0 names no wave";
    EXPECT_TRUE(banks::reloadWavetableSamples(sines, lib.setup));
    EXPECT_NE(sampleBanks[0].samples[0].data, nullptr);
    EXPECT_NE(sampleBanks[0].samples[1].data, nullptr);
    EXPECT_EQ(sampleBanks[1].samples[0].data, nullptr) << "the noise is not in that wavetable";
}

TEST_F(SampleBanksTest, ReloadRefusesARecordThatIsNotPlayable)
{
    banks::BankWriter out(76);
    out.header(banks::BankKind::samples, 1);
    out.i32(1);
    out.i32(0); // rate 0
    out.i32(0);
    out.i32(4);
    out.i16(1);
    out.i16(2);
    lib.write("001 Bad.smp", out.data());
    ASSERT_TRUE(banks::loadSampleBanks(lib.setup));
    EXPECT_FALSE(banks::reloadSample(KeyZone{1, 0, 60, 127}, lib.setup));
    EXPECT_EQ(sampleBanks[0].samples[0].data, nullptr);
}

} // namespace
