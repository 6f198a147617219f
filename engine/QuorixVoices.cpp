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
        if (!keepInsertEffects) {
            for (InsertEffectSlot &slot : state.target.channels[c].insertEffects)
                clearInsertEffect(slot);
            silenceKeptPlaces(c);
        }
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
    silenceKeptPlaces(channel);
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
    if (sentAgain) {
        // The channel keeps its instrument, its voices and its effects: the voices stand aside
        // only while the patch comes in again (a wave set anew resets a channel's own voices).
        for (int32_t i = 0; i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            if (!(v.flags & kVoiceOutgoing))
                v.flags |= kVoiceOutgoing | kVoiceReturning;
        }
        return;
    }
    const ChannelState &T = state.target.channels[channel];
    const ChannelState &S = state.smoothed.channels[channel];
    // The places voices or tails still hold; those whose voices are of the patch coming return
    // to the channel with it.
    uint32_t inUse = 0, returning = 0;
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (!(v.flags & kVoiceOutgoing))
            continue;
        const OutgoingInstrument &kept = play.outgoing[v.outgoingSet];
        if (kept.category == category && kept.patch == patch) {
            v.flags |= kVoiceReturning;
            returning |= 1u << v.outgoingSet;
        } else {
            inUse |= 1u << v.outgoingSet;
        }
    }
    const uint32_t voiced = inUse;
    for (int32_t k = 0; k < kOutgoingInstruments; ++k)
        if (play.outgoing[k].ringing && !(returning & (1u << k)))
            inUse |= 1u << k;
    // What the channel leaves: its own voices, or what a melody channel's insert effects still
    // hold (a kit's effects never rest: they keep their tail on the channel).
    const bool own = playsOwnInstrument(play);
    engine::render::InsertCall call{};
    call.mayRest = renderState.effectsRest;
    const bool tail = T.mode == 0 && !insertsResting(T, state.target.master, play, call);
    int32_t place = -1;
    if (returning) {
        // The newest place whose voices come back takes what the channel leaves and gives the
        // channel back the effects those voices play through.
        for (int32_t k = 0; k < kOutgoingInstruments; ++k)
            if ((returning & (1u << k)) && (place < 0 || play.outgoing[k].age - play.outgoing[place].age < 0x80000000u))
                place = k;
    } else if (own || tail) {
        for (int32_t k = 0; k < kOutgoingInstruments && place < 0; ++k)
            if (!(inUse & (1u << k)))
                place = k;
        if (place < 0) {
            // Every place taken: the oldest tail stops, else the oldest place's voices fade out,
            // as a stolen voice does, and its effects' tail with them.
            for (const uint32_t candidates : {inUse & ~voiced, inUse}) {
                for (int32_t k = 0; k < kOutgoingInstruments; ++k)
                    if ((candidates & (1u << k)) &&
                        (place < 0 || play.outgoing[k].age - play.outgoing[place].age > 0x80000000u))
                        place = k;
                if (place >= 0)
                    break;
            }
            for (int32_t i = 0; i < play.voiceCount; ++i) {
                VoiceRecord &v = play.voices[i];
                if (!(v.flags & kVoiceOutgoing) || v.outgoingSet != place)
                    continue;
                v.flags &= static_cast<uint8_t>(~kVoiceKeyHeld);
                if (!isFading(v))
                    requestFade(v); // counted with the voices the change stopped (recallPatchHere)
            }
        }
    } else {
        return; // nothing of the channel sounds: nothing to keep aside
    }
    OutgoingInstrument &out = play.outgoing[place];
    keepInsertEffects(channel, out, returning != 0);
    const ChannelSlot &slot = programBlock.channels[channel];
    out.age = play.handOvers++;
    out.category = slot.sourceCategory;
    out.patch = slot.sourcePatch;
    out.mode = T.mode;
    out.volume = S.volume;
    out.pan = S.pan;
    out.chorusSend = S.chorusSend;
    out.reverbSend = S.reverbSend;
    out.insertQuietSamples = 0;
    out.ringing = 0;
    for (const InsertEffectSlot &kept : out.insertEffects)
        out.ringing |= kept.on;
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
    // The channel's effects start over with nothing in them: what they held went to the place.
    play.insertQuietSamples = 0;
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (!(v.flags & kVoiceOutgoing)) {
            v.flags |= kVoiceOutgoing;
            v.outgoingSet = static_cast<uint8_t>(place);
        }
    }
}

CIFX *Quorix::freshInsertEffect(int32_t type, float rate)
{
    if (CIFX *ready = effectStock.take(type, rate))
        return ready;
    // None ready: made here, as the stock makes them, so that what plays does not depend on which.
    CIFX *made = newInsertEffect(type);
    if (made) {
        made->setSampleRate(rate);
        made->clear();
    }
    return made;
}

void Quorix::keepInsertEffects(int32_t channel, OutgoingInstrument &kept, bool keepContent)
{
    const float rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
    const ChannelState &T = state.target.channels[channel];
    for (int32_t s = 0; s < kInsertSlotsPerChannel; ++s) {
        InsertEffectSlot &slot = state.target.channels[channel].insertEffects[s];
        InsertEffectSlot &place = kept.insertEffects[s];
        // Whether the slot's effect plays the channel's voices.
        const bool playing = state.target.master.insertEffectsOn && slot.on && slot.effect && slot.type != 0 &&
                             (T.mode == 0 || T.mode == 1);
        if (keepContent && place.effect) {
            // The place's voices come back: the channel takes their effects back as they hold
            // them, switched on or off as they were, whatever the patch between them played
            // through (the coming patch's values follow: switching on a slot so taken back
            // would empty it), and the place the channel's.
            const uint8_t wasOn = place.on;
            std::swap(slot.effect, place.effect);
            std::swap(slot.type, place.type);
            std::copy(std::begin(slot.params), std::end(slot.params), std::begin(place.params));
            place.on = playing ? 1 : 0;
            slot.on = wasOn;
            continue;
        }
        if (!playing) {
            place.on = 0; // the place's own effect stays for a later hand-over
            continue;
        }
        CIFX *back = place.effect;
        const int32_t backType = place.type;
        place.on = 1;
        place.type = slot.type;
        std::copy(std::begin(slot.params), std::end(slot.params), std::begin(place.params));
        place.effect = slot.effect;
        if (back && backType == slot.type) {
            back->clear();
            slot.effect = back;
            continue;
        }
        if (!effectStock.retire(back))
            delete back;
        slot.effect = freshInsertEffect(slot.type, rate); // null: the slot is skipped, as after a failed build
    }
}

void Quorix::silenceKeptPlaces(int32_t channel)
{
    for (OutgoingInstrument &kept : state.play[channel].outgoing) {
        kept.ringing = 0;
        kept.insertQuietSamples = 0;
        for (InsertEffectSlot &slot : kept.insertEffects) {
            slot.on = 0;
            if (slot.effect)
                slot.effect->clear();
        }
    }
}

void Quorix::readyKeptEffects()
{
    podoSyncCriticalBlock lock(&instanceLock);
    const float rate = frameSampleRate;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        ChannelPlayState &play = state.play[c];
        const uint32_t inUse = keptPlacesInUse(play);
        for (int32_t s = 0; s < kInsertSlotsPerChannel; ++s) {
            const InsertEffectSlot &own = state.target.channels[c].insertEffects[s];
            if (own.effect && rate > 0.0f)
                own.effect->setSampleRate(rate);
            for (int32_t k = 0; k < kOutgoingInstruments; ++k) {
                InsertEffectSlot &place = play.outgoing[k].insertEffects[s];
                if (place.effect && rate > 0.0f)
                    place.effect->setSampleRate(rate);
                if (own.type == 0 || (inUse & (1u << k)) || (place.effect && place.type == own.type))
                    continue;
                CIFX *made = newInsertEffect(own.type);
                if (!made)
                    continue;
                if (rate > 0.0f)
                    made->setSampleRate(rate);
                made->clear();
                delete place.effect;
                place.effect = made;
                place.type = own.type;
                place.on = 0;
            }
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
