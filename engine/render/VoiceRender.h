#pragma once
// What the melody and the drum renders do alike to a voice: the fast fade of a voice whose stop
// was asked for (stealing, mute groups, the instance limit, all sound off), whether a layer's
// sample can be read at all, and the pan of the pan controller; and what they do alike to a
// channel's sums: ramped gains and peaks, four samples at a time.
// And the melody voice render itself: what a voice reads of its channel for one sub-block
// (MelodyBlock) and the voice's sub-block.

#include "banks/SampleBanks.h"
#include "engine/ConfigurationBlock.h"
#include "engine/EngineState.h"
#include "engine/render/InsertChain.h"
#include "engine/render/RenderContext.h"
#include "dsp/voicePrimitives.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace engine {

// The vector instructions the voice render reads and filters with: the widest the processor has,
// chosen at load. Tests narrow them so that every path plays on a machine that has the wider ones.
enum class VoiceVectors { Sse2, Avx2, Avx512 };
VoiceVectors widestVoiceVectors();
void limitVoiceVectors(VoiceVectors widest);
// The widest the voice renders use now.
VoiceVectors voiceVectors();

// Reads steps interpolated values of a sample played forward into out, from index (1..size) and
// fraction (plus the step still to be applied), step apart; each read's position comes from the
// first, so no read waits on the one before. A loop start of 1..size loops; 0 plays once, and
// there the step becomes 0 and the return value is the read at which the sample ran out (else -1).
int readForward(const int16_t *data, int32_t size, int32_t loopStart, int32_t &index, float &fraction, float &step,
                float *out, int steps);

inline constexpr uint8_t kVoiceKeyHeld = 1;
inline constexpr uint8_t kVoiceGliding = 2;
inline constexpr uint8_t kVoiceFadeRequested = 4;
inline constexpr uint8_t kVoiceFading = 8;
// The voice plays the instrument its channel had before a MIDI program change (the channel's
// OutgoingInstrument).
inline constexpr uint8_t kVoiceOutgoing = 16;
// An outgoing voice whose instrument the channel takes up again: it returns to the channel.
inline constexpr uint8_t kVoiceReturning = 32;

// Whether any voice of the channel plays the channel's own instrument (not one a program change
// left it).
inline bool playsOwnInstrument(const ChannelPlayState &play)
{
    for (int32_t i = 0; i < play.voiceCount; ++i)
        if (!(play.voices[i].flags & kVoiceOutgoing))
            return true;
    return false;
}

// The places a channel keeps for program changes that voices or their effects' tails still
// hold, a bit each.
inline uint32_t keptPlacesInUse(const ChannelPlayState &play)
{
    uint32_t used = 0;
    for (int32_t k = 0; k < engine::kOutgoingInstruments; ++k)
        if (play.outgoing[k].ringing)
            used |= 1u << k;
    for (int32_t i = 0; i < play.voiceCount; ++i)
        if (play.voices[i].flags & kVoiceOutgoing)
            used |= 1u << play.voices[i].outgoingSet;
    return used;
}

// Whether a place's insert effects still ring after its voices.
inline bool keptTailsRing(const ChannelPlayState &play)
{
    for (const OutgoingInstrument &kept : play.outgoing)
        if (kept.ringing)
            return true;
    return false;
}

inline bool isFading(const VoiceRecord &v) { return (v.flags & (kVoiceFadeRequested | kVoiceFading)) != 0; }

// A melody voice's two envelopes go into their release from where they stand.
inline void startRelease(VoiceRecord &v)
{
    v.ampEnv.releaseFrom = v.ampEnv.output;
    v.filterEnv.releaseFrom = v.filterEnv.output;
    v.ampEnv.state = v.filterEnv.state = kEnvRelease;
    v.ampEnv.level = v.filterEnv.level = 255.0;
}

// Asks the render for the fast fade: the voice is silent within 16 samples, then removed.
inline void requestFade(VoiceRecord &v)
{
    v.flags |= kVoiceFadeRequested;
    v.ampEnv.state = kEnvRelease;
}

// One sub-block of n samples of a fade: output and level both reach 0 within 16 samples.
inline void advanceFade(VoiceRecord &v, int n)
{
    if ((v.flags & kVoiceFadeRequested) && !(v.flags & kVoiceFading)) {
        v.flags |= kVoiceFading;
        v.ampEnv.step = -v.ampEnv.output / 16.0f;
        v.ampEnv.level = 255.0;
    }
    v.ampEnv.level = std::max(v.ampEnv.level - 16.0 * n, 0.0);
}

// A voice whose sample ran out in this sub-block: silent now, removed by the next sweep.
inline void endVoice(VoiceRecord &v)
{
    v.flags |= kVoiceFadeRequested;
    v.level = 0.0f;
    v.ampEnv.state = kEnvRelease;
    v.ampEnv.level = 0.0;
    v.ampEnv.output = 0.0f;
    v.ampEnv.step = 0.0f;
}

// A sample a voice may read in this sub-block: the shared data can be released at any time
// between sub-blocks (the host's "free"), so this is asked every sub-block.
inline bool samplePlayable(const SampleRecord *sample) { return sample && sample->data && sample->size > 0; }

// Asks the processor to fetch what a layer at index reads in its next sub-block of steps steps
// of step values each, so that the reads find it in the cache: a voice comes back to its sample
// once a sub-block, long after the cache has dropped it, and the wait for memory was most of the
// reads' time. Reads nothing and changes nothing; an address past the data is only a hint.
inline void prefetchSampleReads(const int16_t *data, int32_t index, float step, int steps)
{
    // At most this many cache lines a layer: a fast step of an oversampled voice reads further,
    // where the processor's own prefetch takes over.
    constexpr size_t kMaxLines = 8;
    constexpr uintptr_t kLine = 64;
    const float span = std::clamp(step, 0.0f, 64.0f) * static_cast<float>(steps);
    const uintptr_t at = reinterpret_cast<uintptr_t>(data) + sizeof(int16_t) * static_cast<uintptr_t>(index - 1);
    const uintptr_t first = at & ~(kLine - 1);
    // Sixteen steps at once load the 32 values from their first whole offset, needed or not.
    const uintptr_t last = at + sizeof(int16_t) * (32 + static_cast<uintptr_t>(span));
    const uintptr_t end = std::min(last, first + kMaxLines * kLine - 1);
    // As an instruction of its own: GCC drops a loop of _mm_prefetch, work with no effect it sees.
    for (uintptr_t line = first; line <= end; line += kLine)
        asm volatile("prefetcht0 (%0)" : : "r"(line));
}

// The channel's own volume, pan and sends and its volume, expression and pan controllers at
// their targets (a controller the configuration ignores counts as settled).
inline bool channelSettled(const ChannelState &t, const ChannelState &s, const ControllerState &c,
                           const ConfigurationBlock &configuration)
{
    return s.volume == t.volume && s.pan == t.pan && s.chorusSend == t.chorusSend && s.reverbSend == t.reverbSend &&
           (!configuration.volumeOn || c.volumeCurrent == c.volumeTarget) &&
           (!configuration.expressionOn || c.expressionCurrent == c.expressionTarget) &&
           (!configuration.panOn || c.panCurrent == c.panTarget);
}

// Whether any insert effect of the channel runs (and so may still ring).
inline bool insertsActive(const ChannelState &t, const MasterState &master)
{
    if (!master.insertEffectsOn)
        return false;
    for (const InsertEffectSlot &slot : t.insertEffects)
        if (slot.on && slot.effect)
            return true;
    return false;
}

// For a melody channel none of whose own voices plays: whether its insert effects need not
// process, none running or all resting (see InsertChain.h). Resting, they still take their calls
// with rest in place of process.
inline bool insertsResting(const ChannelState &t, const MasterState &master, const ChannelPlayState &play,
                           const render::InsertCall &call)
{
    return !insertsActive(t, master) ||
           render::insertChainMayRest(t.insertEffects, kInsertSlotsPerChannel, call, play.insertQuietSamples, false);
}

// The channel gain of the volume and expression controllers (0..127): each as the square of its
// value, as General MIDI files are written for (40 log10(v / 127) dB), scaled so that the reset
// values (volume 100, expression 127) play at unity.
inline float controllerGain(float volume, float expression)
{
    const float v = volume * (1.0f / 100.0f), e = expression * (1.0f / 127.0f);
    return v * v * e * e;
}

// The share of a sound at pan p (0..1) each side receives: a straight line, half each at the
// centre and the whole on one side.
inline float panLeftGain(float p) { return 1.0f - std::clamp(p, 0.0f, 1.0f); }
inline float panRightGain(float p) { return std::clamp(p, 0.0f, 1.0f); }

// Pan p (0..1) moved by the pan controller c (0..127, 64 centre).
inline float panMap(float p, float c)
{
    if (c < 64.0f)
        p = p * c / 64.0f;
    else if (c > 64.0f)
        p = p + (1.0f - p) * (c - 64.0f) / 64.0f;
    return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
}

// A channel's sums over a sub-block, four samples at a time. A gain that moves across the block
// has start + step x (j + 1) after sample j: each sample's value comes from the start, so no
// sample waits on the one before.
inline __m128 rampAfter(float start, float step, int j)
{
    const float k = static_cast<float>(j);
    return _mm_add_ps(_mm_set1_ps(start), _mm_mul_ps(_mm_set1_ps(step), _mm_setr_ps(k + 1.0f, k + 2.0f, k + 3.0f, k + 4.0f)));
}

inline __m128 magnitudeOf(__m128 x) { return _mm_and_ps(_mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), x); }

// The largest of four lanes.
inline float magnitudeMax(__m128 peak)
{
    peak = _mm_max_ps(peak, _mm_movehl_ps(peak, peak));
    peak = _mm_max_ss(peak, _mm_shuffle_ps(peak, peak, 1));
    return _mm_cvtss_f32(peak);
}

// outLeft += g inLeft and outRight += g inRight, g moving from g0 by step a sample.
inline void addRamped(const float *inLeft, const float *inRight, float *outLeft, float *outRight, int n, float g0,
                      float step)
{
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 g = rampAfter(g0, step, j);
        _mm_storeu_ps(outLeft + j, _mm_add_ps(_mm_loadu_ps(outLeft + j), _mm_mul_ps(g, _mm_loadu_ps(inLeft + j))));
        _mm_storeu_ps(outRight + j, _mm_add_ps(_mm_loadu_ps(outRight + j), _mm_mul_ps(g, _mm_loadu_ps(inRight + j))));
    }
    for (; j < n; ++j) {
        const float g = g0 + step * static_cast<float>(j + 1);
        outLeft[j] += g * inLeft[j];
        outRight[j] += g * inRight[j];
    }
}

// The largest of meter and |scale (left + right)| over the block.
inline float peakOfSum(const float *left, const float *right, int n, float scale, float meter)
{
    const __m128 s = _mm_set1_ps(scale);
    __m128 peak = _mm_set1_ps(meter);
    int j = 0;
    for (; j + 4 <= n; j += 4)
        peak = _mm_max_ps(peak, magnitudeOf(_mm_mul_ps(s, _mm_add_ps(_mm_loadu_ps(left + j), _mm_loadu_ps(right + j)))));
    meter = magnitudeMax(peak);
    for (; j < n; ++j)
        meter = std::max(meter, std::fabs(scale * (left[j] + right[j])));
    return meter;
}

namespace render {

// Everything a voice needs of its channel for one sub-block, in plain numbers.
struct MelodyBlock {
    int32_t n;
    float rate;
    // Envelopes: smoothed times, rates in level units per sub-block.
    EnvelopeTimes ampTimes, filterTimes;
    EnvelopeRates ampRates, filterRates;
    float velocityAmount, velocityAmountEnd; // amplitude velocity response, smoothed and its next value
    bool damperHolds;                        // every released voice stays in its sustain
    bool sostenutoHolds;                     // voices marked by the pedal stay in their sustain
    // Filter: the target settings the cutoff is made of.
    float cutoff, envelopeAmount, envelopeVelocity, lfoAmountSquared, keyTracking;
    float resonance, resonanceEnd;
    int32_t slope;
    float mStart, mEnd;                      // LFO output scaled by its level at the sub-block's ends
    float glideTime;                         // smoothed
    float pitchDivisor, levelDivisor;        // glide: span / divisor per sample
    // Pitch: units of 1/8192 semitone.
    float pitchModulation;                   // LFO and master tune
    float bendOffset;
    float layerOffset[2];
    uint8_t keyFollow[2];                    // the wavetables' (see banks::kKeyFollowSemitone)
    float tuningRatio[12];                   // by pitch class
    float mixStart, mixEnd, filterMixStart, filterMixEnd;
};

// Adds the voice's sub-block of the block's n samples into out. Its filter may wait in the
// scratch's batch to run beside others: flushVoices runs what waits, before out is read.
void renderVoice(VoiceRecord &v, const MelodyBlock &b, float *out, MelodyScratch &scratch);
void flushVoices(MelodyScratch &scratch);

} // namespace render

} // namespace engine
