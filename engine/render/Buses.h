#pragma once
// What a sub-block does to its output pairs and send pairs once the channels have been added in:
// the denormal guard they start from, the system effects, the sums and the master gain with the
// output meters.

#include "effects/effectFactory.h"

#include <cstdint>

namespace engine::render {

// -160 dB: far below anything audible, far above the denormal guard's noise.
inline constexpr float kSilence = 1e-8f;

// The larger magnitude found in a pair.
float peakOf(const float *l, const float *r, int32_t n);

// to += from.
void addInto(float *to, const float *from, int32_t n);

// Scales a pair by a gain moving from g0 by step a sample, in place, and raises its two meters to
// the pair's peaks.
void scaleAndMeter(float *left, float *right, int32_t n, float g0, float step, float &meterLeft, float &meterRight);

// The first n values of the denormal guard's noise.
void fillNoise(float *buffer, int32_t n);

// A gain moving across a sub-block: its value before the first sample and its step a sample.
struct GainRamp {
    float start;
    float step;
};

// The master gain (volume squared times 2) across a sub-block of n samples; the smoothed volume
// moves toward the target.
GainRamp masterGainRamp(float &smoothedVolume, float targetVolume, int32_t n);

// A system effect over its send pair. One whose input and output have been silent for
// quietEnough samples (quiet counts them) has no tail left and sleeps until a send reaches it
// again: it still takes its settings, and its smoothed values move on as if it ran.
void runSystemEffect(SystemEffectSlot &slot, float *l, float *r, int32_t n, int32_t &quiet, int32_t quietEnough);

// A sleeping system effect over n samples: its settings taken, its smoothed values moved on.
void restSystemEffect(SystemEffectSlot &slot, int32_t n);

} // namespace engine::render
