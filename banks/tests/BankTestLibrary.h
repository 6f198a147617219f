#pragma once
// A small sound library written by the tests: two sample banks (sines and noise), a melody and a
// drum wavetable category and one patch category, in either byte order. Plus a report that
// records what the loaders say.

#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

struct RecordedBox {
    std::string message;
    std::string detail;
};

class RecordingReport : public banks::BankReport
{
public:
    void logLine(int level, bool toFile, const podoStr &line) override
    {
        lines.push_back({level, toFile, line.getNarrow()});
    }
    void showError(const podoStr &message, const podoStr &detail) override
    {
        boxes.push_back({message.getNarrow(), detail.getNarrow()});
    }
    bool logged(const std::string &text) const
    {
        for (const Line &line : lines)
            if (line.text == text)
                return true;
        return false;
    }
    // The line, and right after it the next one (the path of the file a line names by its number).
    bool loggedThen(const std::string &text, const std::string &next) const
    {
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].text == text && lines[i + 1].text == next && lines[i + 1].toFile == lines[i].toFile)
                return true;
        return false;
    }
    std::string boxTexts() const
    {
        std::string all;
        for (const RecordedBox &box : boxes)
            all += box.message + "\n";
        return all;
    }
    void clear()
    {
        lines.clear();
        boxes.clear();
    }

    struct Line {
        int level;
        bool toFile;
        std::string text;
    };
    std::vector<Line> lines;
    std::vector<RecordedBox> boxes;
};

// Sample values the tests can check by hand.
inline std::vector<int16_t> sineSamples(int size, double period)
{
    std::vector<int16_t> values(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        values[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * M_PI * i / period)));
    return values;
}

inline std::vector<int16_t> noiseSamples(int size, uint32_t seed)
{
    std::vector<int16_t> values(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values[static_cast<size_t>(i)] = static_cast<int16_t>(seed >> 16);
    }
    return values;
}

// The library's contents, kept so that tests compare what was loaded with what was written.
struct TestLibrary {
    std::vector<int16_t> sineLow = sineSamples(200, 100.0);  // bank 3 sample 0, looped at 1
    std::vector<int16_t> sineHigh = sineSamples(64, 32.0);   // bank 3 sample 1, looped at 33
    std::vector<int16_t> noise = noiseSamples(300, 7);       // bank 12 sample 0, one-shot

    std::vector<banks::SampleSource> tonal() const
    {
        return {{44100, 1, sineLow.data(), 200}, {22050, 33, sineHigh.data(), 64}};
    }
    std::vector<banks::SampleSource> noisy() const { return {{32000, 0, noise.data(), 300}}; }

    // Melody category 2: "Sines" (two zones: up to key 59 the low sine rooted at 48, up to 84 the
    // high sine rooted at 72) and "Empty" (no zones).
    std::vector<KeyZone> sineZones{{3, 0, 48, 59}, {3, 1, 72, 84}};
    // Drum category 40: "Kit" (one zone of noise up to key 127).
    std::vector<KeyZone> kitZones{{12, 0, 60, 127}};

    // Writes every file into folder (ending with '/') in the given byte order.
    bool write(const podoStr &folder, uint8_t mark) const
    {
        const auto a = tonal(), b = noisy();
        const banks::WavetableSource melody[] = {{"Sines", true, sineZones.data(), 2}, {"Empty", false, nullptr, 0}};
        const banks::WavetableSource drum[] = {{"Kit", false, kitZones.data(), 1}};
        return banks::writeSampleBank(folder, 3, "Tones", a.data(), 2, mark) &&
               banks::writeSampleBank(folder, 12, "Noise", b.data(), 1, mark) &&
               banks::writeWavetableCategory(folder, 2, "Melodic", false, melody, 2, mark) &&
               banks::writeWavetableCategory(folder, 40, "Drums", true, drum, 1, mark) &&
               writePatches(folder, mark);
    }

    // Category 50 "Leads": a single ("Solo", 727 values of i / 1000) and a combination of three
    // channels with the second channel's sequencer on, and nine globals with a tempo of 98.
    static bool writePatches(const podoStr &folder, uint8_t mark)
    {
        ChannelProgram channels[4] = {};
        for (ChannelProgram &c : channels)
            c.numValues = 727;
        for (int i = 0; i < 727; ++i)
            channels[0].values[i] = static_cast<float>(i) / 1000.0f;
        banks::copyNameField(channels[0].name, "Solo");
        banks::copyNameField(channels[1].name, "Bass");
        banks::copyNameField(channels[2].name, "Pad");
        banks::copyNameField(channels[3].name, "Keys");
        channels[2].values[banks::kSeqOnValue] = 0.6f;
        float globalsA[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.0f};
        float globalsB[9] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 98.0f};
        PatchRecord patches[2] = {};
        banks::copyNameField(patches[0].name, "Stored name");
        patches[0].numChannels = 1;
        patches[0].channels = &channels[0];
        patches[0].numGlobalValues = 9;
        patches[0].globals = globalsA;
        banks::copyNameField(patches[1].name, "Trio");
        patches[1].numChannels = 3;
        patches[1].channels = &channels[1];
        patches[1].numGlobalValues = 9;
        patches[1].globals = globalsB;
        PatchCategory category = {};
        category.number = 50;
        banks::copyNameField(category.name, "Leads");
        category.numPatches = 2;
        category.patches = patches;
        return banks::writePatchFile(folder, category, mark);
    }
};

// A temporary library folder with its loader setup.
struct LibraryFolder {
    podoTestFolder folder;
    RecordingReport report;
    banks::BankLoadSetup setup;

    LibraryFolder()
    {
        setup.folder = podoStr((folder.root.string() + "/").c_str());
        setup.byteOrderMark = banks::kLittleEndianMark;
        setup.report = &report;
    }
    void write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        folder.write(name, std::string(bytes.begin(), bytes.end()));
    }
};

// Compares a loaded record with what was written, guards included.
inline void expectSample(const SampleRecord &record, const banks::SampleSource &source)
{
    ASSERT_NE(record.data, nullptr);
    EXPECT_EQ(record.rate, source.rate);
    EXPECT_EQ(record.loopStart, source.loopStart);
    ASSERT_EQ(record.size, source.size);
    EXPECT_EQ(0, std::memcmp(record.data + 1, source.values, sizeof(int16_t) * static_cast<size_t>(source.size)));
    EXPECT_EQ(record.data[0], record.data[1]);
    EXPECT_EQ(record.data[source.size + 1], record.data[source.loopStart]);
    EXPECT_EQ(record.data[source.size + 2], record.data[source.loopStart + 1]);
}

// A melody category of `count` wavetables, wavetable i with one zone naming sample i of bank 1.
inline bool writeCategory(const podoStr &folder, int32_t number, int32_t count)
{
    std::vector<KeyZone> zones;
    std::vector<banks::WavetableSource> tables;
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        zones.push_back(KeyZone{1, static_cast<int16_t>(i), 60, 127});
        names.push_back("W" + std::to_string(i));
    }
    for (int32_t i = 0; i < count; ++i)
        tables.push_back({names[static_cast<size_t>(i)].c_str(), true, &zones[static_cast<size_t>(i)], 1});
    return banks::writeWavetableCategory(folder, number, "C", false, tables.data(), count, 76);
}

// A patch file built field by field, for variants the writer never makes.
struct PatchFileBytes {
    banks::BankWriter out{76};

    PatchFileBytes(int32_t version, int32_t storedNumber, int32_t numPatches)
    {
        out.header(banks::BankKind::patches, version);
        if (version == 62 || version == 78)
            out.i32(storedNumber);
        out.i32(numPatches);
    }
    // One patch: channels of numValues values each (value v = v / 10000), then globals.
    PatchFileBytes &patch(const char *name, int16_t numChannels, int32_t numValues, int32_t numGlobals,
                          int32_t valuesWritten = -1)
    {
        out.name(name);
        out.i16(0);
        out.i16(numChannels);
        out.i32(0); // payload: not checked on load
        for (int16_t c = 0; c < numChannels; ++c) {
            out.name("Chan");
            out.i32(numValues);
            const int32_t written = valuesWritten < 0 ? numValues : valuesWritten;
            for (int32_t v = 0; v < written; ++v)
                out.f32(static_cast<float>(v) / 10000.0f);
        }
        out.i32(numGlobals);
        for (int32_t g = 0; g < numGlobals; ++g)
            out.f32(static_cast<float>(g + 1));
        return *this;
    }
    const std::vector<uint8_t> &bytes() const { return out.data(); }
};

// Frees every table, so each test starts from an empty library and leaves none behind.
inline void freeLibrary()
{
    banks::BankLoadSetup quiet;
    banks::freePatches(quiet);
    banks::freeWavetables(quiet);
    banks::freeSamples(true, quiet);
    banks::closeSampleReloader();
}
