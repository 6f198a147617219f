// A melody voice for one sub-block: its envelopes and glide, its two sample layers read with
// cubic interpolation and crossfaded, and its low-pass (morphing to high-pass), whose recurrence
// waits in a batch to run beside other voices'. Each voice turns its channel's MelodyBlock into
// start values and per-step increments and runs a tight loop over at most 16 x oversampling
// steps with its state in locals. Nothing in the loop calls a transcendental function or reads
// the parameter model.
#include "engine/render/VoiceRender.h"

#include "engine/render/RenderState.h"

#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "dsp/denormals.h"
#include "dsp/pitchTables.h"
#include "dsp/slewParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

using namespace engine;
using engine::render::MelodyBlock;

namespace {

constexpr uint8_t kKeyHeld = kVoiceKeyHeld, kGliding = kVoiceGliding;
// 127 x 8192: key tracking pivots at key 63.5.
constexpr float kKeyTrackingSpan = 1040384.0f;
// Sample steps per output sample at most (the configuration's largest factor).
constexpr int kMaxOversampling = 16;

float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }


[[gnu::always_inline]] inline float cutoffFor(const MelodyBlock &b, const VoiceRecord &v, float pitch, float lfo)
{
    const float v3 = v.level * v.level * v.level;
    return clamp01(b.cutoff + (2.0f * b.envelopeAmount - 1.0f) * v.filterEnv.output * ((v3 - 1.0f) * b.envelopeVelocity + 1.0f) +
                   b.lfoAmountSquared * lfo + (2.0f * b.keyTracking - 1.0f) * (pitch / kKeyTrackingSpan - 0.5f));
}

// One sub-block of an envelope; the sustain of a held note and the release, where most voices
// spend their time, without the call. perSample is 1 / n as adsrStep takes it.
void envelopeStep(float attackTime, float sustain, EnvelopeState &e, const EnvelopeRates &rates, int n, float perSample)
{
    if (e.state == kEnvSustain)
        sustainStep(sustain, e, perSample);
    else if (e.state == kEnvRelease)
        e.step = releaseFall(e, rates.release) * e.releaseFrom * perSample;
    else
        adsrStep(attackTime, sustain, e, rates, n);
}

// The last few filters designed for any voice: voices struck together at one velocity move
// their cutoffs alike, and each would design the same sections.
struct DesignMemory {
    struct Design {
        float cutoff, resonance, rate;
        int32_t slope;
        FilterSection sections[2];
    };
    static constexpr int kSize = 4;
    Design designs[kSize];
    int used = 0, next = 0;
};

// The voice's sections for a cutoff and resonance at the voice's filter rate (out comes zeroed);
// reused when the inputs are those of the coefficients it holds or of a recent design.
void designFilter(VoiceRecord &v, float cutoff, float resonance, float rate, int32_t slope, FilterSection out[2],
                  DesignMemory &memory)
{
    if (v.designSlope == slope && v.designCutoff == cutoff && v.designResonance == resonance && v.designRate == rate) {
        out[0] = v.filterCoefficients[0];
        out[1] = v.filterCoefficients[1];
        return;
    }
    for (int i = 0; i < memory.used; ++i) {
        const DesignMemory::Design &d = memory.designs[i];
        if (d.slope == slope && d.cutoff == cutoff && d.resonance == resonance && d.rate == rate) {
            out[0] = d.sections[0];
            out[1] = d.sections[1];
            return;
        }
    }
    lowPassCoefficients(cutoff, resonance, rate, slope, out);
    memory.designs[memory.next] = DesignMemory::Design{cutoff, resonance, rate, slope, {out[0], out[1]}};
    memory.next = (memory.next + 1) % DesignMemory::kSize;
    memory.used = std::max(memory.used, memory.next == 0 ? DesignMemory::kSize : memory.next);
}

// One sample layer while a voice renders.
struct LayerRun {
    const int16_t *data;
    int32_t size;
    int32_t loopStart;  // 0: one-shot
    int32_t index;      // the last position read
    float accumulator;  // fraction plus the step still to be applied
    float step;
    int32_t stoppedAt;  // step at which a one-shot reached its end in this sub-block, else -1
};

// Eight steps at once where the processor has AVX2: two gathers fetch each step's four
// neighbours as pairs of 16-bit values. Starts at step k; returns the step it stopped at (k plus
// a multiple of 8) and the whole offset of the last step read.
[[gnu::target("avx2,fma")]] int readEightAtOnce(const int16_t *base, float start, float step, float *__restrict out,
                                                int k, int steps, int32_t &lastWhole)
{
    const __m256 startVector = _mm256_set1_ps(start), stepVector = _mm256_set1_ps(step);
    __m256 lanes = _mm256_add_ps(_mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f),
                                 _mm256_set1_ps(static_cast<float>(k)));
    const __m256 eight = _mm256_set1_ps(8.0f);
    const __m256 two = _mm256_set1_ps(2.0f), three = _mm256_set1_ps(3.0f), four = _mm256_set1_ps(4.0f);
    const __m256 five = _mm256_set1_ps(5.0f), half = _mm256_set1_ps(0.5f);
    const int *pairs = reinterpret_cast<const int *>(base);
    const int *nextPairs = reinterpret_cast<const int *>(base + 2);
    __m256i whole = _mm256_setzero_si256();
    const int first = k;
    for (; k + 8 <= steps; k += 8) {
        const __m256 offset = _mm256_add_ps(startVector, _mm256_mul_ps(lanes, stepVector));
        whole = _mm256_cvttps_epi32(offset);
        const __m256 fraction = _mm256_sub_ps(offset, _mm256_cvtepi32_ps(whole));
        const __m256i low = _mm256_i32gather_epi32(pairs, whole, 2);
        const __m256i high = _mm256_i32gather_epi32(nextPairs, whole, 2);
        const __m256 p0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(low, 16), 16));
        const __m256 p1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(low, 16));
        const __m256 p2 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(high, 16), 16));
        const __m256 p3 = _mm256_cvtepi32_ps(_mm256_srai_epi32(high, 16));
        const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(three, _mm256_sub_ps(p1, p2)), p3), p0);
        const __m256 c2 = _mm256_sub_ps(
            _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(two, p0), _mm256_mul_ps(five, p1)), _mm256_mul_ps(four, p2)), p3);
        const __m256 c1 = _mm256_sub_ps(p2, p0);
        const __m256 inner = _mm256_add_ps(c1, _mm256_mul_ps(fraction, _mm256_add_ps(c2, _mm256_mul_ps(fraction, c3))));
        _mm256_storeu_ps(out + k, _mm256_add_ps(p1, _mm256_mul_ps(_mm256_mul_ps(half, fraction), inner)));
        lanes = _mm256_add_ps(lanes, eight);
    }
    if (k > first)
        lastWhole = _mm256_extract_epi32(whole, 7);
    return k;
}

#define QUORIX_AVX512 "avx512f,avx512bw,avx512vl,avx2,fma"
// GCC 12's AVX-512 headers start some vectors from an undefined value it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Sixteen interpolated values at once where the processor has AVX-512BW and the step is short
// enough that the sixteen offsets and their neighbours lie within 32 values: one load of those
// values, then two in-register permutes fetch each step's neighbours as the gathers above do.
// available is how many values from base may be read; whole receives the offsets' whole parts.
[[gnu::target(QUORIX_AVX512), gnu::always_inline]] inline __m512 catmullSixteen(const int16_t *base, int32_t available,
                                                                               __m512 offset, __m512i &whole)
{
    whole = _mm512_cvttps_epi32(offset);
    const __m512 fraction = _mm512_sub_ps(offset, _mm512_cvtepi32_ps(whole));
    const int32_t first = _mm_cvtsi128_si32(_mm512_castsi512_si128(whole));
    const int32_t left = available - first;
    const __mmask32 mask = left >= 32 ? ~__mmask32{0} : (left > 0 ? (__mmask32{1} << left) - 1 : 0);
    const __m512i window = _mm512_maskz_loadu_epi16(mask, base + first);
    // Each 32-bit lane asks for values rel and rel + 1 (then rel + 2 and rel + 3).
    const __m512i rel = _mm512_sub_epi32(whole, _mm512_set1_epi32(first));
    const __m512i lowIndex = _mm512_or_si512(rel, _mm512_slli_epi32(_mm512_add_epi32(rel, _mm512_set1_epi32(1)), 16));
    const __m512i low = _mm512_permutexvar_epi16(lowIndex, window);
    const __m512i high = _mm512_permutexvar_epi16(_mm512_add_epi32(lowIndex, _mm512_set1_epi32(0x00020002)), window);
    const __m512 p0 = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(low, 16), 16));
    const __m512 p1 = _mm512_cvtepi32_ps(_mm512_srai_epi32(low, 16));
    const __m512 p2 = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(high, 16), 16));
    const __m512 p3 = _mm512_cvtepi32_ps(_mm512_srai_epi32(high, 16));
    const __m512 two = _mm512_set1_ps(2.0f), three = _mm512_set1_ps(3.0f), four = _mm512_set1_ps(4.0f);
    const __m512 five = _mm512_set1_ps(5.0f), half = _mm512_set1_ps(0.5f);
    const __m512 c3 = _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(three, _mm512_sub_ps(p1, p2)), p3), p0);
    const __m512 c2 = _mm512_sub_ps(
        _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(two, p0), _mm512_mul_ps(five, p1)), _mm512_mul_ps(four, p2)), p3);
    const __m512 c1 = _mm512_sub_ps(p2, p0);
    const __m512 inner = _mm512_add_ps(c1, _mm512_mul_ps(fraction, _mm512_add_ps(c2, _mm512_mul_ps(fraction, c3))));
    return _mm512_add_ps(p1, _mm512_mul_ps(_mm512_mul_ps(half, fraction), inner));
}

// Sixteen steps of a layer at once (see catmullSixteen). Returns the steps read (a multiple of
// 16) and the whole offset of the last of them.
[[gnu::target(QUORIX_AVX512)]] int readSixteenAtOnce(const int16_t *base, int32_t available, float start, float step,
                                                     float *__restrict out, int steps, int32_t &lastWhole)
{
    const __m512 startVector = _mm512_set1_ps(start), stepVector = _mm512_set1_ps(step);
    __m512 lanes = _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                                  13.0f, 14.0f, 15.0f);
    __m512i whole = _mm512_setzero_si512();
    int k = 0;
    for (; k + 16 <= steps; k += 16) {
        const __m512 offset = _mm512_add_ps(startVector, _mm512_mul_ps(lanes, stepVector));
        _mm512_storeu_ps(out + k, catmullSixteen(base, available, offset, whole));
        lanes = _mm512_add_ps(lanes, _mm512_set1_ps(16.0f));
    }
    if (k > 0)
        lastWhole = _mm_extract_epi32(_mm512_extracti32x4_epi32(whole, 3), 3);
    return k;
}

// A product kept apart from the sum it feeds, so that it rounds as the SSE code's does instead of
// fusing into one multiply-add.
[[gnu::target(QUORIX_AVX512), gnu::always_inline]] inline __m512 unfused(__m512 product)
{
    asm("" : "+v"(product));
    return product;
}

// Both layers of a voice sixteen steps at a time, crossfaded as they are read: the first plus
// (second - first) x (mixFirst + k x mixStep), as the two reads and the crossfade after them
// give. steps is a multiple of 16; lastWhole receives each layer's last whole offset.
[[gnu::target(QUORIX_AVX512)]] void readTwoSixteenAtOnce(const int16_t *const base[2], const int32_t available[2],
                                                         const float start[2], const float step[2], float mixFirst,
                                                         float mixStep, float *__restrict out, int steps,
                                                         int32_t lastWhole[2])
{
    const __m512 start0 = _mm512_set1_ps(start[0]), step0 = _mm512_set1_ps(step[0]);
    const __m512 start1 = _mm512_set1_ps(start[1]), step1 = _mm512_set1_ps(step[1]);
    const __m512 first = _mm512_set1_ps(mixFirst), mixStepVector = _mm512_set1_ps(mixStep);
    __m512 lanes = _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                                  13.0f, 14.0f, 15.0f);
    __m512i whole0 = _mm512_setzero_si512(), whole1 = _mm512_setzero_si512();
    for (int k = 0; k < steps; k += 16) {
        const __m512 a = catmullSixteen(base[0], available[0], _mm512_add_ps(start0, _mm512_mul_ps(lanes, step0)), whole0);
        const __m512 b = catmullSixteen(base[1], available[1], _mm512_add_ps(start1, _mm512_mul_ps(lanes, step1)), whole1);
        const __m512 mix = _mm512_add_ps(first, unfused(_mm512_mul_ps(lanes, mixStepVector)));
        _mm512_storeu_ps(out + k, _mm512_add_ps(a, unfused(_mm512_mul_ps(_mm512_sub_ps(b, a), mix))));
        lanes = _mm512_add_ps(lanes, _mm512_set1_ps(16.0f));
    }
    lastWhole[0] = _mm_extract_epi32(_mm512_extracti32x4_epi32(whole0, 3), 3);
    lastWhole[1] = _mm_extract_epi32(_mm512_extracti32x4_epi32(whole1, 3), 3);
}
#pragma GCC diagnostic pop

const bool cpuHasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
const bool cpuHasAvx512 = cpuHasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
bool hasAvx2 = cpuHasAvx2;
bool hasAvx512 = cpuHasAvx512;
// The longest step whose sixteen reads and their neighbours stay within 32 values.
constexpr float kShortStep = 1.75f;

// Whether steps reads of a layer stay inside its data, so need no test for its end. The margin
// keeps the single-precision offsets of the vector reads inside the data's guards.
bool readsWithin(const LayerRun &l, int steps)
{
    const double start = static_cast<double>(l.accumulator), step = l.step;
    return steps > 0 &&
           static_cast<double>(l.index) + start + static_cast<double>(steps - 1) * step < static_cast<double>(l.size) + 0.99 &&
           start >= 0.0 && step >= 0.0;
}

// Where a layer stands after steps reads that stayed inside its data, the last at whole offset
// lastWhole from its index.
void finishReads(LayerRun &l, int steps, int32_t lastWhole)
{
    const double end = static_cast<double>(l.accumulator) + static_cast<double>(steps) * static_cast<double>(l.step);
    l.index += lastWhole;
    l.accumulator = static_cast<float>(end - static_cast<double>(lastWhole));
}

// How many of the next steps reads of a layer stay inside its data (see readsWithin).
int readsWithinCount(const LayerRun &l, int steps)
{
    const double start = static_cast<double>(l.accumulator), step = l.step;
    if (steps <= 0 || start < 0.0 || step < 0.0)
        return 0;
    const double room = static_cast<double>(l.size) + 0.99 - static_cast<double>(l.index) - start;
    if (room <= 0.0)
        return 0;
    if (step == 0.0)
        return steps;
    int count = static_cast<int>(std::min(std::ceil(room / step), static_cast<double>(steps)));
    while (count > 0 && !readsWithin(l, count)) // rounding at the edge
        --count;
    return count;
}

// Reads steps interpolated values of a layer that stay inside its data (readsWithin). Each
// step's position is the start plus k steps, so no step waits on the one before.
void readLayerWithin(LayerRun &l, float *__restrict out, int steps)
{
    const int16_t *__restrict data = l.data;
    const int32_t size = l.size;
    const double start = static_cast<double>(l.accumulator);
    const double step = l.step;
    const int32_t index0 = l.index;
    int32_t index = index0;
    int k = 0;
    // Four steps at once: each step's four neighbours are one 64-bit load, turned into one
    // lane-per-step vector for each neighbour. Offsets within a sub-block stay small, so
    // single precision from the block's start holds them to far below a cent.
    const __m128 startVector = _mm_set1_ps(static_cast<float>(start));
    const __m128 stepVector = _mm_set1_ps(static_cast<float>(step));
    __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    const int16_t *base = data + index0 - 1;
    if (hasAvx512 && step <= kShortStep) {
        int32_t lastWhole = 0;
        k = readSixteenAtOnce(base, size - index0 + 4, static_cast<float>(start), static_cast<float>(step), out, steps,
                              lastWhole);
        if (k > 0)
            index = index0 + lastWhole;
    }
    if (hasAvx2 && k + 8 <= steps) {
        int32_t lastWhole = 0;
        const int done = k;
        k = readEightAtOnce(base, static_cast<float>(start), static_cast<float>(step), out, done, steps, lastWhole);
        if (k > done)
            index = index0 + lastWhole;
    }
    if (k > 0)
        lanes = _mm_add_ps(lanes, _mm_set1_ps(static_cast<float>(k)));
    alignas(16) int32_t whole[4];
    for (; k + 4 <= steps; k += 4) {
        const __m128 offset = _mm_add_ps(startVector, _mm_mul_ps(lanes, stepVector));
        const __m128i wholeVector = _mm_cvttps_epi32(offset);
        const __m128 fraction = _mm_sub_ps(offset, _mm_cvtepi32_ps(wholeVector));
        _mm_store_si128(reinterpret_cast<__m128i *>(whole), wholeVector);
        auto load = [base](int32_t w) {
            const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + w));
            return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
        };
        __m128 p0 = load(whole[0]), p1 = load(whole[1]), p2 = load(whole[2]), p3 = load(whole[3]);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        // Catmull-Rom, as catmullRom() writes it.
        const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
        const __m128 c3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(three, _mm_sub_ps(p1, p2)), p3), p0);
        const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, p0), _mm_mul_ps(_mm_set1_ps(5.0f), p1)),
                                                _mm_mul_ps(_mm_set1_ps(4.0f), p2)),
                                     p3);
        const __m128 c1 = _mm_sub_ps(p2, p0);
        const __m128 inner = _mm_add_ps(c1, _mm_mul_ps(fraction, _mm_add_ps(c2, _mm_mul_ps(fraction, c3))));
        _mm_storeu_ps(out + k, _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), fraction), inner)));
        index = index0 + whole[3];
        lanes = _mm_add_ps(lanes, four);
    }
    for (; k < steps; ++k) {
        const double offset = start + static_cast<double>(k) * step;
        const int32_t whole = static_cast<int32_t>(offset);
        index = index0 + whole;
        out[k] = cubicSample(data, index, static_cast<float>(offset - static_cast<double>(whole)));
    }
    finishReads(l, steps, index - index0);
}

// The careful walk that tests every step for the end of the data, where a loop wraps or a
// one-shot stops; first is the sub-block's step the walk starts at.
void walkLayer(LayerRun &l, float *__restrict out, int steps, int first)
{
    const int16_t *__restrict data = l.data;
    const int32_t size = l.size;
    double position = static_cast<double>(l.index) + static_cast<double>(l.accumulator);
    double walk = l.step;
    int32_t index = l.index;
    for (int k = 0; k < steps; ++k) {
        index = static_cast<int32_t>(position);
        if (index > size) {
            const double fraction = position - static_cast<double>(index);
            bool stopped = false;
            advanceReadPosition(index, 0.0f, size, l.loopStart, stopped);
            if (stopped) {
                position = static_cast<double>(size);
                walk = 0.0;
                if (l.stoppedAt < 0)
                    l.stoppedAt = first + k;
            } else {
                position = static_cast<double>(index) + fraction;
            }
        }
        out[k] = cubicSample(data, index, static_cast<float>(position - static_cast<double>(index)));
        position += walk;
    }
    l.index = index;
    l.accumulator = static_cast<float>(position - static_cast<double>(index));
    l.step = static_cast<float>(walk);
}

// Reads steps interpolated values of a layer into out: the stretches that stay inside the data
// at full speed, only the few steps around a loop's wrap or a one-shot's end in the careful walk.
void readLayer(LayerRun &l, float *__restrict out, int steps)
{
    constexpr int kWalk = 4; // steps walked carefully past the end before the fast reads resume
    int done = 0;
    while (done < steps) {
        const int within = l.stoppedAt < 0 ? readsWithinCount(l, steps - done) : 0;
        if (within > 0) {
            readLayerWithin(l, out + done, within);
            done += within;
            continue;
        }
        // A stopped layer walks the rest in one go.
        const int walked = l.stoppedAt >= 0 ? steps - done : std::min(kWalk, steps - done);
        walkLayer(l, out + done, walked, done);
        done += walked;
    }
}

// What the filtered voice loop moves across a sub-block.
struct VoiceRamps {
    FilterSection c[2], d[2];         // coefficients and their change per step
    float filterMix, filterMixStep;   // per step
    float amp, ampStep, gain, gainStep; // per output sample
    int endSample;                    // the output sample at which the voice falls silent, or n
};

// The filter over a sub-block's steps, its coefficients moving linearly by their step each sample
// step (Moving) or held, and each output sample (into sums) from the last of its steps: filter
// mix, envelope and velocity gain. Sections is 1 (2-pole) or 2 (4-pole). Moving coefficients are
// laid out per step first, so the recurrence keeps its state in registers.
template <int Sections, bool Moving>
void filterVoice(const float *__restrict x, float *__restrict sums, int n, int oversampling, VoiceRamps &r,
                 float *memory, float *__restrict scratch)
{
    constexpr int kMaxSteps = kMaxSubBlock * kMaxOversampling;
    const int steps = n * oversampling;
    // Moving coefficients: six rows of kMaxSteps in the scratch.
    float(*coefficients)[kMaxSteps] = reinterpret_cast<float(*)[kMaxSteps]>(scratch);
    if constexpr (Moving) {
        for (int s = 0; s < Sections; ++s) {
            const FilterSection c = r.c[s], d = r.d[s];
            float *a1 = coefficients[3 * s], *a2 = coefficients[3 * s + 1], *g = coefficients[3 * s + 2];
            for (int k = 0; k < steps; ++k) {
                const float at = static_cast<float>(k + 1);
                a1[k] = c.a1 + at * d.a1;
                a2[k] = c.a2 + at * d.a2;
                g[k] = c.gain + at * d.gain;
            }
        }
    }
    const FilterSection c0 = r.c[0], c1 = r.c[1];
    float w1 = memory[0], w2 = memory[1], w3 = memory[2], w4 = memory[3];
    float amp = r.amp, ampStep = r.ampStep, gain = r.gain;
    const float gainStep = r.gainStep;
    float filterMix = r.filterMix;
    const float filterMixLast = r.filterMixStep * static_cast<float>(oversampling);
    int k = 0;
    for (int j = 0; j < n; ++j) {
        float input = 0.0f, y = 0.0f;
        for (int s = 0; s < oversampling; ++s, ++k) {
            input = x[k];
            const float a1 = Moving ? coefficients[0][k] : c0.a1, a2 = Moving ? coefficients[1][k] : c0.a2;
            const float g = Moving ? coefficients[2][k] : c0.gain;
            // The older state first: only the a1 product waits on the step before.
            float w = (input - a2 * w2) - a1 * w1;
            y = g * (w + 2.0f * w1 + w2);
            w2 = w1;
            w1 = w;
            if constexpr (Sections == 2) {
                const float b1 = Moving ? coefficients[3][k] : c1.a1, b2 = Moving ? coefficients[4][k] : c1.a2;
                const float h = Moving ? coefficients[5][k] : c1.gain;
                w = (y - b2 * w4) - b1 * w3;
                y = h * (w + 2.0f * w3 + w4);
                w4 = w3;
                w3 = w;
            }
        }
        filterMix += filterMixLast;
        const float o = y + filterMix * (input - 2.0f * y);
        if (j == r.endSample) {
            amp = 0.0f;
            ampStep = 0.0f;
        }
        amp = std::max(amp + ampStep, 0.0f);
        gain += gainStep;
        sums[j] = amp * gain * o;
    }
    memory[0] = w1;
    memory[1] = w2;
    memory[2] = w3;
    memory[3] = w4;
    r.amp = amp;
}

// 0, 1, 2, ... as floats: ramps written as start + k x step vectorise.
const struct StepRamp {
    float k[kMaxSubBlock * kMaxOversampling];
    StepRamp()
    {
        for (int i = 0; i < kMaxSubBlock * kMaxOversampling; ++i)
            k[i] = static_cast<float>(i);
    }
} stepRamp;

// A voice whose filter waits to run beside others: one recurrence per voice is bound by its
// latency, four side by side in one vector cost about the same as one.
struct FilterJob {
    VoiceRecord *voice;
    bool ends; // the voice falls silent in this sub-block
    alignas(16) float x[kMaxSubBlock * kMaxOversampling + 4];
};

// What the batched filters read of each voice, one voice per column so that a row loads as a
// vector with one lane per voice: the coefficients and their change per step, the filter memory
// and the gains.
enum FilterRow {
    kA1, kA2, kG, kB1, kB2, kH,
    kDA1, kDA2, kDG, kDB1, kDB2, kDH,
    kW1, kW2, kW3, kW4, kAmp, kAmpStep, kGain, kGainStep, kFilterRows
};

void finishFilterJob(FilterJob &job, float amp)
{
    job.voice->ampEnv.output = amp;
    if (job.ends)
        endVoice(*job.voice);
}

// The voices of a sub-block with the same steps per output sample, filter sections and filter mix,
// whose filters run side by side, one voice per lane, up to sixteen at once, whatever channel each
// plays in. A voice whose filter holds still adds no change per step; while one in the group
// moves, every lane steps its coefficients. Each lane's output per output sample stays in sums for
// FilterBatch to add into its channel.
struct LaneGroup {
    static constexpr int kSize = 64;
    static constexpr int kRun = 16; // lanes filtered at once at most
    FilterJob *pending[kSize];
    alignas(64) float rows[kFilterRows][kSize];
    alignas(64) int32_t endSamples[kSize];
    alignas(64) float sums[kMaxSubBlock][kSize];
    // The batch's scratch (below).
    float *scratch = nullptr;
    float filterMix = 0.0f, filterMixStep = 0.0f; // the voices', per step
    int count = 0;
    bool moving = false;
    int oversampling = 0;
    int sections = 2;
    int n = 0;
};

// The voices of a sub-block waiting for their filters, grouped by what their filters share however
// voices of other kinds or channels come between them, so that the voices of a chord at two
// oversamplings, and those of every channel rendered before the flush, share vectors. Their
// outputs are added into their channels as they were when each run of a channel's voices in a row
// with the same steps (of at most sixteen) was filtered on its own: a lone voice's output as it
// is, more in groups of four from the run's first, so that the sums round as they did. A run never
// spans two flushes.
struct FilterBatch {
    static constexpr int kSize = 64;
    static constexpr int kGroups = 8; // kinds of filter in one flush at most
    FilterJob slots[kSize];
    LaneGroup groups[kGroups];
    int groupCount = 0;
    // The inputs of a run turned to one row per step and one lane per voice, or a lone voice's
    // moving coefficients: too large for an audio thread's stack.
    alignas(64) float scratch[kMaxSubBlock * kMaxOversampling * LaneGroup::kRun];
    struct Run {
        int group, first, count; // its voices' lanes
        float *out;              // the channel they play in
    };
    Run runs[kSize];
    int runCount = 0;
    int count = 0;

    DesignMemory designs;

    // What the voices of one group share: the group's lanes run as one filter with these.
    struct Kind {
        int oversampling, sections, n;
        float filterMix, filterMixStep;
        bool of(const LaneGroup &group) const
        {
            // The mix compared as stored, so that no two values that round alike but differ share.
            return group.oversampling == oversampling && group.sections == sections && group.n == n &&
                   std::memcmp(&group.filterMix, &filterMix, sizeof filterMix) == 0 &&
                   std::memcmp(&group.filterMixStep, &filterMixStep, sizeof filterMixStep) == 0;
        }
    };

    bool startsRun(const Kind &kind, const float *out) const
    {
        if (runCount == 0)
            return true;
        const Run &last = runs[runCount - 1];
        return last.out != out || !kind.of(groups[last.group]) || last.count == LaneGroup::kRun;
    }
    int groupOf(const Kind &kind) const
    {
        for (int g = 0; g < groupCount; ++g)
            if (kind.of(groups[g]))
                return g;
        return -1;
    }
    // Makes room for a voice of this kind playing into out: a run it starts must fit whole.
    void prepare(const Kind &kind, const float *out)
    {
        if (startsRun(kind, out) && (count > kSize - LaneGroup::kRun || (groupOf(kind) < 0 && groupCount == kGroups)))
            flush();
    }
    FilterJob &next() { return slots[count]; }
    // The voice whose input was written into next().x joins its group with its ramps.
    void add(VoiceRecord &v, const VoiceRamps &r, bool ends, bool moving, const Kind &kind, float *out)
    {
        int g = groupOf(kind);
        if (g < 0) {
            g = groupCount++;
            groups[g].oversampling = kind.oversampling;
            groups[g].sections = kind.sections;
            groups[g].n = kind.n;
            groups[g].filterMix = kind.filterMix;
            groups[g].filterMixStep = kind.filterMixStep;
            groups[g].count = 0;
            groups[g].moving = false;
            groups[g].scratch = scratch;
        }
        LaneGroup &group = groups[g];
        if (startsRun(kind, out))
            runs[runCount++] = Run{g, group.count, 0, out};
        ++runs[runCount - 1].count;
        FilterJob &job = slots[count++];
        job.voice = &v;
        job.ends = ends;
        // Each value stored on its own: a row built first and copied whole was read back before
        // its pieces had landed, and waited for them.
        const int l = group.count++;
        float(&rows)[kFilterRows][LaneGroup::kSize] = group.rows;
        for (int s = 0; s < 2; ++s) {
            rows[kA1 + 3 * s][l] = r.c[s].a1;
            rows[kA2 + 3 * s][l] = r.c[s].a2;
            rows[kG + 3 * s][l] = r.c[s].gain;
            rows[kDA1 + 3 * s][l] = r.d[s].a1;
            rows[kDA2 + 3 * s][l] = r.d[s].a2;
            rows[kDG + 3 * s][l] = r.d[s].gain;
        }
        for (int m = 0; m < 4; ++m)
            rows[kW1 + m][l] = v.filterMemory[m];
        rows[kAmp][l] = r.amp;
        rows[kAmpStep][l] = r.ampStep;
        rows[kGain][l] = r.gain;
        rows[kGainStep][l] = r.gainStep;
        group.endSamples[l] = r.endSample;
        group.pending[l] = &job;
        group.moving = group.moving || moving;
    }
    void flush();
};

// A vector of Lanes floats (or 32-bit integers) with the plain arithmetic operators: the filter
// below is written once and compiled at each width inside a function for the matching processor.
template <int Lanes>
struct LaneVectors {
    typedef float Floats __attribute__((vector_size(4 * Lanes)));
    typedef int32_t Ints __attribute__((vector_size(4 * Lanes)));
};

// Up to Lanes filters with the same steps per output sample, one voice per vector lane: the
// recurrence's latency is shared by every voice in the vector, and each lane computes what
// filterVoice would for its voice, whatever the width.
template <int Lanes, int Sections, bool Moving>
[[gnu::always_inline]] inline void filterLanes(LaneGroup &batch, int first, int count)
{
    FilterJob *const *jobs = batch.pending + first;
    const int n = batch.n, oversampling = batch.oversampling;
    using F = typename LaneVectors<Lanes>::Floats;
    using I = typename LaneVectors<Lanes>::Ints;
    alignas(64) static const float silence[kMaxSubBlock * kMaxOversampling + 4] = {};
    const int steps = n * oversampling;
    const float *x[Lanes];
    for (int l = 0; l < Lanes; ++l)
        x[l] = l < count ? jobs[l]->x : silence;
    for (int l = 0; l < count; ++l)
        for (int k = steps; k < ((steps + 3) & ~3); ++k)
            jobs[l]->x[k] = 0.0f;
    float(*lanes)[Lanes] = reinterpret_cast<float(*)[Lanes]>(batch.scratch);
    for (int quarter = 0; quarter < Lanes / 4; ++quarter) {
        const float *const *q = x + 4 * quarter;
        for (int k = 0; k < steps; k += 4) {
            __m128 r0 = _mm_load_ps(q[0] + k), r1 = _mm_load_ps(q[1] + k), r2 = _mm_load_ps(q[2] + k),
                   r3 = _mm_load_ps(q[3] + k);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(lanes[k] + 4 * quarter, r0);
            _mm_store_ps(lanes[k + 1] + 4 * quarter, r1);
            _mm_store_ps(lanes[k + 2] + 4 * quarter, r2);
            _mm_store_ps(lanes[k + 3] + 4 * quarter, r3);
        }
    }
    // The arrays are aligned to the vector and first is a multiple of Lanes: read them as vectors.
    auto load = [](const float *p) -> const F & { return *reinterpret_cast<const F *>(p); };
    float(&v)[kFilterRows][LaneGroup::kSize] = batch.rows;
    const F a1 = load(v[kA1] + first), a2 = load(v[kA2] + first), g = load(v[kG] + first);
    const F b1 = load(v[kB1] + first), b2 = load(v[kB2] + first), h = load(v[kH] + first);
    const F da1 = load(v[kDA1] + first), da2 = load(v[kDA2] + first), dg = load(v[kDG] + first);
    const F db1 = load(v[kDB1] + first), db2 = load(v[kDB2] + first), dh = load(v[kDH] + first);
    F w1 = load(v[kW1] + first), w2 = load(v[kW2] + first), w3 = load(v[kW3] + first), w4 = load(v[kW4] + first);
    F amp = load(v[kAmp] + first), ampStep = load(v[kAmpStep] + first), gain = load(v[kGain] + first);
    const F gainStep = load(v[kGainStep] + first);
    const I endSample = *reinterpret_cast<const I *>(batch.endSamples + first);
    const float filterMixLast = batch.filterMixStep * static_cast<float>(oversampling);
    float filterMix = batch.filterMix;
    float(*sums)[LaneGroup::kSize] = batch.sums;
    int k = 0;
    for (int j = 0; j < n; ++j) {
        F input = {}, y = {};
        for (int s = 0; s < oversampling; ++s, ++k) {
            input = load(lanes[k]);
            // Moving: the coefficients at step k as filterVoice lays them out.
            const float at = static_cast<float>(k + 1);
            const F ka1 = Moving ? a1 + at * da1 : a1, ka2 = Moving ? a2 + at * da2 : a2;
            const F kg = Moving ? g + at * dg : g;
            F w = (input - ka2 * w2) - ka1 * w1;
            y = kg * ((w + 2.0f * w1) + w2);
            w2 = w1;
            w1 = w;
            if constexpr (Sections == 2) {
                const F kb1 = Moving ? b1 + at * db1 : b1, kb2 = Moving ? b2 + at * db2 : b2;
                const F kh = Moving ? h + at * dh : h;
                w = (y - kb2 * w4) - kb1 * w3;
                y = kh * ((w + 2.0f * w3) + w4);
                w4 = w3;
                w3 = w;
            }
        }
        filterMix += filterMixLast;
        const F o = y + filterMix * (input - 2.0f * y);
        const I silent = endSample == j;
        amp = reinterpret_cast<F>(reinterpret_cast<I>(amp) & ~silent);
        ampStep = reinterpret_cast<F>(reinterpret_cast<I>(ampStep) & ~silent);
        amp = amp + ampStep;
        amp = amp > 0.0f ? amp : F{};
        gain = gain + gainStep;
        const F sum = (amp * gain) * o;
        std::memcpy(sums[j] + first, &sum, sizeof sum);
    }
    alignas(64) float memory[4][Lanes];
    std::memcpy(memory[0], &w1, sizeof w1);
    std::memcpy(memory[1], &w2, sizeof w2);
    std::memcpy(memory[2], &w3, sizeof w3);
    std::memcpy(memory[3], &w4, sizeof w4);
    alignas(64) float amps[Lanes];
    std::memcpy(amps, &amp, sizeof amp);
    for (int l = 0; l < count; ++l) {
        float *m = jobs[l]->voice->filterMemory;
        m[0] = memory[0][l];
        m[1] = memory[1][l];
        m[2] = memory[2][l];
        m[3] = memory[3][l];
        finishFilterJob(*jobs[l], amps[l]);
    }
}

template <int Sections, bool Moving>
void filterFour(LaneGroup &batch, int first, int count)
{
    filterLanes<4, Sections, Moving>(batch, first, count);
}

bool hasAvx = __builtin_cpu_supports("avx2");

template <int Sections, bool Moving>
[[gnu::target("avx2")]] void filterEight(LaneGroup &batch, int first, int count)
{
    filterLanes<8, Sections, Moving>(batch, first, count);
}

// AVX-512 brings fused multiply-adds, which would round differently from the narrower filters.
template <int Sections, bool Moving>
[[gnu::target("avx512f,avx512vl"), gnu::optimize("fp-contract=off")]] void filterSixteen(LaneGroup &batch, int first,
                                                                                         int count)
{
    filterLanes<16, Sections, Moving>(batch, first, count);
}

// The group's lanes from first, count (1..16) of them.
template <int Sections, bool Moving>
void runLanes(LaneGroup &batch, int first, int count)
{
    if (count == 1) {
        // One voice alone: the plain loop, from its column.
        const float(&v)[kFilterRows][LaneGroup::kSize] = batch.rows;
        VoiceRamps r;
        r.c[0] = FilterSection{v[kA1][first], v[kA2][first], v[kG][first]};
        r.c[1] = FilterSection{v[kB1][first], v[kB2][first], v[kH][first]};
        r.d[0] = FilterSection{v[kDA1][first], v[kDA2][first], v[kDG][first]};
        r.d[1] = FilterSection{v[kDB1][first], v[kDB2][first], v[kDH][first]};
        r.filterMix = batch.filterMix;
        r.filterMixStep = batch.filterMixStep;
        r.amp = v[kAmp][first];
        r.ampStep = v[kAmpStep][first];
        r.gain = v[kGain][first];
        r.gainStep = v[kGainStep][first];
        r.endSample = batch.endSamples[first];
        FilterJob &job = *batch.pending[first];
        float sums[kMaxSubBlock];
        filterVoice<Sections, Moving>(job.x, sums, batch.n, batch.oversampling, r, job.voice->filterMemory,
                                      batch.scratch);
        for (int j = 0; j < batch.n; ++j)
            batch.sums[j][first] = sums[j];
        finishFilterJob(job, r.amp);
        return;
    }
    // Lanes past the last voice up to the end of the last vector hold zeros and never fall
    // silent; their outputs are not read.
    const bool sixteen = count > 8 && hasAvx512;
    const int width = hasAvx ? 8 : 4;
    const int lastFirst = (count - 1) / width * width;
    const int used = sixteen ? LaneGroup::kRun : lastFirst + (count - lastFirst > 4 ? 8 : 4);
    // Lane by lane: row by row the compiler calls memset for each row.
    for (int l = first + count; l < first + used; ++l) {
        for (int i = 0; i < kFilterRows; ++i)
            batch.rows[i][l] = 0.0f;
        batch.endSamples[l] = -1;
    }
    if (sixteen) {
        filterSixteen<Sections, Moving>(batch, first, count);
        return;
    }
    for (int at = 0; at < count; at += width) {
        const int lanes = std::min(count - at, width);
        if (lanes > 4)
            filterEight<Sections, Moving>(batch, first + at, lanes);
        else
            filterFour<Sections, Moving>(batch, first + at, lanes);
    }
}

void runLanes(LaneGroup &group, int first, int count)
{
    if (group.sections == 1)
        group.moving ? runLanes<1, true>(group, first, count) : runLanes<1, false>(group, first, count);
    else
        group.moving ? runLanes<2, true>(group, first, count) : runLanes<2, false>(group, first, count);
}

// Lanes a..a + 3 of one output sample's sums, those from end on as zeros, added in pairs.
inline float addedLanes(const float *s, int a, int end)
{
    const float s1 = a + 1 < end ? s[a + 1] : 0.0f;
    const float s2 = a + 2 < end ? s[a + 2] : 0.0f, s3 = a + 3 < end ? s[a + 3] : 0.0f;
    return (s[a] + s1) + (s2 + s3);
}

void FilterBatch::flush()
{
    if (count == 0)
        return;
    for (int g = 0; g < groupCount; ++g) {
        LaneGroup &group = groups[g];
        for (int first = 0; first < group.count; first += LaneGroup::kRun)
            runLanes(group, first, std::min(group.count - first, LaneGroup::kRun));
    }
    // Into the channels, run by run.
    for (int r = 0; r < runCount; ++r) {
        const Run &run = runs[r];
        float *__restrict channel = run.out;
        const int n = groups[run.group].n;
        float(*sums)[LaneGroup::kSize] = groups[run.group].sums;
        const int begin = run.first, end = run.first + run.count;
        if (run.count == 1) {
            for (int j = 0; j < n; ++j)
                channel[j] += sums[j][begin];
            continue;
        }
        // Four output samples at a time: their lanes turned into columns, each sample's sums
        // added in the same order as one at a time. A run starts at lane kSize - kRun at most
        // (prepare), so the four lanes from any of its vectors' firsts lie within the row.
        static_assert(FilterBatch::kSize <= LaneGroup::kSize);
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            __m128 acc = _mm_loadu_ps(channel + j);
            for (int a = begin; a < end; a += 4) {
                __m128 c0 = _mm_loadu_ps(sums[j] + a), c1 = _mm_loadu_ps(sums[j + 1] + a);
                __m128 c2 = _mm_loadu_ps(sums[j + 2] + a), c3 = _mm_loadu_ps(sums[j + 3] + a);
                _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
                const __m128 zero = _mm_setzero_ps();
                if (a + 1 >= end)
                    c1 = zero;
                if (a + 2 >= end)
                    c2 = zero;
                if (a + 3 >= end)
                    c3 = zero;
                acc = _mm_add_ps(acc, _mm_add_ps(_mm_add_ps(c0, c1), _mm_add_ps(c2, c3)));
            }
            _mm_storeu_ps(channel + j, acc);
        }
        for (; j < n; ++j)
            for (int a = begin; a < end; a += 4)
                channel[j] += addedLanes(sums[j], a, end);
    }
    count = 0;
    runCount = 0;
    groupCount = 0;
}

} // namespace

struct MelodyScratch {
    FilterBatch batch;
};

void engine::render::renderVoice(VoiceRecord &v, const MelodyBlock &b, float *out, MelodyScratch &scratch)
{
    FilterBatch &batch = scratch.batch;
    const int n = b.n;
    // Layers whose sample (still) has data.
    const bool present[2] = {samplePlayable(v.layerSamples[0]), samplePlayable(v.layerSamples[1])};
    if (!present[0] && !present[1]) {
        v.ampEnv.state = kEnvRelease;
        v.ampEnv.level = 0.0;
        return;
    }

    // Amplitude envelope, with the fast fade of a stolen or stopped voice.
    const float perSample = 1.0f / static_cast<float>(n > 0 ? n : 1);
    if (isFading(v)) {
        advanceFade(v, n);
    } else {
        if (!(v.flags & kKeyHeld) && v.ampEnv.state != kEnvRelease) {
            const bool held = b.damperHolds || (b.sostenutoHolds && v.sostenutoHeld);
            if (!held)
                startRelease(v);
        }
        if (v.ampEnv.state == kEnvSustain && v.ampEnv.output <= 0.0f) {
            v.ampEnv.state = kEnvRelease;
            v.ampEnv.level = 0.0;
        } else {
            envelopeStep(b.ampTimes.attack, b.ampTimes.sustain, v.ampEnv, b.ampRates, n, perSample);
        }
    }
    envelopeStep(b.filterTimes.attack, b.filterTimes.sustain, v.filterEnv, b.filterRates, n, perSample);

    // Velocity sets the level by its cube, scaled by the velocity amount.
    float level3 = v.level * v.level * v.level;
    const float gain0 = ((level3 - 1.0f) * b.velocityAmount + 1.0f) / 32768.0f;

    const float filterRate = b.rate * static_cast<float>(v.oversampling);
    if (v.startPending) {
        v.filterEnv.output = clamp01(v.filterEnv.output);
        v.filterStart = cutoffFor(b, v, b.glideTime <= 0.0f ? v.targetPitch : v.pitch, b.mStart);
        v.startPending = 0;
    }
    FilterSection start[2] = {};
    designFilter(v, v.filterStart, b.resonance, filterRate, b.slope, start, batch.designs);

    if (v.flags & kGliding) {
        const float pitchMove = v.pitchSpan / b.pitchDivisor * static_cast<float>(n);
        const float levelMove = v.levelSpan / b.levelDivisor * static_cast<float>(n);
        v.pitch = v.pitch < v.targetPitch ? std::min(v.pitch + pitchMove, v.targetPitch)
                                          : std::max(v.pitch - pitchMove, v.targetPitch);
        v.level = v.level < v.targetLevel ? std::min(v.level + levelMove, v.targetLevel)
                                          : std::max(v.level - levelMove, v.targetLevel);
        if (v.pitch == v.targetPitch && v.level == v.targetLevel) {
            v.flags &= static_cast<uint8_t>(~kGliding);
            v.glideKey = v.key;
        }
    }
    level3 = v.level * v.level * v.level;
    const float gain1 = ((level3 - 1.0f) * b.velocityAmountEnd + 1.0f) / 32768.0f;

    v.filterEnv.output = clamp01(v.filterEnv.output + static_cast<float>(n) * v.filterEnv.step);
    slewParameter(&v.filterStart, cutoffFor(b, v, v.pitch, b.mEnd), n);
    FilterSection end[2] = {};
    designFilter(v, v.filterStart, b.resonanceEnd, filterRate, b.slope, end, batch.designs);

    // Layer steps from the pitch, the note and fine tables and the temperament.
    const float tuning = b.tuningRatio[((v.key % 12) + 12) % 12];
    LayerRun runs[2];
    int count = 0;
    for (int layer = 0; layer < 2; ++layer) {
        if (!present[layer])
            continue;
        const SampleRecord &sample = *v.layerSamples[layer];
        if (v.layerGains[layer] != 0.0f) {
            const float root = static_cast<float>(v.layerRootKeys[layer] * kPitchUnitsPerSemitone);
            const float base = b.keyFollow[layer] != 0 ? v.pitch + b.bendOffset : root;
            const float p = b.layerOffset[layer] + b.pitchModulation + base;
            const int32_t units = static_cast<int32_t>(p);
            v.layerGains[layer] = pitchFrequency(units < 0 ? -1 : units) * v.layerSteps[layer] * tuning;
        }
        // A loop start outside the data plays as a one-shot.
        const int32_t loopStart = sample.loopStart >= 1 && sample.loopStart <= sample.size ? sample.loopStart : 0;
        const SampleLayerPosition &position = v.layerPositions[layer];
        runs[count++] = LayerRun{sample.data, sample.size, loopStart, std::clamp(position.index, 1, sample.size),
                                 position.fraction, v.layerGains[layer], -1};
    }

    const int oversampling = std::clamp(v.oversampling, 1, kMaxOversampling);
    const int steps = n * oversampling;
    const float perStep = 1.0f / static_cast<float>(steps);
    // Every step is read and filtered, at full cutoff too: an oversampled voice's filter takes
    // away what lies above the output's band before one step in oversampling is kept.
    const int reads = steps;

    // The filter runs in the batch, beside the channel's other voices with the same steps.
    const int sections = b.slope == 1 ? 1 : 2;
    const bool moving = std::memcmp(start, end, sizeof start) != 0;
    const FilterBatch::Kind kind{oversampling, sections, n, b.filterMixStart, (b.filterMixEnd - b.filterMixStart) * perStep};
    batch.prepare(kind, out);
    float *__restrict x = batch.next().x;

    // Both layers (or the one with data), crossfaded.
    const float mixStep = (b.mixEnd - b.mixStart) * perStep;
    const float mixFirst = b.mixStart;
    const bool together = count == 2 && hasAvx512 && reads % 16 == 0 && runs[0].step <= kShortStep &&
                          runs[1].step <= kShortStep && readsWithin(runs[0], reads) && readsWithin(runs[1], reads);
    if (together) {
        // In one pass, as the two reads and the crossfade below would give.
        const int16_t *base[2];
        int32_t available[2], lastWhole[2];
        float starts[2], stepSizes[2];
        for (int r = 0; r < 2; ++r) {
            base[r] = runs[r].data + runs[r].index - 1;
            available[r] = runs[r].size - runs[r].index + 4;
            starts[r] = runs[r].accumulator;
            stepSizes[r] = runs[r].step;
        }
        readTwoSixteenAtOnce(base, available, starts, stepSizes, mixFirst, mixStep, x, reads, lastWhole);
        for (int r = 0; r < 2; ++r)
            finishReads(runs[r], reads, lastWhole[r]);
    } else {
        readLayer(runs[0], x, reads);
    }
    if (count == 2 && !together) {
        float second[kMaxSubBlock * kMaxOversampling];
        readLayer(runs[1], second, reads);
        int k = 0;
        const __m128 first = _mm_set1_ps(mixFirst), step = _mm_set1_ps(mixStep);
        for (; k + 4 <= reads; k += 4) {
            const __m128 a = _mm_loadu_ps(x + k);
            const __m128 mix = _mm_add_ps(first, _mm_mul_ps(_mm_loadu_ps(stepRamp.k + k), step));
            _mm_storeu_ps(x + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(second + k), a), mix)));
        }
        for (; k < reads; ++k)
            x[k] += (second[k] - x[k]) * (mixFirst + stepRamp.k[k] * mixStep);
    }

    // The read at which no layer moves any more: the voice ends there.
    int endStep = reads;
    {
        int k = 0;
        bool stillMoving = false;
        for (int layer = 0, r = 0; layer < 2; ++layer) {
            if (!present[layer]) {
                continue;
            }
            const LayerRun &run = runs[r++];
            if (run.stoppedAt >= 0)
                k = std::max(k, run.stoppedAt);
            else if (run.step != 0.0f)
                stillMoving = true;
        }
        const bool anyStopped = runs[0].stoppedAt >= 0 || (count == 2 && runs[1].stoppedAt >= 0);
        if (anyStopped && !stillMoving)
            endStep = k;
    }

    const float gainStep = (gain1 - gain0) / static_cast<float>(n);
    float amp = v.ampEnv.output;
    float ampStep = v.ampEnv.step;
    float gain = gain0;
    const int endSample = endStep < reads ? endStep / oversampling : n;
    // The low-pass, its coefficients moving from start to end across the steps.
    VoiceRamps r;
    for (int s = 0; s < 2; ++s) {
        r.c[s] = start[s];
        r.d[s] = FilterSection{(end[s].a1 - start[s].a1) * perStep, (end[s].a2 - start[s].a2) * perStep,
                               (end[s].gain - start[s].gain) * perStep};
    }
    r.filterMix = kind.filterMix;
    r.filterMixStep = kind.filterMixStep;
    r.amp = amp;
    r.ampStep = ampStep;
    r.gain = gain;
    r.gainStep = gainStep;
    r.endSample = endSample;
    // The batch's run sets the envelope's output (and ends the voice).
    batch.add(v, r, endStep < reads, moving, kind, out);

    // Write the layers back; a layer whose step fell to 0 has stopped for good.
    for (int layer = 0, r = 0; layer < 2; ++layer) {
        if (!present[layer])
            continue;
        const LayerRun &run = runs[r++];
        v.layerPositions[layer] = SampleLayerPosition{run.index, run.accumulator};
        if (run.step == 0.0f)
            v.layerGains[layer] = 0.0f;
        else
            prefetchSampleReads(run.data, run.index, run.step, kMaxSubBlock * oversampling);
    }
    v.filterCoefficients[0] = end[0];
    v.filterCoefficients[1] = end[1];
    v.designCutoff = v.filterStart;
    v.designResonance = b.resonanceEnd;
    v.designRate = filterRate;
    v.designSlope = b.slope;
}

void engine::render::flushVoices(MelodyScratch &scratch) { scratch.batch.flush(); }

MelodyScratch *engine::render::newMelodyScratch() { return new MelodyScratch; }

void MelodyScratchRelease::operator()(MelodyScratch *scratch) const { delete scratch; }

int engine::readForward(const int16_t *data, int32_t size, int32_t loopStart, int32_t &index, float &fraction,
                        float &step, float *out, int steps)
{
    LayerRun run{data, size, loopStart, index, fraction, step, -1};
    readLayer(run, out, steps);
    index = run.index;
    fraction = run.accumulator;
    step = run.step;
    return run.stoppedAt;
}

VoiceVectors engine::widestVoiceVectors()
{
    return cpuHasAvx512 ? VoiceVectors::Avx512 : cpuHasAvx2 ? VoiceVectors::Avx2 : VoiceVectors::Sse2;
}

VoiceVectors engine::voiceVectors()
{
    return hasAvx512 ? VoiceVectors::Avx512 : hasAvx ? VoiceVectors::Avx2 : VoiceVectors::Sse2;
}

void engine::limitVoiceVectors(VoiceVectors widest)
{
    hasAvx2 = cpuHasAvx2 && widest >= VoiceVectors::Avx2;
    hasAvx512 = cpuHasAvx512 && widest >= VoiceVectors::Avx512;
    hasAvx = __builtin_cpu_supports("avx2") && widest >= VoiceVectors::Avx2;
}
