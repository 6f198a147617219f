/*
 * Runs the twelve-line reverb shared by the room, hall and spring effects. A rate change calls the
 * member's allocateBuffers, which sizes the lines and then that member's pre-delay; if any
 * allocation fails, every buffer is dropped and process returns at once. updateCoefficients turns
 * the TIME and TONE targets into the shared damping pair and each line's feedback gain. process
 * reads those while it sums the input to mono, pre-delays it and runs the network, and each call
 * passes endCall the loudest value written into the buffers.
 */
#include "effects/CIFXFdnReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// TIME 0 gives 0.1 s and TIME 1 gives 5.0 s.
float decaySeconds(float x) { return 4.9f * x + 0.099999994f; }

}  // namespace

void CIFXFdnReverbPr::clear() {
  if (cleared) return;
  cleared = true;
  // Resetting the position and the unfilled flag is enough for the pre-delay: reads yield 0 until
  // it has been written through once, so its stale samples are never heard.
  predelayIndex = 0;
  predelayUnfilled = true;
  for (FdnLine& line : lines) line.silence();
}

void CIFXFdnReverbPr::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  // The flag is lowered first so only failures of this round drop the buffers, and the gains are
  // recomputed afterwards because the line lengths follow the rate.
  allocationFailed = false;
  allocateBuffers();
  if (allocationFailed) dropBuffers();
  updateCoefficients();
}

void CIFXFdnReverbPr::allocateCommonBuffers() {
  CIFX::allocateCommonBuffers();
  for (int k = 0; k < kLineCount; ++k) {
    FdnLine& line = lines[k];
    // A failure is only flagged, so the loop still sets every line's signs and zeroes its filter
    // memory.
    if (!line.allocate(delayLineLength(fdnDelayLengths[k], sampleRate))) allocationFailed = true;
    // Fresh lines count as cleared: nothing of the old state may feed them.
    line.damped = 0.0f;
    line.lastRaw = 0.0f;
    line.signLeft = kFdnSignLeft[k];
    line.signRight = kFdnSignRight[k];
  }
}

void CIFXFdnReverbPr::allocatePredelay(float seconds) {
  predelayLeft.reset();
  predelayRight.reset();
  // Rounded to the nearest frame: 15 ms at 44100 Hz is 661.5, giving 662 frames, and 40 ms gives
  // 1764; without a rate there is no pre-delay.
  predelayLength = sampleRate > 0.0f ? static_cast<int>(sampleRate * seconds + 0.5f) : 0;
  if (predelayLength > 0) {
    predelayLeft.reset(new (std::nothrow) float[predelayLength]);
    predelayRight.reset(new (std::nothrow) float[predelayLength]);
    // Either side failing marks the whole allocation failed, and setSampleRate then drops both.
    if (!predelayLeft || !predelayRight) allocationFailed = true;
  }
  predelayIndex = 0;
  predelayUnfilled = true;
}

void CIFXFdnReverbPr::dropBuffers() {
  for (FdnLine& line : lines) line.allocate(0);
  predelayLeft.reset();
  predelayRight.reset();
  predelayLength = 0;
}

void CIFXRoomReverb::allocateBuffers() {
  allocateCommonBuffers();
  allocatePredelay(0.015000001f);
}

void CIFXHallReverb::allocateBuffers() {
  allocateCommonBuffers();
  allocatePredelay(0.040000003f);
}

void CIFXSpringReverb::allocateBuffers() {
  allocateCommonBuffers();
  allocatePredelay(0.0f);
}

void CIFXFdnReverbPr::updateCoefficients() {
  if (sampleRate <= 0.0f) return;
  const float tone = target[1];
  // This is 2π(16000 TONE³ + 5000), so TONE 0 gives 5000 Hz and TONE 1 gives 21000 Hz.
  const float omega = 100530.97f * tone * tone * tone + 31415.928f;  // rad/s
  const float twiceRate = 2.0f * sampleRate;
  const float c = 1.0f / (omega + twiceRate);
  // At 44100 Hz and TONE 0, a ≈ 0.263 and b ≈ 0.475; for any rate and tone 2a + b is 1.
  dampB = (twiceRate - omega) * c;
  dampA = omega * c;
  const double frames = static_cast<double>(decaySeconds(target[0])) * sampleRate;
  // A line of L frames loses 60 dB over T frames of passes: 601 frames with T = 4410 (0.1 s at
  // 44100 Hz) gets 10^(-0.409) ≈ 0.39.
  for (FdnLine& line : lines)
    line.gain = static_cast<float>(std::pow(10.0, -3.0 * line.length / frames));
}

void CIFXFdnReverbPr::setParameters(const float params[kParameterCount]) {
  const float level = clampUnit(params[2]);
  target[2] = level * level;
  const float time = clampUnit(params[0]);
  const float tone = clampUnit(params[1]);
  // The per-line pow calls run only when TIME or TONE change; a LEVEL change alone never triggers
  // them.
  if (time != target[0] || tone != target[1]) {
    target[0] = time;
    target[1] = tone;
    updateCoefficients();
  }
}

void CIFXFdnReverbPr::getParameterDisplay(int index, float value, char* text) const {
  const float x = clampUnit(value);
  switch (index) {
    case 0: std::snprintf(text, kEffectDisplayTextSize, "%.2f sec", decaySeconds(x)); break;
    case 1: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", 100.0f * x); break;
    // The wet gain 0.5 x LEVEL, from the unsquared value.
    case 2: formatDecibels(0.5f * x, text); break;
    default: break;
  }
}

void CIFXFdnReverbPr::process(float* left, float* right, int frames) {
  // No lines (no usable rate, or a failed allocation) leaves the audio untouched.
  if (lines[0].length <= 0) return;
  ScopedFlushDenormals flushDenormals;
  float* const preL = predelayLeft.get();
  float* const preR = predelayRight.get();
  const float a = dampA, b = dampB;
  float level = smoothed[2];
  float stored = 0.0f;
  for (int i = 0; i < frames; ++i) {
    slewParameter(&level, target[2], 1);
    const float inL = sanitizeSample(left[i]);
    const float inR = sanitizeSample(right[i]);
    float f;
    if (predelayLength > 0) {
      while (predelayIndex >= predelayLength) {
        predelayIndex -= predelayLength;
        predelayUnfilled = false;
      }
      // Read before write: the sample read was stored predelayLength frames earlier, 662 frames
      // for the room at 44100 Hz.
      f = predelayUnfilled ? 0.0f : (preL[predelayIndex] + preR[predelayIndex]) * 0.5f;
      preL[predelayIndex] = inL;
      preR[predelayIndex] = inR;
      // What is written counts, since the buffer may replay it after the input falls silent.
      stored = std::max(stored, std::max(std::fabs(inL), std::fabs(inR)));
      ++predelayIndex;
    } else {
      f = (inL + inR) * 0.5f;
    }

    // The wet signal carries the pre-delayed input as well: the taps start from it.
    float outL = f, outR = f;
    stored = std::max(stored, runFdnFrame(lines, a, b, f, outL, outR));

    const float wet = 0.5f * level;
    // Wet-only output replaces the dry signal instead of being added to it.
    if (wetOnly) {
      left[i] = outL * wet;
      right[i] = outR * wet;
    } else {
      left[i] += outL * wet;
      right[i] += outR * wet;
    }
  }
  smoothed[2] = level;
  endCall(stored, frames);
}

bool CIFXFdnReverbPr::canRest() const {
  int longest = predelayLength;
  for (const FdnLine& line : lines) longest = std::max(longest, line.length);
  // Waits for the longest of the pre-delay and the lines, plus the damping filter's settle time.
  return quietFor(longest + filterSettleFrames(sampleRate));
}

void CIFXFdnReverbPr::rest(int frames) {
  if (lines[0].length <= 0) return;
  // Only LEVEL is smoothed; TIME and TONE act through the coefficients, so nothing else moves.
  slewFrames(&smoothed[2], target[2], frames);
  endCall(0.0f, frames);
}
