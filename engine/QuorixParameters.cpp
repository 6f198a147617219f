// The one road of a parameter value: stored in the program, applied to the running state,
// posted to the editor; and the operations that push many stored values at once.
#include "engine/Quorix.h"

#include "engine/QuorixEditorLink.h"
#include "engine/HostAutomationMap.h"
#include "engine/ParameterDecode.h"
#include "foundation/podoWnd.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace engine;

namespace {

// Caption passed to podo::showError when an insert effect cannot be built.
constexpr const char *kErrorCaption = "Kestrane Quorix";

// Channel numbers run from 0 to kChannelCount-1; the methods that call this drop negative or
// larger numbers.
bool isChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

} // namespace

// Unpacks engine::classifyParameter into out-parameters, and any of them may be null to skip that
// part. Only indices above kLastParameterIndex are classified against the current channel, which
// is read under the lock; every other index is classified with channel 0.
ParameterKind Quorix::classifyParameter(int32_t index, int32_t *first, int32_t *second)
{
    int32_t current = 0;
    if (index > kLastParameterIndex)
        current = getCurrentChannel();
    const Classified c = engine::classifyParameter(index, current);
    if (first)
        *first = c.first;
    if (second)
        *second = c.second;
    return c.kind;
}

// Same out-parameter unpacking for sequencer ids: a null pointer skips its field, and the kind is
// returned in every case.
ParameterKind Quorix::decodeSequencerParameter(int32_t localId, int32_t *lane, int32_t *step, int32_t *base)
{
    const SequencerId s = engine::decodeSequencerParameter(localId);
    if (lane)
        *lane = s.lane;
    if (step)
        *step = s.step;
    if (base)
        *base = s.base;
    return s.kind;
}

// Drum-id counterpart of the sequencer decoder, with the same null handling.
ParameterKind Quorix::decodeDrumParameter(int32_t localId, int32_t *key, int32_t *base)
{
    const DrumId d = engine::decodeDrumParameter(localId);
    if (key)
        *key = d.key;
    if (base)
        *base = d.base;
    return d.kind;
}

// The name is copied into a local buffer under the lock, and the string is built after the lock is
// released; an out-of-range channel gives an empty string.
podoStr Quorix::getChannelName(int32_t channel)
{
    if (!isChannel(channel))
        return podoStr();
    char text[sizeof(ChannelSlot::name)];
    {
        podoSyncCriticalBlock lock(&instanceLock);
        copyName(text, sizeof text, programBlock.channels[channel].name);
    }
    return podoStr(text);
}

// Goes through nameChannel, so the bounds check, the lock and the editor notice all apply here
// too.
void Quorix::setChannelName(int32_t channel, const podoStr &text) { nameChannel(channel, text.getNarrow()); }

void Quorix::nameChannel(int32_t channel, const char *name)
{
    if (!isChannel(channel))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    copyName(programBlock.channels[channel].name, sizeof(ChannelSlot::name), name);
    // The editor is told through the channel's strip tag; the value posted is a fixed 1.0, not the
    // name itself.
    postEditorFloat(tag::ChannelStrip + channel, 1.0f);
}

// With a pointer, the mark is only reported to the caller and the program is left untouched; with
// null, the mark is stamped into the program block's own byteOrder field under the lock.
void Quorix::markByteOrder(uint8_t *mark)
{
    if (mark) {
        *mark = getByteOrderMark();
        return;
    }
    podoSyncCriticalBlock lock(&instanceLock);
    programBlock.byteOrder = getByteOrderMark();
}

// A null blocks pointer means the instance's own program block, and the count is then taken as 1
// whatever was passed; a count of zero or below does nothing, even for the instance's own block.
void Quorix::swapProgramByteOrder(ProgramBlock *blocks, int32_t count)
{
    if (count <= 0)
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    engine::swapProgramByteOrder(blocks ? blocks : &programBlock, blocks ? count : 1);
}

void Quorix::orderMelodyRanges(int32_t channel, const int32_t *ranges)
{
    if (!isChannel(channel) || !ranges)
        return;
    // Read all four first: the first correction writes through to the state ranges may point at.
    const int32_t keyLow = ranges[0], keyHigh = ranges[1];
    const int32_t velocityLow = ranges[2], velocityHigh = ranges[3];
    // Each swap goes through setParameterValue, so the stored value, the running state and the
    // editor all follow. Values are scaled by 1/127: a key range of 100..40 stores low
    // 40/127≈0.315 and high 100/127≈0.787. The key pair and the velocity pair are checked on their
    // own.
    podoSyncCriticalBlock lock(&instanceLock);
    if (keyLow > keyHigh) {
        setParameterValue(parameterIndex(channel, local::KeyRangeLow), keyHigh / 127.0f);
        setParameterValue(parameterIndex(channel, local::KeyRangeHigh), keyLow / 127.0f);
    }
    if (velocityLow > velocityHigh) {
        setParameterValue(parameterIndex(channel, local::VelocityRangeLow), velocityHigh / 127.0f);
        setParameterValue(parameterIndex(channel, local::VelocityRangeHigh), velocityLow / 127.0f);
    }
}

void Quorix::orderDrumKeyRange(int32_t channel, const int32_t *range)
{
    if (!isChannel(channel) || !range)
        return;
    const int32_t low = range[0], high = range[1];
    podoSyncCriticalBlock lock(&instanceLock);
    // Only low > high swaps; equal ends are left alone.
    if (low > high) {
        setParameterValue(parameterIndex(channel, local::KitKeyRangeLow), high / 127.0f);
        setParameterValue(parameterIndex(channel, local::KitKeyRangeHigh), low / 127.0f);
    }
}

// Reads the running ranges, not the stored ones, and passes them to the corrector for the
// channel's mode: mode 0 is melody and mode 1 is drum. Any other mode does nothing. The channel
// must already be in range, because it indexes the state directly.
void Quorix::orderChannelRanges(int32_t channel)
{
    podoSyncCriticalBlock lock(&instanceLock);
    const ChannelState &c = state.target.channels[channel];
    if (c.mode == 0) {
        const int32_t ranges[4] = {c.melody.keyRangeLow, c.melody.keyRangeHigh, c.melody.velocityRangeLow,
                                   c.melody.velocityRangeHigh};
        orderMelodyRanges(channel, ranges);
    } else if (c.mode == 1) {
        const int32_t range[2] = {c.drum.keyRangeLow, c.drum.keyRangeHigh};
        orderDrumKeyRange(channel, range);
    }
}

// The pointer outlives the lock; callers that read through it are not held by it.
ProgramBlock *Quorix::getProgramBlock()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return &programBlock;
}

int32_t Quorix::getCurrentChannel()
{
    podoSyncCriticalBlock lock(&instanceLock);
    const int32_t channel = programBlock.currentChannel;
    // An out-of-range stored channel reads as 0, so callers always get an index they can use.
    return isChannel(channel) ? channel : 0;
}

void Quorix::setCurrentChannel(int32_t channel)
{
    // Out-of-range requests are ignored, so the stored channel stays in range when it is set here.
    if (!isChannel(channel))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    programBlock.currentChannel = channel;
}

float Quorix::getTempo()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return programBlock.tempo;
}

bool Quorix::getUseHostTempo()
{
    podoSyncCriticalBlock lock(&instanceLock);
    // Stored as an integer flag, and any nonzero value counts as on.
    return programBlock.useHostTempo != 0;
}

void Quorix::setParameterValue(int32_t index, float value)
{
    // Negative indices are dropped without posting; a non-stored index of zero or above skips
    // storing and is only posted, unsanitized.
    if (index < 0)
        return;
    if (isStoredParameter(index)) {
        // Values from outside may be anything; what is stored and applied is always 0..1.
        value = sanitizeParameterValue(value);
        podoSyncCriticalBlock lock(&instanceLock);
        programBlock.values[index] = value;
        // Applying may report a side effect, such as stopping sound or swapping an effect, and it
        // runs here while the lock is still held.
        performSideEffect(applyParameterValue(state, index, value));
        renderState.drumKeysStale = true; // the render compares the drum keys again
    }
    // Posted after the lock is released; for stored parameters the sanitized value is the one
    // posted.
    postEditorFloat(index, value);
}

void Quorix::setParameterValueAutomated(int32_t index, float value)
{
    if (isStoredParameter(index))
        value = sanitizeParameterValue(value);
    // Sanitizing comes before the slot lookup, so both the host road and the direct road see
    // values in 0..1; an index without a host slot takes the plain setParameterValue road.
    const int32_t slot = hostSlotOf(index);
    if (slot < 0) {
        setParameterValue(index, value);
        return;
    }
    // The frame's set maps the slot back to this parameter; then the host records the change.
    setParameterAutomated(slot, value);
}

float Quorix::getParameterValue(int32_t index)
{
    // A non-stored index reads as 0.0 instead of failing.
    if (!isStoredParameter(index))
        return 0.0f;
    podoSyncCriticalBlock lock(&instanceLock);
    return programBlock.values[index];
}

bool Quorix::copyParameterValues(int32_t first, int32_t count, float *to)
{
    // Both ends of the run must be stored indices: first 10 with count 5 checks 10 and 14. A count
    // of zero or below returns false and copies nothing. The target must have room for count
    // floats.
    if (count <= 0 || !isStoredParameter(first) || !isStoredParameter(first + count - 1))
        return false;
    podoSyncCriticalBlock lock(&instanceLock);
    // The block is packed: its values are reached byte-wise.
    std::memcpy(to, reinterpret_cast<const uint8_t *>(&programBlock) + offsetof(ProgramBlock, values) + sizeof(float) * size_t(first),
                sizeof(float) * size_t(count));
    return true;
}

bool Quorix::storeParameterValues(int32_t first, int32_t count, const float *from)
{
    if (count <= 0 || !isStoredParameter(first) || !isStoredParameter(first + count - 1))
        return false;
    podoSyncCriticalBlock lock(&instanceLock);
    // Raw bytes are written with no sanitizing, no apply and no editor post; applyStoredValues
    // sanitizes each stored value later, when it reads it.
    std::memcpy(reinterpret_cast<uint8_t *>(&programBlock) + offsetof(ProgramBlock, values) + sizeof(float) * size_t(first), from,
                sizeof(float) * size_t(count));
    return true;
}

void Quorix::decodeParameter(int32_t index, float value, float *asFloat, int32_t *asInteger, bool *asBoolean)
{
    int32_t mode = 0;
    // Channel parameters decode by the channel's running mode, found by classifying with current
    // channel 0; master and non-stored indices decode with mode 0.
    if (index >= kMasterParameterCount && isStoredParameter(index)) {
        podoSyncCriticalBlock lock(&instanceLock);
        mode = state.target.channels[engine::classifyParameter(index, 0).first].mode;
    }
    const DecodedValue d = engine::decodeParameter(index, value, mode);
    if (asFloat)
        *asFloat = d.value;
    if (asInteger)
        *asInteger = d.integer;
    if (asBoolean)
        *asBoolean = d.boolean;
}

bool Quorix::setBulkLoading(bool flag)
{
    // Returns the old flag so that callers can nest: set true, do the work, then restore the old
    // value.
    bool previous;
    {
        podoSyncCriticalBlock lock(&instanceLock);
        previous = state.bulkLoading != 0;
        state.bulkLoading = flag ? 1 : 0;
    }
    // Nested loads set it again and again (a program change a dozen times): the editor hears
    // only the changes.
    if (flag != previous)
        postEditorFloat(tag::BulkLoading, flag ? 1.0f : 0.0f);
    return previous;
}

// Carries out what applying a value asks for beyond storing it; setParameterValue and
// applyStoredValues call it with the lock held.
void Quorix::performSideEffect(const ApplyOutcome &o)
{
    switch (o.effect) {
    case SideEffect::None:
        break;
    case SideEffect::StopAll:
        allSoundOff(-1, 0.0f);
        break;
    case SideEffect::StopChannel:
        allSoundOff(o.channel, 0.0f);
        break;
    case SideEffect::StopSpan:
        // The span is inclusive: first 2 and last 4 stop channels 2, 3 and 4, while a last below
        // first stops none.
        for (int32_t channel = o.first; channel <= o.last; ++channel)
            allSoundOff(channel, 0.0f);
        break;
    case SideEffect::ResetChannel:
        resetChannel(o.channel, 0);
        break;
    case SideEffect::DropVoices:
        dropVoices(o.channel);
        break;
    case SideEffect::ClearAllInserts:
        for (int32_t c = 0; c < kChannelCount; ++c) {
            // Besides each channel's own slots, the slots of outgoing instruments are cleared too,
            // and each channel's quiet-sample count is zeroed.
            for (InsertEffectSlot &slot : state.target.channels[c].insertEffects)
                clearInsertEffect(slot);
            for (OutgoingInstrument &kept : state.play[c].outgoing)
                for (InsertEffectSlot &slot : kept.insertEffects)
                    clearInsertEffect(slot);
            state.play[c].insertQuietSamples = 0;
        }
        break;
    case SideEffect::ClearInsert:
        clearInsertEffect(state.target.channels[o.channel].insertEffects[o.slot]);
        state.play[o.channel].insertQuietSamples = 0;
        break;
    case SideEffect::ClearSystemEffect: {
        // Slot 0 selects chorus, and any other slot number selects reverb.
        SystemEffectSlot &slot = o.slot == 0 ? state.target.master.chorus : state.target.master.reverb;
        if (slot.effect)
            slot.effect->clear();
        break;
    }
    case SideEffect::SetInsertType: {
        InsertEffectSlot &slot = state.target.channels[o.channel].insertEffects[o.slot];
        // Compared by built type rather than by the requested number, so two numbers that build
        // the same type count as unchanged.
        const int32_t built = insertEffectBuiltType(o.number);
        if (slot.effect && slot.type == built) {
            // The type it has (a program change to a patch of the same types, a reset, a
            // controller): the effect stays with what it holds, so that a held note or an echo
            // goes on as it was, and nothing is made or freed on the audio thread.
            break;
        }
        state.play[o.channel].insertQuietSamples = 0; // an effect set anew may sound by itself
        // One made ready beforehand, with its buffers at the render's rate, or one made here
        // the same way: a switch inside the render (a program change, a controller) then plays
        // the same whichever it got.
        CIFX *fresh = freshInsertEffect(built, frameSampleRate > 0.0f ? frameSampleRate : 44100.0f);
        // If the stock does not take the old effect back, it is deleted here before the new one
        // takes the slot.
        if (!effectStock.retire(slot.effect))
            delete slot.effect;
        slot.effect = fresh;
        slot.type = built;
        if (!fresh) {
            // The slot stays empty (skipped by the renders); the program keeps the requested
            // type, so a saved song tries it again.
            slot.type = 0;
            podoStr detail;
            // Channel and slot are shown 1-based: channel 0, slot 1 reads "1ch: IFX#2".
            detail.format("%dch: IFX#%d", o.channel + 1, o.slot + 1);
            podo::showError("failed to initialize effect", detail, kErrorCaption, nullptr);
        }
        break;
    }
    case SideEffect::AssignWave:
        // A wave no loaded wavetable answers (its file missing or damaged) plays nothing, but the
        // program keeps its number: a song saved meanwhile plays it again once the file is back.
        assignWave(o.channel, o.slot, o.number);
        break;
    case SideEffect::OrderMelodyRanges:
    case SideEffect::OrderDrumRange:
        // Both kinds re-read the running ranges, so whichever end was set last is checked against
        // its partner.
        orderChannelRanges(o.channel);
        break;
    case SideEffect::SwitchPattern:
        // Any nonzero number is passed as true.
        switchPattern(o.channel, o.slot, o.number != 0);
        break;
    }
}

void Quorix::clearInsertEffect(InsertEffectSlot &slot)
{
    if (slot.effect)
        slot.effect->clear();
}

void Quorix::storeEngineState(int32_t, bool withSystemEffects)
{
    // One program: every program number names the current one.
    podoSyncCriticalBlock lock(&instanceLock);
    const MasterState &m = state.target.master;
    programBlock.values[master::Volume] = m.volume;
    programBlock.values[master::Tune] = m.tune;
    programBlock.values[master::Transpose] = (m.transpose + 48) / 96.0f;
    programBlock.values[master::VoiceLimit] = (m.voiceLimit - 1) / 1023.0f;
    programBlock.values[master::InsertEffectsOn] = m.insertEffectsOn ? 1.0f : 0.0f;
    programBlock.values[master::PriorityMode] = m.priorityMode ? 1.0f : 0.0f;
    programBlock.values[master::Page] = m.page * 0.25f;
    if (withSystemEffects) {
        programBlock.values[master::ChorusOn] = m.chorus.on ? 1.0f : 0.0f;
        programBlock.values[master::ReverbOn] = m.reverb.on ? 1.0f : 0.0f;
        for (int i = 0; i < CSFX::kParameterCount; ++i) {
            programBlock.values[master::ChorusFirst + i] = m.chorus.params[i];
            programBlock.values[master::ReverbFirst + i] = m.reverb.params[i];
        }
    }
}

// With force, the value takes the full setParameterValue road; without it, the stored value is
// only posted and the running state is left untouched.
void Quorix::pushStoredValue(int32_t index, bool force)
{
    const float value = programBlock.values[index];
    if (force)
        setParameterValue(index, value);
    else
        postEditorFloat(index, value);
}

void Quorix::pushStoredValues(int32_t first, int32_t last, bool force)
{
    // The bulk flag is held for the whole push and then restored, so nested pushes leave the
    // caller's flag as it was. Force applies everything in one locked pass; otherwise each value
    // is only posted.
    const bool previous = setBulkLoading(true);
    if (force) {
        applyStoredValues(first, last);
    } else {
        for (int32_t index = first; index <= last; ++index)
            pushStoredValue(index, force);
    }
    setBulkLoading(previous);
}

void Quorix::postStoredValues(int32_t first, int32_t last)
{
    // The block's floats are unaligned: copied out a run at a time.
    float run[64];
    // Filtering is used only when the range lies inside the recalled channel window; the
    // comparison is by bit pattern, so -0.0 against 0.0 counts as changed.
    const bool changedOnly = recalledFirst >= 0 && first >= recalledFirst && last < recalledFirst + kChannelParameterCount;
    auto changed = [&](int32_t index) {
        return std::memcmp(&programBlock.values[index], &valuesBeforeRecall[index - recalledFirst], sizeof(float)) != 0;
    };
    for (int32_t index = first; index <= last;) {
        if (changedOnly && !changed(index)) {
            // Most of a channel's values stay: unchanged stretches are passed sixteen at a time.
            ++index;
            // After stepping past one unchanged value, identical blocks of 16 are skipped and a
            // shorter tail is checked one by one. For range 0..40 with 3..35 unchanged: 3 steps to
            // 4, skips to 20 and then 36, and 36+16 exceeds 41, so 36 is checked singly.
            while (index + 16 <= last + 1 &&
                   std::memcmp(&programBlock.values[index], &valuesBeforeRecall[index - recalledFirst], 16 * sizeof(float)) == 0)
                index += 16;
            continue;
        }
        int32_t count = 1;
        // A run grows while the next index is still in range and, when filtering, changed; it
        // stops at 64, the size of the buffer.
        while (count < 64 && index + count <= last && (!changedOnly || changed(index + count)))
            ++count;
        std::memcpy(run, &programBlock.values[index], sizeof(float) * size_t(count));
        postEditorValues(index, run, count);
        index += count;
    }
}

void Quorix::applyStoredValues(int32_t first, int32_t last)
{
    // setParameterValue's road for a run of stored values under one hold of the lock: a program
    // change runs it on the audio thread for a whole channel. The editor learns the values as one
    // run at the end, what the side effects changed included.
    podoSyncCriticalBlock lock(&instanceLock);
    // Without a window the editor keeps nothing it is told.
    const bool posting = instrumentEditor && instrumentEditor->hasWindow();
    renderState.drumKeysStale = true; // the render compares the drum keys again
    // Clamped to the stored parameters: first -5 starts at 0, and a last past the end stops at
    // kLastParameterIndex.
    last = std::min(last, kLastParameterIndex);
    const int32_t from = std::max(first, 0);
    for (int32_t index = from; index <= last; ++index) {
        // Whole sequencer lanes and drum keys at once: most of a patch's values are theirs.
        if (index >= kFirstLocalId) {
            // Splits a flat index: kFirstLocalId + 2*kChannelParameterCount + 7 gives channel 2
            // and local id kFirstLocalId+7.
            const int32_t channel = (index - kFirstLocalId) / kChannelParameterCount;
            const int32_t localId = (index - kFirstLocalId) % kChannelParameterCount + kFirstLocalId;
            const int32_t lanePlace = localId - local::FirstLane;
            const int32_t keyPlace = localId - local::FirstInstrument;
            float values[kLaneValueCount];
            int32_t count = 0;
            // The lane road is taken only at a lane's first value and only when the whole lane
            // fits before last; a range that starts mid-lane is applied value by value. The lane
            // function may rewrite values, which are copied back.
            if (lanePlace >= 0 && lanePlace < kSequencerLanes * local::LaneSpan && lanePlace % local::LaneSpan == 0 &&
                last - index + 1 >= kLaneValueCount) {
                count = kLaneValueCount;
                std::memcpy(values, &programBlock.values[index], sizeof(float) * kLaneValueCount);
                applyLaneValues(state, channel, lanePlace / local::LaneSpan, values);
                std::memcpy(&programBlock.values[index], values, sizeof(float) * kLaneValueCount);
            } else if (state.target.channels[channel].mode == 1 && keyPlace >= 0 &&
                       localId <= local::LastDrumKeyValue && keyPlace % kDrumKeyValues == 0 &&
                       last - index + 1 >= kDrumKeyValues) {
                count = kDrumKeyValues;
                std::memcpy(values, &programBlock.values[index], sizeof(float) * kDrumKeyValues);
                ApplyOutcome wave;
                wave.effect = SideEffect::AssignWave;
                wave.channel = channel;
                wave.slot = keyPlace / kDrumKeyValues;
                wave.number = applyDrumKeyValues(state, channel, wave.slot, values);
                std::memcpy(&programBlock.values[index], values, sizeof(float) * kDrumKeyValues);
                performSideEffect(wave);
            }
            if (count > 0) {
                // Jumps to the group's last value, so the loop's increment lands on the next
                // group's first value.
                index += count - 1;
                continue;
            }
        }
        // The stored value is sanitized and written back before it is applied, so raw out-of-range
        // stores are corrected here.
        const float value = sanitizeParameterValue(programBlock.values[index]);
        programBlock.values[index] = value;
        const ApplyOutcome outcome = applyParameterValue(state, index, value);
        if (outcome.effect != SideEffect::None)
            performSideEffect(outcome);
    }
    // Whether to post is decided before any side effect runs, and the post covers the clamped
    // range.
    if (posting)
        postStoredValues(from, last);
}

void Quorix::applyProgram(bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    // While bulk-loading, unforced applies are skipped entirely; master values go first, then all
    // channels (-1), without every drum key for the current channel.
    if (state.bulkLoading && !force)
        return;
    applyMasterParameters(force);
    applyChannelParameters(-1, force, false);
}

void Quorix::applyMasterParameters(bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    // Tempo controls are refreshed before the master values are pushed.
    if (instrumentEditor)
        instrumentEditor->refreshTempoControls();
    pushStoredValues(0, kMasterParameterCount - 1, force);
}

void Quorix::applySystemEffectParameters(bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    // Only the values from ChorusFirst up to the end of the master block are pushed.
    pushStoredValues(master::ChorusFirst, kMasterParameterCount - 1, force);
}

void Quorix::applyChannelParameters(int32_t channel, bool force, bool allDrumKeys)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    // A patch recall or a reset: the relative NRPNs offset from what it sets.
    if (force)
        forgetRecalledValues(channel);
    // With force, the settings (which include Mode) are applied before the instrument pass, which
    // reads each channel's running mode to pick its value block.
    applyChannelSettings(channel, force);
    applySequencerParameters(channel, force);
    applyInstrumentParameters(channel, force, allDrumKeys);
}

void Quorix::applyChannelSettings(int32_t channel, bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    const bool previous = setBulkLoading(true);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        // Channel -1 selects every channel, and any other number only that one; an out-of-range
        // number matches none.
        if (channel >= 0 && c != channel)
            continue;
        // The strip notice goes out before that channel's values.
        postEditorFloat(tag::ChannelStrip + c, 1.0f);
        pushStoredValues(parameterIndex(c, local::Mode), parameterIndex(c, local::LastChannelSetting), force);
    }
    setBulkLoading(previous);
}

void Quorix::applySequencerParameters(int32_t channel, bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    const bool previous = setBulkLoading(true);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (channel >= 0 && c != channel)
            continue;
        pushStoredValues(parameterIndex(c, local::SeqOn), parameterIndex(c, local::LastLane), force);
    }
    setBulkLoading(previous);
}

void Quorix::applyInstrumentParameters(int32_t channel, bool force, bool allDrumKeys)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    // Read once, so every channel in the loop is compared with the same current channel.
    const int32_t current = getCurrentChannel();
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (channel >= 0 && c != channel)
            continue;
        const int32_t mode = state.target.channels[c].mode;
        const bool previous = setBulkLoading(true);
        // Mode 0 pushes the melody block and mode 1 the drum block; any other mode pushes nothing,
        // and only its ranges are checked.
        if (mode == 0) {
            pushStoredValues(parameterIndex(c, local::FirstInstrument), parameterIndex(c, local::LastMelody), force);
        } else if (mode == 1) {
            // For the current drum channel, unless allDrumKeys is set, only the selected key's
            // values and the kit range and MIDI select are pushed; an out-of-range selection falls
            // back to key 0.
            if (c != current || allDrumKeys) {
                pushStoredValues(parameterIndex(c, local::FirstInstrument), parameterIndex(c, kLastLocalId), force);
            } else {
                int32_t key = programBlock.selectedDrumSlot[c];
                if (key < 0 || key >= kDrumKeys)
                    key = 0;
                // The editor is told which key is shown before that key's values arrive.
                postEditorBytes(tag::DrumKey + key, static_cast<uint8_t>(c), 0, 1, 0);
                // Key k's values begin at FirstInstrument + kDrumKeyValues*k, so key 3 starts
                // 3*kDrumKeyValues past FirstInstrument.
                const int32_t first = parameterIndex(c, local::FirstInstrument + kDrumKeyValues * key);
                pushStoredValues(first, first + kDrumKeyValues - 1, force);
                pushStoredValues(parameterIndex(c, local::KitKeyRangeLow), parameterIndex(c, local::KitMidiSelect),
                                 force);
            }
        }
        setBulkLoading(previous);
        // Ranges are checked after the channel's values are in and the bulk flag is restored.
        orderChannelRanges(c);
    }
}

void Quorix::applyDrumSlots(int32_t key, bool force)
{
    podoSyncCriticalBlock lock(&instanceLock);
    if (state.bulkLoading && !force)
        return;
    const int32_t c = getCurrentChannel();
    // A negative key covers every key on the current channel, and a key at or beyond kDrumKeys
    // does nothing. The last index is one before the next key's first: key 2 spans
    // FirstInstrument+2n through FirstInstrument+3n-1.
    const int32_t firstKey = key < 0 ? 0 : key;
    const int32_t lastKey = key < 0 ? kDrumKeys - 1 : key;
    if (firstKey >= kDrumKeys)
        return;
    pushStoredValues(parameterIndex(c, local::FirstInstrument + kDrumKeyValues * firstKey),
                     parameterIndex(c, local::FirstInstrument + kDrumKeyValues * (lastKey + 1)) - 1, force);
}
