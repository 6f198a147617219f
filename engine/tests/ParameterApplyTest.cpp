/*
 * Exercises applyParameterValue: each test writes normalised values into a fixture-owned
 * EngineState, then checks the returned ApplyOutcome and the fields that land in state->target.
 * The effect is checked together with its channel, slot, span or number. Sound is simulated by
 * setting play counts and heldNotes by hand, and bulkLoading switches to the bulk-loading rules,
 * which drop several stops and resets. Indexes outside the parameter range are checked to leave
 * every byte of the state unchanged. The last two tests compare applyLaneValues and
 * applyDrumKeyValues with the same values applied one at a time, byte for byte over the target
 * images.
 */
#include "engine/ParameterApply.h"
#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace parameter_apply_test {

using namespace engine;

namespace {

// Every channel-scoped case builds its global index through parameterIndex, so the tests never
// depend on how channels are laid out in the index space.
int ch(int channel, int localId) { return parameterIndex(channel, localId); }

struct ApplyFixture : testing::Test {
    // Held on the heap and reused by every case; SetUp runs clearEngineState, so each test starts
    // from the cleared image.
    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
    void SetUp() override { clearEngineState(*state); }
    ChannelState& target(int c) { return state->target.channels[c]; }
    // Counts as "sounding" for the cases below: one voice on channel c and one held note on the
    // instance. Master-level stops look at the held note, channel-level ones at the voice.
    void sound(int c) { state->play[c].voiceCount = 1; state->heldNotes.count = 1; }
    ApplyOutcome apply(int index, float x) { return applyParameterValue(*state, index, x); }
};

} // namespace

// Which single changes stop or reset sound, and what the bulk flag leaves out.
TEST_F(ApplyFixture, SideEffectsOfSingleChangesAndUnderBulkLoading) {
    // Each row sets up channel 2 alone, applies one value and names the side effect expected. The
    // bulk rows show which effects bulk loading suppresses or softens.
    struct Case {
        const char* what;
        int channelMode;      // running mode of channel 2 before the change
        bool soundingVoices;  // channel 2 has a voice (and the instance a held note)
        bool heldKeysOnly;    // channel 2 has a held key but no voice
        bool bulk;
        int index;
        float x;
        SideEffect effect;
    } cases[] = {
        {"mode unchanged", 0, true, false, false, ch(2, local::Mode), 0.0f, SideEffect::None},
        {"mode changed", 0, true, false, false, ch(2, local::Mode), 1.0f, SideEffect::ResetChannel},
        {"mode changed in bulk", 0, true, false, true, ch(2, local::Mode), 1.0f, SideEffect::DropVoices},
        {"switched off", 0, false, false, false, ch(2, local::On), 0.0f, SideEffect::None}, // was off
        {"voice limit, sounding", 0, true, false, false, ch(2, local::VoiceLimit), 0.5f, SideEffect::StopChannel},
        {"voice limit, keys only", 0, false, true, false, ch(2, local::VoiceLimit), 0.5f, SideEffect::None},
        {"voice limit in bulk", 0, true, false, true, ch(2, local::VoiceLimit), 0.5f, SideEffect::None},
        {"transpose, sounding", 0, true, false, false, ch(2, local::Transpose), 0.6f, SideEffect::StopChannel},
        {"seq on, keys held", 0, false, true, false, ch(2, local::SeqOn), 1.0f, SideEffect::StopChannel},
        {"seq on, silent", 0, false, false, false, ch(2, local::SeqOn), 1.0f, SideEffect::None},
        {"seq latch on never stops", 0, true, false, false, ch(2, local::SeqLatch), 1.0f, SideEffect::None},
        {"seq latch off stops", 0, true, false, false, ch(2, local::SeqLatch), 0.0f, SideEffect::StopChannel},
        {"seq latch off in bulk", 0, true, false, true, ch(2, local::SeqLatch), 0.0f, SideEffect::None},
        {"arp on stops", 0, true, false, false, ch(2, local::ArpOn), 1.0f, SideEffect::StopChannel},
        {"arp latch off stops", 0, true, false, false, ch(2, local::ArpLatch), 0.0f, SideEffect::StopChannel},
        {"arp on in a kit is key 2's filter", 1, true, false, false, ch(2, local::ArpOn), 1.0f, SideEffect::None},
        {"master transpose, notes held", 0, true, false, false, master::Transpose, 0.6f, SideEffect::StopAll},
        {"master transpose, silent", 0, false, false, false, master::Transpose, 0.6f, SideEffect::None},
        {"master voice limit in bulk", 0, true, false, true, master::VoiceLimit, 0.6f, SideEffect::None},
        {"key range", 0, false, false, false, ch(2, local::KeyRangeLow), 0.5f, SideEffect::OrderMelodyRanges},
        {"key range in bulk", 0, false, false, true, ch(2, local::VelocityRangeHigh), 0.5f, SideEffect::None},
        {"kit key range", 1, false, false, false, ch(2, local::KitKeyRangeHigh), 0.5f, SideEffect::OrderDrumRange},
        {"kit key range in bulk", 1, false, false, true, ch(2, local::KitKeyRangeLow), 0.5f, SideEffect::None},
        {"unused melody local", 0, true, false, false, ch(2, 1000), 1.0f, SideEffect::None},
    };
    // Each row clears the whole state first, so voices, held keys and the bulk flag from the
    // previous row cannot change its outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearEngineState(*state);
        // The mode is set before anything else because it decides how a local id is read. In the
        // kit row, ArpOn's local is key 2's filter and causes no stop.
        target(2).mode = c.channelMode;
        if (c.soundingVoices) sound(2);
        if (c.heldKeysOnly) state->play[2].heldKeyCount = 1;
        state->bulkLoading = c.bulk;
        const ApplyOutcome o = apply(c.index, c.x);
        EXPECT_EQ(o.effect, c.effect);
        // Every channel-aimed effect in the table must name channel 2. None and StopAll carry no
        // channel worth checking.
        if (c.effect != SideEffect::None && c.effect != SideEffect::StopAll) {
            EXPECT_EQ(o.channel, 2);
        }
    }
}

// A mode change in bulk drops voices instead of resetting the channel, but the new mode must still
// be stored, because later values in the same load decode against it.
TEST_F(ApplyFixture, ModeChangeUnderBulkStillChangesTheLayout) {
    sound(4);
    state->bulkLoading = 1;
    EXPECT_EQ(apply(ch(4, local::Mode), 1.0f).effect, SideEffect::DropVoices);
    EXPECT_EQ(target(4).mode, 1);
    // The same local now addresses the drum layout.
    EXPECT_EQ(apply(ch(4, 700), 0.0f).effect, SideEffect::None);
    // Local 700 at 0.0 now decodes as drum key 0's semitone, -48. The melody field it would
    // address stays at its cleared 0, so only the drum layout was written.
    EXPECT_EQ(target(4).drum.drumKeys[0].semitone, -48);
    EXPECT_EQ(target(4).melody.velocityRangeLow, 0);
}

TEST_F(ApplyFixture, ChannelOffResetsOnlyOutsideBulk) {
    target(3).on = 1;
    // Turning a channel that was on to off resets it outside bulk, and the value is stored as
    // well.
    EXPECT_EQ(apply(ch(3, local::On), 0.0f).effect, SideEffect::ResetChannel);
    EXPECT_EQ(target(3).on, 0);
    target(3).on = 1;
    state->bulkLoading = 1;
    // In bulk the same change has no side effect but is still written; switching back on is never
    // a side effect.
    EXPECT_EQ(apply(ch(3, local::On), 0.0f).effect, SideEffect::None);
    EXPECT_EQ(target(3).on, 0);
    EXPECT_EQ(apply(ch(3, local::On), 1.0f).effect, SideEffect::None);
    EXPECT_EQ(target(3).on, 1);
}

TEST_F(ApplyFixture, UnlinkingStopsTheFormerSpanOnlyWhenSoundingAndLinked) {
    // Channels 4..7 linked: 5, 6 and 7 each tie to the one below.
    for (int c = 5; c <= 7; ++c)
        target(c).link = 1;
    // Nothing is sounding after SetUp, so unlinking channel 6 breaks no span and only stores 0.
    ApplyOutcome o = apply(ch(6, local::Link), 0.0f);
    EXPECT_EQ(o.effect, SideEffect::None);
    EXPECT_EQ(target(6).link, 0);

    target(6).link = 1;
    // Held keys without any voice are enough to make the channel count as sounding here. The bulk
    // flag set next does not suppress the stop.
    state->play[6].heldKeyCount = 2;
    state->bulkLoading = 1; // also while bulk loading
    o = apply(ch(6, local::Link), 0.0f);
    // The span reaches down from 6 through the links on 6 and 5 to channel 4, which has no link of
    // its own, and up to 7, which links to 6. That gives first 4 and last 7.
    EXPECT_EQ(o.effect, SideEffect::StopSpan);
    EXPECT_EQ(o.first, 4);
    EXPECT_EQ(o.last, 7);
    EXPECT_EQ(target(6).link, 0);

    // Relinking never stops anything, even while the channel is sounding.
    EXPECT_EQ(apply(ch(6, local::Link), 1.0f).effect, SideEffect::None);
    EXPECT_EQ(target(6).link, 1);

    // A sounding channel that was never linked has no span to break up: nothing stops.
    target(9).link = 0;
    // A voice alone counts as sounding, so this row differs from the one above only in the missing
    // link.
    state->play[9].voiceCount = 1;
    EXPECT_EQ(apply(ch(9, local::Link), 0.0f).effect, SideEffect::None);
    EXPECT_EQ(target(9).link, 0);
}

// An effect is cleared when its switch turns on; re-sending "on" must not cut its tail.
TEST_F(ApplyFixture, EffectsAreClearedWhenTheirSwitchTurnsOn) {
    // slot is the insert slot for channel inserts, 0 for the all-inserts switch, and 0 for chorus
    // or 1 for reverb among the system effects.
    struct Case {
        int index;
        SideEffect clear;
        int slot;
    } cases[] = {
        {ch(5, local::InsertOn), SideEffect::ClearInsert, 0},
        {ch(5, local::InsertOn + 1), SideEffect::ClearInsert, 1},
        {master::InsertEffectsOn, SideEffect::ClearAllInserts, 0},
        {master::ChorusOn, SideEffect::ClearSystemEffect, 0},
        {master::ReverbOn, SideEffect::ClearSystemEffect, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Bulk loading does not change this behaviour, so every row runs both ways on a fresh
        // state.
        for (bool bulk : {false, true}) {
            clearEngineState(*state);
            state->bulkLoading = bulk;
            // The switch starts off after clearEngineState, so the first 1.0 is a rising edge and
            // asks for the clear.
            const ApplyOutcome first = apply(c.index, 1.0f);
            EXPECT_EQ(first.effect, c.clear);
            EXPECT_EQ(first.slot, c.slot);
            // Re-sending on, or 0.7 (which still reads as on), is no edge. Turning off clears
            // nothing either; only the next turn-on clears again.
            EXPECT_EQ(apply(c.index, 1.0f).effect, SideEffect::None);
            EXPECT_EQ(apply(c.index, 0.7f).effect, SideEffect::None);
            EXPECT_EQ(apply(c.index, 0.0f).effect, SideEffect::None);
            EXPECT_EQ(apply(c.index, 1.0f).effect, c.clear);
        }
    }
    // The last pass was reverb with bulk on, ending on 1.0, so the stored switch shows that the
    // edges were written and not only reported.
    EXPECT_EQ(state->target.master.reverb.on, 1); // the last case's switch is on again
}

TEST_F(ApplyFixture, TypesAndWavesAreHandedToTheInstance) {
    // 18/33 decodes to 18 for an insert type. The outcome hands that number, the channel and the
    // slot (the offset past InsertType) to the instance instead of building the effect here.
    ApplyOutcome o = apply(ch(7, local::InsertType + 1), 18.0f / 33.0f);
    EXPECT_EQ(o.effect, SideEffect::SetInsertType);
    EXPECT_EQ(o.channel, 7);
    EXPECT_EQ(o.slot, 1);
    EXPECT_EQ(o.number, 18); // the separator number; the factory builds the next type

    // 1.0 decodes to the top wave number 16384; slot is the oscillator offset past OscWave.
    o = apply(ch(7, local::OscWave + 1), 1.0f);
    EXPECT_EQ(o.effect, SideEffect::AssignWave);
    EXPECT_EQ(o.slot, 1);
    EXPECT_EQ(o.number, 16384);

    target(7).mode = 1;
    // In a kit each key owns 17 consecutive locals, so DrumWave + 17 × 64 is key 64's wave. The
    // slot reports the key, and 1/16384 decodes to wave 1.
    o = apply(ch(7, local::DrumWave + 17 * 64), 1.0f / 16384.0f);
    EXPECT_EQ(o.effect, SideEffect::AssignWave);
    EXPECT_EQ(o.slot, 64);
    EXPECT_EQ(o.number, 1);
}

TEST_F(ApplyFixture, DecodedValuesReachTheTargetImage) {
    // VoiceLimit spans 1..1024, so 127/1023 decodes to 1 + 127 = 128.
    apply(master::VoiceLimit, 127.0f / 1023.0f);
    apply(master::Volume, 0.7071068f);
    apply(master::ChorusFirst + 3, 0.25f);
    apply(master::ReverbFirst + 1, 0.75f);
    // Insert parameters run three to a slot, so offset 4 is slot 1, parameter 1.
    apply(ch(1, local::InsertParams + 4), 0.125f);   // slot 1, parameter 1
    // The length spans 1..64 in 21 equal steps of 3, so 5/21 gives 1 + 5 × 3 = 16.
    apply(ch(1, local::SeqLength), 5.0f / 21.0f);
    // Each lane spans 130 locals and each step takes two, note then volume. 1.0 is the top of the
    // note range -48..52, which is 52.
    apply(ch(1, 48 + 130 * 2 + 2 * 63), 1.0f);      // lane 2, step 63 note: OFF
    apply(ch(1, 49 + 130 * 2 + 2 * 63), 0.5f);      // its volume
    // A lane's base runs 0..132, so 32/33 gives 128.
    apply(ch(1, 177 + 130 * 4), 32.0f / 33.0f);     // lane 4 base
    apply(ch(1, local::FilterEnvelope + 2), 0.3f);  // filter sustain
    // Non-zero on purpose: the asserts at the end show that the LFO wave and arp octave changes
    // reset these play fields.
    state->play[1].lfoDisplay = 0.8f;
    state->play[1].arpOrderValid = 1;
    apply(ch(1, local::LfoWave), 1.0f);
    apply(ch(1, local::ArpOctave), 1.0f);

    const MasterState& m = state->target.master;
    // The asserts below read back the decoded values in the target image: integers for the scaled
    // ranges and raw floats for the continuous values.
    EXPECT_EQ(m.voiceLimit, 128);
    EXPECT_FLOAT_EQ(m.volume, 0.7071068f);
    EXPECT_FLOAT_EQ(m.chorus.params[3], 0.25f);
    EXPECT_FLOAT_EQ(m.reverb.params[1], 0.75f);
    const ChannelState& c = target(1);
    EXPECT_FLOAT_EQ(c.insertEffects[1].params[1], 0.125f);
    EXPECT_EQ(c.seqLength, 16);
    EXPECT_EQ(c.lanes[2].steps[63].note, 52);
    EXPECT_FLOAT_EQ(c.lanes[2].steps[63].velocity, 0.5f);
    EXPECT_EQ(c.lanes[4].base, 128);
    EXPECT_FLOAT_EQ(c.melody.filterEnvelope.sustain, 0.3f);
    EXPECT_EQ(c.melody.lfoWave, 9);
    EXPECT_EQ(state->play[1].lfoDisplay, 0.0f);
    EXPECT_EQ(c.melody.arpOctave, 6);
    EXPECT_EQ(state->play[1].arpOrderValid, 0);
}

TEST_F(ApplyFixture, EditorTagsAndNegativeIndexesChangeNothing) {
    sound(0);
    // A byte snapshot of the whole state, voices included, so any write at all to an ignored index
    // shows up in the memcmp below.
    std::vector<uint8_t> before(sizeof(EngineState));
    std::memcpy(before.data(), state.get(), before.size());
    // -1 and the editor tags from kParameterCount upward all fall outside the applied range.
    for (int index : {-1, kParameterCount, 28700, 29191})
        EXPECT_EQ(apply(index, 1.0f).effect, SideEffect::None);
    EXPECT_EQ(std::memcmp(before.data(), state.get(), before.size()), 0);
}

// A whole lane applied at once leaves what its values leave one by one, values from outside
// included; and only that lane changes.
TEST_F(ApplyFixture, ALaneAppliedAtOnceMatchesItsValuesOneByOne) {
    // The second state is fed value by value. It must end with the same target as the state fed
    // one lane at a time.
    auto oneByOne = std::make_unique<EngineState>();
    clearEngineState(*oneByOne);
    uint32_t seed = 7;
    const float outside[] = {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.005f, 0.995f};
    for (int c : {0, 9, 15})
        for (int lane = 0; lane < kSequencerLanes; ++lane) {
            float values[kLaneValueCount];
            for (int v = 0; v < kLaneValueCount; ++v) {
                // A 32-bit linear congruential step makes the values repeatable. Its top 24 bits
                // scaled by 2^-24 give a value in [0, 1).
                seed = seed * 1664525u + 1013904223u;
                // Every seventh value, from index 3 on, is replaced by one from outside. These
                // include NaN, values beyond 0..1 and values near the edges, to show that both
                // paths treat them alike.
                values[v] = v % 7 == 3 ? outside[(seed >> 8) % 6] : float(seed >> 8) / float(1u << 24);
            }
            const int first = ch(c, local::FirstLane + lane * local::LaneSpan);
            for (int v = 0; v < kLaneValueCount; ++v)
                EXPECT_EQ(applyParameterValue(*oneByOne, first + v, values[v]).effect, SideEffect::None);
            // applyLaneValues writes the lane of channel c in one call. The check after it shows
            // that it also rewrites the caller's array into 0..1; NaN fails both comparisons, so
            // it must have been replaced too.
            applyLaneValues(*state, c, lane, values);
            for (float x : values)
                EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << x;
        }
    // Only target is compared, since the play state is not part of what the lane path promises to
    // match.
    EXPECT_EQ(std::memcmp(&state->target, &oneByOne->target, sizeof state->target), 0);
}

// A drum key applied at once leaves what its values leave one by one, and hands back the wave
// number the one-by-one road asks to assign.
TEST_F(ApplyFixture, ADrumKeyAppliedAtOnceMatchesItsValuesOneByOne) {
    auto oneByOne = std::make_unique<EngineState>();
    clearEngineState(*oneByOne);
    // Both states switch channel 9 to kit mode first, so the locals that follow address drum keys
    // in each.
    for (EngineState* s : {state.get(), oneByOne.get()})
        applyParameterValue(*s, ch(9, local::Mode), 1.0f);
    uint32_t seed = 11;
    const float outside[] = {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.25f, 0.75f};
    for (int key = 0; key < kDrumKeys; ++key) {
        float values[kDrumKeyValues];
        for (int v = 0; v < kDrumKeyValues; ++v) {
            seed = seed * 1664525u + 1013904223u;
            // Every fifth value, from index 2 on, comes from outside the range.
            values[v] = v % 5 == 2 ? outside[(seed >> 8) % 6] : float(seed >> 8) / float(1u << 24);
        }
        const int first = ch(9, local::FirstInstrument + key * kDrumKeyValues);
        // Value 0 of each key is its wave. On the one-by-one path it asks for an assignment; the
        // bulk call must return the same wave number, and the slot must equal the key.
        const ApplyOutcome wave = applyParameterValue(*oneByOne, first, values[0]);
        ASSERT_EQ(wave.effect, SideEffect::AssignWave);
        for (int v = 1; v < kDrumKeyValues; ++v)
            EXPECT_EQ(applyParameterValue(*oneByOne, first + v, values[v]).effect, SideEffect::None);
        EXPECT_EQ(applyDrumKeyValues(*state, 9, key, values), wave.number) << key;
        EXPECT_EQ(wave.slot, key);
    }
    // After all keys, the kit-mode targets must match byte for byte.
    EXPECT_EQ(std::memcmp(&state->target, &oneByOne->target, sizeof state->target), 0);
}

} // namespace parameter_apply_test
