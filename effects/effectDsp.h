#pragma once
// Small stateless helpers shared by the effects. The tables they read (LFO sine, anti-denormal
// noise, drive curves, note lengths) and the parameter smoothing live in dsp/.

#include <cmath>

#include "dsp/denormals.h"
#include "dsp/dspTables.h"
#include "dsp/noteLengths.h"
#include "dsp/slewParameter.h"

// Callers of the display operations pass a buffer of at least this many chars.
inline constexpr int kEffectDisplayTextSize = 32;

// Highest sample rate an effect accepts; buffers are sized from the rate, so an absurd rate
// would otherwise mean an absurd allocation.
inline constexpr float kMaxEffectSampleRate = 768000.0f;

// The rate an effect works with: the given one when it is finite, positive and at most
// kMaxEffectSampleRate, otherwise -1 (no rate: effects with buffers own none and pass audio
// through untouched).
inline float usableSampleRate(float rate) {
  return (rate > 0.0f && rate <= kMaxEffectSampleRate) ? rate : -1.0f;
}

// Stores the usable form of rate in `stored`; true when that changed it, so the caller
// reallocates and recomputes what follows the rate.
inline bool storeSampleRate(float& stored, float rate) {
  rate = usableSampleRate(rate);
  if (rate == stored) return false;
  stored = rate;
  return true;
}

// slewParameter by one frame, `frames` times, as a process loop moves a value; stops once the
// value stands at its target (it would not move again).
inline void slewFrames(float* value, float target, int frames) {
  for (int i = 0; i < frames && *value != target; ++i) slewParameter(value, target, 1);
}

// text = "%.2f dB" of 20 log10(value) when value > 0, else "-oo".
void formatDecibels(float value, char* text);

// Coefficients {a1, a2, gain} of a two-pole low-pass section, run in direct form II with the
// gain on the output (see runLowPassSection). Without a usable rate, or for a cutoff that is not
// positive, the section is the smoother {0, 0, 0.25}.
void butterworthLowPass2(float sampleRate, float cutoff, float resonance, float out[3]);

// A four-pole low-pass as two sections in series, each {a1, a2, gain}.
void butterworthLowPass4(float sampleRate, float cutoff, float resonance, float first[3],
                         float second[3]);

// State of one filter section: w1, w2.
struct LowPassSectionState {
  float w1 = 0.0f;
  float w2 = 0.0f;
};

inline float runLowPassSection(const float coefficients[3], LowPassSectionState& state, float x) {
  const float w = x - coefficients[0] * state.w1 - coefficients[1] * state.w2;
  const float y = coefficients[2] * (w + 2.0f * state.w1 + state.w2);
  state.w2 = state.w1;
  state.w1 = w;
  return y;
}

// Position of an LFO in a cycle of 256 steps. fraction holds the part of a step not yet taken
// plus the increments added since the last effectLfo call.
struct LfoPhase {
  int step = 0;
  float fraction = 0.0f;
};

// LFO advance in steps per frame for a frequency in Hz; 0 when the rate is not usable.
inline float lfoIncrementFor(float frequency, float sampleRate) {
  return usableSampleRate(sampleRate) > 0.0f ? 256.0f * frequency / sampleRate : 0.0f;
}

// Moves the whole steps pending in phase.fraction into phase.step (modulo 256). A fraction that
// is not finite, or too large to count in steps, restarts the phase at step 0.
inline void settleLfoPhase(LfoPhase& phase) {
  if (!(std::fabs(phase.fraction) < 1.0e9f)) {
    phase.step = 0;
    phase.fraction = 0.0f;
  }
  const int n = static_cast<int>(phase.fraction);
  // Non-negative modulo 256 for any step, also one left out of range by a caller.
  phase.step = ((phase.step & 255) + (n & 255)) & 255;
  phase.fraction -= static_cast<float>(n);
}

// The phase of an LFO read once per frame (effectLfo, then the increment added) after `frames`
// frames, without the reading. The same arithmetic: a step taken only where a whole one is
// pending (else settling leaves the fraction as it is and only wraps the step, done once at the
// end).
inline void advanceLfoFrames(LfoPhase& phase, float increment, int frames) {
  if (frames <= 0) return;
  for (int i = 0; i < frames; ++i) {
    if (!(phase.fraction >= 0.0f && phase.fraction < 1.0f)) settleLfoPhase(phase);
    phase.fraction += increment;
  }
  phase.step &= 255;
}

// A ring position after `frames` frames of a line that, each frame, first brings a position past
// ringEnd back to 1 (it is at most ringEnd + 1 by then) and then moves it on by one.
inline int advanceRingPosition(int position, int ringEnd, int frames) {
  if (frames <= 0) return position;
  if (position > ringEnd) position -= ringEnd;
  const int moved = position + frames;
  return moved <= ringEnd + 1 ? moved : (moved - 2) % ringEnd + 2;
}

// settleLfoPhase as a reading takes it. Most frames take no whole step, and then settling only
// wraps the step: the same values, without the conversions on the fraction's path from one frame
// to the next.
inline void settleForReading(LfoPhase& phase) {
  if (phase.fraction > -1.0f && phase.fraction < 1.0f)
    phase.step &= 255;
  else
    settleLfoPhase(phase);
}

// Frames a modulated delay takes together: its reads first, then its writes.
inline constexpr int kSweptStretch = 16;

// The most frames (1..kSweptStretch) a stretch of a modulated delay may hold so that none of its
// reads meets a value the same stretch writes: a read lies about ringEnd - offset - 2 sweep
// frames behind the write position (a few kept in hand for the interpolation's second value and
// the copy of the ring's end).
inline int unwrittenStretch(int ringEnd, int offsetFrames, float sweepFrames) {
  const int behind = ringEnd - offsetFrames - static_cast<int>(2.0f * sweepFrames) - 4;
  return behind < 1 ? 1 : (behind > kSweptStretch ? kSweptStretch : behind);
}

// One frame of a sine LFO read by readSweptLine: settled, its step and fraction kept for the
// read, then the increment added.
inline void takeLfoReading(LfoPhase& phase, float increment, int& step, float& fraction) {
  settleForReading(phase);
  step = phase.step;
  fraction = phase.fraction;
  phase.fraction += increment;
}

// A modulated delay's reads of one side's line over `count` frames. Frame f reads at the sine
// LFO's settled steps[f] + fractions[f], at ((wave + 1) sweep) widths[f] + starts[f] brought into
// the ring (1..ringEnd; index 0 holds ringEnd's value), between the two values about it. Four
// frames at a time, each with the arithmetic of one frame alone.
void readSweptLine(const float* line, int ringEnd, float sweep, const int* steps, const float* fractions,
                   const float* widths, const float* starts, float* out, int count);

// sanitizeSample of count values, four at a time (in may be out). Inline: the effects call it
// for every side of every sub-block.
inline void sanitizeSamples(const float* in, float* out, int count) {
  const __m128 sign = _mm_set1_ps(-0.0f), low = _mm_set1_ps(FLT_MIN), high = _mm_set1_ps(kSampleLimit);
  int f = 0;
  for (; f + 4 <= count; f += 4) {
    const __m128 x = _mm_loadu_ps(in + f);
    const __m128 m = _mm_andnot_ps(sign, x);
    _mm_storeu_ps(out + f, _mm_and_ps(x, _mm_and_ps(_mm_cmpge_ps(m, low), _mm_cmple_ps(m, high))));
  }
  for (; f < count; ++f) out[f] = sanitizeSample(in[f]);
}

// settleLfoPhase, then the value of the wave at the new position: 0 sine, 1 triangle, 2 saw, 3
// square, others 0. The caller adds its increment to phase.fraction afterwards.
inline float effectLfo(int wave, LfoPhase& phase) {
  settleForReading(phase);
  const int step = phase.step;
  const float fraction = phase.fraction;
  const float position = static_cast<float>(step) + fraction;
  switch (wave) {
    case 0:
      return lfoSineTable[step] + (lfoSineTable[step + 1] - lfoSineTable[step]) * fraction;
    case 1: {
      const float u = position / 64.0f;
      if (step < 64) return u;
      if (step < 192) return 2.0f - u;
      return u - 4.0f;
    }
    case 2: {
      const float u = position / 128.0f;
      return step < 128 ? u : u - 2.0f;
    }
    case 3:
      return step < 128 ? -1.0f : 1.0f;
    default:
      return 0.0f;
  }
}
