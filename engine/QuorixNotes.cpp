// Starting, releasing and stealing voices; the held-key stacks and the instance's list of
// started voices that enforces the master voice limit.
//
// Everything here runs under instanceLock (note-on also holds engineSharedLock shared), on the
// audio thread from the MIDI handler, the sequencer and the arpeggiator, or on the editor's
// thread from its keyboard: fixed arrays and linear scans only, no allocation.
#include "engine/Quorix.h"

#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "engine/Arpeggiator.h"
#include "engine/PatternClock.h"
#include "engine/render/VoiceRender.h"
#include "dsp/pitchTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace engine;

namespace {

// startDrumVoice subtracts this after adding the transposes, so a transposed key below 24, or at
// 24 + kDrumKeys or above, starts nothing.
constexpr int32_t kLowestDrumKey = 24; // drum key k answers MIDI key 24 + k
constexpr uint8_t kKeyHeld = kVoiceKeyHeld, kGliding = kVoiceGliding, kFadeRequested = kVoiceFadeRequested;

// Guards the helpers that take a channel index from outside before they index state.play.
bool isChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

// Ratio of a normalised fine tune (0.5 = none): up to one semitone either way.
float fineTuneRatio(float f)
{
    // Above 0.5 the distance is scaled by 16382 and rounded to an index into fineRatio, capped at
    // the last unit of the semitone. For example, f = 0.75 gives 0.25 * 16382 + 0.5, which
    // truncates to 4096. Below 0.5 the same table is used and inverted, so equal distances up and
    // down give reciprocal ratios.
    if (f > 0.5f)
        return fineRatio[std::min(static_cast<int32_t>((f - 0.5f) * 16382.0f + 0.5f), kPitchUnitsPerSemitone - 1)];
    if (f < 0.5f)
        return 1.0f / fineRatio[std::min(static_cast<int32_t>((0.5f - f) * 16382.0f + 0.5f), kPitchUnitsPerSemitone - 1)];
    return 1.0f;
}

// Where a pattern player that takes a key stands: the step of the song position, the offset
// its pattern starts from (sync 0: none; 1: set when the player starts; 2: set on every key)
// and, when it does not run yet, no last step unless the host plays from inside a step.
void placePatternStep(double position, bool hostPlaying, bool running, double stepLength, int32_t length,
                      int32_t sync, int32_t &lastStep, int32_t &syncOffset)
{
    // The step comes from the song position and wraps into the pattern length. Sync 1 with a
    // running player falls through every branch below and keeps the offset it already had.
    const StepClock clock = stepClock(position, stepLength, 0.0);
    const int32_t step = wrapStep(clock.step, length);
    lastStep = step;
    if (sync == 0)
        syncOffset = 0;
    else if (!running)
        syncOffset = hostPlaying ? (step + 1) % length : step;
    else if (sync == 2)
        syncOffset = (step + 1) % length;
    // A phase of exactly 0 is the start of a step. A player that is not running gets -1 ("no last
    // step") unless the host is playing and stands inside a step. patternsPlaying reads -1 as not
    // playing.
    const bool onBoundary = clock.phase == 0.0;
    if (!running && !(hostPlaying && !onBoundary))
        lastStep = -1;
}

} // namespace

// ---- held keys and displays ----

void Quorix::showKey(int32_t channel, int32_t key, uint8_t on)
{
    // Only the keys from 21 to 108 are sent to the editor; any other key plays but is not shown.
    if (key >= 21 && key <= 108)
        postEditorBytes(tag::Key + key, static_cast<uint8_t>(channel), on, 0, 0);
}

void Quorix::showDrumKey(int32_t channel, int32_t drumKey, uint8_t on)
{
    if (drumKey >= 0 && drumKey < kDrumKeys)
        postEditorBytes(tag::DrumKey + drumKey, static_cast<uint8_t>(channel), on, 0, 0);
}

// Held keys form a stack with the newest last. removeHeldKey(c, -1) reads that newest entry, and
// mono retriggers use it.
void Quorix::pushHeldKey(int32_t channel, int32_t key)
{
    if (!isChannel(channel))
        return;
    ChannelPlayState &play = state.play[channel];
    int32_t count = std::clamp(play.heldKeyCount, 0, kHeldKeysPerChannel);
    // With the stack full, the oldest key at index 0 is shifted out so the new key still fits.
    if (count == kHeldKeysPerChannel) {
        std::memmove(play.heldKeys, play.heldKeys + 1, sizeof(int32_t) * (kHeldKeysPerChannel - 1));
        --count;
    }
    play.heldKeys[count] = key;
    play.heldKeyCount = count + 1;
    showKey(channel, key, 1);
}

// Returns the removed key, or -1 when the key is not on the stack. A negative key only reads the
// newest entry and removes nothing.
int32_t Quorix::removeHeldKey(int32_t channel, int32_t key)
{
    if (!isChannel(channel))
        return -1;
    ChannelPlayState &play = state.play[channel];
    const int32_t count = std::clamp(play.heldKeyCount, 0, kHeldKeysPerChannel);
    if (key < 0)
        return play.heldKeys[std::max(count - 1, 0)];
    for (int32_t i = 0; i < count; ++i) {
        if (play.heldKeys[i] == key) {
            // Shifting the tail down keeps the remaining keys in press order.
            std::memmove(play.heldKeys + i, play.heldKeys + i + 1, sizeof(int32_t) * static_cast<size_t>(count - i - 1));
            play.heldKeyCount = count - 1;
            showKey(channel, key, 0);
            return key;
        }
    }
    return -1;
}

// ---- voice bookkeeping ----

int32_t Quorix::findVoice(int32_t channel, int32_t noteId)
{
    // Returns the first voice with this note id. A note-on gives one id to every channel of its
    // span, so the lookup is made per channel.
    if (!isChannel(channel))
        return -1;
    const ChannelPlayState &play = state.play[channel];
    for (int32_t i = 0; i < play.voiceCount; ++i)
        if (play.voices[i].noteId == noteId)
            return i;
    return -1;
}

// Takes instanceLock itself and only clears the key-held flag. It does not start a release.
void Quorix::releaseKey(int32_t channel, int32_t noteId)
{
    podoSyncCriticalBlock lock(&instanceLock);
    const int32_t i = findVoice(channel, noteId);
    if (i >= 0)
        state.play[channel].voices[i].flags &= static_cast<uint8_t>(~kKeyHeld);
}

// Voices are in start order, so this requests a fade on the oldest voice not already fading. It
// returns false when every voice is fading.
bool Quorix::stealVoice(int32_t channel)
{
    if (!isChannel(channel))
        return false;
    ChannelPlayState &play = state.play[channel];
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (!isFading(v)) {
            requestFade(v);
            return true;
        }
    }
    return false;
}

// The voices stay in start order (the oldest first), so the oldest is dropped from the front:
// stealing and the master limit then always find the oldest voice first.
void Quorix::dropOldestVoice(int32_t channel)
{
    if (!isChannel(channel))
        return;
    ChannelPlayState &play = state.play[channel];
    if (play.voiceCount <= 0)
        return;
    const VoiceRecord &oldest = play.voices[0];
    // Gives back the extra layers that startMelodyVoice added for this voice's oversampling, so
    // extraLayerCount stays balanced.
    play.extraLayerCount -= std::max(oldest.oversampling - 1, 0);
    // The instance list is keyed by channel and note id, so the pair goes before the shift
    // overwrites the record.
    removeHeldNote(channel, oldest.noteId);
    std::memmove(static_cast<void *>(play.voices), play.voices + 1,
                 sizeof(VoiceRecord) * static_cast<size_t>(play.voiceCount - 1));
    --play.voiceCount;
}

// Returns the slot where the new voice is to be written. voiceCount only grows in
// finishVoiceStart, so the slot is not counted until the voice is complete.
int32_t Quorix::allocateVoice(int32_t channel, bool forMelody)
{
    ChannelPlayState &play = state.play[channel];
    const int32_t n = play.voiceCount;
    int32_t index = n;
    if (n >= kVoicesPerChannel) {
        // A dropped voice's key display or held key goes with it.
        const VoiceRecord dropped = play.voices[0];
        dropOldestVoice(channel);
        if (forMelody)
            removeHeldKey(channel, dropped.key);
        else
            showDrumKey(channel, dropped.glideKey, 0);
        index = play.voiceCount;
    } else if (n >= state.target.channels[channel].voiceLimit) {
        // The limit counts what sounds: voices already fading out make no room and take none.
        int32_t sounding = 0;
        for (int32_t i = 0; i < n; ++i)
            sounding += isFading(play.voices[i]) ? 0 : 1;
        // Over the channel's limit, the oldest sounding voice fades, but the new voice is still
        // appended. The count can run above the limit until the fade ends.
        if (sounding >= state.target.channels[channel].voiceLimit)
            stealVoice(channel);
    }
    play.voiceRingIndex = index;
    return index;
}

// Commits the voice by counting it. The instance list then records it; when the list is full the
// pair is not listed, but the voice still plays.
void Quorix::finishVoiceStart(int32_t channel, int32_t noteId)
{
    ++state.play[channel].voiceCount;
    HeldNoteList &list = state.heldNotes;
    list.count = std::clamp(list.count, 0, kHeldNoteCapacity);
    if (list.count < kHeldNoteCapacity)
        list.notes[list.count++] = HeldNote{channel, noteId};
    // For example, with a master limit of 8 and a ninth unfaded voice listed, exactly one voice is
    // asked to fade per start: the oldest listed voice that is not fading yet.
    const int32_t limit = state.target.master.voiceLimit;
    // The limit counts what sounds: pairs of voices already fading out make no room and take none.
    if (list.count <= limit || unfadedVoices() <= limit)
        return;
    // Over the instance's limit: the oldest listed voice not already fading fades; pairs whose
    // voice is gone are cleaned out on the way.
    int32_t i = 0;
    while (i < list.count) {
        const HeldNote pair = list.notes[i];
        const int32_t v = findVoice(pair.channel, pair.noteId);
        if (v < 0) {
            // The pair's voice has already been dropped or finished. Removing the pair leaves i
            // where it is, so the next pair is checked at the same index.
            std::memmove(list.notes + i, list.notes + i + 1, sizeof(HeldNote) * static_cast<size_t>(list.count - i - 1));
            --list.count;
            continue;
        }
        VoiceRecord &voice = state.play[pair.channel].voices[v];
        if (isFading(voice)) {
            ++i;
            continue;
        }
        requestFade(voice);
        break;
    }
}

// ---- note-on ----

int32_t Quorix::noteOn(int32_t first, int32_t last, int32_t key, int32_t velocity, uint8_t fromArpeggiator,
                       uint8_t fromSequencer, int32_t shift, int32_t curve)
{
    // For callers off the MIDI handler. Both locks are taken here before the work is done under
    // them.
    podoSyncCriticalBlock lock(&instanceLock);
    EngineReadBlock shared(engineSharedLock());
    return noteOnUnderLock(first, last, key, velocity, fromArpeggiator, fromSequencer, shift, curve);
}

int32_t Quorix::noteOnUnderLock(int32_t first, int32_t last, int32_t key, int32_t velocity, uint8_t fromArpeggiator,
                                uint8_t fromSequencer, int32_t shift, int32_t curve)
{
    // A negative curve means the configured velocity curve. A negative velocity is kept: melody
    // voices read it as a retrigger that keeps the old level.
    if (curve < 0)
        curve = sharedConfiguration().velocityCurve;
    velocity = std::min(velocity, 127);
    const bool internal = fromArpeggiator || fromSequencer;
    bool sequencerRunning = state.runtime.patternsRunning != 0;
    bool arpeggiatorRunning = sequencerRunning;
    // Keeps ids between 0 and kHeldNoteCapacity, however the counter was left. It advances once
    // per call, even when no channel starts a voice.
    while (state.noteCounter > kHeldNoteCapacity)
        state.noteCounter = static_cast<int16_t>(state.noteCounter - kHeldNoteCapacity);
    if (state.noteCounter < 0)
        state.noteCounter = 0;
    const int32_t id = state.noteCounter;

    first = std::max(first, 0);
    last = std::min(last, kChannelCount - 1);
    // Channels that are off are skipped. A channel with the sequencer on captures keys from
    // outside instead of sounding them; the sequencer's own notes come back with the internal flag
    // and sound.
    for (int32_t c = last; c >= first; --c) {
        const ChannelState &ch = state.target.channels[c];
        if (!ch.on)
            continue;
        if (ch.seqOn && !internal)
            captureBySequencer(c, key, velocity, sequencerRunning);
        else if (ch.mode == 1)
            startDrumVoice(c, key, velocity, internal, fromSequencer, shift, curve, id);
        else if (ch.mode == 0)
            startMelodyVoice(c, key, velocity, fromArpeggiator, fromSequencer, curve, id, arpeggiatorRunning);
    }
    updateVoiceCount(0);
    state.noteCounter = static_cast<int16_t>(state.noteCounter + 1);
    return id;
}

// The running flag is shared by reference across the span, so patternsPlaying is evaluated at most
// once per note-on.
void Quorix::captureBySequencer(int32_t c, int32_t key, int32_t velocity, bool &running)
{
    const ChannelState &ch = state.target.channels[c];
    ChannelPlayState &play = state.play[c];
    if (ch.mode == 1) {
        if (key < ch.drum.keyRangeLow || key > ch.drum.keyRangeHigh)
            return;
    } else {
        const MelodyState &m = ch.melody;
        if (key < m.keyRangeLow || key > m.keyRangeHigh)
            return;
        // A negative velocity skips the velocity range, as a retrigger carries no velocity.
        if (velocity >= 0 && (velocity < m.velocityRangeLow || velocity > m.velocityRangeHigh))
            return;
    }
    play.seqHeldCount = std::clamp(play.seqHeldCount, 0, kSequencerHeldKeys);
    // No key held before this one means a new chord: the captured keys are replaced, not added to.
    if (play.heldKeyCount == 0) {
        play.seqHeldCount = 0; // a new chord
    } else if (play.seqHeldCount == kSequencerHeldKeys) {
        std::memmove(play.seqHeldKeys, play.seqHeldKeys + 1, sizeof(SequencerHeldKey) * (kSequencerHeldKeys - 1));
        play.seqHeldCount = kSequencerHeldKeys - 1;
    }
    play.seqHeldKeys[play.seqHeldCount++] = SequencerHeldKey{static_cast<int16_t>(key), static_cast<int16_t>(velocity)};
    // Invalidates the sorted order the sequencer keeps of its captured keys.
    play.seqOrderValid = 0;
    play.seqLastKey = key;
    play.seqLastVelocity = velocity;

    if (!running)
        running = patternsPlaying(false);
    placePatternStep(hostPosition, hostPlaying, running, sequencerStepLength(ch.seqRate, ch.seqTriplet != 0),
                     std::max(ch.seqLength, 1), ch.seqSync, play.seqLastStep, play.seqSyncOffset);
    // Pushed last, so the empty-stack test above sees the keys held before this one.
    pushHeldKey(c, key);
}

// Whether a channel's step sequencer (or, with arpeggiators, a melody channel's arpeggiator)
// plays a pattern; when none does and the host stands still, the engine's song starts again.
bool Quorix::patternsPlaying(bool arpeggiators)
{
    // As a side effect, when nothing plays and the host is stopped, both song positions return to
    // 0. A pattern then started by a key begins from the song's start.
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelState &ch = state.target.channels[c];
        const ChannelPlayState &play = state.play[c];
        const bool playing = arpeggiators ? ch.on && ch.mode == 0 && ch.melody.arpOn && play.arpHeldCount > 0 &&
                                                play.arpLastStep != -1 && (ch.melody.arpLatch || play.heldKeyCount > 0)
                                          : ch.on && ch.seqOn && play.seqHeldCount > 0 && play.seqLastStep != -1 &&
                                                (ch.seqLatch || play.heldKeyCount > 0);
        if (playing)
            return true;
    }
    if (!hostPlaying) {
        hostPosition = 0.0;
        state.runtime.ownSongPosition = 0.0;
    }
    return false;
}

void Quorix::startDrumVoice(int32_t c, int32_t key, int32_t velocity, bool internal, uint8_t fromSequencer,
                            int32_t shift, int32_t curve, int32_t noteId)
{
    const ChannelState &ch = state.target.channels[c];
    const DrumKitState &kit = ch.drum;
    ChannelPlayState &play = state.play[c];
    // Keys from the arpeggiator or sequencer skip the kit's key range.
    if (!internal && (key < kit.keyRangeLow || key > kit.keyRangeHigh))
        return;
    int32_t drumKey = key + ch.transpose;
    if (sharedConfiguration().drumsFollowMasterTranspose)
        drumKey += state.target.master.transpose;
    if (drumKey < kLowestDrumKey || drumKey >= kLowestDrumKey + kDrumKeys)
        return;
    const int32_t d = drumKey - kLowestDrumKey;
    const DrumKeyState &dk = kit.drumKeys[d];

    // A non-zero mute group fades every sounding voice of the same group, including an earlier hit
    // of the same key. Group 0 mutes nothing.
    if (dk.muteGroup != 0) {
        for (int32_t i = 0; i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            if (v.glideKey >= 0 && v.glideKey < kDrumKeys && kit.drumKeys[v.glideKey].muteGroup == dk.muteGroup &&
                !isFading(v)) {
                requestFade(v);
            }
        }
    }

    const int32_t index = allocateVoice(c, false);
    VoiceRecord &v = play.voices[index];
    // The record is zeroed in full because a drum voice sets only the fields below. Anything left
    // from the slot's previous voice would otherwise carry over.
    std::memset(static_cast<void *>(&v), 0, sizeof v);
    v.startPending = 1;
    v.flags = kKeyHeld;
    v.glideKey = static_cast<int16_t>(d);
    v.noteId = static_cast<int16_t>(noteId);
    v.key = static_cast<int16_t>(drumKey);
    v.targetLevel = velocityLevel(curve, velocity) / 127.0f;
    v.oversampling = 1;
    // Both layers point at emptySample unless the drum key's wave has a zone for this key.
    v.layerSamples[0] = &emptySample;
    v.layerSamples[1] = &emptySample;
    if (const KeyZone *zone = findZone(dk.wave, drumKey)) {
        v.layerSamples[0] = &banks::findSample(*zone);
        v.layerRootKeys[0] = zone->rootKey;
    }
    // Without a frame rate yet, 44100 is assumed. For example, a sample recorded at 22050 Hz and
    // played at 44100 Hz gives a step of 0.5, i.e. its recorded pitch; tuning ratios then scale
    // the step.
    const float rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
    float step = static_cast<float>(v.layerSamples[0]->rate) / rate;
    step *= semitoneOffsetRatio(dk.semitone);
    step *= fineTuneRatio(dk.finetone);
    if (sharedConfiguration().drumsFollowMasterTune)
        step *= fineTuneRatio(state.target.master.tune);
    // The sequencer's per-step shift is limited to four octaves either way.
    if (fromSequencer)
        step *= semitoneOffsetRatio(std::clamp(shift, -48, 48));
    v.layerGains[0] = step;
    v.layerPositions[0] = SampleLayerPosition{1, 0.0f};
    v.ampEnv.state = kEnvAttack;
    // Internal notes light only the drum key, not the keyboard key.
    if (!internal)
        showKey(c, key, 1);
    showDrumKey(c, d, 1);
    finishVoiceStart(c, noteId);
}

void Quorix::startMelodyVoice(int32_t c, int32_t key, int32_t velocity, uint8_t fromArpeggiator,
                              uint8_t fromSequencer, int32_t curve, int32_t noteId, bool &arpRunning)
{
    ChannelState &ch = state.target.channels[c];
    MelodyState &m = ch.melody;
    ChannelPlayState &play = state.play[c];
    const bool internal = fromArpeggiator || fromSequencer;
    if (!internal) {
        if (key < m.keyRangeLow || key > m.keyRangeHigh)
            return;
        if (velocity >= 0 && (velocity < m.velocityRangeLow || velocity > m.velocityRangeHigh))
            return;
    }
    // The voice's key is transposed by master and channel. A result outside 0..127 starts nothing,
    // and the key is not held either.
    const int32_t transpose = state.target.master.transpose + ch.transpose;
    const int32_t k = transpose + key;
    if (k < 0 || k > 127)
        return;

    // With the arpeggiator on, a key from outside only joins the arpeggio's keys, as in
    // captureBySequencer; the arpeggiator starts the voices itself.
    if (m.arpOn && !internal) {
        play.arpHeldCount = std::clamp(play.arpHeldCount, 0, kArpHeldKeys);
        if (play.heldKeyCount == 0) {
            play.arpHeldCount = 0;
        } else if (play.arpHeldCount == kArpHeldKeys) {
            std::memmove(play.arpHeldKeys, play.arpHeldKeys + 1, sizeof(HeldKey) * (kArpHeldKeys - 1));
            play.arpHeldCount = kArpHeldKeys - 1;
        }
        play.arpHeldKeys[play.arpHeldCount++] = HeldKey{key, velocity};
        play.arpOrderValid = 0;
        play.arpLength = arpeggioLength(m.arpPattern, m.arpOctave, play.arpHeldCount);
        if (!arpRunning)
            arpRunning = patternsPlaying(true);
        // Key sync maps to sync mode 2, which sets a new offset on every key; without it the
        // pattern keeps no offset.
        placePatternStep(hostPosition, hostPlaying, arpRunning, arpeggiatorStepLength(m.arpRate),
                         std::max(play.arpLength, 1), m.arpKeySync ? 2 : 0, play.arpLastStep, play.arpSyncOffset);
        pushHeldKey(c, key);
        return;
    }

    // The newest held key, as received; a glide from it starts at its transposed pitch.
    const int32_t newestHeld = play.heldKeys[std::max(std::clamp(play.heldKeyCount, 0, kHeldKeysPerChannel) - 1, 0)];
    // A glide starts from the newest held key when auto glide is on, or when a key from outside
    // arrives while another is held. Otherwise it starts at k, which gives no pitch glide.
    auto glideFromHeld = [&]() -> int32_t {
        if (newestHeld >= 0 && (m.glideAuto || (play.heldKeyCount > 0 && !internal)))
            return std::clamp(newestHeld + transpose, 0, 127);
        return k;
    };

    int32_t index = 0;
    bool fresh = true;
    bool startFromKey = true;
    // A limit of exactly 1 makes every note fresh, so the legato reuse below happens only with a
    // limit below 1.
    bool mono = ch.voiceLimit <= 1;
    if (mono) {
        VoiceRecord newest{};
        const bool hasNewest = play.voiceCount > 0;
        if (hasNewest)
            newest = play.voices[play.voiceCount - 1];
        // A new voice is needed when there is no voice yet, when arpeggio gates are short, or when
        // an outside key comes with no other key held. The same holds for a sequencer note after
        // its previous key was released, or when the newest voice is outgoing.
        fresh = !hasNewest || ch.voiceLimit == 1 || (fromArpeggiator && m.arpGateTime < 1.0f) ||
                (velocity >= 0 && play.heldKeyCount == 0 && !internal) || (fromSequencer && !(newest.flags & kKeyHeld)) ||
                (newest.flags & kVoiceOutgoing);
        if (!fresh) {
            // Legato: the newest voice carries on with its samples, positions and envelopes.
            removeHeldNote(c, newest.noteId);
            // Legato takes the newest record out of the count so it is rewritten in place.
            // finishVoiceStart then counts it again and lists it under the new note id.
            --play.voiceCount;
            play.voiceRingIndex = play.voiceCount;
            index = play.voiceCount;
            startFromKey = false;
        } else if (hasNewest) {
            index = allocateVoice(c, true);
            VoiceRecord &v = play.voices[index];
            // The new voice copies the newest voice's pitch, level and filter start while that key
            // is still held, or always with auto glide. It then glides from there instead of
            // starting at its own key.
            if (!(newest.flags & kKeyHeld) && !m.glideAuto) {
                startFromKey = true;
            } else {
                startFromKey = false;
                v.glideKey = newest.glideKey;
                v.pitch = newest.pitch;
                v.level = newest.level;
                v.filterStart = newest.filterStart;
            }
            if (velocity < 0) {
                // A retrigger keeps the level of the voice it replaces.
                v.level = newest.level;
                v.targetLevel = newest.targetLevel;
            }
        } else {
            // With no voice left, slot 0 is written directly without allocateVoice.
            index = 0;
            play.voiceRingIndex = 0;
            // With auto glide the pitch and level left in the first slot are where it glides from.
            startFromKey = !(m.glideAuto && newestHeld >= 0);
        }
    } else {
        if (!internal) {
            // A key struck again: its earlier voice goes into its release, even where a pedal
            // holds it, as a string struck again sounds once; the one note-off to come leaves
            // nothing on, and a held pedal does not pile up the same note.
            bool struck = false;
            // Every earlier voice on this transposed key goes into its release, pedal or not. A
            // held flag is cleared, so the coming note-off finds only the new voice.
            for (int32_t i = 0; i < play.voiceCount; ++i) {
                VoiceRecord &earlier = play.voices[i];
                if (earlier.key != k || isFading(earlier))
                    continue;
                if (earlier.flags & kKeyHeld) {
                    earlier.flags &= static_cast<uint8_t>(~kKeyHeld);
                    struck = true;
                }
                if (earlier.ampEnv.state != kEnvRelease)
                    startRelease(earlier);
            }
            if (struck && !ch.seqOn && !m.arpOn)
                removeHeldKey(c, key);
        }
        index = allocateVoice(c, true);
        // A poly voice treats a retrigger's negative velocity as 0, so it takes the level path
        // below.
        velocity = std::max(velocity, 0);
    }

    VoiceRecord &v = play.voices[index];
    v.flags = kKeyHeld;
    v.key = static_cast<int16_t>(k);
    if (fresh) {
        for (int layer = 0; layer < 2; ++layer) {
            const SampleRecord *sample = &emptySample;
            int32_t rootKey = 0;
            // A layer with no zone for this key stays on emptySample with gain 0. A wave with a
            // wavetable also sets the channel's key follow for that oscillator.
            if (const KeyZone *zone = findZone(m.oscillators[layer].wave, k)) {
                sample = &banks::findSample(*zone);
                rootKey = std::clamp<int32_t>(zone->rootKey, 0, 127);
                if (const WavetableRecord *wavetable = banks::findWavetable(m.oscillators[layer].wave))
                    m.oscKeyFollow[layer] = wavetable->keyFollow;
            }
            v.layerSamples[layer] = sample;
            v.layerRootKeys[layer] = rootKey;
            const float rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
            // The step is kept per hertz of the played note. For example, a 44100 Hz sample with a
            // 440 Hz root played at 44100 Hz gives 1/440, which is one sample per output sample at
            // 440 Hz.
            v.layerSteps[layer] = static_cast<float>(sample->rate) / (noteFrequency[rootKey] * rate);
            v.layerGains[layer] = samplePlayable(sample) ? 1.0f : 0.0f;
            v.layerPositions[layer] = SampleLayerPosition{1, 0.0f};
        }
        // Only a fresh voice clears its filter and restarts both envelopes. A legato voice keeps
        // them running.
        std::memset(v.filterMemory, 0, sizeof v.filterMemory);
        v.designSlope = 0;
        v.filterEnv = EnvelopeState{kEnvAttack, 0.0, 0.0f, 0.0f, 0.0f};
        v.ampEnv = EnvelopeState{kEnvAttack, 0.0, 0.0f, 0.0f, 0.0f};
    }
    if (velocity >= 0) {
        if (startFromKey)
            v.glideKey = static_cast<int16_t>(glideFromHeld());
        v.targetLevel = velocityLevel(curve, velocity) / 127.0f;
        // Starting from the key, the level jumps straight to the velocity's level. Only copied
        // state from an older voice makes the level glide.
        if (startFromKey)
            v.level = v.targetLevel;
        // The sequencer and arpeggiator keep held keys themselves, so only plain play pushes the
        // key here.
        if (!ch.seqOn && !m.arpOn)
            pushHeldKey(c, key);
    } else if (startFromKey) {
        v.glideKey = static_cast<int16_t>(k);
    }
    v.targetPitch = static_cast<float>(k * kPitchUnitsPerSemitone);
    if (startFromKey)
        v.pitch = static_cast<float>(v.glideKey * kPitchUnitsPerSemitone);
    if (fresh) {
        // Oversampling: enough sample steps per output sample that no step skips samples.
        v.oversampling = 1;
        const int32_t most = static_cast<int8_t>(sharedConfiguration().maxOversampling);
        if (most > 1) {
            // Oversampling is sized for the higher of the glide start and the target, as the voice
            // passes through both. For example, a step of 1/440 at a 1760 Hz note is 4 samples per
            // output sample, so n = 4 if the configured most allows it, and each step is divided
            // by 4.
            const int32_t highest = std::max<int32_t>(v.glideKey, k);
            const float x = std::max(v.layerSteps[0], v.layerSteps[1]) * noteFrequency[highest];
            int32_t n = static_cast<int32_t>(std::ceil(x));
            n = std::clamp(n, 1, most);
            v.oversampling = n;
            if (n > 1) {
                v.layerSteps[0] /= static_cast<float>(n);
                v.layerSteps[1] /= static_cast<float>(n);
                // Balanced by dropOldestVoice, which subtracts n - 1 when the voice is dropped.
                play.extraLayerCount += n - 1;
            }
        }
    }
    // Voices a program change left (which read the same LFO) do not count as the instrument's own.
    const bool ownVoices = playsOwnInstrument(play);
    // A mono legato note does not restart the LFO; a mono note started from its key, or any poly
    // note, does so only when the channel's voices are not its own instrument.
    const bool restartLfo = mono ? (!ownVoices && startFromKey) : !ownVoices;
    if (restartLfo || m.lfoKeySync) {
        catchUpLfo(c); // the phase runs on from where the skipped stretch left it
        play.lfoDelayProgress = 0.0;
        play.lfoRateRamp = 0.0;
        play.lfoAttackProgress = 0.0;
        if (m.lfoKeySync) {
            // Key sync also returns the LFO's phase to the start of its cycle. Otherwise only its
            // delay, rate ramp and attack restart.
            play.lfoPhase = 0;
            play.lfoPhaseFraction = 0.0f;
            play.lfoLastIndex = 0;
        }
    }
    v.startPending = startFromKey ? 1 : 0;
    v.noteId = static_cast<int16_t>(noteId);
    v.sostenutoHeld = 0;
    // A voice is marked as gliding whenever pitch or level still differ from their targets.
    v.pitchSpan = std::fabs(v.targetPitch - v.pitch);
    v.levelSpan = std::fabs(v.targetLevel - v.level);
    if (v.pitchSpan + v.levelSpan > 0.0f)
        v.flags |= kGliding;
    finishVoiceStart(c, noteId);
}

// ---- note-off ----

void Quorix::noteOff(int32_t first, int32_t last, int32_t key, uint8_t audition)
{
    // Takes instanceLock only; the mono retrigger below takes the shared lock it needs.
    podoSyncCriticalBlock lock(&instanceLock);
    noteOffUnderLock(first, last, key, audition);
}

void Quorix::noteOffUnderLock(int32_t first, int32_t last, int32_t key, uint8_t audition)
{
    first = std::max(first, 0);
    last = std::min(last, kChannelCount - 1);
    for (int32_t c = first; c <= last; ++c) {
        const ChannelState &ch = state.target.channels[c];
        ChannelPlayState &play = state.play[c];
        // An audition note-off leaves the held keys alone.
        if (!audition && key >= 0)
            removeHeldKey(c, key);
        if (ch.seqOn && !audition) {
            if (ch.seqLatch)
                continue;
            const int32_t count = std::clamp(play.seqHeldCount, 0, kSequencerHeldKeys);
            for (int32_t i = 0; i < count; ++i) {
                if (play.seqHeldKeys[i].key != key)
                    continue;
                // The last captured key gives way to the newest key still held, instead of
                // emptying the capture. That key was already removed above, so the peek returns
                // one still down.
                if (count == 1 && play.heldKeyCount > 0) {
                    play.seqHeldKeys[0].key = static_cast<int16_t>(removeHeldKey(c, -1));
                } else {
                    std::memmove(play.seqHeldKeys + i, play.seqHeldKeys + i + 1,
                                 sizeof(SequencerHeldKey) * static_cast<size_t>(count - i - 1));
                    play.seqHeldCount = count - 1;
                    play.seqOrderValid = 0;
                    updatePatternsRunning();
                }
                break;
            }
            continue;
        }
        // Transposed as on note-on: melody channels always add the master transpose, drum channels
        // only when configured. The result then matches the key stored in the voice.
        int32_t k = key + ch.transpose;
        if (ch.mode == 0 || sharedConfiguration().drumsFollowMasterTranspose)
            k += state.target.master.transpose;
        if (k < 0 || k > 127)
            continue;
        if (ch.mode == 1) {
            showKey(c, key, 0);
            // A key struck again from MIDI before its note-off holds two voices: the note-off
            // releases both, so neither hangs, and the first rings on until then.
            for (int32_t i = 0; i < play.voiceCount; ++i) {
                VoiceRecord &v = play.voices[i];
                if (v.key == k && (v.flags & kKeyHeld) && !isFading(v)) {
                    v.flags &= static_cast<uint8_t>(~kKeyHeld);
                    // An audition releases only the first matching voice; a MIDI note-off releases
                    // every held voice on the key.
                    if (audition)
                        break;
                }
            }
            continue;
        }
        if (ch.mode != 0)
            continue;
        const MelodyState &m = ch.melody;
        // Latch keeps the arpeggio's keys after release. Otherwise the key leaves the arpeggio,
        // the length is recomputed and the last step is placed again for the new length.
        if (m.arpOn) {
            if (m.arpLatch)
                continue;
            const int32_t count = std::clamp(play.arpHeldCount, 0, kArpHeldKeys);
            for (int32_t i = 0; i < count; ++i) {
                if (play.arpHeldKeys[i].key == key) {
                    std::memmove(play.arpHeldKeys + i, play.arpHeldKeys + i + 1,
                                 sizeof(HeldKey) * static_cast<size_t>(count - i - 1));
                    play.arpHeldCount = count - 1;
                    break;
                }
            }
            play.arpLength = arpeggioLength(m.arpPattern, m.arpOctave, play.arpHeldCount);
            play.arpOrderValid = 0;
            if (play.arpLength > 0)
                play.arpLastStep = patternStep(hostPosition, arpeggiatorStepLength(m.arpRate), play.arpLength);
            updatePatternsRunning();
            continue;
        }
        bool released = false;
        for (int32_t i = 0; i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            // Only one voice is released per note-off: the first one still held and not asked to
            // fade.
            if (v.key == k && (v.flags & kKeyHeld) && !(v.flags & kFadeRequested)) {
                v.flags &= static_cast<uint8_t>(~kKeyHeld);
                released = true;
                break;
            }
        }
        // Mono: the newest key still held sounds again.
        if (released && ch.voiceLimit <= 1 && play.heldKeyCount > 0) {
            // The editor's note-off comes with instanceLock only.
            EngineReadBlock shared(engineSharedLock());
            // Velocity -1 retriggers the newest held key, keeping the level of the voice it
            // replaces. The peek leaves that key on the stack.
            noteOnUnderLock(c, c, removeHeldKey(c, -1), -1, 0, 0, 0, -1);
        }
    }
}
