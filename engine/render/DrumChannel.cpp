// One drum-kit channel for one sub-block: every voice plays one sample of its drum key, forward
// and looped or reversed, through a fixed 4-pole low-pass with an attack-(hold)-release envelope,
// panned, onto one of three buses (dry, insert effect 1, insert effect 2) and into the sends;
// the insert effects process their buses and the buses are summed with the channel gain.
//
// Each voice's settings become start values and per-sample increments once per sub-block; the
// sample loop then runs on locals and calls no transcendental function.
#include "engine/render/ChannelRender.h"

#include "banks/SampleBanks.h"
#include "engine/render/Buses.h"
#include "engine/render/VoiceRender.h"
#include "engine/render/ChannelGain.h"
#include "dsp/slewParameter.h"
#include "dsp/voicePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <xmmintrin.h>

using namespace engine;
using namespace engine::render;

namespace {

constexpr int kBuses = 3; // dry, insert slot 1, insert slot 2
constexpr int kFourPole = 2;

float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// A drum key's pan p moved by the channel's pan c (0.5 centre) and then by the pan controller.
float keyPan(float p, float c, float controller)
{
    if (c < 0.5f)
        p = p * 2.0f * c;
    else if (c > 0.5f)
        p = p + (1.0f - p) * 2.0f * (c - 0.5f);
    return panMap(p, controller);
}

// The cutoff a voice's filter heads for: the key's cutoff scaled by its velocity response.
float drumCutoff(float velocity3, float velocityAmount, float cutoff)
{
    return clamp01(((velocity3 - 1.0f) * velocityAmount + 1.0f) * cutoff);
}

// What the channel gives every voice of this sub-block.
struct DrumBlock {
    int n;
    float rate;
    // Channel gain (volume, volume and expression controllers) at the sub-block's ends, and the
    // channel's part of the sends.
    float channelGain0, channelGain1;
    float chorus0, chorus1, reverb0, reverb1; // smoothed send squared, and its next value squared
    float channelPan;                         // smoothed, 0.5 centre
    float panController0, panController1;    // 0..127, 64 centre
    bool chorusOn, reverbOn;
};

struct KitBuses {
    float left[kBuses][kMaxSubBlock];
    float right[kBuses][kMaxSubBlock];
};

// What a drum voice's filter reads and leaves, one voice per lane: the two sections'
// coefficients and their change per sample, the filter memory, the envelope and the gain.
enum DrumRow {
    kA1, kA2, kG, kB1, kB2, kH,
    kDA1, kDA2, kDG, kDB1, kDB2, kDH,
    kW1, kW2, kW3, kW4, kAmp, kAmpStep, kGain, kGainStep, kDrumRows
};

// Drum voices whose filters run side by side, all held or all moving, one voice per lane: one
// voice's recurrence is bound by its latency, several in one vector cost about the same.
struct DrumLanes {
    static constexpr int kSize = 16;
    alignas(64) float rows[kDrumRows][kSize];
    alignas(64) int32_t endAt[kSize]; // the sample at which the voice falls silent, or n
    alignas(64) float x[kMaxSubBlock][kSize];
    alignas(64) float out[kMaxSubBlock][kSize]; // the voice's filtered samples with its gains
    int count = 0;
};

// A voice waiting for its filter, and what it adds into the buses after it.
struct DrumJob {
    VoiceRecord *voice;
    int lanes, lane;
    bool ended;
    float *busLeft, *busRight;
    float toLeft, toLeftStep, toRight, toRightStep, chorus, chorusStep, reverb, reverbStep;
};

// The drum voices of a kit's sub-block: filtered side by side, then added into the buses and the
// sends one after the other in the order they came, each sample's sums as the voices made them
// one by one.
struct DrumBatch {
    DrumLanes lanes[2]; // held filters, moving ones
    DrumJob jobs[2 * DrumLanes::kSize];
    int count = 0;
    int n = 0;
    float *chorusLeft = nullptr, *chorusRight = nullptr, *reverbLeft = nullptr, *reverbRight = nullptr;
};

template <int Lanes>
struct DrumVectors {
    typedef float Floats __attribute__((vector_size(4 * Lanes)));
    typedef int32_t Ints __attribute__((vector_size(4 * Lanes)));
};

// Lanes voices from first: per lane, what the voice loop computes sample by sample.
template <int Lanes, bool Moving>
[[gnu::always_inline]] inline void drumLanes(DrumLanes &g, int first, int n)
{
    using F = typename DrumVectors<Lanes>::Floats;
    using I = typename DrumVectors<Lanes>::Ints;
    auto at = [first](float *row) -> F & { return *reinterpret_cast<F *>(row + first); };
    float(&v)[kDrumRows][DrumLanes::kSize] = g.rows;
    F a1 = at(v[kA1]), a2 = at(v[kA2]), ga = at(v[kG]), b1 = at(v[kB1]), b2 = at(v[kB2]), gb = at(v[kH]);
    const F da1 = at(v[kDA1]), da2 = at(v[kDA2]), dga = at(v[kDG]);
    const F db1 = at(v[kDB1]), db2 = at(v[kDB2]), dgb = at(v[kDH]);
    F w1 = at(v[kW1]), w2 = at(v[kW2]), w3 = at(v[kW3]), w4 = at(v[kW4]);
    F amp = at(v[kAmp]), ampStep = at(v[kAmpStep]), gain = at(v[kGain]);
    const F gainStep = at(v[kGainStep]);
    const I endAt = *reinterpret_cast<const I *>(g.endAt + first);
    for (int j = 0; j < n; ++j) {
        gain = gain + gainStep;
        if constexpr (Moving) {
            a1 = a1 + da1;
            a2 = a2 + da2;
            ga = ga + dga;
            b1 = b1 + db1;
            b2 = b2 + db2;
            gb = gb + dgb;
        }
        const I silent = endAt == j;
        amp = reinterpret_cast<F>(reinterpret_cast<I>(amp) & ~silent);
        ampStep = reinterpret_cast<F>(reinterpret_cast<I>(ampStep) & ~silent);
        // biquadFourPole's sections.
        F w = (*reinterpret_cast<const F *>(g.x[j] + first) - a1 * w1) - a2 * w2;
        F y = ga * ((w + 2.0f * w1) + w2);
        w2 = w1;
        w1 = w;
        w = (y - b1 * w3) - b2 * w4;
        y = gb * ((w + 2.0f * w3) + w4);
        w4 = w3;
        w3 = w;
        const F next = amp + ampStep;
        amp = next < 0.0f ? F{} : next; // std::max(next, 0)
        *reinterpret_cast<F *>(g.out[j] + first) = (y * gain) * amp;
    }
    at(v[kW1]) = w1;
    at(v[kW2]) = w2;
    at(v[kW3]) = w3;
    at(v[kW4]) = w4;
    at(v[kAmp]) = amp;
}

template <bool Moving>
void drumFour(DrumLanes &g, int first, int n)
{
    drumLanes<4, Moving>(g, first, n);
}

template <bool Moving>
[[gnu::target("avx2")]] void drumEight(DrumLanes &g, int first, int n)
{
    drumLanes<8, Moving>(g, first, n);
}

// AVX-512 brings fused multiply-adds, which would round differently from the narrower lanes.
template <bool Moving>
[[gnu::target("avx512f,avx512vl"), gnu::optimize("fp-contract=off")]] void drumSixteen(DrumLanes &g, int first, int n)
{
    drumLanes<16, Moving>(g, first, n);
}

template <bool Moving>
void runDrumLanes(DrumLanes &g, int n)
{
    const VoiceVectors vectors = voiceVectors();
    const bool sixteen = g.count > 8 && vectors == VoiceVectors::Avx512;
    const int width = vectors >= VoiceVectors::Avx2 ? 8 : 4;
    const int lastFirst = (g.count - 1) / width * width;
    const int used = sixteen ? DrumLanes::kSize : lastFirst + (g.count - lastFirst > 4 ? 8 : 4);
    // Lanes past the last voice hold silence and never fall silent; their output is not read.
    for (int l = g.count; l < used; ++l) {
        for (int i = 0; i < kDrumRows; ++i)
            g.rows[i][l] = 0.0f;
        for (int j = 0; j < n; ++j)
            g.x[j][l] = 0.0f;
        g.endAt[l] = -1;
    }
    if (sixteen) {
        drumSixteen<Moving>(g, 0, n);
        return;
    }
    for (int first = 0; first < g.count; first += width) {
        if (std::min(g.count - first, width) > 4)
            drumEight<Moving>(g, first, n);
        else
            drumFour<Moving>(g, first, n);
    }
}

// Runs the waiting voices' filters, then adds each voice into its bus and the sends.
void flushDrumVoices(DrumBatch &batch)
{
    if (batch.count == 0)
        return;
    const int n = batch.n;
    if (batch.lanes[0].count > 0)
        runDrumLanes<false>(batch.lanes[0], n);
    if (batch.lanes[1].count > 0)
        runDrumLanes<true>(batch.lanes[1], n);
    float *const chorusLeft = batch.chorusLeft, *const chorusRight = batch.chorusRight;
    float *const reverbLeft = batch.reverbLeft, *const reverbRight = batch.reverbRight;
    for (int k = 0; k < batch.count; ++k) {
        const DrumJob &job = batch.jobs[k];
        DrumLanes &g = batch.lanes[job.lanes];
        const int lane = job.lane;
        // The ramps sample by sample, then the voice into its bus and the sends four samples at a
        // time: the same products and sums, each sample's apart from the others'.
        alignas(16) float m[kMaxSubBlock], toLefts[kMaxSubBlock], toRights[kMaxSubBlock];
        alignas(16) float choruses[kMaxSubBlock], reverbs[kMaxSubBlock];
        float toLeft = job.toLeft, toRight = job.toRight, chorus = job.chorus, reverb = job.reverb;
        for (int j = 0; j < n; ++j) {
            toLeft += job.toLeftStep;
            toRight += job.toRightStep;
            chorus += job.chorusStep;
            reverb += job.reverbStep;
            m[j] = g.out[j][lane];
            toLefts[j] = toLeft;
            toRights[j] = toRight;
            choruses[j] = chorus;
            reverbs[j] = reverb;
        }
        float *__restrict busLeft = job.busLeft;
        float *__restrict busRight = job.busRight;
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m128 mj = _mm_load_ps(m + j);
            const __m128 l = _mm_mul_ps(_mm_load_ps(toLefts + j), mj), r = _mm_mul_ps(_mm_load_ps(toRights + j), mj);
            _mm_storeu_ps(busLeft + j, _mm_add_ps(_mm_loadu_ps(busLeft + j), l));
            _mm_storeu_ps(busRight + j, _mm_add_ps(_mm_loadu_ps(busRight + j), r));
            if (chorusLeft && chorusRight) {
                const __m128 gain = _mm_load_ps(choruses + j);
                _mm_storeu_ps(chorusLeft + j, _mm_add_ps(_mm_loadu_ps(chorusLeft + j), _mm_mul_ps(gain, l)));
                _mm_storeu_ps(chorusRight + j, _mm_add_ps(_mm_loadu_ps(chorusRight + j), _mm_mul_ps(gain, r)));
            }
            if (reverbLeft && reverbRight) {
                const __m128 gain = _mm_load_ps(reverbs + j);
                _mm_storeu_ps(reverbLeft + j, _mm_add_ps(_mm_loadu_ps(reverbLeft + j), _mm_mul_ps(gain, l)));
                _mm_storeu_ps(reverbRight + j, _mm_add_ps(_mm_loadu_ps(reverbRight + j), _mm_mul_ps(gain, r)));
            }
        }
        for (; j < n; ++j) {
            const float l = toLefts[j] * m[j], r = toRights[j] * m[j];
            busLeft[j] += l;
            busRight[j] += r;
            if (chorusLeft && chorusRight) {
                chorusLeft[j] += choruses[j] * l;
                chorusRight[j] += choruses[j] * r;
            }
            if (reverbLeft && reverbRight) {
                reverbLeft[j] += reverbs[j] * l;
                reverbRight[j] += reverbs[j] * r;
            }
        }
        VoiceRecord &v = *job.voice;
        for (int i = 0; i < 4; ++i)
            v.filterMemory[i] = g.rows[kW1 + i][lane];
        v.ampEnv.output = g.rows[kAmp][lane];
        if (job.ended)
            endVoice(v);
    }
    batch.count = 0;
    batch.lanes[0].count = batch.lanes[1].count = 0;
}

// The sections for a cutoff and resonance; reused when they are what the voice's last sub-block
// ended on, so a steady filter is designed once.
void designFilter(const VoiceRecord &v, float cutoff, float resonance, float rate, FilterSection out[2])
{
    if (v.designSlope == kFourPole && v.designCutoff == cutoff && v.designResonance == resonance && v.designRate == rate) {
        out[0] = v.filterCoefficients[0];
        out[1] = v.filterCoefficients[1];
        return;
    }
    lowPassCoefficients(cutoff, resonance, rate, kFourPole, out);
}

// Sets the voice's envelope, gains, filter and read for the sub-block; its filter and its share
// of the buses wait in the batch.
void renderDrumVoice(VoiceRecord &v, DrumKeyState &sk, const DrumKeyState &tk, const DrumBlock &b, KitBuses &buses,
                     DrumBatch &batch)
{
    const int n = b.n;
    const float fn = static_cast<float>(n);
    const SampleRecord &sample = *v.layerSamples[0];

    // Envelope: attack, hold while the key is down (when the key holds), release.
    if (isFading(v)) {
        advanceFade(v, n);
    } else {
        if (!(v.flags & kVoiceKeyHeld) && v.ampEnv.state == kEnvHold) {
            v.ampEnv.state = kEnvRelease;
            v.ampEnv.level = 255.0;
        }
        sk.hold = tk.hold;
        const double attack3 = static_cast<double>(sk.attack) * sk.attack * sk.attack;
        const double release3 = static_cast<double>(sk.release) * sk.release * sk.release;
        const double attackRate = 256.0 * n / (attack3 * 10.0 * b.rate + 1.0);
        const double releaseRate = 256.0 * n / ((release3 * 19.99 + 0.01) * b.rate);
        arStep(sk.hold != 0, sk.attack, v.ampEnv, attackRate, releaseRate, n);
    }

    // Gains and pan at the sub-block's start and end. The key's volume moves, not its squared
    // gain: the end value is where the next sub-block starts, so a gliding volume never steps.
    // Velocity sets the level and the filter by its cube, as on a melody channel.
    const float v3 = v.targetLevel * v.targetLevel * v.targetLevel;
    const float keyGain0 = sk.volume * sk.volume / 16384.0f;
    const float gain0 = ((v3 - 1.0f) * sk.ampEnvVelocityAmount + 1.0f) * keyGain0;
    const float keyVolume1 = rampValue(sk.volume, tk.volume, n);
    const float gain1 =
        ((v3 - 1.0f) * rampValue(sk.ampEnvVelocityAmount, tk.ampEnvVelocityAmount, n) + 1.0f) * keyVolume1 * keyVolume1 /
        16384.0f;
    const float pan0 = keyPan(sk.pan, b.channelPan, b.panController0);
    const float pan1 = keyPan(rampValue(sk.pan, tk.pan, n), b.channelPan, b.panController1);
    const float keyChorus1 = rampValue(sk.chorusSend, tk.chorusSend, n);
    const float keyReverb1 = rampValue(sk.reverbSend, tk.reverbSend, n);
    const float chorus0 = b.chorus0 * sk.chorusSend * sk.chorusSend * b.channelGain0;
    const float chorus1 = b.chorus1 * keyChorus1 * keyChorus1 * b.channelGain1;
    const float reverb0 = b.reverb0 * sk.reverbSend * sk.reverbSend * b.channelGain0;
    const float reverb1 = b.reverb1 * keyReverb1 * keyReverb1 * b.channelGain1;

    // The filter: its start cutoff at the voice's first sub-block, then toward the target.
    if (v.startPending) {
        v.filterStart = drumCutoff(v3, sk.filterVelocityAmount, sk.filterCutoff);
        v.startPending = 0;
    }
    FilterSection c[2] = {}, end[2] = {};
    const float startCutoff = v.filterStart, endResonance = rampValue(sk.filterResonance, tk.filterResonance, n);
    designFilter(v, startCutoff, sk.filterResonance, b.rate, c);
    slewParameter(&v.filterStart, drumCutoff(v3, tk.filterVelocityAmount, tk.filterCutoff), n);
    if (v.filterStart == startCutoff && endResonance == sk.filterResonance) {
        end[0] = c[0];
        end[1] = c[1];
    } else {
        designFilter(v, v.filterStart, endResonance, b.rate, end);
    }
    v.filterCoefficients[0] = end[0];
    v.filterCoefficients[1] = end[1];
    v.designCutoff = v.filterStart;
    v.designResonance = endResonance;
    v.designRate = b.rate;
    v.designSlope = kFourPole;
    FilterSection d[2];
    for (int s = 0; s < 2; ++s)
        d[s] = FilterSection{(end[s].a1 - c[s].a1) / fn, (end[s].a2 - c[s].a2) / fn, (end[s].gain - c[s].gain) / fn};

    const int bus = std::clamp(tk.insertBus, 0, kBuses - 1);
    const bool reverse = tk.reverse != 0;
    const int16_t *data = sample.data;
    const int32_t size = sample.size;
    // A loop start outside the data plays as a one-shot; a reversed sample never loops.
    const int32_t loopStart = !reverse && sample.loopStart >= 1 && sample.loopStart <= size ? sample.loopStart : 0;
    int32_t index = std::clamp(v.layerPositions[0].index, 1, size);
    float accumulator = v.layerPositions[0].fraction;
    float step = v.layerGains[0];
    float *memory = v.filterMemory;

    // The sample's values first, then the filter and the mix: the reads wait on no filter step.
    float x[kMaxSubBlock];
    int endAt = n; // the sample at which a one-shot (or the reversed sample) ran out
    if (!reverse) {
        const int stoppedAt = readForward(data, size, loopStart, index, accumulator, step, x, n);
        if (stoppedAt >= 0)
            endAt = stoppedAt;
    } else {
        for (int j = 0; j < n; ++j) {
            bool stopped = false;
            const float f = advanceReadPosition(index, accumulator, size, loopStart, stopped);
            if (stopped && endAt == n) {
                endAt = j;
                step = 0.0f;
            }
            x[j] = cubicSampleReverse(data, size, size - index + 2, f);
            accumulator = f + step;
        }
    }

    const float gainStep = (gain1 - gain0) / fn;
    // Each side's share of the pan, in a straight line from the start to the end.
    const float toLeft0 = panLeftGain(pan0), toRight0 = panRightGain(pan0);
    const float toLeftStep = pan1 == pan0 ? 0.0f : (panLeftGain(pan1) - toLeft0) / fn;
    const float toRightStep = pan1 == pan0 ? 0.0f : (panRightGain(pan1) - toRight0) / fn;
    const float chorusStep = (chorus1 - chorus0) / fn, reverbStep = (reverb1 - reverb0) / fn;
    // A filter that holds still, as most do, skips its steps of 0 (which would change nothing but
    // the sign of a coefficient of -0).
    auto minusZero = [](float x) { return x == 0.0f && std::signbit(x); };
    bool still = std::memcmp(c, end, sizeof c) == 0;
    for (const FilterSection &section : c)
        still = still && !minusZero(section.a1) && !minusZero(section.a2) && !minusZero(section.gain);

    v.layerPositions[0] = SampleLayerPosition{index, accumulator};
    v.layerGains[0] = step;
    if (!reverse && step != 0.0f)
        prefetchSampleReads(data, index, step, kMaxSubBlock);

    // Into the batch: a full set of lanes runs what waits first.
    DrumLanes *g = &batch.lanes[still ? 0 : 1];
    if (g->count == DrumLanes::kSize)
        flushDrumVoices(batch);
    const int lane = g->count++;
    float(&rows)[kDrumRows][DrumLanes::kSize] = g->rows;
    for (int s = 0; s < 2; ++s) {
        rows[kA1 + 3 * s][lane] = c[s].a1;
        rows[kA2 + 3 * s][lane] = c[s].a2;
        rows[kG + 3 * s][lane] = c[s].gain;
        rows[kDA1 + 3 * s][lane] = d[s].a1;
        rows[kDA2 + 3 * s][lane] = d[s].a2;
        rows[kDG + 3 * s][lane] = d[s].gain;
    }
    for (int i = 0; i < 4; ++i)
        rows[kW1 + i][lane] = memory[i];
    rows[kAmp][lane] = v.ampEnv.output;
    rows[kAmpStep][lane] = v.ampEnv.step;
    rows[kGain][lane] = gain0;
    rows[kGainStep][lane] = gainStep;
    g->endAt[lane] = endAt;
    for (int j = 0; j < n; ++j)
        g->x[j][lane] = x[j];
    batch.n = n;
    batch.jobs[batch.count++] = DrumJob{&v,           still ? 0 : 1, lane,       endAt < n,     buses.left[bus],
                                        buses.right[bus], toLeft0,     toLeftStep, toRight0,      toRightStep,
                                        chorus0,      chorusStep,    reverb0,    reverbStep};
}

// Moves a key's settings toward their targets; returns whether they have reached them.
bool slewKey(DrumKeyState &s, const DrumKeyState &t, int n)
{
    slewParameter(&s.filterCutoff, t.filterCutoff, n);
    slewParameter(&s.filterResonance, t.filterResonance, n);
    slewParameter(&s.filterVelocityAmount, t.filterVelocityAmount, n);
    slewParameter(&s.volume, t.volume, n);
    slewParameter(&s.pan, t.pan, n);
    slewParameter(&s.attack, t.attack, n);
    slewParameter(&s.release, t.release, n);
    slewParameter(&s.ampEnvVelocityAmount, t.ampEnvVelocityAmount, n);
    slewParameter(&s.chorusSend, t.chorusSend, n);
    slewParameter(&s.reverbSend, t.reverbSend, n);
    return s.filterCutoff == t.filterCutoff && s.filterResonance == t.filterResonance &&
           s.filterVelocityAmount == t.filterVelocityAmount && s.volume == t.volume && s.pan == t.pan &&
           s.attack == t.attack && s.release == t.release && s.ampEnvVelocityAmount == t.ampEnvVelocityAmount &&
           s.chorusSend == t.chorusSend && s.reverbSend == t.reverbSend;
}

// Moves a kit's keys toward their targets, and notes when every key has reached them.
void slewKeys(EngineState &state, RenderState &renderState, int32_t channel, int32_t n)
{
    // Keys found at their targets stay there until a parameter, an event or the periodic check
    // marks them stale.
    if (renderState.drumKeysSettled[channel] && !renderState.drumKeysStale)
        return;
    const ChannelState &T = state.target.channels[channel];
    ChannelState &S = state.smoothed.channels[channel];
    bool settled = true;
    for (int k = 0; k < kDrumKeys; ++k)
        settled &= slewKey(S.drum.drumKeys[k], T.drum.drumKeys[k], n);
    renderState.drumKeysSettled[channel] = settled && !renderState.drumKeysStale ? 1 : 0;
}

} // namespace

bool engine::render::drumChannelIdle(const EngineState &state, RenderState &renderState, const RenderContext &context,
                                     int32_t channel)
{
    const ChannelState &T = state.target.channels[channel];
    const ChannelState &S = state.smoothed.channels[channel];
    if (state.play[channel].voiceCount != 0 || T.seqOn ||
        !channelSettled(T, S, state.controllers[channel], *context.configuration) ||
        insertsActive(T, state.target.master) || keptTailsRing(state.play[channel]))
        return false;
    if (renderState.drumKeysSettled[channel] && !renderState.drumKeysStale)
        return true;
    renderState.drumKeysSettled[channel] = 0;
    for (int k = 0; k < kDrumKeys; ++k) {
        const DrumKeyState &s = S.drum.drumKeys[k], &t = T.drum.drumKeys[k];
        if (s.filterCutoff != t.filterCutoff || s.filterResonance != t.filterResonance ||
            s.filterVelocityAmount != t.filterVelocityAmount || s.volume != t.volume || s.pan != t.pan ||
            s.attack != t.attack || s.release != t.release || s.ampEnvVelocityAmount != t.ampEnvVelocityAmount ||
            s.chorusSend != t.chorusSend || s.reverbSend != t.reverbSend)
            return false;
    }
    renderState.drumKeysSettled[channel] = 1;
    return true;
}

void engine::render::renderDrumChannel(EngineState &state, RenderState &renderState, const RenderContext &context,
                                       int32_t channel, const ChannelBuses &channelBuses, int32_t n)
{
    float *const left = channelBuses.left, *const right = channelBuses.right;
    float *const chorusLeft = channelBuses.chorusLeft, *const chorusRight = channelBuses.chorusRight;
    float *const reverbLeft = channelBuses.reverbLeft, *const reverbRight = channelBuses.reverbRight;
    const ChannelState &T = state.target.channels[channel];
    ChannelState &S = state.smoothed.channels[channel];
    ChannelPlayState &play = state.play[channel];
    const ControllerState &controller = state.controllers[channel];
    const ConfigurationBlock &configuration = *context.configuration;
    const float fn = static_cast<float>(n);

    // With no voice, no insert effect and the channel's values at their targets only the keys'
    // own settings have anything left to do.
    if (play.voiceCount == 0 && channelSettled(T, S, controller, configuration) &&
        !insertsActive(T, state.target.master) && !keptTailsRing(play)) {
        slewKeys(state, renderState, channel, n);
        return;
    }

    KitBuses buses;
    for (int bus = 0; bus < kBuses; ++bus) {
        std::memcpy(buses.left[bus], denormalNoise, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(buses.right[bus], denormalNoise, sizeof(float) * static_cast<size_t>(n));
    }

    // The channel's volume with the volume and expression controllers, and the pan controller,
    // each moving toward its target only when the configuration lets it act.
    const ChannelGain gain = channelGainOf(configuration, controller, n);
    // The channel's part of every voice of one kit: the channel's, or the kit a program change
    // left its sounding voices.
    auto blockOf = [&](float volume, float volumeTarget, float pan, float chorusSend, float chorusTarget,
                       float reverbSend, float reverbTarget) {
        DrumBlock b;
        b.n = n;
        b.rate = context.rate;
        b.channelGain0 = gain.gainAtStart(volume);
        b.panController0 = gain.pan0;
        const float volumeEnd = rampValue(volume, volumeTarget, n);
        b.channelGain1 = gain.gainAtEnd(volumeEnd);
        b.panController1 = gain.pan1;
        b.channelPan = pan;
        const float chorusEnd = rampValue(chorusSend, chorusTarget, n);
        const float reverbEnd = rampValue(reverbSend, reverbTarget, n);
        b.chorus0 = chorusSend * chorusSend;
        b.chorus1 = chorusEnd * chorusEnd;
        b.reverb0 = reverbSend * reverbSend;
        b.reverb1 = reverbEnd * reverbEnd;
        b.chorusOn = chorusLeft && chorusRight;
        b.reverbOn = reverbLeft && reverbRight;
        return b;
    };
    const DrumBlock b = blockOf(S.volume, T.volume, S.pan, S.chorusSend, T.chorusSend, S.reverbSend, T.reverbSend);

    // A voice whose key found no sample stays silent and keeps its place until it is stopped.
    // One whose data was freed while it sounded may be stopped with its level still up: at level
    // 0 the next removal pass takes it, as it takes a voice that never had data.
    auto playable = [](VoiceRecord &v) {
        if (samplePlayable(v.layerSamples[0]) && v.glideKey >= 0 && v.glideKey < kDrumKeys)
            return true;
        if (v.ampEnv.state == kEnvRelease)
            v.ampEnv.level = 0.0;
        return false;
    };
    DrumBatch batch;
    batch.chorusLeft = chorusLeft;
    batch.chorusRight = chorusRight;
    batch.reverbLeft = reverbLeft;
    batch.reverbRight = reverbRight;
    uint32_t outgoing = 0; // the kits kept aside that voices play
    for (int32_t i = 0; i < play.voiceCount; ++i) {
        VoiceRecord &v = play.voices[i];
        if (v.flags & kVoiceOutgoing) {
            outgoing |= 1u << v.outgoingSet;
            continue;
        }
        if (playable(v))
            renderDrumVoice(v, S.drum.drumKeys[v.glideKey], T.drum.drumKeys[v.glideKey], b, buses, batch);
    }
    flushDrumVoices(batch);
    // Voices a program change left play their own kit's keys, through the insert effects it took
    // with it, at its level and pan; after them those effects ring out what they still hold.
    for (int32_t k = 0; k < kOutgoingInstruments; ++k) {
        OutgoingInstrument &former = play.outgoing[k];
        const bool voiced = (outgoing & (1u << k)) != 0;
        if (!voiced && !former.ringing)
            continue;
        KitBuses formerBuses;
        for (int bus = 0; bus < kBuses; ++bus) {
            std::memcpy(formerBuses.left[bus], denormalNoise, sizeof(float) * static_cast<size_t>(n));
            std::memcpy(formerBuses.right[bus], denormalNoise, sizeof(float) * static_cast<size_t>(n));
        }
        const DrumBlock fb = blockOf(former.volume, former.volume, former.pan, former.chorusSend, former.chorusSend,
                                     former.reverbSend, former.reverbSend);
        for (int32_t i = 0; voiced && i < play.voiceCount; ++i) {
            VoiceRecord &v = play.voices[i];
            if ((v.flags & kVoiceOutgoing) && v.outgoingSet == k && playable(v)) {
                DrumKeyState &key = former.drum.drumKeys[v.glideKey];
                renderDrumVoice(v, key, key, fb, formerBuses, batch);
            }
        }
        flushDrumVoices(batch);
        bool running = false;
        if (state.target.master.insertEffectsOn)
            for (int slot = 0; slot < kInsertSlotsPerChannel; ++slot) {
                const InsertEffectSlot &effect = former.insertEffects[slot];
                if (!effect.on || !effect.effect || effect.effect->sampleRate != b.rate)
                    continue;
                effect.effect->setSampleRate(b.rate);
                effect.effect->setTempo(context.tempo);
                effect.effect->setSongPosition(context.position);
                effect.effect->setParameters(effect.params);
                effect.effect->process(formerBuses.left[slot + 1], formerBuses.right[slot + 1], n);
                running = true;
            }
        float sumLeft[kMaxSubBlock], sumRight[kMaxSubBlock];
        for (int32_t j = 0; j < n; ++j) {
            sumLeft[j] = formerBuses.left[0][j] + formerBuses.left[1][j] + formerBuses.left[2][j];
            sumRight[j] = formerBuses.right[0][j] + formerBuses.right[1][j] + formerBuses.right[2][j];
        }
        // After its last voice the place rings until its effects could rest; then it is free.
        const bool quiet = !voiced && peakOf(sumLeft, sumRight, n) < kInsertRestLevel;
        former.insertQuietSamples = quiet ? std::min(former.insertQuietSamples, kInsertQuietEnough) + n : 0;
        InsertCall placeCall = insertCallOf(context);
        placeCall.onlyAtRate = true;
        former.ringing = running && !insertChainMayRest(former.insertEffects, kInsertSlotsPerChannel, placeCall,
                                                        former.insertQuietSamples, false);
        state.runtime.channelMeters[channel] =
            peakOfSum(sumLeft, sumRight, n, 1.0f, state.runtime.channelMeters[channel]);
        addRamped(sumLeft, sumRight, left, right, n, fb.channelGain0, (fb.channelGain1 - fb.channelGain0) / fn);
    }

    if (state.target.master.insertEffectsOn) {
        const float rate = b.rate;
        const double tempo = context.tempo;
        for (int slot = 0; slot < kInsertSlotsPerChannel; ++slot) {
            const InsertEffectSlot &effect = T.insertEffects[slot];
            if (!effect.on || !effect.effect)
                continue;
            effect.effect->setSampleRate(rate);
            effect.effect->setTempo(tempo);
            effect.effect->setSongPosition(context.position);
            effect.effect->setParameters(effect.params);
            effect.effect->process(buses.left[slot + 1], buses.right[slot + 1], n);
        }
    }

    // The buses summed with the channel gain; the meter takes the buses' level before it, as a
    // magnitude, so negative peaks count as the melody channels' do.
    float sumLeft[kMaxSubBlock], sumRight[kMaxSubBlock];
    for (int32_t j = 0; j < n; ++j) {
        sumLeft[j] = buses.left[0][j] + buses.left[1][j] + buses.left[2][j];
        sumRight[j] = buses.right[0][j] + buses.right[1][j] + buses.right[2][j];
    }
    state.runtime.channelMeters[channel] = peakOfSum(sumLeft, sumRight, n, 1.0f, state.runtime.channelMeters[channel]);
    addRamped(sumLeft, sumRight, left, right, n, b.channelGain0, (b.channelGain1 - b.channelGain0) / fn);

    slewKeys(state, renderState, channel, n);
}
