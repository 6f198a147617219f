// Writes the seed inputs of every fuzz target, made with the project's own writers:
//   make-fuzz-seeds <folder>     one sub-folder per target (the program's name without "fuzz_")
// The seeds are small, valid or nearly valid inputs, so the fuzzer starts inside each format.
#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "banks/PatchColours.h"
#include "banks/UserBanks.h"
#include "engine/AutomationFile.h"
#include "engine/ConfigurationBlock.h"
#include "engine/HostAutomationMap.h"
#include "engine/ProgramBlock.h"
#include "foundation/podoFileWAV.h"
#include "fuzz/FuzzSupport.h"
#include "host/vst24abi.h"
#include "tools/soundfont/tests/Sf2Fixture.h"
#include "tools/vsthost/MidiFile.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace banks;

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;

// Both byte-order marks; each loop over this array writes a seed once per byte order, so every
// format is seeded in both orders.
const uint8_t kMarks[] = {kLittleEndianMark, kBigEndianMark};

// Gives the seed-name suffix: "le" for the little-endian mark and "be" for any other byte.
std::string orderName(uint8_t mark) { return mark == kLittleEndianMark ? "le" : "be"; }

// Builds a short sawtooth of 16-bit samples. Each step adds 2731 and the result is shifted down by
// 32768, so i = 0 gives -32768 and i = 1 gives -30037. For sizes up to 23 the product stays under
// 65536, so the modulo never wraps and the ramp only rises.
std::vector<int16_t> ramp(int size)
{
    std::vector<int16_t> values;
    for (int i = 0; i < size; ++i)
        values.push_back(static_cast<int16_t>((i * 2731) % 65536 - 32768));
    return values;
}

// ---- bank files ----

Seeds sampleBankSeeds()
{
    Seeds seeds;
    // One shared ramp of 24 samples; every source below points into it, with counts of 24, 5, 5
    // and 3.
    const std::vector<int16_t> v = ramp(24);
    for (uint8_t mark : kMarks) {
        const SampleSource mixed[] = {
            {44100, 1, v.data(), 24}, // looped from the start
            {22050, 0, v.data(), 5},  // one-shot
            {32000, 5, v.data(), 5},  // loop at the last sample
            {0, 0, v.data(), 3},      // rate 0: not playable, skipped
        };
        // Encodes all four sources, the unplayable one included, so the reader meets a record it
        // has to skip.
        seeds["mixed-" + orderName(mark)] = encodeSampleBank(mixed, 4, mark);
        // A null source list with a count of 0 yields a bank with a header and no records.
        seeds["empty-" + orderName(mark)] = encodeSampleBank(nullptr, 0, mark);
    }
    // Starts from the empty little-endian bank so the header is correct, then patches it by hand.
    Bytes odd = encodeSampleBank(nullptr, 0, kLittleEndianMark);
    // One record with an odd byte size: its last byte belongs to the next record.
    const uint8_t record[] = {0x44, 0xAC, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5};
    // Writes 1 into the low byte of the little-endian word just before the body, which announces
    // the single record appended next.
    odd[kSampleBodyOffset - 4] = 1;
    // Appends the hand-made record, 17 bytes long, after the header.
    odd.insert(odd.end(), std::begin(record), std::end(record));
    seeds["odd-size"] = odd;
    return seeds;
}

Seeds wavetableSeeds()
{
    Seeds seeds;
    // Three zones for the melodic entry and one for the kit. The kit zone is given a negative key
    // value, and the third split zone a value of 200.
    const KeyZone split[] = {{0, 0, 48, 59}, {0, 1, 72, 84}, {3, 2, 200, 127}};
    const KeyZone kit[] = {{12, 0, -5, 127}};
    for (uint8_t mark : kMarks) {
        // The second melodic entry has a null zone list and a count of 0, so a category can hold
        // an entry with no zones at all.
        const WavetableSource melody[] = {{"Split", true, split, 3}, {"Empty", false, nullptr, 0}};
        const WavetableSource drum[] = {{"Kit", false, kit, 1}};
        // The first argument differs between the melody and drum seeds; everything else goes
        // through the same encoder.
        seeds["melody-" + orderName(mark)] = encodeWavetableCategory(false, melody, 2, mark);
        seeds["drum-" + orderName(mark)] = encodeWavetableCategory(true, drum, 1, mark);
    }
    // A name that fills its 24 bytes.
    const WavetableSource full[] = {{"ABCDEFGHIJKLMNOPQRSTUVWX", true, split, 1}};
    // Only the first split zone is used here (count 1). The 24-character name leaves no byte for a
    // terminator.
    seeds["full-name"] = encodeWavetableCategory(false, full, 1, kLittleEndianMark);
    return seeds;
}

// A patch file of another version: the head's version word changed, and for the versions that
// carry no category number, that word removed.
Bytes withVersion(Bytes bytes, int32_t version)
{
    // Copies the version in host byte order over the last header word. This is correct only for
    // the little-endian image that callers pass in.
    std::memcpy(bytes.data() + kHeaderSize - 4, &version, 4);
    // For versions 1 and 46, the four bytes right after the header are erased, so those seeds come
    // out four bytes shorter than the v78 image. v62 and v99 keep its length.
    if (version == 1 || version == 46)
        bytes.erase(bytes.begin() + kHeaderSize, bytes.begin() + kHeaderSize + 4);
    return bytes;
}

Seeds patchFileSeeds()
{
    Seeds seeds;
    // Static storage, so the same channel records persist between calls. Each call sets the same
    // fields again, so repeated calls give identical seeds.
    static ChannelProgram channels[3] = {};
    channels[0].numValues = 40;
    channels[1].numValues = kChannelProgramValues;
    channels[2].numValues = 1;
    // Channel 0 gets 40 values rising in steps of 1/40, from 0 to 0.975.
    for (int v = 0; v < 40; ++v)
        channels[0].values[v] = static_cast<float>(v) / 40.0f;
    // Channel 1 declares every value slot but sets only two of them: the sequencer-on value and a
    // NaN at index 5.
    channels[1].values[kSeqOnValue] = 1.0f;
    channels[1].values[5] = std::numeric_limits<float>::quiet_NaN();
    channels[2].values[0] = 7.5f;
    copyNameField(channels[0].name, "Solo");
    copyNameField(channels[1].name, "Seq");
    copyNameField(channels[2].name, "Odd");
    // Nine global values; the last, 96, stands apart from the fractions before it.
    float globals[kPatchGlobalValues] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 96.0f};
    PatchRecord patches[3] = {};
    copyNameField(patches[0].name, "Solo");
    patches[0].numChannels = 1;
    patches[0].channels = &channels[0];
    copyNameField(patches[1].name, "Combination");
    patches[1].numChannels = 2;
    // Patch 1 points at channels[1] with a count of 2, so it covers channels[1] and channels[2].
    patches[1].channels = &channels[1];
    patches[1].numGlobalValues = kPatchGlobalValues;
    patches[1].globals = globals;
    copyNameField(patches[2].name, "Globals only");
    // Patch 2 has no channels and uses only the first three globals.
    patches[2].numGlobalValues = 3;
    patches[2].globals = globals;
    PatchCategory category{};
    category.number = 7; // the number the fuzz target gives its category
    copyNameField(category.name, "Fuzz");
    category.numPatches = 3;
    category.patches = patches;
    for (uint8_t mark : kMarks)
        seeds["v78-" + orderName(mark)] = encodePatchFile(category, mark);
    // The little-endian encoding is the base for every version variant, because withVersion writes
    // in host order.
    const Bytes v78 = encodePatchFile(category, kLittleEndianMark);
    seeds["v62"] = withVersion(v78, 62);
    seeds["v46"] = withVersion(v78, 46);
    seeds["v1"] = withVersion(v78, 1);
    seeds["v99"] = withVersion(v78, 99);
    category.number = 8;
    // Same content as v78, but the category number no longer matches the 7 the fuzz target gives.
    seeds["other-number"] = encodePatchFile(category, kLittleEndianMark);

    // Counts past what a record keeps: 1,800 values and twelve globals.
    BankWriter out(kLittleEndianMark);
    out.header(BankKind::patches, 78);
    out.i32(7);
    out.i32(1);
    out.name("Long");
    out.i16(0);
    out.i16(1);
    out.i32(0);
    out.name("Long");
    // 1800 values follow, cycling 0.00 to 0.99 in hundredths.
    out.i32(1800);
    for (int v = 0; v < 1800; ++v)
        out.f32(static_cast<float>(v % 100) / 100.0f);
    // Twelve globals with the values 0 through 11.
    out.i32(12);
    for (int g = 0; g < 12; ++g)
        out.f32(static_cast<float>(g));
    seeds["long-counts"] = out.data();
    return seeds;
}

// ---- configuration ----

Seeds configurationSeeds()
{
    using namespace engine;
    Seeds seeds;
    ConfigurationBlock block;
    // Resets the block to its defaults before the first encoding, so the "defaults" seed holds the
    // reset values.
    resetConfigurationBlock(block);
    // A fixed-size buffer reused by every encoding below. Each encode overwrites it, so the order
    // of steps decides which block a later seed is built from.
    uint8_t image[kConfigurationFileSize];
    encodeConfigurationFile(block, image);
    seeds["defaults"] = Bytes(std::begin(image), std::end(image));

    // A copy of the defaults with a few fields pushed to unusual values.
    ConfigurationBlock odd = block;
    odd.velocityCurve = 9;
    odd.selectedTemperament = 12;
    odd.userTemperaments[3][4] = 70;
    odd.editorScale = 250;
    odd.maxOversampling = 3;
    // Eleven bytes copy the terminator along with the ten characters, giving the skin name a
    // relative path.
    std::memcpy(odd.skinName, "../outside", 11);
    encodeConfigurationFile(odd, image);
    seeds["odd-values"] = Bytes(std::begin(image), std::end(image));

    // The other byte order: version, size and every int32 field reversed.
    Bytes swapped(std::begin(image), std::end(image));
    // Reverses the four bytes at one offset, turning a single int32 into the other byte order.
    auto reverse = [&](size_t offset) { std::reverse(swapped.begin() + offset, swapped.begin() + offset + 4); };
    // Offsets 40 and 44 hold the version and the size words, the same ones the old-layout seed
    // overwrites below.
    reverse(40);
    reverse(44);
    // Block fields are located by their offset in ConfigurationBlock plus the header size.
    const size_t base = kConfigurationHeaderSize;
    for (size_t field : {offsetof(ConfigurationBlock, velocityCurve), offsetof(ConfigurationBlock, hoverDisplay),
                         offsetof(ConfigurationBlock, assignmentOverlay),
                         offsetof(ConfigurationBlock, selectedTemperament), offsetof(ConfigurationBlock, editorScale)})
        reverse(base + field);
    // All 96 int32 entries of the user temperaments are reversed, four bytes apart.
    for (size_t i = 0; i < 96; ++i)
        reverse(base + offsetof(ConfigurationBlock, userTemperaments) + 4 * i);
    seeds["swapped"] = swapped;

    // An old layout (no byte at offset 7), shorter than a whole block.
    encodeConfigurationFile(block, image);
    // Keeps the header plus the first 100 bytes of the block. The size word written next says 100,
    // so it matches the bytes actually kept.
    Bytes old(std::begin(image), std::begin(image) + base + 100);
    const int32_t version = 0x01010200, size = 100;
    std::memcpy(old.data() + 40, &version, 4);
    std::memcpy(old.data() + 44, &size, 4);
    seeds["old-layout"] = old;
    // Cut at byte 44, so the version word is present but the size word at 44 is missing.
    seeds["head-only"] = Bytes(std::begin(image), std::begin(image) + 44);
    return seeds;
}

// ---- Standard MIDI Files ----

Seeds midiFileSeeds()
{
    Seeds seeds;
    {
        // The arguments are the format and the division: format 0 with 96 ticks per quarter note.
        qhost::MidiFileWriter w(0, 96);
        w.beginTrack();
        w.tempo(0, 100.0);
        w.timeSignature(0, 3, 4);
        w.channel(0, 0xC0, 5);
        // The status bytes carry channel 0. The pair of 0x90 and 0x80 starts and stops note 60.
        w.channel(0, 0x90, 60, 100);
        w.channel(48, 0x80, 60, 0);
        w.channel(48, 0xE0, 0, 64);
        w.sysex(96, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
        w.endTrack(192);
        seeds["format0"] = w.bytes();
    }
    {
        // Format 1: the first track carries only tempo and time-signature events, and the second
        // carries the notes.
        qhost::MidiFileWriter w(1, 480);
        w.beginTrack();
        w.tempo(0, 120.0);
        w.tempo(960, 90.0);
        w.timeSignature(1920, 7, 8);
        w.endTrack(3840);
        w.beginTrack();
        w.trackName(0, "Piano");
        w.channel(0, 0xB0, 0, 1);
        w.channel(0, 0xB0, 32, 0);
        w.channel(0, 0xC0, 10);
        for (int i = 0; i < 8; ++i) {
            // Each note of the loop is ended by a second note-on with velocity 0 rather than a
            // 0x80 note-off.
            w.channel(static_cast<uint64_t>(i) * 240, 0x90, static_cast<uint8_t>(60 + i), 90);
            w.channel(static_cast<uint64_t>(i) * 240 + 200, 0x90, static_cast<uint8_t>(60 + i), 0);
        }
        w.sysex(100, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
        w.endTrack(3840);
        seeds["format1"] = w.bytes();
    }
    {
        // 25 frames a second, 40 ticks a frame.
        qhost::MidiFileWriter w(0, 0xE728);
        w.beginTrack();
        // Status 0x99 is a note-on on channel index 9, ended later by 0x89.
        w.channel(0, 0x99, 36, 127);
        w.channel(1000, 0x89, 36, 0);
        w.endTrack(1000);
        seeds["smpte"] = w.bytes();
    }
    // Running status, a System Exclusive message in two packets and an escaped message, by hand.
    const Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x10, 0x3C, 0x00, 0x00, 0xF0, 0x03, 0x43,
                         0x12, 0x00, 0x08, 0xF7, 0x02, 0x34, 0xF7, 0x00, 0xF7, 0x02, 0xB0, 0x07, 0x00, 0xFF,
                         0x2F, 0x00};
    // The header declares format 0, one track and 96 ticks. Only the lowest byte of the track
    // length is set from track.size(), which holds while the hand-made track stays under 256
    // bytes; it is 30 bytes here.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                  static_cast<uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    seeds["running-status"] = file;
    return seeds;
}

// ---- the plug-in's host inputs ----

// Edits laid over the instance's own chunk: offset, length, bytes.
void edit(fuzz::Output &out, size_t offset, const void *bytes, uint8_t length)
{
    out.u32(static_cast<uint32_t>(offset)).u8(length);
    const auto *p = static_cast<const uint8_t *>(bytes);
    out.bytes(Bytes(p, p + length));
}

Seeds chunkSeeds()
{
    Seeds seeds;
    // Every chunk seed starts with one byte ahead of its data. This one is that byte alone.
    seeds["empty"] = {0};
    // A leading 0 followed by 100 bytes of 0x41.
    seeds["short"] = fuzz::Output().u8(0).bytes(Bytes(100, 0x41)).out;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Byte offset of the values array inside ProgramBlock. The value edits below add four bytes
    // per float index to it.
    const size_t values = offsetof(ProgramBlock, values);
    {
        fuzz::Output out;
        out.u8(1);
        // NaN, negative infinity, two plain numbers, and 1e-40f, which is a subnormal float.
        const float odd[] = {nan, -inf, 3.0f, -1.0f, 1e-40f};
        for (size_t i = 0; i < 5; ++i) {
            edit(out, values + 4 * i, &odd[i], 4);                                   // master values
            // For i = 0, the float index is 17 + 5367 + 20 = 5404, which is byte 21616 past the
            // values array.
            edit(out, values + 4 * (17 + 1789 * 3 + 20 + i), &odd[i], 4);           // a channel's settings
            // Indexes 16816 onward, 40 floats apart, so each of the five values lands in a
            // different stride.
            edit(out, values + 4 * (17 + 1789 * 9 + 698 + 40 * static_cast<size_t>(i)), &odd[i], 4); // instrument
        }
        seeds["odd-values"] = out.out;
    }
    {
        fuzz::Output out;
        out.u8(1);
        // Exactly 24 characters with no terminator, written over fields 24 bytes long.
        const char name[24] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
                               'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X'};
        edit(out, offsetof(ProgramBlock, name), name, 24);
        // Channel entries are reached in 32-byte steps. This edit hits the name at the start of
        // the sixth entry.
        edit(out, offsetof(ProgramBlock, channels) + 32 * 5, name, 24);
        const int32_t channel = 99, page = -7, slot = 500;
        edit(out, offsetof(ProgramBlock, currentChannel), &channel, 4);
        edit(out, offsetof(ProgramBlock, returnPage), &page, 4);
        // Eight bytes past the start of selectedDrumSlot rather than at its first word.
        edit(out, offsetof(ProgramBlock, selectedDrumSlot) + 8, &slot, 4);
        const int16_t category = 999, patch = -300;
        // Two int16 fields at bytes 24 and 26 of the third channel entry get 999 and -300.
        edit(out, offsetof(ProgramBlock, channels) + 32 * 2 + 24, &category, 2);
        edit(out, offsetof(ProgramBlock, channels) + 32 * 2 + 26, &patch, 2);
        const int32_t temperament = 1000, cents = -5000;
        edit(out, offsetof(ProgramBlock, tuning), &temperament, 4);
        // The eighth int32 after the first word of the tuning field.
        edit(out, offsetof(ProgramBlock, tuning) + 4 + 4 * 7, &cents, 4);
        const float tempo = -inf;
        edit(out, offsetof(ProgramBlock, tempo), &tempo, 4);
        seeds["odd-fields"] = out.out;
    }
    {
        fuzz::Output out;
        out.u8(3);
        const uint8_t mark = 'B';
        // A single byte written at offset 0, the very start of the chunk, while the lead byte here
        // is 3.
        edit(out, 0, &mark, 1);
        seeds["other-order"] = out.out;
    }
    return seeds;
}

// Events target: rate choice, time information, then blocks of events.
struct EventSeed {
    fuzz::Output out;

    EventSeed(uint8_t rate, bool time, uint32_t flags, double tempo, double ppq)
    {
        // The second byte is 0 when time information is given and 1 when it is not. The head ends
        // with two zero doubles and two int32 fields set to 4.
        out.u8(rate).u8(time ? 0 : 1).u32(flags).f64(tempo).f64(ppq).f64(0.0).f64(0.0).i32(4).i32(4);
    }
    EventSeed &block(uint16_t frames, uint8_t count)
    {
        // Writes the frame count and the number of events that follow. Callers must add exactly
        // that many midi() or sysex() entries.
        out.u16(frames).u8(count);
        return *this;
    }
    EventSeed &midi(int32_t delta, uint8_t status, uint8_t a, uint8_t b)
    {
        // Tag 0, a delta, three MIDI bytes, then two zero bytes to pad the entry.
        out.u8(0).i32(delta).u8(status).u8(a).u8(b).u8(0).u8(0);
        return *this;
    }
    EventSeed &sysex(int32_t delta, const Bytes &bytes)
    {
        // Tag 2, a delta, a 16-bit length, then the raw bytes. The length is truncated to 16 bits.
        out.u8(2).i32(delta).u16(static_cast<uint16_t>(bytes.size())).bytes(bytes);
        return *this;
    }
};

Seeds eventSeeds()
{
    Seeds seeds;
    // The flags a playing host sets: transport running, with position, tempo and time signature
    // all valid.
    const uint32_t playing = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    {
        EventSeed s(0, true, playing, 120.0, 0.0);
        // Six events, matching the block count of 6. Deltas rise from 0 to 200 within a 512-frame
        // block.
        s.block(512, 6).midi(0, 0xC0, 0, 0).midi(0, 0x90, 60, 100).midi(10, 0x91, 64, 90).midi(20, 0x99, 36, 127)
            .midi(100, 0xE0, 0, 127).midi(200, 0xB0, 1, 127);
        s.block(512, 3).midi(0, 0x80, 60, 0).midi(5, 0xD1, 80, 0).midi(6, 0xA1, 64, 50);
        s.block(256, 2).midi(0, 0xB0, 64, 127).midi(255, 0xB0, 64, 0);
        seeds["notes"] = s.out.out;
    }
    {
        // RPN pitch-bend range and fine tune, NRPN, bank select and program change, channel modes.
        EventSeed s(1, true, playing, 97.0, 12.5);
        // Twelve controller messages on channel index 2, matching the count of 12.
        s.block(512, 12).midi(0, 0xB2, 101, 0).midi(0, 0xB2, 100, 0).midi(0, 0xB2, 6, 24).midi(0, 0xB2, 38, 0)
            .midi(1, 0xB2, 101, 0).midi(1, 0xB2, 100, 1).midi(1, 0xB2, 6, 80)
            .midi(2, 0xB2, 99, 1).midi(2, 0xB2, 98, 8).midi(2, 0xB2, 6, 100)
            .midi(3, 0xB2, 0, 8).midi(3, 0xC2, 20, 0);
        s.block(512, 5).midi(0, 0x92, 50, 80).midi(100, 0xE2, 127, 127).midi(200, 0xB2, 121, 0)
            .midi(300, 0xB2, 123, 0).midi(400, 0xB2, 120, 0);
        seeds["controllers"] = s.out.out;
    }
    {
        EventSeed s(0, true, playing, 120.0, 0.0);
        s.block(512, 4).sysex(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
            .sysex(1, {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7})
            .sysex(2, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
            .sysex(3, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x00, 0xF7});
        // Three System Exclusive messages and two channel messages, matching the count of 5. The
        // third message has no closing 0xF7.
        s.block(512, 5).sysex(0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x7F, 0x00, 0xF7})
            .sysex(0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x00, 0xF7})
            .sysex(0, {0xF0, 0x41})
            .midi(10, 0x9A, 38, 100)
            .midi(11, 0xCA, 16, 0);
        seeds["system-exclusive"] = s.out.out;
    }
    {
        // A host that gives no time, then odd offsets.
        EventSeed s(3, false, 0, 0.0, 0.0);
        // A delta of -5 and one of 4000 both fall outside the 64-frame block. The block after it
        // has zero frames.
        s.block(64, 3).midi(-5, 0x90, 70, 100).midi(4000, 0x90, 71, 100).midi(63, 0x90, 72, 100);
        s.block(0, 1).midi(0, 0x80, 70, 0);
        seeds["no-time"] = s.out.out;
    }
    {
        // A tempo of 0.001 and a ppq position of 1e12.
        EventSeed s(4, true, playing, 0.001, 1e12);
        s.block(512, 1).midi(0, 0x90, 127, 127);
        seeds["extreme-time"] = s.out.out;
    }
    {
        // Every block of the stream, then a song's seed and density.
        EventSeed s(0, true, playing, 120.0, 0.0);
        // Twenty-four empty blocks, then a 32-bit number and one byte after the last block.
        for (int block = 0; block < 24; ++block)
            s.block(512, 0);
        s.out.u32(20261212).u8(12);
        seeds["song"] = s.out.out;
    }
    return seeds;
}

// Parameters target: operations (see its header).
Seeds parameterSeeds()
{
    Seeds seeds;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    {
        fuzz::Output out;
        const float values[] = {nan, inf, -inf, -1.0f, 2.0f, 0.5f, 1e-42f};
        // Operation 0 on slots 0, 19, 38 and on up to 114, each slot given one of the unusual
        // floats.
        for (int slot = 0; slot < 7; ++slot)
            out.u8(0).u8(static_cast<uint8_t>(slot * 19)).f32(values[slot]);
        out.u8(5).u8(0).u8(60).u8(100).u8(6).u16(512);
        // Slot 200, well past the slots used above.
        out.u8(0).u8(200).f32(0.5f);
        seeds["host-values"] = out.out;
    }
    {
        fuzz::Output out;
        const int32_t indexes[] = {0, 5, 16, 17, 36, 37, 48, 697, 698, 1805, 1806, 28640, 28641, -1};
        for (size_t i = 0; i < std::size(indexes); ++i)
            out.u8(1).u32(static_cast<uint32_t>(indexes[i] + 32)).f32(i % 2 ? nan : 1.5f);
        out.u8(5).u8(9).u8(38).u8(127).u8(7).u16(300);
        seeds["engine-values"] = out.out;
    }
    {
        fuzz::Output out;
        const char *texts[] = {"0.5", "nan", "-inf", "1e39", "C#3", "", "  12.5 dB", "Off"};
        for (size_t i = 0; i < std::size(texts); ++i)
            out.u8(0x84).f32(static_cast<float>(i * 11)).text(texts[i]);
        // A text of 255 nines.
        out.u8(2).f32(3.0f).text(std::string(255, '9'));
        out.u8(2).f32(nan).text("1");
        out.u8(3).f32(4.0f).f32(0.25f);
        out.u8(3).f32(127.0f).f32(nan);
        out.u8(3).f32(-1.0f).f32(0.0f);
        out.u8(4).u8(10);
        out.u8(4).u8(200);
        seeds["texts"] = out.out;
    }
    {
        // The engine's texts: out for a few kinds of parameter, and typed texts back in.
        fuzz::Output out;
        const int32_t indexes[] = {0, 3, 9, 17, 20, 40, 60, 700, 720, 1000, 1805, 1806 + 700, 28640, 28641};
        for (int32_t index : indexes)
            out.u8(8).u32(static_cast<uint32_t>(index + 32)).u8(static_cast<uint8_t>(index & 1)).f32(0.37f);
        const char *typed[] = {"64", "-12", "C#3", "ON", "off", "1.5 kHz", "nan", "-oo", "300", "Saw", ""};
        for (size_t i = 0; i < std::size(typed); ++i)
            out.u8(9).u32(static_cast<uint32_t>(indexes[i % std::size(indexes)] + 32)).u8(static_cast<uint8_t>(i % 3))
                .text(typed[i]);
        seeds["engine-texts"] = out.out;
    }
    return seeds;
}

// ---- SoundFont files ----

Seeds soundFontSeeds()
{
    using namespace sftest;
    Seeds seeds;
    {
        // A melodic preset over two zones (one looped, one stereo pair) and a drum kit.
        Sf2Fixture f;
        // Samples are numbered in the order they are added: 0 is "low", 1 is "left", 2 is "right".
        f.addSample({"low", sftest::ramp(64), 8, 56, 22050, 48, -5});
        FixtureSample left{"left", sftest::ramp(40), 0, 0, 44100, 72, 0, 2, sf2::leftSample};
        FixtureSample right{"right", sftest::ramp(40, -3), 0, 0, 44100, 72, 0, 1, sf2::rightSample};
        f.addSample(left);
        f.addSample(right);
        FixtureInstrument grand{"Grand", {}};
        // A zone with generators but no sample, placed first. Under the SoundFont 2 rules, this
        // makes it the instrument's global zone.
        grand.zones.push_back({{gen(sf2::initialAttenuation, 30)}});
        grand.zones.push_back(Sf2Fixture::sampleZone(0, 0, 59, {gen(sf2::sampleModes, 1), gen(sf2::fineTune, -7)}));
        // Samples 1 and 2 share the key range 60 to 127. Pan values of -500 and 500 place them at
        // opposite sides.
        grand.zones.push_back(Sf2Fixture::sampleZone(1, 60, 127, {gen(sf2::pan, -500)}));
        grand.zones.push_back(Sf2Fixture::sampleZone(2, 60, 127, {gen(sf2::pan, 500)}));
        f.addInstrument(grand);
        FixtureInstrument kit{"Kit", {}};
        kit.zones.push_back(Sf2Fixture::sampleZone(0, 35, 40, {gen(sf2::exclusiveClass, 1), gen(sf2::coarseTune, -5)}));
        kit.zones.push_back(Sf2Fixture::sampleZone(1, 42, 46, {gen(sf2::releaseVolEnv, 2000)}));
        f.addInstrument(kit);
        f.addPreset({"Piano", 0, 0, {Sf2Fixture::instrumentZone(0, {range(sf2::keyRange, 21, 108)})}});
        f.addPreset({"Strings", 48, 0, {Sf2Fixture::instrumentZone(0, {gen(sf2::attackVolEnv, 1200)})}});
        // Instrument zone 1 refers to "Kit", the second instrument added.
        f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(1)}});
        seeds["gm"] = f.bytes();
    }
    {
        Sf2Fixture f;
        f.addSample({"one", sftest::ramp(10), 0, 0, 8000, 60, 0});
        FixtureInstrument i{"I", {}};
        // A coarse end offset counts in units of 32768 samples, so 3 pushes the end far past a
        // 10-sample sample.
        i.zones.push_back(Sf2Fixture::sampleZone(0, 0, 127, {gen(sf2::startAddrsOffset, 4), gen(sf2::endAddrsCoarseOffset, 3)}));
        f.addInstrument(i);
        f.addPreset({"Odd offsets", 5, 1, {Sf2Fixture::instrumentZone(0)}});
        seeds["offsets"] = f.bytes();
    }
    return seeds;
}

// ---- automation file ----

Seeds automationSeeds()
{
    using namespace engine;
    Seeds seeds;
    // The automation image is kept on the heap and reused for every seed below.
    auto image = std::make_unique<AutomationImage>();
    // captureAutomation reads the current global assignments and host maps, so they must be
    // cleared and filled before each capture.
    clearAssignments();
    addDefaultAssignments(false);
    clearHostAutomationMaps();
    captureAutomation(*image);
    for (uint8_t mark : kMarks)
        seeds["factory-" + orderName(mark)] = encodeAutomationFile(*image, mark);

    // Extras, a learning entry, a reversed range and a host map naming one parameter twice.
    clearAssignments();
    // The host maps are not cleared again, so this capture keeps the maps set up for the factory
    // seeds.
    addDefaultAssignments(true);
    captureAutomation(*image);
    image->table(AssignmentTable::melody)[5] = {kAssignmentLearning, kSourcePitchBend, 0.75f, 0.25f, 1};
    image->table(AssignmentTable::special)[0] = {0, kSourceAftertouch, 0.0f, 1.0f, 0};
    // Slots 0 and 2 both name parameter 18, slot 1 names 900, and the last slot holds
    // kParameterCount itself.
    image->hostMap[0] = 18;
    image->hostMap[1] = 900;
    image->hostMap[2] = 18;
    image->hostMap[127] = kParameterCount;
    const Bytes mixed = encodeAutomationFile(*image, kLittleEndianMark);
    seeds["mixed"] = mixed;

    // The older version, whose channel volume and pan may sit on controllers 7 and 10.
    image->table(AssignmentTable::channel)[3] = {0, 7, 0.0f, 1.0f, 0};
    image->table(AssignmentTable::channel)[4] = {0, 10, 0.0f, 1.0f, 0};
    Bytes old = encodeAutomationFile(*image, kLittleEndianMark);
    const int32_t oldVersion = kAutomationOldVersion;
    // Only the version word at offset 40 changes. The body keeps the current layout.
    std::memcpy(old.data() + 40, &oldVersion, 4);
    seeds["old-version"] = old;

    // Short sections and a short map: the entries left out keep what they held.
    Bytes shortFile(mixed.begin(), mixed.begin() + static_cast<long>(kAutomationHeaderSize));
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        // Table 3 declares two entries and every other table declares none. The count words are
        // written in host order.
        const int32_t count = t == 3 ? 2 : 0;
        shortFile.insert(shortFile.end(), reinterpret_cast<const uint8_t *>(&count),
                         reinterpret_cast<const uint8_t *>(&count) + 4);
        // The offset of table 3's first entry in the mixed file. It skips four count words and the
        // 12-byte entries of the master, channel and sequencer tables. It is only used when count
        // is nonzero, that is, for t = 3.
        const size_t first = kAutomationHeaderSize + 4 * (t + 1) +
                             12 * (kMasterAssignments + kChannelAssignments + kSequencerAssignments);
        if (count)
            shortFile.insert(shortFile.end(), mixed.begin() + static_cast<long>(first),
                             mixed.begin() + static_cast<long>(first + 24));
    }
    const int32_t slots = 3;
    shortFile.insert(shortFile.end(), reinterpret_cast<const uint8_t *>(&slots),
                     reinterpret_cast<const uint8_t *>(&slots) + 4);
    // The host map fills the last 4 * kHostSlotCount bytes of the mixed file. Only its first three
    // slots are copied, matching the count of 3.
    shortFile.insert(shortFile.end(), mixed.end() - 4 * kHostSlotCount, mixed.end() - 4 * (kHostSlotCount - 3));
    seeds["short-sections"] = shortFile;
    // The first 3000 bytes of the mixed file, which ends the file inside its data.
    seeds["cut"] = Bytes(mixed.begin(), mixed.begin() + 3000);
    return seeds;
}

// ---- user banks and patch colours ----

Seeds userBankSeeds()
{
    Seeds seeds;
    // Static, as in patchFileSeeds. Every field used is set again on each call.
    static ChannelProgram channels[3] = {};
    channels[0].numValues = kChannelProgramValues;
    for (int32_t v = 0; v < kChannelProgramValues; ++v)
        channels[0].values[v] = static_cast<float>(v % 7) / 6.0f;
    channels[1].numValues = 12;
    channels[1].values[3] = std::numeric_limits<float>::quiet_NaN();
    channels[1].values[4] = -3.0f;
    channels[2].numValues = 1;
    copyNameField(channels[0].name, "Whole");
    copyNameField(channels[1].name, "Lower");
    // A channel name that fills all 24 bytes.
    copyNameField(channels[2].name, "ABCDEFGHIJKLMNOPQRSTUVWX");
    float globals[kPatchGlobalValues] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 140.0f};
    PatchRecord patches[3] = {};
    copyNameField(patches[0].name, "Single");
    patches[0].colour = 3;
    patches[0].numChannels = 1;
    patches[0].channels = &channels[0];
    patches[0].numGlobalValues = kPatchGlobalValues;
    patches[0].globals = globals;
    copyNameField(patches[1].name, "Split");
    patches[1].colour = -2;
    patches[1].numChannels = 2;
    // As with patch files, a count of 2 starting at channels[1] also takes in channels[2].
    patches[1].channels = &channels[1];
    patches[1].numGlobalValues = 2;
    patches[1].globals = globals;
    copyNameField(patches[2].name, "Never stored"); // written as the empty patch
    PatchCategory category{};
    // The category number is left at zero. Only the patches matter to the user-bank encoder here.
    category.numPatches = 3;
    category.patches = patches;
    for (uint8_t mark : kMarks)
        seeds["three-" + orderName(mark)] = encodeUserBank(category, mark, nullptr);
    Bytes version = encodeUserBank(category, kLittleEndianMark, nullptr);
    const int32_t two = 2;
    // Overwrites the last header word with 2 in host order, on the little-endian image.
    std::memcpy(version.data() + kHeaderSize - 4, &two, 4);
    seeds["version-2"] = version;
    category.numPatches = 1;
    const Bytes one = encodeUserBank(category, kLittleEndianMark, nullptr);
    // A one-patch bank with its last 9 bytes removed.
    seeds["cut"] = Bytes(one.begin(), one.end() - 9);
    return seeds;
}

Seeds patchColourSeeds()
{
    Seeds seeds;
    // The fuzz library: factory category 3 of three patches, user banks 120..123 of 128.
    for (uint8_t mark : kMarks) {
        BankWriter out(mark);
        out.header(BankKind::patchColour, kPatchColourVersion);
        // The six sections that follow: factory category 3, category 50, and user banks 120
        // through 123.
        out.i32(6);
        out.i32(3);
        // Three colour codes for the three patches of category 3.
        out.i32(3);
        for (int16_t c : {2, 9, -1})
            out.i16(c);
        out.i32(50); // no such category: skipped
        out.i32(2);
        out.i16(1);
        out.i16(1);
        for (int32_t number = 120; number < 124; ++number) {
            out.i32(number);
            // Bank 121 declares 130 codes and the others 128. The loop writes as many codes as
            // declared, with values j * 3 - 100.
            out.i32(number == 121 ? 130 : 128); // more codes than patches
            for (int32_t j = 0; j < (number == 121 ? 130 : 128); ++j)
                out.i16(static_cast<int16_t>(j * 3 - 100));
        }
        seeds["all-" + orderName(mark)] = out.data();
    }
    BankWriter bad(kLittleEndianMark);
    bad.header(BankKind::patchColour, kPatchColourVersion);
    // Declares two sections, but the second stops after its number with no count or codes.
    bad.i32(2);
    bad.i32(3);
    bad.i32(2);
    bad.i16(5);
    bad.i16(6);
    bad.i32(1000); // a number outside 0..999
    seeds["bad-number"] = bad.data();
    BankWriter version(kLittleEndianMark);
    version.header(BankKind::patchColour, 2);
    // Header version 2 and zero sections.
    version.i32(0);
    seeds["version-2"] = version.data();
    return seeds;
}

// ---- WAVE files and key-value files ----

Bytes waveFile(int32_t rate, int32_t bits, int32_t channels, int32_t tag, size_t frames, bool tags, bool loops)
{
    // Writes through the project's WAVE writer into a fresh folder, then reads the finished file
    // back as the seed. If open fails, the seed is empty bytes.
    const std::string path = fuzz::freshFolder("seed-wave") + "seed.wav";
    {
        podoFileWAV file;
        if (file.open(podoStr(path.c_str()), podoFileFlags::write | podoFileFlags::create) != 0)
            return {};
        file.setFormat(rate, bits, channels, tag);
        // Frames × channels × bytes per sample: stereo 16-bit with 20 frames gives 80 bytes, and
        // mono 24-bit with 5 frames gives an odd 15 bytes.
        std::vector<uint8_t> data(frames * static_cast<size_t>(channels * bits / 8));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 11);
        // No data chunk is written for zero bytes.
        if (!data.empty())
            file.accessData(nullptr, data.data(), static_cast<int64_t>(data.size()));
        if (tags) {
            WaveListRecord list;
            WaveInfoEntry name, comment;
            name.id = static_cast<uint32_t>(riffId("INAM"));
            name.text = "Tone";
            comment.id = static_cast<uint32_t>(riffId("ICMT"));
            comment.text = "\xED\x95\x9C odd";
            list.entries.add(name);
            list.entries.add(comment);
            file.list(list);
        }
        if (loops) {
            WaveSamplerRecord sampler;
            sampler.midiUnityNote = 60;
            WaveSampleLoop loop;
            loop.start = 2;
            // The loop ends at the last frame. The second loop is a copy of the first with type
            // set to 1.
            loop.end = static_cast<uint32_t>(frames - 1);
            sampler.loops.add(loop);
            loop.type = 1;
            sampler.loops.add(loop);
            file.sampler(sampler);
        }
        // Closing inside the inner scope finishes the file before it is read back below.
        file.close();
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Seeds waveSeeds()
{
    Seeds seeds;
    seeds["stereo-16"] = waveFile(44100, 16, 2, 1, 20, true, true);
    // Format tag 3 with 32 bits is the WAVE IEEE-float form. The other seeds use tag 1, plain PCM.
    seeds["mono-float"] = waveFile(48000, 32, 1, 3, 9, false, true);
    seeds["mono-24-odd"] = waveFile(22050, 24, 1, 1, 5, true, false);
    seeds["mono-8"] = waveFile(8000, 8, 1, 1, 7, false, false);
    return seeds;
}

// Prefixes the text with one settings byte that the key-value and scale targets read first.
Bytes text(uint8_t settings, const std::string &body)
{
    Bytes out{settings};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Seeds keyValueSeeds()
{
    Seeds seeds;
    // Mixed CRLF and LF endings, a repeated key, a line with no '=', an empty key, a value holding
    // a second '=', and a last line without a newline.
    const std::string colours = "font-default = ff000000\r\nback-default=0xC0C0C0FF ; grey\n; comment\n"
                                "font-default = 00ff00ff\nnovalue\n = empty key\na = b = c\n\nlast=end";
    // The two colour seeds share one text and differ only in the 0x40 bit of the settings byte.
    seeds["colours-strip"] = text(0x80 | 0x40, colours);
    seeds["colours-keep"] = text(0x80, colours);
    seeds["hash"] = text('#' | 0x40, "# head\nkey = value # note\nother=#1\n\tx\t=\t y \t\n");
    seeds["images"] = text(0x80, "background\r\n  knob  \n\t\nbutton\n\nafter the end\n");
    return seeds;
}

// ---- the sequencer's files and scales (a choice byte, then the file) ----

Bytes valueFile(uint8_t choice, uint8_t mark, int32_t count)
{
    // A choice byte and a byte-order mark, then count floats.
    Bytes out{choice, mark};
    for (int32_t i = 0; i < count; ++i) {
        // Values are ((i * 37) % 101) / 100, so i = 3 gives 111 % 101 = 10, which is 0.10.
        const float v = static_cast<float>((i * 37) % 101) / 100.0f;
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        // The floats are copied in host order and reversed for any mark other than little-endian.
        if (mark != kLittleEndianMark)
            std::reverse(std::begin(b), std::end(b));
        out.insert(out.end(), std::begin(b), std::end(b));
    }
    return out;
}

Seeds sequencerFileSeeds()
{
    Seeds seeds;
    // Choice byte: bits 0-1 kind (lane, pattern, MIDI import, scale), 2-5 channel, 6-7 lane.
    seeds["lane-le"] = valueFile(0x00 | (3 << 2) | (2 << 6), kLittleEndianMark, 130);
    seeds["lane-be"] = valueFile(0x00 | (1 << 6), kBigEndianMark, 130);
    // Pattern kind, channel 9, 661 values. The short seed below carries 40.
    seeds["pattern-le"] = valueFile(0x01 | (9 << 2), kLittleEndianMark, 661);
    seeds["pattern-short-be"] = valueFile(0x01, kBigEndianMark, 40);
    {
        qhost::MidiFileWriter w(1, 96);
        w.beginTrack();
        w.tempo(0, 120.0);
        w.endTrack(384);
        w.beginTrack();
        for (int i = 0; i < 6; ++i) {
            // Six notes spread over channels 0, 1 and 2 by i % 3, each closed by a 0x80 note-off.
            w.channel(static_cast<uint64_t>(i) * 48, static_cast<uint8_t>(0x90 | (i % 3)), static_cast<uint8_t>(55 + 3 * i), 100);
            w.channel(static_cast<uint64_t>(i) * 48 + 90, static_cast<uint8_t>(0x80 | (i % 3)), static_cast<uint8_t>(55 + 3 * i), 0);
        }
        w.endTrack(384);
        Bytes song = w.bytes();
        // "one" packs kind 2, channel 2 and lane 1. "all" sets only bit 7, a lane field of 2, with
        // channel 0.
        Bytes one{0x02 | (2 << 2) | (1 << 6)}, all{0x02 | 0x80};
        one.insert(one.end(), song.begin(), song.end());
        all.insert(all.end(), song.begin(), song.end());
        seeds["midi-one-lane"] = one;
        seeds["midi-all-lanes"] = all;
    }
    // A Scala-style scale: comment lines starting with '!', a description, a count of 12, then
    // pitches as cents or ratios, one with spaces around it.
    const std::string scale = "! tuned.scl\n!\nA scale\n 12\n!\n100.0\n203.9\n294.1\n4/3\n386.3\n590.2\n701.955\n"
                              "792.2\n 5/3 \n996.1\n1088.3\n2/1\n";
    seeds["scale"] = text(0x03 | (2 << 2), scale);
    // Declares 3 pitches and gives a negative cents value, a ratio of 0/0, and 1e40.
    seeds["scale-odd"] = text(0x03 | (5 << 2), "odd\n3\n-100.0\n0/0\n1e40\n");
    return seeds;
}

const std::map<std::string, std::function<Seeds()>> &targets()
{
    // Built once on first use. Both patch targets share one generator, so they receive the same
    // seeds.
    static const std::map<std::string, std::function<Seeds()>> all = {
        {"sample_bank", sampleBankSeeds},
        {"wavetables", wavetableSeeds},
        {"patch_file", patchFileSeeds},
        {"patch_recall", patchFileSeeds},
        {"configuration", configurationSeeds},
        {"midi_file", midiFileSeeds},
        {"chunk", chunkSeeds},
        {"events", eventSeeds},
        {"parameters", parameterSeeds},
        {"soundfont", soundFontSeeds},
        {"automation", automationSeeds},
        {"user_bank", userBankSeeds},
        {"patch_colours", patchColourSeeds},
        {"wave_file", waveSeeds},
        {"key_value", keyValueSeeds},
        {"sequencer_files", sequencerFileSeeds},
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    // Any argument count other than one folder prints the usage and exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The map keeps its keys in order, so targets are written in name order. Each generator runs
    // once, when its folder is reached.
    for (const auto &[target, make] : targets()) {
        const std::filesystem::path folder = root / target;
        // Creates the folder and any missing parents. Existing seeds of the same name are
        // replaced, because of the truncating open.
        std::filesystem::create_directories(folder);
        for (const auto &[name, bytes] : make()) {
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The first file that fails to write stops the run with status 1, leaving the files
            // written before it in place.
            if (!out) {
                std::fprintf(stderr, "make-fuzz-seeds: cannot write %s\n", (folder / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
