/*
 * Mixes the stereo input to mono and runs it through six parallel feedback combs whose reads are
 * summed. The sum then goes through five all-passes in series, a one-pole tone filter, a sixth
 * all-pass, and two final all-passes that give the left and right wet signals, which are scaled by
 * the smoothed level. setSampleRate allocates the lines before it derives the comb gains, because
 * the gains depend on each line's length. lastRead keeps each line's previous read, so that value
 * feeds the loop on the next frame. process reports its largest written magnitude to endCall, and
 * rest reports zero.
 */
#include "effects/CIFXGateReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void CIFXGateReverb::clear() {
  // Already cleared: the lines are left as they are.
  if (cleared) return;
  cleared = true;
  for (Comb& comb : combs) comb.line.reset();
  for (DelayLine& line : allpasses) line.reset();
  // Zeroes the saved reads so that no earlier output feeds back into the fresh lines.
  for (float& v : lastRead) v = 0.0f;
  toneState = 0.0f;
}

void CIFXGateReverb::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  // Must come before updateCoefficients, since the comb gains are derived from the new line
  // lengths.
  allocateBuffers();
  updateCoefficients();
}

void CIFXGateReverb::allocateBuffers() {
  // Fresh lines count as cleared: nothing of the old state may feed them.
  allocateCommonBuffers();
  for (float& v : lastRead) v = 0.0f;
  toneState = 0.0f;
  bool allocated = true;
  for (int j = 0; j < kAllPassCount; ++j)
    allocated = allpasses[j].allocate(delayLineLength(kAllPassLengths[j], sampleRate)) && allocated;
  for (int k = 0; k < kCombCount; ++k)
    allocated = combs[k].line.allocate(delayLineLength(kCombLengths[k], sampleRate)) && allocated;
  // Zero-length lines make process and rest return at their length checks.
  if (!allocated) {  // out of memory: no lines at all, audio passes untouched
    for (DelayLine& line : allpasses) line.allocate(0);
    for (Comb& comb : combs) comb.line.allocate(0);
  }
}

void CIFXGateReverb::updateCoefficients() {
  if (sampleRate <= 0.0f) return;
  // -60 dB after 5 x TIME seconds; TIME 0 stops the recirculation altogether.
  const double frames = static_cast<double>(target[0]) * 4.999999 * sampleRate + 1e-6;
  for (Comb& comb : combs)
    comb.gain = static_cast<float>(std::pow(10.0, -3.0 * comb.line.length / frames));
}

void CIFXGateReverb::setParameters(const float params[kParameterCount]) {
  target[1] = clampUnit(params[1]);
  const float level = clampUnit(params[2]);
  // LEVEL is squared, so 0.5 gives a wet gain of 0.25.
  target[2] = level * level;
  const float time = clampUnit(params[0]);
  // The gains are recomputed only when TIME changes.
  if (time != target[0]) {
    target[0] = time;
    updateCoefficients();
  }
}

void CIFXGateReverb::getParameterDisplay(int index, float value, char* text) const {
  const float x = clampUnit(value);
  switch (index) {
    case 0: std::snprintf(text, kEffectDisplayTextSize, "%.2f sec", 5.0f * x); break;
    case 1: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", 100.0f * x); break;
    case 2: formatDecibels(x, text); break;
    default: break;
  }
}

float CIFXGateReverb::allPass(int j, float u, float& stored) {
  DelayLine& line = allpasses[j];
  float& previous = lastRead[kCombCount + j];
  const float d = previous;
  const float w = u + 0.7f * d;
  previous = line.read();
  line.write(w);
  // Tracks the peak written so that rest decisions see the energy held in the lines.
  stored = std::max(stored, std::fabs(w));
  return d - 0.7f * w;
}

void CIFXGateReverb::process(float* left, float* right, int frames) {
  // With no lines, audio passes untouched and endCall is not reached.
  if (combs[0].line.length <= 0 || allpasses[0].length <= 0) return;
  ScopedFlushDenormals flushDenormals;
  // Local copies are slewed once per frame and written back after the loop.
  float tone = smoothed[1], level = smoothed[2];
  float stored = 0.0f;
  for (int i = 0; i < frames; ++i) {
    slewParameter(&tone, target[1], 1);
    slewParameter(&level, target[2], 1);
    for (Comb& comb : combs) comb.line.wrap();
    for (DelayLine& line : allpasses) line.wrap();

    const float v = (sanitizeSample(left[i]) + sanitizeSample(right[i])) * 0.5f;
    float s = 0.0f;
    for (int k = 0; k < kCombCount; ++k) {
      Comb& comb = combs[k];
      // Uses the read from the previous frame, so each comb's loop delay equals its line length.
      const float value = lastRead[k] * comb.gain + v;
      lastRead[k] = comb.line.read();
      comb.line.write(value);
      stored = std::max(stored, std::fabs(value));
      s += lastRead[k];
    }
    float y = s;
    for (int j = 0; j < 5; ++j) y = allPass(j, y, stored);
    // The coefficient runs from 0.1 to 0.9; TONE 0.5 gives 0.5.
    toneState += (0.8f * tone + 0.1f) * (y - toneState);
    stored = std::max(stored, std::fabs(toneState));
    const float diffused = allPass(5, toneState, stored);
    // Both sides take the same diffused signal but pass through different lines (6 and 7), so left
    // and right differ.
    const float wetLeft = level * allPass(6, diffused, stored);
    const float wetRight = level * allPass(7, diffused, stored);
    if (wetOnly) {
      left[i] = wetLeft;
      right[i] = wetRight;
    } else {
      left[i] += wetLeft;
      right[i] += wetRight;
    }
  }
  smoothed[1] = tone;
  smoothed[2] = level;
  endCall(stored, frames);
}

bool CIFXGateReverb::canRest() const {
  int longest = 0;
  for (const Comb& comb : combs) longest = std::max(longest, comb.line.length);
  for (const DelayLine& line : allpasses) longest = std::max(longest, line.length);
  // The longest line length plus the filter's settling frames must stay quiet before resting.
  return quietFor(longest + filterSettleFrames(sampleRate));
}

void CIFXGateReverb::rest(int frames) {
  // Only the parameter smoothing advances; the lines and the tone state are left untouched.
  if (combs[0].line.length <= 0 || allpasses[0].length <= 0) return;
  slewFrames(&smoothed[1], target[1], frames);
  slewFrames(&smoothed[2], target[2], frames);
  endCall(0.0f, frames);
}
