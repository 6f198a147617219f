/*
 * Helpers for a sub-block's stereo pairs: peak finding, summing, gain ramping with metering, and a
 * system effect that can sleep. Each SSE loop takes four samples at a time and a scalar tail
 * finishes the rest, so n need not be a multiple of four. runSystemEffect uses peakOf on its input
 * and its output to count silent samples.
 */
#include "engine/render/Buses.h"

#include "dsp/dspTables.h"
#include "dsp/slewParameter.h"
#include "engine/render/VoiceRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::render {

float peakOf(const float *l, const float *r, int32_t n)
{
    __m128 peak = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        peak = _mm_max_ps(peak, _mm_max_ps(magnitudeOf(_mm_loadu_ps(l + i)), magnitudeOf(_mm_loadu_ps(r + i))));
    // The scalar tail continues from the vector loop's peak.
    float result = magnitudeMax(peak);
    for (; i < n; ++i)
        result = std::max(result, std::max(std::fabs(l[i]), std::fabs(r[i])));
    return result;
}

void addInto(float *to, const float *from, int32_t n)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(to + i, _mm_add_ps(_mm_loadu_ps(to + i), _mm_loadu_ps(from + i)));
    for (; i < n; ++i)
        to[i] += from[i];
}

void scaleAndMeter(float *left, float *right, int32_t n, float g0, float step, float &meterLeft, float &meterRight)
{
    // The meters seed the running peaks, so this call can only raise them.
    __m128 peakLeft = _mm_set1_ps(meterLeft), peakRight = _mm_set1_ps(meterRight);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 g = rampAfter(g0, step, i);
        const __m128 l = _mm_mul_ps(g, _mm_loadu_ps(left + i)), r = _mm_mul_ps(g, _mm_loadu_ps(right + i));
        _mm_storeu_ps(left + i, l);
        _mm_storeu_ps(right + i, r);
        peakLeft = _mm_max_ps(peakLeft, magnitudeOf(l));
        peakRight = _mm_max_ps(peakRight, magnitudeOf(r));
    }
    meterLeft = magnitudeMax(peakLeft);
    meterRight = magnitudeMax(peakRight);
    for (; i < n; ++i) {
        // Sample i takes g0 + step*(i+1), so the last sample gets g0 + step*n; for example, g0=1,
        // step=0.25 and n=4 give 1.25, 1.5, 1.75, 2.
        const float g = g0 + step * static_cast<float>(i + 1);
        left[i] *= g;
        right[i] *= g;
        meterLeft = std::max(meterLeft, std::fabs(left[i]));
        meterRight = std::max(meterRight, std::fabs(right[i]));
    }
}

void fillNoise(float *buffer, int32_t n) { std::memcpy(buffer, denormalNoise, sizeof(float) * static_cast<size_t>(n)); }

GainRamp masterGainRamp(float &smoothedVolume, float targetVolume, int32_t n)
{
    // A volume of 0.5 gives a gain of 0.5. The step spreads g1 - g0 over n samples, so n must be
    // nonzero.
    const float g0 = smoothedVolume * smoothedVolume * 2.0f;
    slewParameter(&smoothedVolume, targetVolume, n);
    const float g1 = smoothedVolume * smoothedVolume * 2.0f;
    return GainRamp{g0, (g1 - g0) / static_cast<float>(n)};
}

void restSystemEffect(SystemEffectSlot &slot, int32_t n)
{
    slot.effect->setParameters(slot.params);
    slot.effect->rest(n);
}

void runSystemEffect(SystemEffectSlot &slot, float *l, float *r, int32_t n, int32_t &quiet, int32_t quietEnough)
{
    const bool silentIn = peakOf(l, r, n) <= kSilence;
    if (silentIn && quiet >= quietEnough) {
        restSystemEffect(slot, n);
        return;
    }
    slot.effect->setParameters(slot.params);
    slot.effect->process(l, r, n);
    // The count grows only while both input and output stay silent. Any sound sets it back to 0.
    quiet = silentIn && peakOf(l, r, n) <= kSilence ? quiet + n : 0;
}

} // namespace engine::render
