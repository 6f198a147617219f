/*
 * Implements the two resonant S'filters and the three-band equaliser, all built from the same
 * second-order low-pass section run on separate left and right states. The S'filters work out
 * coefficients before and after each call's CUT and RES move and add a per-frame step, so the
 * filter glides between them, then blend low-pass and input by MIX. The equaliser splits each
 * sample into low, mid and high bands with two fixed low-passes and weights each band with its
 * smoothed gain. Each process call passes endCall the largest |w1| its filter states reached, a
 * measure of the memory still to ring out.
 */
#include "effects/CIFXFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kLowCorner = 80.0f;
constexpr float kHighCorner = 12000.0f;

// Per-frame steps that take coefficients from `from` to `to` over a call; none for 0 frames.
template <int N>
void glideSteps(const float (&from)[N], const float (&to)[N], int frames, float (&steps)[N]) {
  // The step is added before each frame is filtered, so the last frame uses `to` exactly: from 0.2
  // to 0.5 over 3 frames steps by 0.1 and runs at 0.3, 0.4 and 0.5.
  for (int i = 0; i < N; ++i)
    steps[i] = frames > 0 ? (to[i] - from[i]) / static_cast<float>(frames) : 0.0f;
}

inline float crossfade(float input, float lowPass, float mix) {
  // MIX 0 gives the low-pass, 0.5 half the input and 1 the input minus the low-pass; input 1,
  // low-pass 0.6 and MIX 0.75 give 0.6 + (1 - 1.2) x 0.75 = 0.45.
  return lowPass + (input - 2.0f * lowPass) * mix;
}

}  // namespace

// ---- S'filters ---------------------------------------------------------------------------

float CIFXSFilterPr::cutoffOf(float cut) { return std::exp2(14.286341f * cut) + 19.0f; }

void CIFXSFilterPr::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0: std::snprintf(text, kEffectDisplayTextSize, "%.1f Hz", cutoffOf(value)); break;
    case 1: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", value * 100.0f); break;
    case 2:
      // Below 0.5 MIX reads as a low-pass share and above as a high-pass share, each scaled so its
      // end shows 100 %: 0.25 shows L 50.0 % and 0.75 shows H 50.0 %.
      if (value < 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "L %.1f %%", (0.5f - value) * 200.0f);
      else if (value > 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "H %.1f %%", (value - 0.5f) * 200.0f);
      else
        std::snprintf(text, kEffectDisplayTextSize, "C 0");
      break;
    default: break;
  }
}

void CIFXSFilter12::clear() {
  // A second clear before any processing returns here and touches nothing.
  if (cleared) return;
  cleared = true;
  leftState = {};
  rightState = {};
}

void CIFXSFilter12::process(float* left, float* right, int frames) {
  ScopedFlushDenormals flushDenormals;
  float from[3], to[3], steps[3];
  // `from` uses the CUT and RES the previous call ended on and `to` those after this call's move,
  // so consecutive calls meet without a jump in coefficients.
  butterworthLowPass2(sampleRate, cutoffOf(smoothed[0]), smoothed[1], from);
  slewParameter(&smoothed[0], target[0], 16);
  slewParameter(&smoothed[1], target[1], 16);
  butterworthLowPass2(sampleRate, cutoffOf(smoothed[0]), smoothed[1], to);
  glideSteps(from, to, frames, steps);

  float c[3] = {from[0], from[1], from[2]};
  float mix = smoothed[2];
  LowPassSectionState l = leftState, r = rightState;
  float filtered = 0.0f;
  for (int frame = 0; frame < frames; ++frame) {
    slewParameter(&mix, target[2], 1);
    for (int i = 0; i < 3; ++i) c[i] += steps[i];
    const float xL = sanitizeSample(left[frame]);
    const float xR = sanitizeSample(right[frame]);
    left[frame] = crossfade(xL, runLowPassSection(c, l, xL), mix);
    right[frame] = crossfade(xR, runLowPassSection(c, r, xR), mix);
    // Memory, not output, is measured: at MIX 0.5 the output hides the low-pass, yet a later MIX
    // or corner move could bring it out.
    filtered = std::max(filtered, std::max(std::fabs(l.w1), std::fabs(r.w1)));
  }
  leftState = l;
  rightState = r;
  smoothed[2] = mix;
  endCall(filtered, frames);
}

void CIFXSFilter24::clear() {
  if (cleared) return;
  cleared = true;
  leftFirst = {};
  leftSecond = {};
  rightFirst = {};
  rightSecond = {};
}

void CIFXSFilter24::process(float* left, float* right, int frames) {
  ScopedFlushDenormals flushDenormals;
  // Both sections' coefficients side by side: {a1, a2, gain} of the first, then the second.
  float from[6], to[6], steps[6];
  butterworthLowPass4(sampleRate, cutoffOf(smoothed[0]), smoothed[1], from, from + 3);
  slewParameter(&smoothed[0], target[0], 16);
  slewParameter(&smoothed[1], target[1], 16);
  butterworthLowPass4(sampleRate, cutoffOf(smoothed[0]), smoothed[1], to, to + 3);
  glideSteps(from, to, frames, steps);

  float c[6];
  for (int i = 0; i < 6; ++i) c[i] = from[i];
  float mix = smoothed[2];
  LowPassSectionState l1 = leftFirst, l2 = leftSecond, r1 = rightFirst, r2 = rightSecond;
  float filtered = 0.0f;
  for (int frame = 0; frame < frames; ++frame) {
    slewParameter(&mix, target[2], 1);
    for (int i = 0; i < 6; ++i) c[i] += steps[i];
    const float xL = sanitizeSample(left[frame]);
    const float xR = sanitizeSample(right[frame]);
    // The first section's output feeds the second, each with its own half of the glided
    // coefficients.
    const float lpL = runLowPassSection(c + 3, l2, runLowPassSection(c, l1, xL));
    const float lpR = runLowPassSection(c + 3, r2, runLowPassSection(c, r1, xR));
    // All four sections count, since either stage can still ring.
    filtered = std::max(filtered, std::max(std::max(std::fabs(l1.w1), std::fabs(r1.w1)),
                                           std::max(std::fabs(l2.w1), std::fabs(r2.w1))));
    left[frame] = crossfade(xL, lpL, mix);
    right[frame] = crossfade(xR, lpR, mix);
  }
  leftFirst = l1;
  leftSecond = l2;
  rightFirst = r1;
  rightSecond = r2;
  smoothed[2] = mix;
  endCall(filtered, frames);
}

bool CIFXSFilterPr::canRest() const { return quietFor(filterSettleFrames(sampleRate)); }

void CIFXSFilterPr::rest(int frames) {
  // CUT and RES move as one process call would move them, 16 frames' worth whatever the rest
  // length, while MIX moves by the full length.
  slewParameter(&smoothed[0], target[0], 16);
  slewParameter(&smoothed[1], target[1], 16);
  slewFrames(&smoothed[2], target[2], frames);
  endCall(0.0f, frames);
}

// ---- Three-band equaliser ----------------------------------------------------------------

CIFX3EQ::CIFX3EQ() { updateCoefficients(); }

float CIFX3EQ::bandGain(float x) {
  // The reciprocal below 0.5 mirrors cuts and boosts: 0.75 gives 2.515 and 0.25 gives 1/2.515 ≈
  // 0.398.
  return x >= 0.5f ? x * 6.02f - 2.0f : 1.0f / ((1.0f - x) * 6.02f - 2.0f);
}

void CIFX3EQ::clear() {
  if (cleared) return;
  cleared = true;
  leftLow = {};
  leftHigh = {};
  rightLow = {};
  rightHigh = {};
}

void CIFX3EQ::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  // The coefficients depend on the rate alone, so outside construction only a rate change
  // recomputes them.
  updateCoefficients();
}

void CIFX3EQ::updateCoefficients() {
  // The first section of the four-pole low-pass without resonance (Q about 1.31).
  float unused[3];
  // `unused` takes the second section, which is discarded.
  butterworthLowPass4(sampleRate, kLowCorner, 0.0f, lowCoefficients, unused);
  butterworthLowPass4(sampleRate, kHighCorner, 0.0f, highCoefficients, unused);
}

void CIFX3EQ::getParameterDisplay(int index, float value, char* text) const {
  // Each of the three bands shows its gain in decibels; other indices write nothing.
  if (index < 0 || index >= kParameterCount) return;
  formatDecibels(bandGain(value), text);
}

void CIFX3EQ::process(float* left, float* right, int frames) {
  ScopedFlushDenormals flushDenormals;
  const float* const lowC = lowCoefficients;
  const float* const highC = highCoefficients;
  float low = smoothed[0], mid = smoothed[1], high = smoothed[2];
  LowPassSectionState lL = leftLow, lH = leftHigh, rL = rightLow, rH = rightHigh;
  float filtered = 0.0f;

  auto side = [&](float x, LowPassSectionState& lowState, LowPassSectionState& highState,
                  float lowGain, float midGain, float highGain) {
    const float lowBand = runLowPassSection(lowC, lowState, x);
    // The high band is the input minus its 12000 Hz low-pass.
    const float highBand = x - runLowPassSection(highC, highState, x);
    filtered = std::max(filtered, std::max(std::fabs(lowState.w1), std::fabs(highState.w1)));
    // The mid band is what the other two leave, so with all gains at 1 the output equals the input
    // exactly, whatever the filters hold.
    return (x - lowBand - highBand) * midGain + lowBand * lowGain + highBand * highGain;
  };

  for (int frame = 0; frame < frames; ++frame) {
    slewParameter(&low, target[0], 1);
    slewParameter(&mid, target[1], 1);
    slewParameter(&high, target[2], 1);
    // Gains are recomputed each frame from the smoothed values, so a changed setting glides in
    // rather than stepping.
    const float lowGain = bandGain(low), midGain = bandGain(mid), highGain = bandGain(high);
    left[frame] = side(sanitizeSample(left[frame]), lL, lH, lowGain, midGain, highGain);
    right[frame] = side(sanitizeSample(right[frame]), rL, rH, lowGain, midGain, highGain);
  }

  leftLow = lL;
  leftHigh = lH;
  rightLow = rL;
  rightHigh = rH;
  smoothed[0] = low;
  smoothed[1] = mid;
  smoothed[2] = high;
  endCall(filtered, frames);
}

bool CIFX3EQ::canRest() const { return quietFor(filterSettleFrames(sampleRate)); }

void CIFX3EQ::rest(int frames) {
  // No filter runs while resting, so all three gains move by the full rest length and process
  // later resumes from them.
  for (int i = 0; i < kParameterCount; ++i) slewFrames(&smoothed[i], target[i], frames);
  endCall(0.0f, frames);
}
