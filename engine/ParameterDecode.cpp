/*
 * Turns a normalised value into its typed forms: the value held to 0..1, a boolean at 0.5 and an
 * integer in the parameter's own range. decodeParameter sorts a stored index with
 * classifyStoredParameter, decodeClassifiedParameter picks a Scale from the kind (and, for
 * instrument values, the channel's mode), and decode applies it. Nothing outside the DecodedValue
 * is written.
 */
#include "engine/ParameterDecode.h"

#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"

#include <cmath>

namespace engine {

namespace {

// A scaled integer: r(x * scale) + offset.
struct Scale {
    int32_t scale;
    int32_t offset;
};

// Scale 0 marks the plain forms: the value itself rounded half to even, so the integer is 0 or 1
// and exactly 0.5 gives 0.
constexpr Scale kPlain{0, 0};

Scale masterScale(int index) {
    switch (index) {
    // Transpose maps 0..1 to -48..48, so x = 0.25 gives 24 - 48 = -24; the voice limit below spans
    // 1..1024.
    case master::Transpose: return {96, -48};
    case master::VoiceLimit: return {1023, 1};
    case master::Page: return {4, 0};
    default: return kPlain;
    }
}

Scale channelScale(int localId) {
    switch (localId) {
    case local::Mode:
    // {1, 0} differs from the plain form only at exactly 0.5, which rounds away to 1 instead of
    // half to even to 0.
    case local::OutputBus: return {1, 0};
    case local::VoiceLimit: return {64, 0};
    case local::Transpose: return {96, -48};
    case local::InsertType:
    case local::InsertType + 1: return {33, 0};
    case local::SeqNoteOrder:
    case local::SeqSync: return {2, 0};
    case local::SeqRate: return {7, 0};
    case local::SeqLength: return {63, 1};
    case local::SeqPart: return {3, 0};
    case local::SeqRootPitch: return {128, 0};
    default: return kPlain;
    }
}

Scale melodyScale(int localId) {
    switch (localId) {
    case local::KeyRangeLow:
    case local::KeyRangeHigh:
    case local::VelocityRangeLow:
    case local::VelocityRangeHigh: return {127, 0};
    case local::PitchBendRange: return {24, 0};
    case local::LfoWave: return {9, 0};
    case local::OscWave:
    case local::OscWave + 1: return {16384, 0};
    case local::OscSemitone:
    case local::OscSemitone + 1: return {96, -48};
    case local::ArpPattern: return {7, 0};
    case local::ArpRate: return {17, 0};
    case local::ArpOctave: return {5, 1};
    default: return kPlain;
    }
}

Scale drumScale(int localId) {
    const DrumId d = decodeDrumParameter(localId);
    // Whole-kit key ranges scale to 0..127; MIDI Select keeps the plain forms.
    if (d.kind == kindInstrument)
        return localId == local::KitMidiSelect ? kPlain : Scale{127, 0};
    if (d.kind != kindDrumKey)
        return kPlain;
    switch (d.base) {
    case local::DrumWave: return {16384, 0};
    case local::DrumSemitone: return {96, -48};
    case local::DrumMuteGroup:
    case local::DrumInsertBus: return {2, 0};
    default: return kPlain;
    }
}

// The plain forms and the integer of a scale.
void decode(float x, Scale s, bool twoPole, DecodedValue& d) {
    d.value = sanitizeParameterValue(x);
    d.boolean = d.value >= 0.5f;
    // The two-pole values take 1 or 2 from the boolean alone, whatever the scale.
    if (twoPole)
        d.integer = d.boolean ? 2 : 1;
    else if (s.scale == 0)
        d.integer = roundHalfEven(d.value);
    else
        d.integer = roundHalfAway(static_cast<double>(d.value) * s.scale) + s.offset;
}

} // namespace

DecodedValue decodeParameter(int32_t index, float x, int32_t mode) {
    DecodedValue d{};
    if (index >= 0 && index <= kLastParameterIndex)
        decodeClassifiedParameter(index, classifyStoredParameter(index), x, mode, d);
    else
        decode(x, kPlain, false, d);
    return d;
}

void decodeClassifiedParameter(int32_t index, const Classified& c, float x, int32_t mode, DecodedValue& d) {
    Scale s = kPlain;
    bool twoPole = false; // "Osc.1.Finetone" and "Filter.Slope": 2 when on, else 1
    switch (c.kind) {
    case kindMaster:
        s = masterScale(index);
        break;
    case kindChannelSetting:
    case kindSequencerSetting:
        s = channelScale(c.second);
        break;
    case kindLane: {
        const SequencerId q = decodeSequencerParameter(c.second);
        // Only a lane's Base and a step's note are scaled: a note maps 0..1 to -48..52, so x = 0.5
        // gives 50 - 48 = 2. Volume and On keep the plain forms.
        if (q.base == local::LaneBase) s = {132, 0};
        else if (q.base == local::StepNote) s = {100, -48};
        break;
    }
    case kindInstrument:
        // Instrument values are scaled only in modes 0 and 1; in any other mode they keep the
        // plain forms.
        if (mode == 0) {
            s = melodyScale(c.second);
            twoPole = c.second == local::OscFinetone || c.second == local::FilterSlope;
        } else if (mode == 1) {
            s = drumScale(c.second);
        }
        break;
    default:
        break;
    }
    decode(x, s, twoPole, d);
}

} // namespace engine
