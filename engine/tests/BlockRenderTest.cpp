// A host block: events at their offsets, the bank and program look-ahead, the output pairs,
// master gain, meters, the song position and clean output.
#include "engine/tests/PlaySupport.h"

#include "engine/ParameterIndex.h"
#include "engine/render/VoiceRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

using namespace engine;
using namespace enginetest;

namespace {

// A list of MIDI events as a host hands it over.
class EventList
{
public:
    void add(int32_t delta, uint8_t status, uint8_t d1, uint8_t d2)
    {
        auto e = std::make_unique<VstMidiEvent>();
        *e = VstMidiEvent{};
        e->type = kVstMidiType;
        e->byteSize = sizeof(VstMidiEvent);
        e->deltaFrames = delta;
        e->midiData[0] = char(status);
        e->midiData[1] = char(d1);
        e->midiData[2] = char(d2);
        events.push_back(std::move(e));
    }
    VstEvents *list()
    {
        storage.assign(sizeof(VstEvents) + events.size() * sizeof(VstEvent *), 0);
        auto *l = reinterpret_cast<VstEvents *>(storage.data());
        l->numEvents = int32_t(events.size());
        for (size_t i = 0; i < events.size(); ++i)
            l->events[i] = reinterpret_cast<VstEvent *>(events[i].get());
        return l;
    }
    std::vector<std::unique_ptr<VstMidiEvent>> events;
    std::vector<char> storage;
};

class BlockRender : public Player
{
protected:
    // Renders one block straight through the render with the given events pending.
    Audio block(int32_t frames, EventList *events = nullptr)
    {
        Audio a;
        a.left.assign(size_t(frames), 0.0f);
        a.right.assign(size_t(frames), 0.0f);
        a.subLeft.assign(size_t(frames), 0.0f);
        a.subRight.assign(size_t(frames), 0.0f);
        float *outputs[4] = {a.left.data(), a.right.data(), a.subLeft.data(), a.subRight.data()};
        q->pendingEvents = events ? events->list() : nullptr;
        q->renderBlock(outputs, frames, true);
        q->pendingEvents = nullptr;
        return a;
    }
};

TEST_F(BlockRender, BankSelectAndProgramChangeAtOneInstantComeFirstAndOnce)
{
    melody(0);
    sharedConfiguration().programChangeOn = 1;
    EventList events;
    events.add(5, 0xC0, 2, 0);     // a program change before them keeps its place
    events.add(10, 0xB0, 7, 90);   // a controller listed first
    events.add(10, 0xB1, 0, 127);  // another channel's bank select stays in place
    events.add(10, 0xB0, 0, 127);
    events.add(10, 0xB0, 32, 5);
    events.add(10, 0xC0, 3, 0);
    events.add(10, 0xB0, 32, 6);   // after the program change: in its place
    events.add(20, 0xC0, 4, 0);
    q->messages.clear();
    block(64, &events);
    struct Want {
        int channel, type, d1;
    };
    const Want order[] = {{0, 0xC0, 2},  {0, 0xB0, 0}, {0, 0xB0, 32}, {0, 0xC0, 3},
                          {0, 0xB0, 7},  {1, 0xB0, 0}, {0, 0xB0, 32}, {0, 0xC0, 4}};
    ASSERT_EQ(q->messages.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q->messages[i].channel, order[i].channel);
        EXPECT_EQ(q->messages[i].type, order[i].type);
        EXPECT_EQ(q->messages[i].data1, order[i].d1);
    }
    ASSERT_EQ(q->programs.size(), 3u);
    EXPECT_EQ(q->programs[1].bankNumber, 5);
    EXPECT_EQ(q->programs[2].bankNumber, 6);
    // The host's list is left as it came.
    for (const auto &e : events.events)
        EXPECT_EQ(e->type, kVstMidiType);

    // A bank select listed first, as a song sends it, still comes before its program change.
    EventList song;
    song.add(7, 0xB0, 0, 127);
    song.add(7, 0xB0, 32, 8);
    song.add(7, 0xC0, 1, 0);
    q->messages.clear();
    q->programs.clear();
    block(64, &song);
    ASSERT_EQ(q->messages.size(), 3u);
    EXPECT_EQ(q->messages[2].type, 0xC0);
    ASSERT_EQ(q->programs.size(), 1u);
    EXPECT_EQ(q->programs[0].bankNumber, 8);
}

TEST_F(BlockRender, EventsTakeEffectAtTheirOffsets)
{
    melody(0);
    EventList events;
    events.add(100, 0x90, 69, 127);
    events.add(50, 0xB0, 7, 0);  // out of order: dispatched at once, no segment before it
    events.add(300, 0x90, 72, 127); // beyond the block: after the whole block
    const Audio a = block(256, &events);
    EXPECT_LT(peak(a.left, 0, 100), 1e-9f);
    EXPECT_GT(peak(a.left, 100, 116), 0.01f);
    EXPECT_EQ(q->state.controllers[0].volumeTarget, 0.0f);
    ASSERT_EQ(play(0).voiceCount, 2);
    EXPECT_EQ(play(0).voices[1].key, 72);
}

// A program change leaves the sounding notes alone, so the audio runs on across it; it still
// comes at its own offset, before the notes after it, in silence too, wherever the offset falls
// in the render's steps.
TEST_F(BlockRender, AProgramChangeComesAtItsOffset)
{
    melody(0);
    sharedConfiguration().programChangeOn = 1;
    for (const bool sounding : {false, true}) {
        for (const int32_t offset : {1, 100, 250}) {
            SCOPED_TRACE(testing::Message() << (sounding ? "a note sounding" : "silence") << ", offset " << offset);
            if (sounding)
                midi(0x90, 69, 100);
            block(256);
            const double samplesPerBeat = 60.0 * double(q->frameSampleRate) / q->hostTempo;
            q->programs.clear();
            EventList events;
            events.add(offset, 0xC0, 3, 0);
            events.add(offset + 3, 0x90, 72, 100);
            const double start = q->hostPosition;
            q->messages.clear();
            block(256, &events);
            ASSERT_EQ(q->programs.size(), 1u);
            EXPECT_NEAR((q->programs[0].position - start) * samplesPerBeat, double(offset), 1e-6);
            ASSERT_EQ(q->messages.size(), 2u);
            EXPECT_EQ(q->messages[0].type, 0xC0) << "the note after it came first";
            midi(0x80, 72, 0);
            midi(0x80, 69, 0);
        }
    }
}

// Counts the frames of each call an effect is given (and passes the audio on unchanged).
template <class Effect>
class FrameCounting : public Effect
{
public:
    void process(float *left, float *right, int frames) override
    {
        most = std::max(most, frames);
        total += frames;
        Effect::process(left, right, frames);
    }
    int most = 0;
    int64_t total = 0;
};

// The render steps through a block 16 samples at most at a time: the insert and system effects
// smooth their parameters once a call, and every smoothed value, LFO and envelope of the channels
// moves once a step, so nothing lags its time by more.
TEST_F(BlockRender, EveryEffectRunsInStepsOfAtMostSixteenSamples)
{
    melody(0);
    set(master::InsertEffectsOn, 1.0f);
    set(master::ChorusOn, 1.0f);
    set(master::ReverbOn, 1.0f);
    setLocal(0, local::ChorusSend, 1.0f);
    setLocal(0, local::ReverbSend, 1.0f);
    settle();
    InsertEffectSlot &insert = q->state.target.channels[0].insertEffects[0];
    delete insert.effect; // each slot owns its effect
    auto *inserted = new FrameCounting<CIFX>;
    insert.effect = inserted;
    insert.on = 1;
    FrameCounting<CSFX> *counted[2] = {};
    for (int i = 0; i < 2; ++i) {
        SystemEffectSlot &slot = i == 0 ? q->state.target.master.chorus : q->state.target.master.reverb;
        delete slot.effect;
        slot.effect = counted[i] = new FrameCounting<CSFX>;
    }
    midi(0x90, 69, 100);
    int64_t frames = 0;
    for (const int32_t size : {1000, 37, 16, 3}) {
        SCOPED_TRACE(size);
        const Audio a = block(size);
        frames += size;
        EXPECT_GT(peak(a.left, 0, size_t(size)), 0.01f);
        EXPECT_LE(inserted->most, 16);
        EXPECT_EQ(inserted->total, frames);
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(counted[i]->most, 16) << i;
            EXPECT_EQ(counted[i]->total, frames) << i;
        }
    }
}

TEST_F(BlockRender, SystemMessagesAmongTheEventsAreIgnored)
{
    melody(0);
    EventList events;
    events.add(0, 0xF8, 0, 0);
    events.add(0, 0xFF, 0x90, 60);
    events.add(0, 0x45, 100, 0);
    q->messages.clear();
    block(64, &events);
    EXPECT_TRUE(q->messages.empty());
    EXPECT_EQ(play(0).voiceCount, 0);
}

TEST_F(BlockRender, SubBusChannelsAndTheFold)
{
    melody(0);
    melody(1, MelodySetup{.outputBus = 1});
    set(master::ReverbOn, 1.0f);
    setLocal(1, local::ReverbSend, 1.0f);
    midi(0x91, 69, 127);
    Audio a = block(512);
    EXPECT_LT(peak(a.left, 0, 512), 1e-9f); // the sub channel's send is not taken
    EXPECT_NEAR(peak(a.subLeft, 256, 512), 0.25f, 1e-3f);

    q->vendorSpecific(vstFourCC("host"), vstFourCC("bMtO"), nullptr, 0.0f);
    a.subLeft.assign(a.size(), 7.0f);
    float *outputs[4] = {a.left.data(), a.right.data(), a.subLeft.data(), a.subRight.data()};
    q->renderBlock(outputs, 512, true);
    EXPECT_NEAR(peak(a.left, 256, 512), 0.25f, 1e-3f);
    EXPECT_EQ(peak(a.subLeft, 0, 512), 0.0f);
    q->vendorSpecific(vstFourCC("host"), vstFourCC("bMtO"), nullptr, 1.0f);
    EXPECT_EQ(q->state.runtime.foldSubOutputs, 0);
}

TEST_F(BlockRender, AccumulatingAddsToWhatTheOutputsHold)
{
    melody(0);
    midi(0x90, 69, 127);
    std::vector<float> left(256, 1.0f), right(256, 1.0f), subLeft(256, 1.0f), subRight(256, 1.0f);
    float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
    q->processAccumulating(nullptr, outputs, 256);
    EXPECT_GT(peak(left, 0, 256), 1.2f);
    EXPECT_EQ(subLeft[100], 1.0f);
}

TEST_F(BlockRender, TheMasterVolumeRampsNoFasterThanItsSlew)
{
    melody(0);
    midi(0x90, 69, 127);
    block(4096);
    set(master::Volume, 0.0f);
    const Audio a = block(44100);
    // 0.7071 of volume at 0.0003 a sample takes 2,357 samples.
    EXPECT_GT(peak(a.left, 2000, 2100), 0.0005f);
    EXPECT_LT(peak(a.left, 2400, 44100), 1e-9f);
    EXPECT_NEAR(peak(a.left, 0, 100), 0.25f, 0.02f);
}

TEST_F(BlockRender, AMeterAboveFullScaleMarksItsPairAtTheNextBlock)
{
    RecordingEditor *editor = q->openEditor();
    melody(0);
    set(master::Volume, 1.0f); // master gain 2, channel gain 2, all on the left: peaks of 2.0
    setLocal(0, local::Volume, 1.0f);
    setLocal(0, local::Pan, 0.0f);
    settle();
    midi(0x90, 69, 127);
    block(512);
    EXPECT_EQ(q->state.runtime.outputClipped[0], 0);
    block(512);
    EXPECT_EQ(q->state.runtime.outputClipped[0], 1);
    editor->take();
    block(64);
    float clipped = -1.0f, beat = -1.0f;
    for (const Message &m : editor->take()) {
        if (m.tag == 29176)
            clipped = m.value();
        if (m.tag == tag::BeatIndicator)
            beat = m.value();
    }
    EXPECT_EQ(clipped, 1.0f);
    EXPECT_EQ(beat, 0.0f); // neither the host nor a pattern is playing
}

// Each output's meter holds its own peak: a channel panned hard to one side of either pair
// marks that pair alone, whichever side it is on.
TEST_F(BlockRender, EachOutputsMeterMarksItsOwnPair)
{
    struct Case {
        float pan;
        int32_t bus;
        int meter; // main left, main right, sub left, sub right
    };
    const Case cases[] = {{0.0f, 0, 0}, {1.0f, 0, 1}, {0.0f, 1, 2}, {1.0f, 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << ", bus " << c.bus);
        start(44100.0f);
        MelodySetup setup;
        setup.outputBus = c.bus;
        melody(0, setup);
        set(master::Volume, 1.0f); // master gain 2, channel gain 2, one side takes the whole: peaks of 2
        setLocal(0, local::Volume, 1.0f);
        setLocal(0, local::Pan, c.pan);
        settle();
        midi(0x90, 69, 127);
        block(512);
        block(512);
        for (int i = 0; i < 4; ++i) {
            if (i == c.meter)
                EXPECT_NEAR(q->state.runtime.outputMeters[i], 2.0f, 0.07f) << "output " << i;
            else
                EXPECT_LT(q->state.runtime.outputMeters[i], 0.01f) << "output " << i;
        }
        EXPECT_EQ(q->state.runtime.outputClipped[c.meter / 2], 1);
        EXPECT_EQ(q->state.runtime.outputClipped[1 - c.meter / 2], 0);
    }
}

// What the editor gets at the end of every block: the channels' meters, the LFO displays of
// the melody channels and the beat indicator on the song position (bar, beat, off-beat).
TEST_F(BlockRender, TheBlockEndPostsMetersLfoDisplaysAndTheBeat)
{
    RecordingEditor *editor = q->openEditor();
    melody(0);
    setLocal(3, local::On, 1.0f);
    setLocal(3, local::Mode, 1.0f); // a drum kit: no LFO display
    settle();
    midi(0x90, 69, 127);
    block(512);
    editor->take();
    block(64);
    std::map<int32_t, float> last;
    for (const Message &m : editor->take())
        last[m.tag] = m.value();
    EXPECT_GT(last.at(28969), 0.1f) << "the sounding channel's meter";
    EXPECT_EQ(last.at(28970), 0.0f);
    EXPECT_EQ(last.count(28985), 1u);
    EXPECT_EQ(last.count(28986), 1u);
    EXPECT_EQ(last.count(28985 + 6), 0u) << "a drum kit has no LFO";

    struct Case {
        bool hostPlaying, patternsRunning;
        double position; // beats, in 3/4
        float beat;
    };
    const Case cases[] = {
        {true, false, 0.0, 1.0f},  {true, false, 3.0, 1.0f},  {true, false, 1.0, 0.67f},
        {true, false, 2.0, 0.67f}, {true, false, 0.5, 0.0f},  {true, false, 2.75, 0.0f},
        {false, false, 3.0, 0.0f}, {false, true, 3.0, 1.0f},  {false, true, 4.0, 0.67f},
    };
    q->setUseHostTempo(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << (c.hostPlaying ? " playing" : "")
                                        << (c.patternsRunning ? " patterns" : ""));
        q->hostPlaying = c.hostPlaying;
        q->state.runtime.patternsRunning = c.patternsRunning;
        q->hostPosition = c.position;
        q->hostTimeSignature[0] = 3;
        editor->take();
        block(1);
        float beat = -1.0f;
        for (const Message &m : editor->take())
            if (m.tag == tag::BeatIndicator)
                beat = m.value();
        EXPECT_EQ(beat, c.beat);
    }
}

// A main-bus channel's reverb send feeds the system reverb, whose tail sounds on after the
// voice has ended; without the send nothing follows the voice.
TEST_F(BlockRender, TheReverbSendOfAMainBusChannelLeavesATail)
{
    auto tail = [&](float send) {
        start(44100.0f);
        melody(0);
        setLocal(0, local::ReverbSend, send);
        set(master::ReverbOn, 1.0f);
        for (int i = 0; i < 4; ++i)
            set(master::ReverbFirst + i, 0.5f);
        settle();
        midi(0x90, 69, 127);
        block(4410);
        midi(0x80, 69, 0);
        block(441); // the voice stops at once
        EXPECT_EQ(play(0).voiceCount, 0);
        const Audio a = block(22050);
        EXPECT_TRUE(cleanSignal(a.left));
        return peak(a.left, 0, a.size());
    };
    EXPECT_LT(tail(0.0f), 1e-9f);
    EXPECT_GT(tail(1.0f), 1e-3f);
}

// Once nothing sounds and the system effects' tails have died, a block is silence: replaced
// outputs hold zeros, accumulated ones keep what they held, and the first event wakes the
// render at its own offset.
TEST_F(BlockRender, ARestingRenderGivesSilenceAndWakesAtAnEvent)
{
    struct Case {
        const char *name;
        bool replace;
        bool fold;
        float expectedMain, expectedSub;
    };
    const Case cases[] = {
        {"replacing", true, false, 0.0f, 0.0f},
        {"replacing, sub folded into main", true, true, 0.0f, 0.0f},
        {"accumulating", false, false, 7.0f, 7.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(44100.0f);
        melody(0);
        set(master::ChorusOn, 1.0f);
        set(master::ReverbOn, 1.0f);
        setLocal(0, local::ReverbSend, 1.0f);
        setLocal(0, local::ChorusSend, 1.0f);
        q->state.runtime.foldSubOutputs = c.fold ? 1 : 0;
        settle();
        midi(0x90, 69, 127);
        block(4410);
        midi(0x80, 69, 0);
        block(88200); // the tails die away and the effects rest

        Audio a;
        a.left.assign(512, 7.0f);
        a.right.assign(512, 7.0f);
        a.subLeft.assign(512, 7.0f);
        a.subRight.assign(512, 7.0f);
        float *outputs[4] = {a.left.data(), a.right.data(), a.subLeft.data(), a.subRight.data()};
        q->renderBlock(outputs, 512, c.replace);
        for (const std::vector<float> *side : {&a.left, &a.right})
            for (float sample : *side)
                ASSERT_EQ(sample, c.expectedMain);
        for (const std::vector<float> *side : {&a.subLeft, &a.subRight})
            for (float sample : *side)
                ASSERT_EQ(sample, c.expectedSub);

        EventList events;
        events.add(100, 0x90, 69, 127);
        const Audio woken = block(256, &events);
        EXPECT_EQ(peak(woken.left, 0, 100), 0.0f);
        EXPECT_GT(peak(woken.left, 100, 116), 0.01f);
        EXPECT_TRUE(cleanSignal(woken.left));
    }
}

// A system effect asleep once its tail has died still takes a setting made meanwhile: the next
// note comes back through it at the new level from its first sample, as it would had the setting
// come while the effect ran. It sleeps alike while everything rests and while another channel
// plays without sending to it.
TEST_F(BlockRender, ASleepingSystemEffectTakesASettingMadeMeanwhile)
{
    struct Case {
        const char *name;
        int32_t send, first;
        int32_t EngineRuntime::*quiet;
    };
    const Case cases[] = {
        {"chorus", local::ChorusSend, master::ChorusFirst, &EngineRuntime::chorusQuietSamples},
        {"reverb", local::ReverbSend, master::ReverbFirst, &EngineRuntime::reverbQuietSamples},
    };
    for (const Case &c : cases)
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (busy ? ", another channel playing" : ""));
            // The first 50 ms of a note played after two seconds without a send, the effect's
            // level set from full to 0.1 before the first note or during that time.
            auto secondNote = [&](float send, bool setWhileAsleep) {
                start(44100.0f);
                set(master::ChorusOn, c.first == master::ChorusFirst ? 1.0f : 0.0f);
                set(master::ReverbOn, c.first == master::ReverbFirst ? 1.0f : 0.0f);
                for (int32_t channel : {0, 1}) {
                    melody(channel);
                    setLocal(channel, local::ChorusSend, 0.0f);
                    setLocal(channel, local::ReverbSend, 0.0f);
                }
                setLocal(0, c.send, send);
                for (int i = 0; i < 3; ++i)
                    set(c.first + i, 0.0f); // the reverb's shortest time: its tail soon dies away
                set(c.first + 3, 1.0f);
                settle();
                if (!setWhileAsleep)
                    set(c.first + 3, 0.1f);
                if (busy)
                    midi(0x91, 57, 100);
                midi(0x90, 69, 127);
                block(4410);
                midi(0x80, 69, 0);
                block(88200);
                if (setWhileAsleep) {
                    EXPECT_GE(q->state.runtime.*c.quiet, 44100) << "asleep";
                    set(c.first + 3, 0.1f);
                }
                block(4410);
                midi(0x90, 69, 127);
                return block(2205).left;
            };
            const std::vector<float> dry = secondNote(0.0f, false);
            auto returnLevel = [&](const std::vector<float> &wet) {
                double sum = 0.0;
                for (size_t i = 0; i < wet.size(); ++i)
                    sum += double(wet[i] - dry[i]) * double(wet[i] - dry[i]);
                return 10.0 * std::log10(sum / double(wet.size()));
            };
            const double awake = returnLevel(secondNote(1.0f, false));
            const double asleep = returnLevel(secondNote(1.0f, true));
            EXPECT_GT(awake, -60.0) << "the return is heard";
            EXPECT_NEAR(asleep, awake, 1.0);
        }
}

// A channel's insert effects run on after its voices end for as long as anything comes out of
// them (a delay's echoes), then rest with the channel: once everything rests, a block is silence.
// A note wakes them from its first sample: the stereo image after the delay holds the right side
// 5 ms back from the note's start.
TEST_F(BlockRender, InsertEffectsRestOnceTheirTailsHaveDied)
{
    melody(0);
    set(master::InsertEffectsOn, 1.0f);
    setLocal(0, local::InsertType, 26.0f / 33.0f); // DELAY: a quarter note, half fed back
    setLocal(0, local::InsertParams, 0.3f);
    setLocal(0, local::InsertParams + 1, 0.5f);
    setLocal(0, local::InsertParams + 2, 1.0f);
    setLocal(0, local::InsertOn, 1.0f);
    setLocal(0, local::InsertType + 1, 16.0f / 33.0f); // STEREO IMAGE: the right side 5 ms late
    setLocal(0, local::InsertParams + 3, 0.25f);
    setLocal(0, local::InsertParams + 4, 0.5f);
    setLocal(0, local::InsertParams + 5, 0.5f);
    setLocal(0, local::InsertOn + 1, 1.0f);
    settle();
    midi(0x90, 69, 127);
    block(4410);
    midi(0x80, 69, 0);
    const Audio echoes = block(88200);
    EXPECT_GT(peak(echoes.left, 66150, 88200), 1e-4f) << "the echoes 1.5 s after the note's end";
    for (int second = 0; second < 30; ++second)
        block(44100);

    const Audio resting = block(512);
    for (const std::vector<float> *side : {&resting.left, &resting.right})
        for (float sample : *side)
            ASSERT_EQ(sample, 0.0f);

    EventList events;
    events.add(100, 0x90, 69, 127);
    const Audio woken = block(1024, &events);
    EXPECT_EQ(peak(woken.left, 0, 100), 0.0f);
    EXPECT_GT(peak(woken.left, 100, 116), 0.01f);
    EXPECT_LT(peak(woken.right, 0, 100 + 215), 1e-6f) << "the delayed side starts empty";
    EXPECT_GT(peak(woken.right, 100 + 225, 1024), 0.01f);
}

// Two instances in step: q, whose effects rest once nothing audible is left in them, and
// `processed`, which runs every effect in every sub-block. Whatever a rest skips must not be
// heard: the two renders agree within kRestDifference, and 120 dB under the loudest output.
class EffectRest : public BlockRender
{
protected:
    static constexpr float kRestDifference = 1e-7f; // -140 dBFS

    void SetUp() override
    {
        BlockRender::SetUp();
        fresh();
    }
    void TearDown() override
    {
        processed.reset();
        BlockRender::TearDown();
    }
    // New instances, both as start() makes them, at 120 beats a minute of their own with the
    // system effects off.
    void fresh()
    {
        processed.reset();
        start(44100.0f);
        processed = std::make_unique<TestQuorix>();
        std::swap(q, processed);
        q->setSampleRate(44100.0f);
        q->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        set(master::Volume, 0.70710678f);
        set(master::Tune, 0.5f);
        set(master::Transpose, 0.5f);
        set(master::VoiceLimit, 1.0f);
        q->renderState.effectsRest = false;
        std::swap(q, processed);
        both([&] {
            q->setUseHostTempo(false);
            set(master::ChorusOn, 0.0f);
            set(master::ReverbOn, 0.0f);
        });
        largest = loudest = 0.0f;
    }
    // Runs f on both instances (through q).
    template <typename F>
    void both(F f)
    {
        f();
        std::swap(q, processed);
        f();
        std::swap(q, processed);
    }
    void insert(int32_t slot, int32_t type, const float (&params)[3])
    {
        both([&] {
            setLocal(0, local::InsertType + slot, float(type) / 33.0f);
            for (int32_t i = 0; i < 3; ++i)
                setLocal(0, local::InsertParams + 3 * slot + i, params[i]);
            setLocal(0, local::InsertOn + slot, 1.0f);
        });
    }
    void params(int32_t slot, const float (&values)[3])
    {
        both([&] {
            for (int32_t i = 0; i < 3; ++i)
                setLocal(0, local::InsertParams + 3 * slot + i, values[i]);
        });
    }
    // A block on both; q's render is returned, the difference and the loudest sample kept.
    Audio step(int32_t frames)
    {
        const Audio rested = block(frames);
        std::swap(q, processed);
        const Audio all = block(frames);
        std::swap(q, processed);
        for (size_t i = 0; i < rested.size(); ++i)
            for (const auto side : {&Audio::left, &Audio::right}) {
                loudest = std::max(loudest, std::fabs((all.*side)[i]));
                largest = std::max(largest, std::fabs((rested.*side)[i] - (all.*side)[i]));
            }
        return rested;
    }
    // Whether q's channel 0 rests with its effects (a channel with no voice is then skipped), as
    // the last block found it at its start.
    bool resting() const { return q->renderState.channelIdle[0] != 0; }
    void expectAlike()
    {
        EXPECT_GT(loudest, 0.01f);
        EXPECT_LE(largest, std::min(kRestDifference, 1e-6f * loudest)) << "the loudest sample " << loudest;
    }

    std::unique_ptr<TestQuorix> processed;
    float largest = 0.0f, loudest = 0.0f;
};

// Every type at the settings that hold a sound longest (the lowest corners, the longest echoes
// and releases at the most feedback, the slowest LFOs): a note at full velocity, a rest as soon
// as the effect allows it, a setting changed during the rest, then another note. The render
// equals the one that processes every sub-block, through the silent whole-block path and, with
// another channel playing, through the skipped channel. Types that hold their sound for good at
// those settings never rest; a second row lets them rest.
TEST_F(EffectRest, EveryTypeRestsUnheard)
{
    struct Case {
        int32_t type;
        float longest[3], during[3];
        bool rests;
    };
    const Case cases[] = {
        {2, {0.0f, 1.0f, 0.0f}, {0.6f, 0.3f, 1.0f}, true},   // S'FILTER 12: 20 Hz, most resonance
        {3, {0.0f, 1.0f, 0.0f}, {0.6f, 0.3f, 1.0f}, true},   // S'FILTER 24
        {4, {1.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 0.0f}, true},   // 3-BAND EQ
        {6, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.2f}, true},   // PEAK COMPRESSOR: 5 s release
        {7, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.2f}, true},   // RMS COMPRESSOR
        {9, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},   // OVERDRIVE: the lowest tone
        {10, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},  // DISTORTION
        {11, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},  // AMP DISTORTION
        {13, {0.0f, 1.0f, 0.0f}, {0.0f, 0.2f, 1.0f}, false}, // CRUSHER: holds what it caught
        {13, {0.3f, 0.5f, 0.5f}, {0.6f, 1.0f, 0.0f}, true},
        {14, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.5f}, false}, // LP NOISE: its own noise
        {16, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, true},  // STEREO IMAGE: 10 ms
        {17, {0.0f, 1.0f, 0.0f}, {0.5f, 0.2f, 1.0f}, true},  // AUTO WAH: the slowest LFO
        {19, {0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.5f}, true},  // CHORUS: 0.1 Hz
        {20, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.0f}, true},  // FLANGER
        {21, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, false}, // PHASER: its offset, fed back
        {21, {0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f}, true},
        {23, {0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.3f}, true},  // TREMOLO: the slowest LFO
        {24, {0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.3f}, true},  // AUTO PAN
        {26, {0.0f, 1.0f, 1.0f}, {0.5f, 0.3f, 0.2f}, true},  // DELAY: 1/1, the most feedback
        {27, {0.0f, 1.0f, 1.0f}, {0.5f, 0.3f, 0.2f}, true},  // STEREO DELAY
        {28, {0.0f, 1.0f, 1.0f}, {0.5f, 0.3f, 0.2f}, true},  // PING-PONG DELAY
        {30, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},  // GATE REVERB: 5 s
        {31, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},  // ROOM REVERB
        {32, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},  // HALL REVERB
        {33, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},  // SPRING REVERB
    };
    for (const Case &c : cases)
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << (busy ? ", another channel playing" : ""));
            fresh();
            both([&] {
                melody(0);
                if (busy)
                    melody(1);
                set(master::InsertEffectsOn, 1.0f);
            });
            insert(0, c.type, c.longest);
            both([&] {
                settle();
                if (busy)
                    midi(0x91, 45, 100);
                midi(0x90, 69, 127);
            });
            step(4410);
            both([&] { midi(0x80, 69, 0); });
            // A quarter of an hour: a whole-note echo fed back at the most fades for 13 minutes.
            int32_t seconds = 0;
            while (!resting() && seconds < (c.rests ? 1100 : 10)) {
                step(44100);
                ++seconds;
            }
            ASSERT_EQ(resting(), c.rests) << "after " << seconds << " s";
            step(22050);
            params(0, c.during);
            step(22050);
            EXPECT_EQ(resting(), c.rests) << "rests on after the setting";
            both([&] { midi(0x90, 69, 127); });
            step(22050);
            both([&] { midi(0x80, 69, 0); });
            step(44100);
            expectAlike();
        }
}

// A setting made while the effects rest is played from the next note's first sample, as had they
// processed all along: an overdrive's LEVEL turned from full to 0.1 takes the note 40 dB down
// from its first 10 ms; a stereo image's WIDE set to 0 makes it one signal from its first 50 ms.
TEST_F(EffectRest, ASettingMadeDuringTheRestPlaysFromTheNextNote)
{
    struct Case {
        const char *name;
        int32_t type;
        float before[3], during[3];
        int32_t frames; // the part of the next note measured
    };
    const Case cases[] = {
        {"overdrive LEVEL", 9, {0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.1f}, 441},
        {"stereo image WIDE", 16, {0.25f, 0.5f, 1.0f}, {0.25f, 0.5f, 0.0f}, 2205}, // right 5 ms late
    };
    // The power of the side and of the mid signal over [from, from + frames).
    struct Powers {
        double side = 0.0, mid = 0.0;
    };
    auto powers = [](const Audio &a, int32_t from, int32_t frames) {
        Powers p;
        for (size_t i = size_t(from); i < size_t(from + frames); ++i) {
            const double side = 0.5 * (double(a.left[i]) - a.right[i]), mid = 0.5 * (double(a.left[i]) + a.right[i]);
            p.side += side * side;
            p.mid += mid * mid;
        }
        return p;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        both([&] {
            melody(0);
            set(master::InsertEffectsOn, 1.0f);
        });
        insert(0, c.type, c.before);
        both([&] {
            settle();
            midi(0x90, 69, 127);
        });
        const Audio first = step(4410);
        both([&] { midi(0x80, 69, 0); });
        step(88200);
        step(512);
        ASSERT_TRUE(resting());
        params(0, c.during);
        step(4410);
        both([&] { midi(0x90, 69, 127); });
        const Audio next = step(c.frames);
        step(4410);
        expectAlike();
        // Against the first note's steady end.
        const Powers before = powers(first, 4410 - c.frames, c.frames), after = powers(next, 0, c.frames);
        if (c.type == 9) {
            EXPECT_NEAR(10.0 * std::log10(after.mid / before.mid), -40.0, 0.5) << "LEVEL 0.1 from the first sample";
        } else {
            EXPECT_GT(before.side, 0.1 * before.mid) << "wide before";
            EXPECT_LT(after.side, 1e-20 * after.mid) << "one signal from the first sample";
        }
    }
}

// What an effect holds when its channel falls silent is heard: a delay of a whole note at 120
// beats a minute repeats a 0.1 s note 2 and 4 s later, a woodblock's short hit comes back 1.5 s
// (1/2D) or 2 s (1/1) later, and a compressor with a 5 s release recovers over the silence, so a
// soft note after it is as loud as without the rest.
TEST_F(EffectRest, WhatAnEffectHoldsIsHeardAfterTheSilence)
{
    struct Case {
        const char *name;
        int32_t type;
        float params[3];
        int32_t noteFrames;
        float echoSeconds; // the first echo's delay
        int32_t echoes;
        int32_t secondVelocity; // a soft note after the silence, 0: none
    };
    const Case cases[] = {
        {"whole-note delay", 26, {0.0f, 0.5f, 1.0f}, 4410, 2.0f, 2, 0},
        {"woodblock, 1/2D delay", 26, {0.05f, 0.0f, 1.0f}, 441, 1.5f, 1, 0},
        {"woodblock, 1/1 delay", 26, {0.0f, 0.0f, 1.0f}, 441, 2.0f, 1, 0},
        {"compressor, 5 s release", 6, {0.0f, 1.0f, 1.0f}, 22050, 0.0f, 0, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        both([&] {
            melody(0, MelodySetup{.release = 0.05f});
            setLocal(0, local::AmpEnvVelocityAmount, 1.0f);
            set(master::InsertEffectsOn, 1.0f);
        });
        insert(0, c.type, c.params);
        both([&] {
            settle();
            midi(0x90, 69, 127);
        });
        const Audio note = step(c.noteFrames);
        both([&] { midi(0x80, 69, 0); });
        const Audio after = step(int32_t(44100 * 4.5f) - c.noteFrames);
        for (int32_t k = 1; k <= c.echoes; ++k) {
            const size_t from = size_t(float(k) * c.echoSeconds * 44100.0f) - size_t(c.noteFrames);
            const float echo = peak(after.left, from, from + size_t(c.noteFrames));
            EXPECT_GT(echo, 0.1f * peak(note.left, 0, size_t(c.noteFrames))) << "echo " << k;
        }
        if (c.secondVelocity) {
            step(512);
            EXPECT_TRUE(resting());
            both([&] { midi(0x90, 69, c.secondVelocity); });
            step(2205);
        }
        expectAlike();
    }
}

// The system chorus asleep (its lines silent for a second) moves its LFO on as it would running:
// the next note comes through it as through the chorus that never slept.
TEST_F(EffectRest, ASleepingSystemChorusRunsItsLfoOn)
{
    both([&] {
        set(master::ChorusOn, 1.0f);
        const float chorus[4] = {0.3f, 1.0f, 0.5f, 1.0f}; // 0.64 Hz, the widest sweep
        for (int32_t i = 0; i < 4; ++i)
            set(master::ChorusFirst + i, chorus[i]);
        melody(0);
        setLocal(0, local::ChorusSend, 1.0f);
        settle();
        midi(0x90, 69, 127);
    });
    step(22050);
    both([&] { midi(0x80, 69, 0); });
    step(44100 * 3);
    EXPECT_GE(q->state.runtime.chorusQuietSamples, 44100) << "asleep";
    both([&] { midi(0x90, 69, 127); });
    step(44100);
    expectAlike();
}

TEST_F(BlockRender, ANegativeSongPositionRecovers)
{
    q->setUseHostTempo(false); // the engine's own position and tempo
    q->setTempo(120.0f);
    q->state.runtime.ownSongPosition = -2.5;
    block(64);
    const double position = q->state.runtime.ownSongPosition;
    EXPECT_GE(position, 0.0);
    EXPECT_LT(position, 1.0);
    // The position moves on with the tempo (120: 2 beats a second).
    q->state.runtime.ownSongPosition = 1.0;
    block(22050);
    EXPECT_NEAR(q->state.runtime.ownSongPosition, 2.0, 1e-9);
}

TEST_F(BlockRender, BusyRendersStayFiniteAndFreeOfDenormals)
{
    for (int c = 0; c < 4; ++c)
        melody(c, MelodySetup{.wave1 = waveSine, .wave2 = waveNoiseBurst, .release = 0.3f, .resonance = 1.0f,
                              .fourPole = c % 2 == 1, .oscMix = 0.3f});
    set(master::ChorusOn, 1.0f);
    set(master::ReverbOn, 1.0f);
    set(master::InsertEffectsOn, 1.0f);
    for (int c = 0; c < 4; ++c) {
        setLocal(c, local::ChorusSend, 0.8f);
        setLocal(c, local::ReverbSend, 0.8f);
        setLocal(c, local::InsertType, (10 + c) / 33.0f);
        setLocal(c, local::InsertOn, 1.0f);
        setLocal(c, local::LfoLevel, 1.0f);
        setLocal(c, local::LfoWave, c / 9.0f);
        setLocal(c, local::OscLfoAmount, 0.3f);
        setLocal(c, local::FilterLfoAmount, 0.5f);
    }
    for (int key = 20; key < 120; key += 7)
        midi(0x90 | (key % 4), key, 30 + key);
    Audio a = render(44100, 333);
    for (int key = 20; key < 120; key += 7)
        midi(0x80 | (key % 4), key, 0);
    Audio tail = render(88200, 512);
    for (const auto *s : {&a.left, &a.right, &a.subLeft, &a.subRight, &tail.left, &tail.right})
        EXPECT_TRUE(cleanSignal(*s));
    EXPECT_GT(peak(a.left, 0, 44100), 0.01f);
}

} // namespace

// A channel with nothing to render is skipped, but its LFO runs on as if it had rendered, and
// a value set while it rests still moves toward its target.
TEST_F(BlockRender, ASkippedChannelKeepsItsLfoAndItsSlews)
{
    melody(0);
    setLocal(0, local::LfoRate, 0.0f); // 2.56 phase steps a second
    setLocal(0, local::LfoKeySync, 0.0f);
    setLocal(0, local::LfoBpmSync, 0.0f);
    setLocal(0, local::LfoDelayTime, 0.0f);
    setLocal(0, local::LfoAttackTime, 0.0f);
    setLocal(1, local::On, 1.0f);
    setLocal(1, local::Mode, 1.0f);
    settle();
    render(256);
    const float phase = float(play(0).lfoPhase) + play(0).lfoPhaseFraction;
    render(441000); // ten seconds
    midi(0x90, 69, 100);
    const float moved = float(play(0).lfoPhase) + play(0).lfoPhaseFraction - phase;
    EXPECT_NEAR(moved, 25.6f, 0.05f);
    EXPECT_GT(peak(render(512).left, 256, 512), 0.1f) << "the channel wakes for its note";

    // A drum key's volume set while its kit rests slews toward it.
    DrumKeyState &key = q->state.smoothed.channels[1].drum.drumKeys[10];
    const float before = key.volume;
    setLocal(1, local::DrumVolume + 17 * 10, before > 0.5f ? 0.1f : 0.9f);
    render(64);
    EXPECT_NE(key.volume, before);

    // Once the keys have settled, a key's value set while the kit plays still slews toward it.
    // Key 11 (MIDI key 35) holds a looped wave.
    setLocal(1, local::DrumWave + 17 * 11, float(waveSine) / 16384.0f);
    setLocal(1, local::DrumHold + 17 * 11, 1.0f);
    setLocal(1, local::DrumVolume + 17 * 11, 0.5f);
    setLocal(1, local::VoiceLimit, 1.0f);
    setLocal(1, local::KitKeyRangeLow, 0.0f);
    setLocal(1, local::KitKeyRangeHigh, 1.0f);
    render(441000);
    midi(0x91, 35, 100);
    render(256);
    ASSERT_GT(play(1).voiceCount, 0);
    const float playing = key.volume;
    setLocal(1, local::DrumVolume + 17 * 10, playing > 0.5f ? 0.1f : 0.9f);
    render(64);
    EXPECT_GT(play(1).voiceCount, 0);
    EXPECT_NE(key.volume, playing);
}

// Voices with a held filter run four or eight to a vector: together they sound as the sum of
// each alone.
TEST_F(BlockRender, FilteredVoicesSoundTogetherAsEachAlone)
{
    MelodySetup setup;
    setup.cutoff = 0.6f;
    setup.resonance = 0.4f;
    // Some oversampled, some not; a run of more than four at one factor. The filters hold still,
    // or sweep with the filter envelope's attack and decay, each voice's coefficients moving
    // every step beside the others.
    const int keys[] = {45, 47, 48, 50, 52, 53, 55, 57, 60, 64, 69, 72, 76};
    for (const auto &[fourPole, sweeping] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(testing::Message() << (fourPole ? "4-pole" : "2-pole") << (sweeping ? ", sweeping" : ", held"));
        setup.fourPole = fourPole;
        auto sound = [&](std::initializer_list<int> notes) {
            start(44100.0f);
            melody(0, setup);
            if (sweeping) {
                setLocal(0, local::FilterEnvAmount, 0.9f);
                setLocal(0, local::FilterEnvelope, 0.15f);
                setLocal(0, local::FilterEnvelope + 1, 0.2f);
                setLocal(0, local::FilterEnvelope + 2, 0.3f);
            }
            settle();
            for (int k : notes)
                midi(0x90, k, 100);
            return render(2048).left;
        };
        const std::vector<float> together = sound({45, 47, 48, 50, 52, 53, 55, 57, 60, 64, 69, 72, 76});
        std::vector<float> sum(together.size(), 0.0f);
        for (int k : keys) {
            const std::vector<float> alone = sound({k});
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += alone[i];
        }
        float worst = 0.0f;
        for (size_t i = 0; i < sum.size(); ++i)
            worst = std::max(worst, std::fabs(together[i] - sum[i]));
        EXPECT_GT(peak(together, 0, together.size()), 0.1f);
        EXPECT_LT(worst, 1e-4f);
    }
}

// Without a pattern or an arpeggiator the voices of all melody channels wait in one filter batch;
// with one, each channel flushes its own. An arpeggiator switched on with no key held plays
// nothing, so the two renders must agree sample for sample: filters of every kind (two and four
// poles, a filter mix, held and sweeping), voices at several oversamplings, a channel of more
// voices than one vector takes, more voices than the batch holds at once, both output pairs.
TEST_F(BlockRender, TheVoicesOfManyChannelsFilterTogetherAsEachChannelAlone)
{
    auto scene = [&](bool arpeggiatorOn) {
        start(44100.0f);
        for (int32_t c = 0; c < 9; ++c) {
            MelodySetup setup;
            setup.cutoff = 0.45f + 0.05f * float(c);
            setup.resonance = 0.1f * float(c % 4);
            // Channels side by side with filters of one kind, and of three kinds in all.
            setup.fourPole = c >= 3 && c < 6;
            setup.filterMix = c >= 6 ? 0.5f : 0.0f;
            setup.release = 0.2f;
            setup.outputBus = c == 4 ? 1 : 0;
            melody(c, setup);
            if (c % 3 == 0) {
                setLocal(c, local::FilterEnvAmount, 0.9f);
                setLocal(c, local::FilterEnvelope, 0.15f);
                setLocal(c, local::FilterEnvelope + 1, 0.2f);
                setLocal(c, local::FilterEnvelope + 2, 0.3f);
            }
        }
        melody(15);
        q->state.target.channels[15].melody.arpOn = arpeggiatorOn ? 1 : 0;
        settle();
        // The first three channels' voices all low, at one oversampling: side by side in the batch
        // they differ only in their channel.
        for (int32_t c = 0; c < 8; ++c)
            for (int k = c < 3 ? 36 + c : 40 + 3 * c; k <= (c < 3 ? 50 : 88); k += c < 3 ? 4 : 9)
                midi(0x90 | c, k, 60 + 5 * c);
        for (int k = 36; k < 56; ++k) // twenty voices on one channel
            midi(0x98, k, 100);
        Audio first = render(1500, 250);
        for (int32_t c = 0; c < 9; c += 2) // some voices release and end while others hold
            for (int k = 36; k <= 88; ++k)
                if (k % 2 == 0)
                    midi(0x80 | c, k, 0);
        const Audio second = render(3000, 256);
        for (auto [to, from] : {std::pair{&first.left, &second.left}, {&first.right, &second.right},
                                {&first.subLeft, &second.subLeft}, {&first.subRight, &second.subRight}})
            to->insert(to->end(), from->begin(), from->end());
        return first;
    };
    // Every vector width the machine has: the lanes a voice shares differ with the width.
    struct Restore {
        ~Restore() { limitVoiceVectors(widestVoiceVectors()); }
    } restore;
    for (const VoiceVectors vectors : {VoiceVectors::Sse2, VoiceVectors::Avx2, VoiceVectors::Avx512}) {
        if (vectors > widestVoiceVectors())
            continue;
        SCOPED_TRACE(testing::Message() << "vectors " << int(vectors));
        limitVoiceVectors(vectors);
        const Audio together = scene(false);
        const Audio alone = scene(true);
        EXPECT_GT(peak(together.left, 0, together.size()), 0.1f);
        EXPECT_GT(peak(together.subLeft, 0, together.size()), 0.01f);
        for (auto [a, b] : {std::pair{&together.left, &alone.left}, {&together.right, &alone.right},
                            {&together.subLeft, &alone.subLeft}, {&together.subRight, &alone.subRight}}) {
            ASSERT_EQ(a->size(), b->size());
            size_t differing = 0;
            for (size_t i = 0; i < a->size(); ++i)
                differing += std::memcmp(&(*a)[i], &(*b)[i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u);
        }
    }
}
