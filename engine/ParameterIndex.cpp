/*
 * Takes parameter indexes and editor tags apart and names them. classifyParameter hands stored
 * indexes to the inline classifyStoredParameter and sorts tags above them into fixed ranges.
 * decodeSequencerParameter and decodeDrumParameter then reduce a channel's local id to the base id
 * shared by every lane or key, and parameterBaseName chains these steps to look that base up in
 * name tables laid out in local-id order.
 */
#include "engine/ParameterIndex.h"

namespace engine {

namespace {

constexpr int kFirstEditorTag = kParameterCount; // 28,641

const char* const kMasterNames[kMasterParameterCount] = {
    "Master.Volume", "Master.Tune", "Master.Transpose", "Master.Voice Limit",
    "Master.IFX.On/off", "Priority Mode", "", "SFX.Chorus.On/off", "SFX.Reverb.On/off",
    "SFX.Chorus.Rate", "SFX.Chorus.Width", "SFX.Chorus.Spread", "SFX.Chorus.Level",
    "SFX.Reverb.Pre-delay", "SFX.Reverb.Time", "SFX.Reverb.Tone", "SFX.Reverb.Level",
};

// Locals 17..47.
const char* const kChannelNames[] = {
    "Chan.Mode", "Chan.On/off", "Chan.Link", "Chan.Volume", "Chan.Pan", "Chan.Voice Limit",
    "Chan.Transpose", "Chan.Output Bus", "Chan.SFX.Chorus", "Chan.SFX.Reverb", "IFX.1.On/off",
    "IFX.2.On/off", "IFX.1.Type", "IFX.2.Type", "IFX.1.Param.1", "IFX.1.Param.2",
    "IFX.1.Param.3", "IFX.2.Param.1", "IFX.2.Param.2", "IFX.2.Param.3",
    "Seq.On", "Seq.Note Order", "Seq.Rate", "Seq.Triplet", "Seq.Swing", "Seq.Length",
    "Seq.Part", "Seq.Sync", "Seq.Latch", "Seq.Root Pitch", "Seq.Vel.Amount",
};
// parameterBaseName reads each table at the id minus its first id, so the table must hold exactly
// one name per id: 31 for locals 17..47.
static_assert(sizeof(kChannelNames) / sizeof(kChannelNames[0]) == local::FirstLane - local::Mode);

// Locals 698..743 of a melody channel.
const char* const kMelodyNames[] = {
    "Key Range.Low", "Key Range.High", "Velocity Range.Low", "Velocity Range.High",
    "Glide.Time", "Glide.Auto", "Pitch Bend Range", "LFO.Wave", "LFO.Rate", "LFO.Key Sync",
    "LFO.BPM Sync", "LFO.Level", "LFO.Delay Time", "LFO.Attack Time", "Osc.1.Wave",
    "Osc.2.Wave", "Osc.1.Semitone", "Osc.2.Semitone", "Osc.1.Finetone", "Osc.2.Finetone",
    "Osc.Mix", "Osc.LFO Amount", "Filter.Slope", "Filter.Cutoff", "Filter.Resonance",
    "Filter.Mix", "Filter.Env.A", "Filter.Env.D", "Filter.Env.S", "Filter.Env.R",
    "Filter.Env.Amount", "Filter.Env.Vel.Amount", "Filter.LFO Amount", "Filter.Kbd.Tracking",
    "Amp.Env.A", "Amp.Env.D", "Amp.Env.S", "Amp.Env.R", "Amp.Env.Vel.Amount", "Arp.On/off",
    "Arp.KeySync", "Arp.GateTime", "Arp.Latch", "Arp.Pattern", "Arp.Rate", "Arp.Octave",
};
static_assert(sizeof(kMelodyNames) / sizeof(kMelodyNames[0]) == local::LastMelody - local::FirstInstrument + 1);

// Bases 698..714 of a drum key.
const char* const kDrumKeyNames[kDrumKeyValues] = {
    "Osc.Wave", "Osc.Reverse", "Osc.Semitone", "Osc.Finetone", "Filter.Cutoff",
    "Filter.Resonance", "Filter.Vel.Amount", "Amp.Volume", "Amp.Pan", "Amp.Env.A",
    "Amp.Env.R", "Amp.Env.Hold", "Amp.Env.Vel.Amount", "Mute Group", "To IFX", "SFX.Chorus",
    "SFX.Reverb",
};

const char* const kKitNames[3] = {"Key Range.Low", "Key Range.High", "MIDI Select"};

} // namespace

Classified classifyParameter(int32_t index, int32_t currentChannel) {
    if (index < kFirstEditorTag)
        return classifyStoredParameter(index);
    // Tags 28,641..28,645 keep the tag as second. List rows give the row counted from the list's
    // first tag, with that tag as second: 28,650 is row 4 of the list at 28,646.
    if (index <= 28645)
        return {kindEditorSpecial, 0, index};
    if (index <= 28773)
        return {kindEditorList, index - 28646, 28646};
    if (index <= 28901)
        return {kindEditorList, index - 28774, 28774};
    // first is the offset from 28,902 taken modulo kChannelCount; second is the base of the 16-tag
    // block the tag falls in.
    if (index <= 28933)
        return {kindChannelStrip, (index - 28902) % kChannelCount, index < 28918 ? 28902 : 28918};
    if (index <= 28949)
        return {kindEditorGroupA, currentChannel, index};
    if (index <= 28957)
        return {kindEditorGroupB, currentChannel, index};
    if (index <= 28965)
        return {kindEditorGroupC, currentChannel, index};
    return {kindNone, 0, index};
}

SequencerId decodeSequencerParameter(int32_t localId) {
    if (localId < local::FirstLane || localId > local::LastLane)
        return {kindNone, 0, 0, localId};
    // Each lane spans 130 ids: alternating note and volume per step, then On and Base. Local 183
    // gives lane 1 and remainder 5, so step 2 with base 49 (volume). Local 176 gives remainder
    // 128, so base 176 (On).
    const int32_t lane = (localId - local::FirstLane) / local::LaneSpan;
    const int32_t r = (localId - local::FirstLane) % local::LaneSpan;
    if (r < 2 * kSequencerSteps)
        return {kindStep, lane, r / 2, local::StepNote + r % 2};
    return {kindLane, lane, 0, local::FirstLane + r};
}

DrumId decodeDrumParameter(int32_t localId) {
    // Local 735 lies 37 past 698, so it is key 2 with base 701 (finetone). Whole-kit ids come back
    // as kindInstrument with key 0.
    if (localId >= local::FirstInstrument && localId <= local::LastDrumKeyValue)
        return {kindDrumKey, (localId - local::FirstInstrument) / kDrumKeyValues,
                local::FirstInstrument + (localId - local::FirstInstrument) % kDrumKeyValues};
    if (localId >= local::KitKeyRangeLow && localId <= local::KitMidiSelect)
        return {kindInstrument, 0, localId};
    return {kindNone, 0, localId};
}

const char* parameterBaseName(int32_t index, int32_t mode) {
    if (index < 0 || index > kLastParameterIndex)
        return "";
    const Classified c = classifyParameter(index, 0);
    switch (c.kind) {
    case kindMaster:
        return kMasterNames[index];
    case kindChannelSetting:
    case kindSequencerSetting:
        return kChannelNames[c.second - local::Mode];
    case kindLane: {
        const SequencerId s = decodeSequencerParameter(c.second);
        if (s.base == local::StepNote) return "Note";
        if (s.base == local::StepVolume) return "Volume";
        return s.base == local::LaneOn ? "On" : "Base";
    }
    case kindInstrument:
        // A melody channel names locals only up to 743, and modes other than 0 and 1 give an empty
        // name.
        if (mode == 0)
            return c.second <= local::LastMelody ? kMelodyNames[c.second - local::FirstInstrument] : "";
        if (mode == 1) {
            const DrumId d = decodeDrumParameter(c.second);
            if (d.kind == kindDrumKey) return kDrumKeyNames[d.base - local::FirstInstrument];
            return kKitNames[c.second - local::KitKeyRangeLow];
        }
        return "";
    default:
        return "";
    }
}

} // namespace engine
