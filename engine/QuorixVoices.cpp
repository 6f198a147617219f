// Stopping and resetting channels, the voice count and the held-note list: what the parameter
// model needs of the voice side.
#include "engine/Quorix.h"

#include "banks/Wavetables.h"
#include "engine/render/VoiceRender.h"
#include "engine/QuorixEditorLink.h"

#include <algorithm>
#include <cstring>

using namespace engine;

namespace {

bool isChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

} // namespace

void Quorix::allSoundOff(int32_t channel, float meterLevel)
{
    int32_t first = 0, last = 0;
    if (!namedChannels(channel, first, last))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    for (int32_t c = first; c <= last; ++c) {
        state.runtime.channelMeters[c] = meterLevel;
        postEditorValue(tag::ChannelActivity + c, 0);
        postEditorBytes(tag::KeyboardClear, static_cast<uint8_t>(c), 0, 1, 0);
        ChannelPlayState &play = state.play[c];
        play.voiceRingIndex = 0;
        for (int32_t v = 0; v < play.voiceCount; ++v) {
            requestFade(play.voices[v]);
        }
        play.heldKeyCount = 0;
        play.heldKeys[0] = -1;
        play.seqCurrentStep = -1;
        play.seqLastStep = -1;
        play.seqSyncOffset = 0;
        play.seqHeldCount = 0;
        play.seqOrderValid = 0;
        for (SequencerLane &lane : state.target.channels[c].lanes) {
            lane.tied = 0;
            lane.lastKey = -1;
            lane.noteId = -1;
        }
        if (state.target.channels[c].mode == 0) {
            play.lfoPhase = 0;
            play.lfoPhaseFraction = 0.0f;
            play.lfoDelayProgress = 0.0;
            play.lfoRateRamp = 0.0;
            play.lfoAttackProgress = 0.0;
            play.lfoDisplayScaled = 0.0f;
            play.lfoHeldRandom = 0.0f;
            play.lfoLastIndex = 0;
        }
        // Also for a drum channel: a bulk load may have made it one while its arpeggiator
        // played, and note ids restart after a reset.
        play.arpCurrentStep = -1;
        play.arpLastStep = -1;
        play.arpSyncOffset = 0;
        play.arpHeldCount = 0;
        play.arpOrderValid = 0;
        play.arpLength = 0;
        play.arpNoteId = -1;
    }
    updateVoiceCount(1);
    updatePatternsRunning();
    std::fill(std::begin(state.runtime.outputMeters), std::end(state.runtime.outputMeters), 0.0f);
    std::fill(std::begin(state.runtime.outputClipped), std::end(state.runtime.outputClipped), uint8_t{0});
}

// A reset of one channel touches that channel only; a reset of all channels (at initialisation,
// suspend or a new sample rate) also silences the system effects and restarts the note ids.
void Quorix::resetChannel(int32_t channel, uint8_t keepInsertEffects)
{
    int32_t first = 0, last = 0;
    if (!namedChannels(channel, first, last))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    for (int32_t c = first; c <= last; ++c) {
        dropHeldNotesOf(c);
        state.play[c].voiceCount = 0;
        state.play[c].extraLayerCount = 0;
        if (!keepInsertEffects)
            for (InsertEffectSlot &slot : state.target.channels[c].insertEffects)
                clearInsertEffect(slot);
        allSoundOff(c, 0.0f);
    }
    if (channel < 0) {
        if (CSFX *chorus = state.target.master.chorus.effect)
            chorus->clear();
        if (CSFX *reverb = state.target.master.reverb.effect)
            reverb->clear();
        state.noteCounter = 0;
    }
    updateVoiceCount(1);
    updatePatternsRunning();
    postEditorBytes(tag::DrumKey, 0, 0, 1, 0);
}

void Quorix::dropVoices(int32_t channel)
{
    if (!isChannel(channel))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    ChannelPlayState &play = state.play[channel];
    dropHeldNotesOf(channel);
    play.voiceCount = 0;
    play.voiceRingIndex = 0;
    play.extraLayerCount = 0;
    updateVoiceCount(0);
}

void Quorix::dropHeldNotesOf(int32_t channel)
{
    HeldNoteList &list = state.heldNotes;
    const int32_t count = std::clamp(list.count, 0, kHeldNoteCapacity);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (list.notes[i].channel != channel)
            list.notes[kept++] = list.notes[i];
    list.count = kept;
}

// Keeps, in their order, the pairs whose voice still sounds on a switched-on channel.
void Quorix::resyncHeldNotes()
{
    HeldNoteList &list = state.heldNotes;
    const int32_t count = std::clamp(list.count, 0, kHeldNoteCapacity);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const HeldNote pair = list.notes[i];
        if (isChannel(pair.channel) && state.target.channels[pair.channel].on && findVoice(pair.channel, pair.noteId) >= 0)
            list.notes[kept++] = pair;
    }
    list.count = kept;
}

void Quorix::removeVoice(int32_t channel, int32_t index)
{
    if (!isChannel(channel))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    EngineReadBlock shared(engineSharedLock());
    ChannelPlayState &play = state.play[channel];
    if (index < 0 || index >= play.voiceCount)
        return;
    const VoiceRecord &v = play.voices[index];
    if (state.target.channels[channel].mode == 1)
        showDrumKey(channel, v.glideKey, 0);
    removeHeldNote(channel, v.noteId);
    play.extraLayerCount -= std::max(v.oversampling - 1, 0);
    std::memmove(static_cast<void *>(play.voices + index), play.voices + index + 1,
                 sizeof(VoiceRecord) * static_cast<size_t>(play.voiceCount - index - 1));
    --play.voiceCount;
    updateVoiceCount(0);
}

int32_t Quorix::allNotesOff()
{
    podoSyncCriticalBlock lock(&instanceLock);
    allSoundOff(-1, 1.0f);
    for (ControllerState &controller : state.controllers) {
        controller.sostenuto = 0;
        controller.damper = 0;
    }
    return 0;
}

void Quorix::updateVoiceCount(uint8_t resync)
{
    int32_t counted = 0;
    int32_t extra = 0;
    {
        podoSyncCriticalBlock lock(&instanceLock);
        if (resync)
            resyncHeldNotes();
        for (int32_t c = 0; c < kChannelCount; ++c) {
            if (!state.target.channels[c].on)
                continue;
            const ChannelPlayState &play = state.play[c];
            counted += std::min(play.voiceCount, std::max(state.target.channels[c].voiceLimit, 1));
            extra += play.extraLayerCount;
        }
    }
    postEditorInt(tag::VoiceCount, extra * 65536 + counted);
}

void Quorix::updatePatternsRunning()
{
    podoSyncCriticalBlock lock(&instanceLock);
    uint8_t running = 0;
    for (int32_t c = 0; c < kChannelCount && !running; ++c) {
        const ChannelState &channel = state.target.channels[c];
        const ChannelPlayState &play = state.play[c];
        if (!channel.on)
            continue;
        if (channel.seqOn && play.seqHeldCount > 0)
            running = 1;
        else if (channel.mode == 0 && channel.melody.arpOn && play.arpHeldCount > 0)
            running = 1;
    }
    state.runtime.patternsRunning = running;
}

bool Quorix::removeHeldNote(int32_t channel, int32_t noteId)
{
    podoSyncCriticalBlock lock(&instanceLock);
    HeldNoteList &list = state.heldNotes;
    const int32_t count = std::clamp(list.count, 0, kHeldNoteCapacity);
    for (int32_t i = 0; i < count; ++i) {
        if (list.notes[i].channel == channel && list.notes[i].noteId == noteId) {
            std::copy(list.notes + i + 1, list.notes + count, list.notes + i);
            list.count = count - 1;
            return true;
        }
    }
    return false;
}

void Quorix::getLinkedChannelSpan(int32_t channel, int32_t *first, int32_t *last)
{
    podoSyncCriticalBlock lock(&instanceLock);
    linkedChannelSpan(state.target, channel, first, last);
}

bool Quorix::assignWave(int32_t channel, int32_t slot, int32_t waveNumber)
{
    if (!isChannel(channel))
        return false;
    podoSyncCriticalBlock lock(&instanceLock);
    EngineReadBlock shared(engineSharedLock());
    ChannelState &c = state.target.channels[channel];
    WaveLocation *target = nullptr;
    if (c.mode == 1 && slot >= 0 && slot < kDrumKeys)
        target = &c.drum.drumKeys[slot].wave;
    else if (c.mode != 1 && slot >= 0 && slot < 2)
        target = &c.melody.oscillators[slot].wave;
    if (!target)
        return false;
    // Voices a program change handed over keep the instrument they play.
    if (target->index != 0 && playsOwnInstrument(state.play[channel]))
        resetChannel(channel, 0);
    WaveLocation location{};
    waveLocation(waveNumber, &location);
    *target = location;
    return location.index != 0 || waveNumber == 0;
}

void Quorix::waveLocation(int32_t waveNumber, WaveLocation *location) { banks::waveLocation(waveNumber, location); }

void Quorix::handOverVoices(int32_t channel, int32_t category, int32_t patch, bool sentAgain)
{
    if (!isChannel(channel))
        return;
    ChannelPlayState &play = state.play[channel];
    if (play.voiceCount == 0)
        return;
    if (sentAgain) {
        // The channel keeps its instrument and its voices: they stand aside only while the patch
        // comes in again (a wave set anew resets a channel's own voices).
        for (int32_t i = 0; i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            if (!(v.flags & kVoiceOutgoing))
                v.flags |= kVoiceOutgoing | kVoiceReturning;
        }
        return;
    }
    const ChannelState &T = state.target.channels[channel];
    const ChannelState &S = state.smoothed.channels[channel];
    // The instruments kept aside that voices still play; those of the patch coming return to
    // the channel with it.
    uint32_t inUse = 0;
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (!(v.flags & kVoiceOutgoing))
            continue;
        const OutgoingInstrument &kept = play.outgoing[v.outgoingSet];
        if (kept.category == category && kept.patch == patch)
            v.flags |= kVoiceReturning;
        else
            inUse |= 1u << v.outgoingSet;
    }
    if (!playsOwnInstrument(play))
        return; // nothing of the channel's own instrument sounds: nothing more to keep aside
    // A free place (one no voice plays, or the one whose voices return), else the oldest
    // instrument's voices go into their release now, whatever holds them, and play it out with
    // the one that takes their place.
    int32_t place = -1;
    for (int32_t k = 0; k < kOutgoingInstruments && place < 0; ++k)
        if (!(inUse & (1u << k)))
            place = k;
    if (place < 0) {
        place = 0;
        for (int32_t k = 1; k < kOutgoingInstruments; ++k)
            if (play.outgoing[k].age - play.outgoing[place].age > 0x80000000u)
                place = k;
        for (int32_t i = 0; i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            if (!(v.flags & kVoiceOutgoing) || v.outgoingSet != place)
                continue;
            const bool sounding = !isFading(v) && v.ampEnv.state != kEnvRelease;
            v.flags &= static_cast<uint8_t>(~kVoiceKeyHeld);
            if (!sounding)
                continue;
            ++programChangeStops;
            if (T.mode != 0)
                continue; // a kit's key goes from its hold into its release by itself
            startRelease(v);
        }
    }
    OutgoingInstrument &out = play.outgoing[place];
    keepInsertEffects(channel, out);
    const ChannelSlot &slot = programBlock.channels[channel];
    out.age = play.handOvers++;
    out.category = slot.sourceCategory;
    out.patch = slot.sourcePatch;
    out.mode = T.mode;
    out.volume = S.volume;
    out.pan = S.pan;
    out.chorusSend = S.chorusSend;
    out.reverbSend = S.reverbSend;
    if (T.mode == 0) {
        out.melody = T.melody;
        out.smoothedMelody = S.melody;
        catchUpLfo(channel);
        out.lfo = {play.lfoPhase,         play.lfoPhaseFraction, play.lfoDelayProgress, play.lfoRateRamp,
                   play.lfoAttackProgress, play.lfoDisplay,        play.lfoDisplayScaled, play.lfoHeldRandom,
                   play.lfoLastIndex,      play.lfoRandomSeed};
    } else {
        out.drum = T.drum;
    }
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (!(v.flags & kVoiceOutgoing)) {
            v.flags |= kVoiceOutgoing;
            v.outgoingSet = static_cast<uint8_t>(place);
        }
    }
}

void Quorix::keepInsertEffects(int32_t channel, OutgoingInstrument &kept)
{
    const float rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
    for (int32_t s = 0; s < kInsertSlotsPerChannel; ++s) {
        InsertEffectSlot &former = kept.insertEffects[s];
        if (!effectStock.retire(former.effect))
            delete former.effect;
        former = InsertEffectSlot{};
        InsertEffectSlot &slot = state.target.channels[channel].insertEffects[s];
        if (state.target.channels[channel].mode != 0 || !state.target.master.insertEffectsOn || !slot.on ||
            !slot.effect || slot.type == 0)
            continue;
        if (CIFX *fresh = effectStock.take(slot.type, rate)) {
            former = slot;
            slot.effect = fresh;
        }
    }
}

void Quorix::takeBackVoices(int32_t channel)
{
    if (!isChannel(channel))
        return;
    ChannelPlayState &play = state.play[channel];
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (v.flags & kVoiceReturning)
            v.flags &= static_cast<uint8_t>(~(kVoiceReturning | kVoiceOutgoing));
    }
}

int32_t Quorix::unfadedVoices() const
{
    int32_t count = 0;
    for (const ChannelPlayState &play : state.play)
        for (int32_t i = 0; i < play.voiceCount; ++i)
            count += isFading(play.voices[i]) ? 0 : 1;
    return count;
}
