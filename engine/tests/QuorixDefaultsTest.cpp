// The default program an instance starts from, and the General MIDI and GS resets.
#include "engine/tests/EngineTestSupport.h"

#include "engine/DefaultProgram.h"
#include "engine/HostAutomationMap.h"
#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace quorix_defaults_test {

using namespace engine;
using namespace enginetest;

namespace {

constexpr float kUnity = 0.7071068f;

// Turns a channel number and a channel-local parameter id into the global parameter index, so
// tests can name any channel's copy of a parameter.
int ch(int channel, int localId) { return parameterIndex(channel, localId); }

// Each test gets a fresh instance that has already been opened. Tests read two layers through it:
// the stored parameter values of the program block, and the target state the engine holds after
// those values are applied.
struct Defaults : testing::Test {
    std::unique_ptr<TestQuorix> q;
    void SetUp() override
    {
        // Cleared before the instance is constructed, so the new instance is built against empty
        // automation maps.
        clearHostAutomationMaps();
        q = std::make_unique<TestQuorix>();
        // After this call the target state already reflects the default program. Tests that need
        // the state before an open use TEST and skip this fixture.
        q->dispatcher(effOpen, 0, 0, nullptr, 0.0f); // applies the program, as a host's open does
    }
    // Applied state, not the stored values: a stored value reaches here only once the channel is
    // applied.
    ChannelState &target(int c) { return q->state.target.channels[c]; }
    float stored(int index) { return q->getParameterValue(index); }
    std::string shown(int index)
    {
        char text[64];
        q->parameterDisplayString(index, text);
        return text;
    }
    std::string programName()
    {
        // Zeroed so the result is an empty string even if the dispatcher writes nothing into the
        // buffer.
        char name[32] = {};
        q->dispatcher(effGetProgramName, 0, 0, name, 0.0f);
        return name;
    }
};

// Raw byte comparison, so padding and reserved bytes count as well: the blocks must be identical
// in memory, not only in their named fields.
bool sameBlock(const ProgramBlock &a, const ProgramBlock &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every channel of a block holds the default channel's values.
void expectDefaultChannels(const ProgramBlock &block)
{
    for (int c = 0; c < kChannelCount; ++c) {
        SCOPED_TRACE(c);
        const int first = ch(c, kFirstLocalId);
        // Compares the channel's whole run of kChannelParameterCount values, 4 bytes each,
        // starting at its first parameter, against the same run in defaultProgram. The byte
        // offsets rely on a channel's values being contiguous 4-byte entries.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&block) + offsetof(ProgramBlock, values) + 4 * first,
                              reinterpret_cast<const uint8_t *>(&defaultProgram) + offsetof(ProgramBlock, values) +
                                  4 * first,
                              4 * kChannelParameterCount),
                  0);
        EXPECT_STREQ(block.channels[c].name, "");
        // The unary plus promotes small integer fields, so gtest prints a number rather than a
        // character.
        EXPECT_EQ(+block.channels[c].sourcePatch, -1);
    }
}

} // namespace

TEST_F(Defaults, AnInstanceStartsFromTheGeneralMidiSetup)
{
    const ProgramBlock &b = *q->getProgramBlock();
    EXPECT_EQ(+b.byteOrder, kByteOrderMark);
    EXPECT_EQ(+b.formatWord, 2);
    EXPECT_EQ(+b.tempo, 120.0f);
    EXPECT_EQ(+b.useHostTempo, 1);
    EXPECT_EQ(+b.reserved, 1);
    EXPECT_EQ(+b.currentChannel, 0);
    for (int c = 0; c < kChannelCount; ++c) {
        SCOPED_TRACE(c);
        // Only the channel at index 9 starts as a kit (mode 1), and only channel 0 starts switched
        // on.
        EXPECT_EQ(target(c).mode, c == 9 ? 1 : 0);
        EXPECT_EQ(+target(c).on, c == 0 ? 1 : 0);
        EXPECT_EQ(target(c).voiceLimit, 16);
        EXPECT_EQ(target(c).seqLength, 16);
        EXPECT_EQ(target(c).seqRate, 4);
        EXPECT_EQ(+b.channels[c].sourcePatch, -1);
        for (const SequencerLane &l : target(c).lanes) {
            EXPECT_EQ(+l.on, 1);
            EXPECT_EQ(l.base, 128); // the first held key
            EXPECT_EQ(l.steps[63].note, 52);
        }
    }
    EXPECT_EQ(q->state.target.master.voiceLimit, 128);
    EXPECT_EQ(+q->state.target.master.insertEffectsOn, 1);
    EXPECT_EQ(+q->state.target.master.chorus.on, 1);
    // The system effects' template: chorus rate, width, spread, level; reverb pre-delay, time,
    // tone, level. A library's patches bring their own.
    const float systemEffects[8] = {0.0f, 1.0f, 1.0f, kUnity, 0.0f, 0.25f, 0.5f, 0.5f};
    // The eight master values starting at ChorusFirst map onto two target arrays: i 0 to 3 go to
    // chorus.params[i], and i 4 to 7 go to reverb.params[i - 4]. For example, i = 5 is
    // reverb.params[1], which is expected to be 0.25.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(stored(master::ChorusFirst + i), systemEffects[i]) << i;
        EXPECT_EQ(i < 4 ? q->state.target.master.chorus.params[i] : q->state.target.master.reverb.params[i - 4],
                  systemEffects[i])
            << i;
    }
    EXPECT_EQ(target(0).melody.pitchBendRange, 2);
    EXPECT_EQ(target(0).melody.arpOctave, 1);
    EXPECT_EQ(target(0).melody.filterSlope, 1);

    // What a musician reads for the defaults.
    EXPECT_EQ(shown(master::Volume), "0.00");
    EXPECT_EQ(shown(master::Tune), "440.0");
    EXPECT_EQ(shown(master::VoiceLimit), "128");
    EXPECT_EQ(shown(ch(0, local::Pan)), "C00");
    EXPECT_EQ(shown(ch(0, local::VoiceLimit)), "16 voices");
    // The default seqRate of 4 in the target is shown as "1/16", the same text the arpeggiator
    // rate shows.
    EXPECT_EQ(shown(ch(0, local::SeqRate)), "1/16");
    EXPECT_EQ(shown(ch(0, local::SeqLength)), "16");
    EXPECT_EQ(shown(ch(0, local::SeqRootPitch)), "off");
    EXPECT_EQ(shown(ch(0, local::PitchBendRange)), "2");
    EXPECT_EQ(shown(ch(0, local::LfoRate)), "2.50");
    EXPECT_EQ(shown(ch(0, local::ArpRate)), "1/16");
    EXPECT_EQ(shown(ch(0, local::FilterCutoff)), "20000.0");

    // Channel index 9 is a kit of 65 default keys.
    const DrumKitState &kit = target(9).drum;
    EXPECT_EQ(kit.keyRangeLow, 0);
    EXPECT_EQ(kit.keyRangeHigh, 127);
    // Every key of the kit must hold the same values, so no key has a default of its own.
    for (const DrumKeyState &key : kit.drumKeys) {
        EXPECT_EQ(key.volume, kUnity);
        EXPECT_EQ(key.release, 1.0f);
        EXPECT_EQ(key.ampEnvVelocityAmount, 0.95f);
        EXPECT_EQ(key.chorusSend, 0.5f);
        EXPECT_EQ(key.muteGroup, 0);
        EXPECT_EQ(key.insertBus, 0);
    }
    // A drum key's volume sits at DrumVolume + 17 × key, so this is the last of the 65 keys. Its
    // kUnity volume reads as "0.00".
    EXPECT_EQ(shown(ch(9, local::DrumVolume + 17 * 64)), "0.00");
}

TEST_F(Defaults, ASecondInstanceStartsFromTheSameSetup)
{
    // Only the first instance is edited. The second instance must still match defaultProgram byte
    // for byte, which shows that the edit did not write through to the shared template.
    q->setParameterValue(ch(2, local::Volume), 0.1f);
    TestQuorix second;
    // No effOpen is sent for the second instance, so construction alone must give it the default
    // block.
    EXPECT_TRUE(sameBlock(*second.getProgramBlock(), defaultProgram));
    EXPECT_FALSE(sameBlock(*q->getProgramBlock(), defaultProgram));
}

// fillDefaultChannel chooses between kit and melody defaults by the Mode value already in the
// block, not by the channel number.
TEST(DefaultProgram, ChannelDefaultsFollowTheModeTheTemplateHolds)
{
    auto block = std::make_unique<ProgramBlock>();
    for (int i = 0; i < kParameterCount; ++i)
        block->values[i] = 0.77f;
    // Only channel 5's mode differs from the 0.77 filler. Channel 4 therefore reads 0.77 as its
    // mode, while 0.3 selects a melody channel.
    block->values[ch(5, local::Mode)] = 0.3f;
    fillDefaultChannel(*block, 4);
    fillDefaultChannel(*block, 5);
    // 0.77 rounds to a kit, which is then stored as a whole 1.0; 0.3 is a melody channel.
    EXPECT_EQ(+block->values[ch(4, local::Mode)], 1.0f);
    EXPECT_EQ(+block->values[ch(4, local::DrumVolume + 17 * 30)], kUnity);
    EXPECT_EQ(+block->values[ch(4, local::KitKeyRangeHigh)], 1.0f);
    EXPECT_EQ(+block->values[ch(5, local::Mode)], 0.3f);
    EXPECT_EQ(+block->values[ch(5, local::ArpGateTime)], 0.75f);
    // "Seq.Part" and a melody channel's unused values are left as they were.
    EXPECT_EQ(+block->values[ch(5, local::LastMelody + 1)], 0.77f);
    EXPECT_EQ(+block->values[ch(5, local::SeqPart)], 0.77f);
    EXPECT_EQ(+block->values[ch(4, local::SeqPart)], 0.77f);
    EXPECT_EQ(+block->values[ch(5, local::On)], 0.0f);
    EXPECT_EQ(+block->values[ch(5, local::SeqLength)], 5.0f / 21.0f);
    EXPECT_EQ(+block->channels[5].sourcePatch, -1);
    // Out-of-range channels, below 0 or at kChannelCount, must return without touching the block.
    // The test only shows that these calls complete.
    fillDefaultChannel(*block, -1); // nothing to do
    fillDefaultChannel(*block, 16);
}

TEST_F(Defaults, LoadingOneDefaultChannelLeavesEverythingElse)
{
    ProgramBlock &b = *q->getProgramBlock();
    q->setParameterValue(master::Volume, 0.2f);
    q->setParameterValue(ch(3, local::Volume), 0.1f);
    q->setParameterValue(ch(3, local::Mode), 1.0f);
    q->setParameterValue(ch(4, local::Volume), 0.3f);
    q->setChannelName(3, "Strings");
    b.channels[3].sourceCategory = 7;
    b.channels[3].sourcePatch = 12;
    b.channels[3].reserved[0] = 0x5A;
    // Snapshot taken after the edits, so channel 4's whole slot can be compared byte for byte once
    // channel 3 has been reloaded.
    const auto before = std::make_unique<ProgramBlock>(b);

    q->loadDefaultChannel(3, -1);
    EXPECT_EQ(stored(ch(3, local::Volume)), kUnity);
    EXPECT_EQ(stored(ch(3, local::Mode)), 0.0f);
    EXPECT_STREQ(b.channels[3].name, "");
    EXPECT_EQ(+b.channels[3].sourceCategory, 0);
    EXPECT_EQ(+b.channels[3].sourcePatch, -1);
    // Reloading a channel resets its name, category and patch, but leaves the reserved bytes of
    // its slot as they were.
    EXPECT_EQ(+b.channels[3].reserved[0], 0x5A);
    EXPECT_EQ(stored(master::Volume), 0.2f);
    EXPECT_EQ(stored(ch(4, local::Volume)), 0.3f);
    EXPECT_EQ(std::memcmp(&b.channels[4], &before->channels[4], sizeof(ChannelSlot)), 0);
    // Nothing sounds different until the channel is applied.
    EXPECT_EQ(target(3).volume, 0.1f);
    EXPECT_EQ(target(3).mode, 1);
    // Pushes channel 3's stored values into the target, after which volume and mode follow the
    // reloaded defaults.
    q->applyChannelParameters(3, true, true);
    EXPECT_EQ(target(3).volume, kUnity);
    EXPECT_EQ(target(3).mode, 0);

    // Makes channel 9 the edited channel, so the -1 below resolves to it.
    q->setCurrentChannel(9);
    q->setParameterValue(ch(9, local::DrumVolume), 0.0f);
    q->loadDefaultChannel(-1, -1); // the channel being edited: a kit again
    EXPECT_EQ(stored(ch(9, local::DrumVolume)), kUnity);
}

// Both resets bring back the General MIDI setup; the running master values stay.
TEST_F(Defaults, ResetsRestoreTheSetupButKeepTheRunningMasterValues)
{
    // Both resets run on one instance. The GS pass starts from the state the GM reset left, with
    // the same edits applied again.
    for (bool gs : {false, true}) {
        SCOPED_TRACE(gs ? "GS" : "GM");
        q->setParameterValue(master::Volume, 0.3f);
        q->setParameterValue(master::Transpose, 0.75f);
        q->setParameterValue(master::ChorusFirst + 3, 0.1f);
        q->setParameterValue(master::ReverbOn, 0.0f);
        q->setParameterValue(ch(3, local::Mode), 1.0f);
        q->setParameterValue(ch(9, local::Mode), 0.0f);
        q->setParameterValue(ch(5, local::Transpose), 0.0f);
        q->setChannelName(5, "Bass");
        q->state.controllers[2].rhythmPart = 1;
        q->state.controllers[4].pitchBend = 0;
        q->getProgramBlock()->tempo = 90.0f;

        if (gs)
            q->resetToGsDefault();
        else
            q->resetToGmDefault();

        EXPECT_EQ(stored(master::Volume), 0.3f);
        EXPECT_EQ(q->state.target.master.volume, 0.3f);
        // The stored 0.75 transpose is still in effect after the reset, seen in the target as 24,
        // just as the master volume of 0.3 is kept. The chorus level and reverb switch, by
        // contrast, return to their template values.
        EXPECT_EQ(q->state.target.master.transpose, 24);
        const float chorusLevel = defaultProgram.values[master::ChorusFirst + 3]; // a packed field: copied
        EXPECT_EQ(stored(master::ChorusFirst + 3), chorusLevel);
        EXPECT_NE(stored(master::ChorusFirst + 3), 0.1f);
        EXPECT_EQ(q->state.target.master.chorus.params[3], chorusLevel);
        EXPECT_EQ(+q->state.target.master.reverb.on, 1);
        expectDefaultChannels(*q->getProgramBlock());
        for (int c = 0; c < kChannelCount; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(target(c).mode, c == 9 ? 1 : 0);
            // The reset recomputes rhythmPart from each channel's mode. Channel 2's forced 1 is
            // cleared, and only the kit channel at index 9 keeps it.
            EXPECT_EQ(+q->state.controllers[c].rhythmPart, c == 9 ? 1 : 0);
            // 8192 is the centre of the 14-bit MIDI pitch-bend range, so channel 4's bend of 0 is
            // recentred.
            EXPECT_EQ(q->state.controllers[c].pitchBend, 8192);
            EXPECT_EQ(q->state.controllers[c].volumeTarget, 100.0f);
        }
        EXPECT_EQ(target(5).transpose, 0);
        EXPECT_EQ(target(9).drum.drumKeys[64].volume, kUnity);
        // The tempo of 90 written directly into the block does not survive either reset.
        EXPECT_EQ(q->getTempo(), 120.0f);
        // The GS reset reports the same program name as the GM reset.
        EXPECT_EQ(programName(), "GM Default");
    }
}

// Controllers a host sends before it opens the instance do not outlast the open: a song then
// starts from the controllers a reset gives, whatever came before.
TEST(Open, ControllersSentBeforeTheOpenAreReset)
{
    clearHostAutomationMaps();
    auto q = std::make_unique<TestQuorix>();
    // Channel 2's controllers are moved away from their reset values before the open: controller 7
    // (volume) to 20, controller 64 (damper) fully down, and pitch bend to its lowest value.
    q->handleMidiMessage(2, 0xB0, 7, 20);
    q->handleMidiMessage(2, 0xB0, 64, 127);
    q->handleMidiMessage(2, 0xE0, 0, 0);
    // The open must replace all three with the values a reset gives, whatever arrived earlier.
    q->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    const ControllerState &cs = q->state.controllers[2];
    EXPECT_EQ(cs.volumeTarget, 100.0f);
    EXPECT_EQ(+cs.damper, 0);
    EXPECT_EQ(cs.pitchBend, 8192);
}

} // namespace quorix_defaults_test
