// The MIDI and System Exclusive stream: arbitrary event lists through processEvents and
// processReplacing of an instance made through the module's entry, under any host time.
//
// Input (read front to back, see fuzz::Input): a sample-rate choice and the host's time
// information, then blocks until the input ends: frames, an event count and the events. An
// event is a kind byte (MIDI, System Exclusive, or any other type), a sample offset and its
// bytes. Offsets and lengths are the fuzzer's: outside the block, negative, empty dumps.
//
// What must hold: every block renders finite and bounded output, also the tails after the
// last event; the instance's program stays within 0..1; controllers 120 and 123 on every channel
// leave the voices silent within a second, whatever the stream did to the routing (with the
// effects switched off, whose tails are theirs to keep).
//
// Input left after the blocks seeds a song of several seconds on a fresh instance (notes,
// the controllers songs send, program changes, bends): after it, controllers 120, 123 and 64 = 0
// on every channel leave no voice, and the output, effects on, falls below -60 dBFS within the
// system reverb's longest decay.
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "engine/Quorix.h"
#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int kMaxBlocks = 24;
constexpr int kMaxEvents = 64;
constexpr float kRates[] = {48000.0f, 44100.0f, 96000.0f, 22050.0f, 192000.0f, 8000.0f, 32000.0f, 88200.0f};

// The host's event list for one block; everything it points to lives as long as the list.
struct EventList {
    std::vector<VstMidiEvent> midi;
    std::vector<VstMidiSysexEvent> sysex;
    std::vector<VstEvent> other;
    std::vector<std::vector<char>> dumps;
    std::unique_ptr<uint8_t[]> storage;

    VstEvents *build(const std::vector<VstEvent *> &order)
    {
        storage.reset(new uint8_t[sizeof(VstEvents) + sizeof(VstEvent *) * order.size()]());
        auto *events = reinterpret_cast<VstEvents *>(storage.get());
        events->numEvents = static_cast<int32_t>(order.size());
        VstEvent **slots = events->events; // numEvents of them, past the declared two
        for (size_t i = 0; i < order.size(); ++i)
            slots[i] = order[i];
        return events;
    }
};

void readTime(fuzz::Input &input, fuzz::Host &host)
{
    VstTimeInfo &t = host.time;
    const uint8_t how = input.u8();
    host.timeValid = (how & 1) == 0;
    t.flags = static_cast<int32_t>(input.u32());
    t.tempo = input.f64();
    t.ppqPos = input.f64();
    t.samplePos = input.f64();
    t.barStartPos = input.f64();
    t.timeSigNumerator = input.i32();
    t.timeSigDenominator = input.i32();
}

void playBlock(fuzz::Input &input, fuzz::Host &host, AEffect *effect)
{
    const int32_t frames = input.u16() % (fuzz::Host::kBlockSize + 1);
    const int count = input.u8() % (kMaxEvents + 1);
    EventList list;
    list.midi.reserve(static_cast<size_t>(count));
    list.sysex.reserve(static_cast<size_t>(count));
    list.other.reserve(static_cast<size_t>(count));
    std::vector<VstEvent *> order;
    for (int i = 0; i < count && !input.empty(); ++i) {
        const uint8_t kind = input.u8();
        const int32_t delta = input.i32();
        switch (kind % 4) {
        case 0:
        case 1: {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = delta;
            e.flags = kind >> 4;
            for (char &b : e.midiData)
                b = static_cast<char>(input.u8());
            e.noteOffVelocity = static_cast<char>(input.u8());
            list.midi.push_back(e);
            order.push_back(reinterpret_cast<VstEvent *>(&list.midi.back()));
            break;
        }
        case 2: {
            std::vector<uint8_t> bytes = input.bytes(input.u16() % 512);
            // The dump is exactly as long as it claims, so a read past its end is caught.
            if (kind & 0x80)
                bytes.resize(bytes.size() / 2);
            list.dumps.emplace_back(bytes.begin(), bytes.end());
            VstMidiSysexEvent e{};
            e.type = kVstSysExType;
            e.byteSize = sizeof e;
            e.deltaFrames = delta;
            e.dumpBytes = static_cast<int32_t>(bytes.size());
            e.sysexDump = list.dumps.back().empty() ? nullptr : list.dumps.back().data();
            list.sysex.push_back(e);
            order.push_back(reinterpret_cast<VstEvent *>(&list.sysex.back()));
            break;
        }
        default: {
            VstEvent e{};
            e.type = input.i32();
            if (e.type == kVstSysExType)
                e.type = 0; // a System Exclusive event is never this short
            e.byteSize = input.i32();
            e.deltaFrames = delta;
            for (char &b : e.data)
                b = static_cast<char>(input.u8());
            list.other.push_back(e);
            order.push_back(&list.other.back());
            break;
        }
        }
    }
    VstEvents *events = list.build(order);
    host.dispatch(effect, effProcessEvents, 0, 0, events);
    host.render(effect, frames);
}

void checkPanicSilences(fuzz::Host &host, AEffect *effect, float rate)
{
    for (int32_t index : {4, 7, 8}) // insert effects, chorus and reverb off
        effect->setParameter(effect, index, 0.0f);
    std::vector<std::array<uint8_t, 3>> panic;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        panic.push_back({static_cast<uint8_t>(0xB0 | channel), 120, 0});
        panic.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    host.sendMidi(effect, panic);
    const int blocks = static_cast<int>(std::ceil(rate / fuzz::Host::kBlockSize));
    for (int block = 0; block <= blocks; ++block)
        host.render(effect);
    float loudest = 0.0f;
    for (int32_t pin = 0; pin < fuzz::Host::kOutputs; ++pin)
        for (float x : host.output(pin))
            loudest = std::max(loudest, std::fabs(x));
    FUZZ_CHECK(loudest < 1e-4f);
}

void checkProgram(fuzz::Host &host, AEffect *effect)
{
    void *data = nullptr;
    const intptr_t size = host.dispatch(effect, effGetChunk, 0, 0, &data);
    FUZZ_CHECK(size == engine::kProgramBlockSize && data);
    const uint8_t *bytes = static_cast<const uint8_t *>(data) + offsetof(ProgramBlock, values);
    for (int32_t i = 0; i < engine::kParameterCount; ++i) {
        float value;
        std::memcpy(&value, bytes + 4 * static_cast<size_t>(i), 4);
        FUZZ_CHECK(std::isfinite(value) && value >= 0.0f && value <= 1.0f);
    }
}

// The song's rate and length; the system reverb's longest decay (its time at full) with its
// longest pre-delay.
constexpr float kSongRate = 22050.0f;
constexpr double kSongSeconds = 6.0;
constexpr double kLongestReverbSeconds = 5.0 + 0.15;

void checkSongFallsSilent(fuzz::Host &host, fuzz::Input &input)
{
    uint32_t seed = input.u32() | 1u;
    const uint32_t density = 1 + input.u8() % 24; // messages a block at most
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    AEffect *effect = host.open();
    host.dispatch(effect, effMainsChanged, 0, 0);
    host.dispatch(effect, effSetSampleRate, 0, 0, nullptr, kSongRate);
    host.dispatch(effect, effMainsChanged, 0, 1);
    // Every channel sounds: a melody wave of its own, the kit on channel 10 with a wave on
    // every key; the program changes may bring the library's patches in.
    Quorix &engine = dynamic_cast<Quorix &>(*static_cast<AudioEffect *>(effect->object));
    for (int32_t channel = 0; channel < 16; ++channel) {
        const bool kit = channel == 9;
        engine.setParameterValue(engine::parameterIndex(channel, engine::local::On), 1.0f);
        engine.setParameterValue(engine::parameterIndex(channel, engine::local::Mode), kit ? 1.0f : 0.0f);
        if (!kit)
            engine.setParameterValue(engine::parameterIndex(channel, engine::local::OscWave), (1 + channel) / 16384.0f);
        for (int32_t key = 0; kit && key < engine::kDrumKeys; ++key)
            engine.setParameterValue(
                engine::parameterIndex(channel, engine::local::DrumWave + key * engine::kDrumKeyValues),
                (1 + 128 + key) / 16384.0f);
    }
    constexpr uint8_t controllers[] = {1, 7, 10, 11, 64, 91, 93, 0, 32};
    const int songBlocks = static_cast<int>(kSongSeconds * kSongRate / fuzz::Host::kBlockSize);
    for (int block = 0; block < songBlocks; ++block) {
        std::vector<std::array<uint8_t, 3>> messages;
        for (uint32_t count = next() % (density + 1); count > 0; --count) {
            const uint8_t channel = static_cast<uint8_t>(next() % 16);
            const uint8_t a = static_cast<uint8_t>(next() % 128), b = static_cast<uint8_t>(next() % 128);
            switch (next() % 12) {
            case 0: case 1: case 2: case 3: case 4: messages.push_back({static_cast<uint8_t>(0x90 | channel), a, b}); break;
            case 5: case 6: case 7: messages.push_back({static_cast<uint8_t>(0x80 | channel), a, 0}); break;
            case 8: case 9:
                messages.push_back({static_cast<uint8_t>(0xB0 | channel), controllers[next() % std::size(controllers)], b});
                break;
            case 10: messages.push_back({static_cast<uint8_t>(0xC0 | channel), a, 0}); break;
            default: messages.push_back({static_cast<uint8_t>(0xE0 | channel), a, b}); break;
            }
        }
        host.sendMidi(effect, messages);
        host.render(effect);
    }
    std::vector<std::array<uint8_t, 3>> end;
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (uint8_t controller : {120, 123})
            end.push_back({static_cast<uint8_t>(0xB0 | channel), controller, 0});
    for (uint8_t channel = 0; channel < 16; ++channel)
        end.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0});
    host.sendMidi(effect, end);
    const int blocks = static_cast<int>(std::ceil(kLongestReverbSeconds * kSongRate / fuzz::Host::kBlockSize));
    for (int block = 0; block <= blocks; ++block)
        host.render(effect);
    float loudest = 0.0f;
    for (int32_t pin = 0; pin < fuzz::Host::kOutputs; ++pin)
        for (float x : host.output(pin))
            loudest = std::max(loudest, std::fabs(x));
    FUZZ_CHECK(loudest < 0.001f);
    for (int32_t channel = 0; channel < 16; ++channel)
        FUZZ_CHECK(engine.getChannelVoiceCount(channel) == 0);
    host.close(effect);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Host &host = fuzz::Host::get();
    static AEffect *anchor = host.open();
    (void)anchor;

    fuzz::Input input(data, size);
    const float rate = kRates[input.u8() % std::size(kRates)];
    readTime(input, host);
    AEffect *effect = host.open();
    host.dispatch(effect, effMainsChanged, 0, 0);
    host.dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
    host.dispatch(effect, effMainsChanged, 0, 1);
    for (int block = 0; block < kMaxBlocks && !input.empty(); ++block)
        playBlock(input, host, effect);
    // Whatever was started rings out without new events.
    for (int block = 0; block < 4; ++block)
        host.render(effect);
    checkPanicSilences(host, effect, rate);
    checkProgram(host, effect);
    host.close(effect);
    if (!input.empty())
        checkSongFallsSilent(host, input);
    return 0;
}
