// One melody channel for one sub-block: LFO, then (after the arpeggiator's step, which the
// instance runs) the voices, the insert effects, volume, pan and sends.
//
// The channel's parameters become plain per-sub-block numbers (MelodyBlock) first; each voice
// then turns them into start values and per-step increments (VoiceRender.cpp).
#include "engine/render/ChannelRender.h"

#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "engine/render/Buses.h"
#include "engine/render/VoiceRender.h"
#include "engine/render/ChannelGain.h"
#include "dsp/denormals.h"
#include "dsp/noteLengths.h"
#include "dsp/pitchTables.h"
#include "dsp/slewParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

using namespace engine;
using namespace engine::render;

namespace {

// Every value the melody chain slews already at its target: a sub-block would change none.
bool melodySettled(const MelodyState &t, const MelodyState &s)
{
    // Compares with exact equality, so any difference, however small, counts as unsettled.
    auto same = [](const EnvelopeTimes &a, const EnvelopeTimes &b) {
        return a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.release == b.release;
    };
    // The LFO level is part of this test; the LFO's own delay and fades are not.
    return s.glideTime == t.glideTime && s.lfoLevel == t.lfoLevel && s.oscMix == t.oscMix &&
           s.oscLfoAmount == t.oscLfoAmount && s.filterCutoff == t.filterCutoff && s.filterResonance == t.filterResonance &&
           s.filterMix == t.filterMix && s.filterEnvAmount == t.filterEnvAmount && s.filterLfoAmount == t.filterLfoAmount &&
           s.filterKeyTracking == t.filterKeyTracking && s.filterEnvVelocityAmount == t.filterEnvVelocityAmount &&
           s.ampEnvVelocityAmount == t.ampEnvVelocityAmount && same(s.filterEnvelope, t.filterEnvelope) &&
           same(s.ampEnvelope, t.ampEnvelope);
}

// Moves the channel's LFO by n samples: its delay, rate ramp and depth fade, and its phase.
// Play is the channel's ChannelPlayState, or the LFO of the instrument a program change left.
template <typename Play>
LfoBlock advanceLfo(const MelodyState &tm, const MelodyState &sm, Play &play, int32_t n, float R, double tempo,
                    double position)
{
    // LFO rate in phase steps per sample (256 steps a cycle).
    double lfoSteps;
    // In sync mode the rate comes from a note length and the tempo rather than from lfoRate
    // directly.
    if (tm.lfoBpmSync) {
        // lfoRate picks a note length by rounding lfoRate × 26. For example, 0.5 gives index 13.
        // The result is clamped to the table.
        const int32_t i = std::clamp(static_cast<int32_t>(std::lround(tm.lfoRate * 26.0f)), 0, kLfoSyncNoteLengthCount - 1);
        const double beats = lfoSyncNoteLengths[i].beats;
        // Cycles per second (tempo / 60 / beats) times 256 steps, per sample. For example, 120
        // BPM, a one-beat length and R 48000 give 2 × 256 / 48000 ≈ 0.0107 steps per sample.
        lfoSteps = tempo / 60.0 / beats * 256.0 / R;
        // Without key sync the phase is re-derived from the song position every sub-block, so the
        // LFO stays locked to the beat. For example, position 2.5 with a one-beat length gives
        // cycles 2.5 and phase 128.
        if (!tm.lfoKeySync && std::isfinite(position)) {
            const double cycles = position / beats;
            const double phase = (cycles - std::floor(cycles)) * 256.0;
            // The clamp keeps the index within 0..255 if rounding brings the phase up to 256.
            play.lfoPhase = std::clamp(static_cast<int32_t>(phase), 0, 255);
            play.lfoPhaseFraction = static_cast<float>(phase - play.lfoPhase);
        }
    } else {
        const double rate = tm.lfoRate;
        // The free rate is cubic in lfoRate. Rate 0 gives 2.56 steps a second (0.01 cycles/s), and
        // rate 1 gives 12800 steps a second (50 cycles/s). Both are divided by R for steps per
        // sample.
        lfoSteps = (rate * rate * rate * 12797.44 + 2.56) / R;
    }
    if (tm.lfoWave == 8)
        lfoSteps *= 8.0;

    // Delay, then the rate and the depth fade in.
    auto timeStep = [&](float t) { return n / (static_cast<double>(t) * t * t * 10.0 * R + 1.0); };
    // While the delay runs, the rate ramp and the depth fade are held at zero, so the LFO neither
    // moves nor sounds.
    if (play.lfoDelayProgress < 1.0) {
        play.lfoRateRamp = 0.0;
        play.lfoAttackProgress = 0.0;
        // Delay progress per sub-block is n / (t³ · 10 · R + 1). A delay time of 0 therefore ends
        // after one sub-block; 1 takes about ten seconds of samples.
        play.lfoDelayProgress += timeStep(tm.lfoDelayTime);
    } else {
        // Both the rate ramp and the depth fade use lfoAttackTime, so they reach 1 together.
        if (play.lfoRateRamp < 1.0)
            play.lfoRateRamp = std::clamp(play.lfoRateRamp + timeStep(tm.lfoAttackTime), 0.0, 1.0);
        if (play.lfoAttackProgress < 1.0)
            play.lfoAttackProgress = std::clamp(play.lfoAttackProgress + timeStep(tm.lfoAttackTime), 0.0, 1.0);
    }

    // The phase fields are copied into an LfoState for lfoValue and written back after the
    // advance.
    LfoState phase{play.lfoPhase, play.lfoPhaseFraction, play.lfoLastIndex, play.lfoHeldRandom, play.lfoRandomSeed};
    // The fade is squared, so depth rises slowly at first.
    const float fade = static_cast<float>(play.lfoAttackProgress * play.lfoAttackProgress);
    const float depthStart = fade * sm.lfoLevel;
    // valueStart is read before the phase moves, and valueEnd after, so voices can interpolate
    // across the sub-block.
    const float valueStart = lfoValue(tm.lfoWave, phase);
    float depthEnd = depthStart;
    // The depth starts from the smoothed level and slews toward the target level over n samples.
    slewParameter(&depthEnd, fade * tm.lfoLevel, n);
    // Whole cycles are dropped first: a long skipped stretch moves the phase by its remainder.
    double advance = static_cast<double>(n) * lfoSteps * play.lfoRateRamp;
    // For example, an advance of 600 steps becomes 600 − 512 = 88. This keeps the float added to
    // the fraction small even for long catch-ups.
    advance -= std::floor(advance / 256.0) * 256.0;
    phase.fraction += static_cast<float>(advance);
    const float valueEnd = lfoValue(tm.lfoWave, phase);
    play.lfoPhase = phase.index;
    play.lfoPhaseFraction = phase.fraction;
    play.lfoLastIndex = phase.lastIndex;
    play.lfoHeldRandom = phase.heldRandom;
    play.lfoRandomSeed = phase.randomSeed;
    play.lfoDisplay = valueEnd;
    // Same product as the mStart/mEnd modulation that voices read: depth squared times value.
    play.lfoDisplayScaled = depthEnd * depthEnd * valueEnd;

    // The returned block describes the LFO at the start and end of these n samples.
    return LfoBlock{depthStart, depthEnd, valueStart, valueEnd};
}

// The channel into the output pair: gain and pan move across the block, the left side takes
// 1 - pan and the right pan. Returns the meter raised to the block's peak of the mid signal.
float addPanned(const float *inLeft, const float *inRight, float *left, float *right, int n, float g0, float gainStep,
                float pan0, float panStep, float meter)
{
    // Each side's share moves in a straight line from the pan at the start to the pan at the end.
    const float toLeft0 = panLeftGain(pan0), toRight0 = panRightGain(pan0);
    // The pan at the end of the block sets the end points of the per-side shares.
    const float panEnd = pan0 + panStep * static_cast<float>(n);
    // Each side's gain is interpolated linearly between its values at the two ends, not recomputed
    // for each sample.
    const float toLeftStep = (panLeftGain(panEnd) - toLeft0) / static_cast<float>(n);
    const float toRightStep = (panRightGain(panEnd) - toRight0) / static_cast<float>(n);
    // The meter follows the mid signal, (l + r) / 2, after the channel gain.
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 peak = _mm_set1_ps(meter);
    int j = 0;
    // Four samples at a time while four remain. The scalar loop below finishes the rest.
    for (; j + 4 <= n; j += 4) {
        const __m128 g = rampAfter(g0, gainStep, j);
        const __m128 toLeft = rampAfter(toLeft0, toLeftStep, j), toRight = rampAfter(toRight0, toRightStep, j);
        const __m128 l = _mm_mul_ps(g, _mm_loadu_ps(inLeft + j)), r = _mm_mul_ps(g, _mm_loadu_ps(inRight + j));
        // The meter's starting value is broadcast into every lane, so the meter only ever rises
        // within this call.
        peak = _mm_max_ps(peak, magnitudeOf(_mm_mul_ps(half, _mm_add_ps(l, r))));
        _mm_storeu_ps(left + j, _mm_add_ps(_mm_loadu_ps(left + j), _mm_mul_ps(toLeft, l)));
        _mm_storeu_ps(right + j, _mm_add_ps(_mm_loadu_ps(right + j), _mm_mul_ps(toRight, r)));
    }
    // The four lanes are reduced to one before the scalar tail continues the maximum.
    meter = magnitudeMax(peak);
    for (; j < n; ++j) {
        // The scalar tail uses j + 1, so the last sample (j = n − 1) gets the full end value: g0 +
        // gainStep · n = g1.
        const float g = g0 + gainStep * static_cast<float>(j + 1);
        const float l = g * inLeft[j], r = g * inRight[j];
        meter = std::max(meter, std::fabs((l + r) * 0.5f));
        left[j] += (toLeft0 + toLeftStep * static_cast<float>(j + 1)) * l;
        right[j] += (toRight0 + toRightStep * static_cast<float>(j + 1)) * r;
    }
    return meter;
}

} // namespace

// Applies, in one go, the samples the LFO skipped while the channel was idle. The idle count is
// cleared even when nothing is applied.
void engine::render::catchUpLfo(EngineState &state, const RenderContext &context, int32_t channel)
{
    ChannelPlayState &play = state.play[channel];
    const int32_t samples = play.lfoIdleSamples;
    play.lfoIdleSamples = 0;
    // Only mode 0 channels with a positive count are advanced.
    if (samples <= 0 || state.target.channels[channel].mode != 0)
        return;
    const float R = context.rate;
    const double tempo = context.tempo;
    const MelodyState &tm = state.target.channels[channel].melody, &sm = state.smoothed.channels[channel].melody;
    // The delay and the fades move stage by stage: in steps while they last, then the rest at once.
    int32_t left = samples;
    // The stage size, in samples, used while delay or fades are unfinished.
    constexpr int32_t kStage = 256;
    // For example, 1000 skipped samples with the delay still running advance 256, 256, 256, then
    // 232 in the final call. If every stage finishes after the first step, the remaining 744 go in
    // a single call.
    while (left > kStage && (play.lfoDelayProgress < 1.0 || play.lfoRateRamp < 1.0 || play.lfoAttackProgress < 1.0)) {
        advanceLfo(tm, sm, play, kStage, R, tempo, context.position);
        left -= kStage;
    }
    advanceLfo(tm, sm, play, left, R, tempo, context.position);
}

// The same conditions under which queueMelodyVoices skips the chain, plus the step sequencer and
// arpeggiator being off.
bool engine::render::melodyChannelIdle(const EngineState &state, const RenderContext &context, int32_t channel)
{
    const ChannelState &T = state.target.channels[channel];
    const ChannelState &S = state.smoothed.channels[channel];
    return state.play[channel].voiceCount == 0 && !T.seqOn && !T.melody.arpOn && melodySettled(T.melody, S.melody) &&
           channelSettled(T, S, state.controllers[channel], *context.configuration) &&
           insertsResting(T, state.target.master, state.play[channel], insertCallOf(context)) &&
           !keptTailsRing(state.play[channel]);
}

// Skipped samples are caught up first, so this sub-block's LFO starts where continuous running
// would have left it.
LfoBlock engine::render::startMelodyChannel(EngineState &state, const RenderContext &context, int32_t channel,
                                            int32_t n)
{
    ChannelPlayState &play = state.play[channel];
    if (play.lfoIdleSamples > 0)
        catchUpLfo(state, context, channel);
    return advanceLfo(state.target.channels[channel].melody, state.smoothed.channels[channel].melody, play, n,
                      context.rate, context.tempo, context.position);
}

namespace {

// What every voice of one instrument reads: the channel's, or the one a program change left its
// sounding voices.
MelodyBlock melodyBlockOf(const EngineState &state, const RenderContext &context, int32_t channel,
                          const MelodyState &tm, const MelodyState &sm, const LfoBlock &lfo, int32_t n)
{
    // Envelope times, resonance and mix come from the smoothed settings `sm`. Cutoff, envelope
    // amounts and key tracking are taken from the targets `tm` directly.
    const ChannelState &T = state.target.channels[channel];
    const ControllerState &controller = state.controllers[channel];
    const ConfigurationBlock &configuration = *context.configuration;
    const float R = context.rate;
    const float depthStart = lfo.depthStart, depthEnd = lfo.depthEnd;
    const float valueStart = lfo.valueStart, valueEnd = lfo.valueEnd;
    MelodyBlock b;
    b.n = n;
    b.rate = R;
    b.ampTimes = sm.ampEnvelope;
    b.filterTimes = sm.filterEnvelope;
    auto rates = [&](const EnvelopeTimes &t) {
        const double a = t.attack, d = t.decay, r = t.release;
        // Envelope steps per sub-block on a 256-step scale. Attack takes a³·10 seconds plus one
        // sample, decay d³·29.99 + 0.01 s, and release r³·19.99 + 0.01 s. For example, decay 1 at
        // R 48000 gives 256n / 1,440,000 per block.
        return EnvelopeRates{256.0 * n / (a * a * a * 10.0 * R + 1.0), 256.0 * n / ((d * d * d * 29.99 + 0.01) * R),
                             256.0 * n / ((r * r * r * 19.99 + 0.01) * R)};
    };
    b.ampRates = rates(sm.ampEnvelope);
    b.filterRates = rates(sm.filterEnvelope);
    b.velocityAmount = sm.ampEnvVelocityAmount;
    b.velocityAmountEnd = rampValue(sm.ampEnvVelocityAmount, tm.ampEnvVelocityAmount, n);
    // Damper and sostenuto hold notes only when enabled in the configuration and the step
    // sequencer is off.
    b.damperHolds = configuration.damperOn && controller.damper && !T.seqOn;
    b.sostenutoHolds = configuration.sostenutoOn && controller.sostenuto != 0 && !T.seqOn;
    b.cutoff = tm.filterCutoff;
    b.envelopeAmount = tm.filterEnvAmount;
    b.envelopeVelocity = tm.filterEnvVelocityAmount;
    b.lfoAmountSquared = tm.filterLfoAmount * tm.filterLfoAmount;
    b.keyTracking = tm.filterKeyTracking;
    b.resonance = sm.filterResonance;
    b.resonanceEnd = rampValue(sm.filterResonance, tm.filterResonance, n);
    // filterSlope 1 gives 1; every other value gives 2.
    b.slope = tm.filterSlope == 1 ? 1 : 2;
    b.mStart = depthStart * depthStart * valueStart;
    b.mEnd = depthEnd * depthEnd * valueEnd;
    b.glideTime = sm.glideTime;
    const float glide3 = sm.glideTime * sm.glideTime * sm.glideTime;
    // The small constant keeps the pitch divisor above zero at glide time 0. The level divisor
    // uses 1 instead.
    b.pitchDivisor = glide3 * 5.0f * R + 0.0001f;
    b.levelDivisor = glide3 * 5.0f * R + 1.0f;
    // Master tune 0.5 is the centre. The ends move pitch by ±8192 units.
    const float tuneOffset = (state.target.master.tune - 0.5f) * 16384.0f;
    // The pitch LFO uses the end-of-block modulation and the squared amount.
    b.pitchModulation = sm.oscLfoAmount * sm.oscLfoAmount * b.mEnd * 262144.0f + tuneOffset;
    // 8192 is the centre of the pitch-bend controller. A bend range of 0 turns bending off.
    b.bendOffset =
        tm.pitchBendRange > 0 ? static_cast<float>(tm.pitchBendRange * (controller.pitchBend - 8192)) : 0.0f;
    for (int i = 0; i < 2; ++i) {
        // The layer offset is the semitones in pitch units plus the finetone, which gives ±8192
        // units around its 0.5 centre.
        b.layerOffset[i] = static_cast<float>(tm.oscillators[i].semitone * kPitchUnitsPerSemitone) +
                           (tm.oscillators[i].finetone - 0.5f) * 16384.0f;
        b.keyFollow[i] = tm.oscKeyFollow[i];
    }
    // The tuning ratios are copied so the block carries everything the voices read.
    std::memcpy(b.tuningRatio, context.tuningRatio, sizeof b.tuningRatio);
    b.mixStart = crossfadeCurve(sm.oscMix);
    b.mixEnd = crossfadeCurve(rampValue(sm.oscMix, tm.oscMix, n));
    b.filterMixStart = crossfadeCurve(sm.filterMix);
    b.filterMixEnd = crossfadeCurve(rampValue(sm.filterMix, tm.filterMix, n));
    return b;
}

} // namespace

// Sums this channel's own voices into sum.buffer and marks, by bit, which outgoing instruments
// have voices. It returns false when the channel was skipped. A caller that gets true must flush
// the voices before finishMelodyChannel, as renderMelodyVoices does.
bool engine::render::queueMelodyVoices(EngineState &state, const RenderContext &context, int32_t channel,
                                       const LfoBlock &lfo, int32_t n, MelodyVoiceSum &sum)
{
    const ChannelState &T = state.target.channels[channel];
    const ChannelState &S = state.smoothed.channels[channel];
    const MelodyState &tm = T.melody;
    const MelodyState &sm = S.melody;
    ChannelPlayState &play = state.play[channel];
    const ControllerState &controller = state.controllers[channel];
    const ConfigurationBlock &configuration = *context.configuration;

    // The sum starts from the denormal guard noise rather than zeros.
    std::memcpy(sum.buffer, denormalNoise, sizeof(float) * static_cast<size_t>(n));
    sum.ownVoices = false;
    sum.outgoing = 0;

    // With no voice, the insert effects resting and every slewed value at its target the chain
    // would add nothing but the denormal guard: skip it, but for the effects' rest. The LFO above
    // keeps its phase.
    const InsertCall call = insertCallOf(context);
    // This skip test must match melodyChannelIdle apart from the sequencer and arpeggiator checks.
    if (play.voiceCount == 0 && melodySettled(tm, sm) && channelSettled(T, S, controller, configuration) &&
        insertsResting(T, state.target.master, play, call) && !keptTailsRing(play)) {
        // Resting effects still take the clock and their settings, so they resume where processing
        // would have left them.
        if (insertsActive(T, state.target.master))
            restInsertChain(T.insertEffects, kInsertSlotsPerChannel, call, n);
        return false;
    }

    MelodyScratch &scratch = *context.melodyScratch;
    const MelodyBlock b = melodyBlockOf(state, context, channel, tm, sm, lfo, n);
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        const VoiceRecord &v = play.voices[i];
        // Voices left by a program change are not rendered here; finishMelodyChannel renders them
        // with their own instrument.
        if (v.flags & kVoiceOutgoing) {
            sum.outgoing |= 1u << v.outgoingSet;
        } else {
            renderVoice(play.voices[i], b, sum.buffer, scratch);
            sum.ownVoices = true;
        }
    }
    return true;
}

// Takes the voice sum from queueMelodyVoices through the insert effects, volume, pan and sends. It
// then renders and outputs each outgoing instrument, and finally slews the smoothed melody
// settings.
void engine::render::finishMelodyChannel(EngineState &state, const RenderContext &context, int32_t channel,
                                         const ChannelBuses &buses, int32_t n, MelodyVoiceSum &sum)
{
    float *const left = buses.left, *const right = buses.right;
    float *const chorusLeft = buses.chorusLeft, *const chorusRight = buses.chorusRight;
    float *const reverbLeft = buses.reverbLeft, *const reverbRight = buses.reverbRight;
    const ChannelState &T = state.target.channels[channel];
    ChannelState &S = state.smoothed.channels[channel];
    const MelodyState &tm = T.melody;
    MelodyState &sm = S.melody;
    ChannelPlayState &play = state.play[channel];
    const ControllerState &controller = state.controllers[channel];
    const ConfigurationBlock &configuration = *context.configuration;
    const float R = context.rate;
    const double tempo = context.tempo;
    const double position = context.position;
    const float fn = static_cast<float>(n);
    const InsertCall call = insertCallOf(context);
    MelodyScratch &scratch = *context.melodyScratch;
    float *const buffer = sum.buffer;
    const uint32_t outgoing = sum.outgoing;
    const bool ownVoices = sum.ownVoices;

    // The voice sum is mono. A copy becomes the right side, so the insert chain can work on a
    // stereo pair in place.
    float other[kMaxSubBlock];
    std::memcpy(other, buffer, sizeof(float) * static_cast<size_t>(n));
    float *channelLeft = buffer;
    float *channelRight = other;

    // The chain counts a sub-block as voiced only when the channel's own voices sounded in it.
    if (insertsActive(T, state.target.master))
        runInsertChain(T.insertEffects, kInsertSlotsPerChannel, call, channelLeft, channelRight, n,
                       play.insertQuietSamples, ownVoices);

    // Channel volume with the volume and expression controllers, pan with the pan controller.
    const engine::render::ChannelGain gain = engine::render::channelGainOf(configuration, controller, n);
    // A stereo pair into the outputs and the sends, with the channel's volume, pan and sends
    // moving from their smoothed values toward their targets.
    auto output = [&](const float *inLeft, const float *inRight, float volume, float volumeTarget, float pan,
                      float panTarget, float chorusSend, float chorusTarget, float reverbSend, float reverbTarget) {
        // Gain at the start uses the smoothed volume. The end gain uses that volume slewed by n
        // samples.
        const float g0 = gain.gainAtStart(volume);
        const float pan0 = panMap(pan, gain.pan0);
        float volumeEnd = volume;
        slewParameter(&volumeEnd, volumeTarget, n);
        const float g1 = gain.gainAtEnd(volumeEnd);
        const float pan1 = panMap(rampValue(pan, panTarget, n), gain.pan1);
        // Every call of output raises the same channel meter, so outgoing instruments show on it
        // too.
        state.runtime.channelMeters[channel] = addPanned(inLeft, inRight, left, right, n, g0, (g1 - g0) / fn, pan0,
                                                         (pan1 - pan0) / fn, state.runtime.channelMeters[channel]);
        auto send = [&](float smoothedSend, float targetSend, float *sendLeft, float *sendRight) {
            // A send bus may be absent; only sends whose two sides are both present are fed.
            if (!sendLeft || !sendRight)
                return;
            float end = smoothedSend;
            slewParameter(&end, targetSend, n);
            // Send level is the squared send times the channel gain, ramped from start to end.
            const float s0 = smoothedSend * smoothedSend * g0;
            const float s1 = end * end * g1;
            addRamped(inLeft, inRight, sendLeft, sendRight, n, s0, (s1 - s0) / fn);
        };
        send(chorusSend, chorusTarget, chorusLeft, chorusRight);
        send(reverbSend, reverbTarget, reverbLeft, reverbRight);
    };
    output(channelLeft, channelRight, S.volume, T.volume, S.pan, T.pan, S.chorusSend, T.chorusSend, S.reverbSend,
           T.reverbSend);
    // Voices a program change left play their own instrument, through the insert effects it took
    // with it, at its level and pan; after them those effects ring out what they still hold.
    for (int32_t k = 0; k < kOutgoingInstruments; ++k) {
        OutgoingInstrument &former = play.outgoing[k];
        const bool voiced = (outgoing & (1u << k)) != 0;
        // A place with neither voices nor a ringing chain is skipped entirely.
        if (!voiced && !former.ringing)
            continue;
        float formerLeft[kMaxSubBlock], formerRight[kMaxSubBlock];
        std::memcpy(formerLeft, denormalNoise, sizeof(float) * static_cast<size_t>(n));
        // Outgoing voices use the former instrument's own LFO and settings, not the channel's
        // current ones.
        if (voiced) {
            const LfoBlock formerLfo =
                advanceLfo(former.melody, former.smoothedMelody, former.lfo, n, R, tempo, position);
            const MelodyBlock fb = melodyBlockOf(state, context, channel, former.melody, former.smoothedMelody, formerLfo, n);
            for (int32_t i = 0; i < play.voiceCount; ++i) {
                VoiceRecord &v = play.voices[i];
                if ((v.flags & kVoiceOutgoing) && v.outgoingSet == k)
                    renderVoice(v, fb, formerLeft, scratch);
            }
            // Flushed here, before formerLeft is copied and processed, in the same order
            // renderMelodyVoices uses.
            flushVoices(scratch);
        }
        std::memcpy(formerRight, formerLeft, sizeof(float) * static_cast<size_t>(n));
        // Made at the channel's rate; a rate change since stops the voices that played it. After
        // its last voice the place rings until its effects may rest; then it is free.
        former.ringing = 0;
        // Without master insert effects, ringing stays 0 and the place is free once its voices
        // end.
        if (state.target.master.insertEffectsOn) {
            InsertCall placeCall = call;
            // Effects made at an earlier rate are passed over as if switched off.
            placeCall.onlyAtRate = true;
            const bool rested = runInsertChain(former.insertEffects, kInsertSlotsPerChannel, placeCall, formerLeft,
                                               formerRight, n, former.insertQuietSamples, voiced);
            // The place keeps ringing only while some effect still runs, the chain did not rest
            // now, and it could not rest next time without voices.
            former.ringing = insertChainRuns(former.insertEffects, kInsertSlotsPerChannel, placeCall) && !rested &&
                             !insertChainMayRest(former.insertEffects, kInsertSlotsPerChannel, placeCall,
                                                            former.insertQuietSamples, false);
        }
        // Start and target are the same values, so the former instrument's level, pan and sends
        // stay fixed.
        output(formerLeft, formerRight, former.volume, former.volume, former.pan, former.pan, former.chorusSend,
               former.chorusSend, former.reverbSend, former.reverbSend);
    }

    // The continuous instrument settings move toward their targets.
    slewParameter(&sm.glideTime, tm.glideTime, n);
    // Smoothed values move only after this block was rendered from them, so the next sub-block
    // starts where this one ended.
    slewParameter(&sm.lfoLevel, tm.lfoLevel, n);
    slewParameter(&sm.oscMix, tm.oscMix, n);
    slewParameter(&sm.oscLfoAmount, tm.oscLfoAmount, n);
    slewParameter(&sm.filterCutoff, tm.filterCutoff, n);
    slewParameter(&sm.filterResonance, tm.filterResonance, n);
    slewParameter(&sm.filterMix, tm.filterMix, n);
    slewParameter(&sm.filterEnvAmount, tm.filterEnvAmount, n);
    slewParameter(&sm.filterLfoAmount, tm.filterLfoAmount, n);
    slewParameter(&sm.filterKeyTracking, tm.filterKeyTracking, n);
    slewParameter(&sm.filterEnvelope.attack, tm.filterEnvelope.attack, n);
    slewParameter(&sm.filterEnvelope.decay, tm.filterEnvelope.decay, n);
    slewParameter(&sm.filterEnvelope.sustain, tm.filterEnvelope.sustain, n);
    slewParameter(&sm.filterEnvelope.release, tm.filterEnvelope.release, n);
    slewParameter(&sm.filterEnvVelocityAmount, tm.filterEnvVelocityAmount, n);
    slewParameter(&sm.ampEnvelope.attack, tm.ampEnvelope.attack, n);
    slewParameter(&sm.ampEnvelope.decay, tm.ampEnvelope.decay, n);
    slewParameter(&sm.ampEnvelope.sustain, tm.ampEnvelope.sustain, n);
    slewParameter(&sm.ampEnvelope.release, tm.ampEnvelope.release, n);
    slewParameter(&sm.ampEnvVelocityAmount, tm.ampEnvVelocityAmount, n);
}

void engine::render::renderMelodyVoices(EngineState &state, const RenderContext &context, int32_t channel,
                                        const LfoBlock &lfo, const ChannelBuses &buses, int32_t n)
{
    MelodyVoiceSum sum;
    // On a skip nothing reaches the buses, and the smoothed settings are left as they are.
    if (!queueMelodyVoices(state, context, channel, lfo, n, sum))
        return;
    // Queued voices must be complete before the sum is read.
    flushVoices(*context.melodyScratch);
    finishMelodyChannel(state, context, channel, buses, n, sum);
}
