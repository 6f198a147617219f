/*
 * Delays one side by up to 10 ms: the right side when the first parameter is below 0.5, the left
 * side above it. It then mixes the sides through balance and width. The buffer is sized for the
 * full 10 ms, and delayLength is set by how far the first parameter is from 0.5. process runs a
 * per-frame loop while balance or width are still gliding. Once both reach their targets it uses
 * processSettled, which works in SSE blocks. Both paths keep delayIndex and delayUnfilled the same
 * way, so calls can alternate between them. Until the line has wrapped once it yields silence
 * rather than stale samples.
 */
#include "effects/CIFXSImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <emmintrin.h>
#include <new>

namespace {

constexpr float kMaxDelaySeconds = 0.01f;
// Width is capped here: at 0.95 the gain is 1.45 and the cross term is -0.9.
constexpr float kWidestWidth = 0.95f;

}  // namespace

void CIFXSImage::clear() {
  if (cleared) return;
  cleared = true;
  // The samples are left in place; the unfilled flag makes reads silent until the line is
  // overwritten.
  delayIndex = 0;
  delayUnfilled = true;
}

void CIFXSImage::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  allocateBuffers();
  updateCoefficients();
}

void CIFXSImage::allocateBuffers() {
  allocateCommonBuffers();
  delayBuffer.reset();
  bufferLength = 0;
  delayIndex = 0;
  delayUnfilled = true;
  if (sampleRate > 0.0f) {
    // 44100 Hz gives 441 frames.
    const int frames = static_cast<int>(sampleRate * kMaxDelaySeconds + 0.5f);
    // If the allocation fails the pointer stays null, bufferLength stays 0, and the delay is
    // skipped.
    if (frames > 0) delayBuffer.reset(new (std::nothrow) float[frames]);  // unread until written
    if (delayBuffer) bufferLength = frames;
  }
  // The length may only name frames the buffer holds.
  delayLength = std::min(delayLength, bufferLength);
}

void CIFXSImage::updateCoefficients() {
  // A new length restarts the line as unfilled, so samples written at the old spacing are not
  // heard.
  delayIndex = 0;
  delayUnfilled = true;
  const float offset = std::fabs(target[0] - 0.5f) * 2.0f;  // 0 .. 1 of the 10 ms
  // Example: target 0.25 at 44100 Hz gives an offset of 0.5 and 0.5 x 441 + 0.5, truncated to 221
  // frames.
  const float frames = sampleRate > 0.0f ? offset * sampleRate * kMaxDelaySeconds + 0.5f : 0.0f;
  delayLength = std::min(static_cast<int>(frames), bufferLength);
}

void CIFXSImage::setParameters(const float params[kParameterCount]) {
  if (setPlainTargets(target, params, 0)) updateCoefficients();
}

void CIFXSImage::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0:
      // 0.25 shows as "R 5.0 ms", which matches the 221 frames derived in updateCoefficients.
      if (value < 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "R %.1f ms", (0.5f - value) * 20.0f);
      else if (value > 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "L %.1f ms", (value - 0.5f) * 20.0f);
      else
        std::snprintf(text, kEffectDisplayTextSize, "0 ms");
      break;
    case 1:
      if (value < 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "L %.1f %%", (0.5f - value) * 200.0f);
      else if (value > 0.5f)
        std::snprintf(text, kEffectDisplayTextSize, "R %.1f %%", (value - 0.5f) * 200.0f);
      else
        std::snprintf(text, kEffectDisplayTextSize, "C 0");
      break;
    // Width 0.5 shows as 100 %: a gain of 1 and a cross term of 0, so the sides pass unchanged.
    case 2: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", value * 200.0f); break;
    default: break;
  }
}

namespace {

// Each side through the settled balance and width, with the products in the per-frame order.
void mixSides(float* left, float* right, int frames, float balance, float width) {
  // Balance 0.5 gives 1 and 1; balance 0 gives 1.5 on the left and 0.5 on the right.
  const float ka = 1.5f - balance, kb = balance + 0.5f;
  const float r = std::clamp(width, 0.0f, kWidestWidth);
  // Width 0 gives a gain of 0.5 and a cross term of 1: both outputs become (a + b) / 2.
  const float gain = r + 0.5f, cross = 1.0f - 2.0f * r;
  const __m128 vka = _mm_set1_ps(ka), vkb = _mm_set1_ps(kb), vgain = _mm_set1_ps(gain), vcross = _mm_set1_ps(cross);
  int frame = 0;
  for (; frame + 4 <= frames; frame += 4) {
    const __m128 pa = _mm_mul_ps(vka, _mm_loadu_ps(left + frame));
    const __m128 pb = _mm_mul_ps(vkb, _mm_loadu_ps(right + frame));
    _mm_storeu_ps(left + frame, _mm_mul_ps(vgain, _mm_add_ps(pa, _mm_mul_ps(vcross, pb))));
    _mm_storeu_ps(right + frame, _mm_mul_ps(vgain, _mm_add_ps(pb, _mm_mul_ps(vcross, pa))));
  }
  // The same formula applied to the frames left over after the groups of four.
  for (; frame < frames; ++frame) {
    const float pa = ka * left[frame];
    const float pb = kb * right[frame];
    left[frame] = gain * (pa + cross * pb);
    right[frame] = gain * (pb + cross * pa);
  }
}

// Puts a stretch of one side into the delay line and takes out what the line held (silence while
// it is unfilled); returns the largest magnitude written.
float swapWithLine(float* io, float* line, int frames, bool unfilled) {
  // Clearing the sign bit with andnot gives the magnitude.
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 most = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m128 in = _mm_loadu_ps(io + i);
    most = _mm_max_ps(most, _mm_andnot_ps(sign, in));
    // The line is loaded before it is overwritten on the next store.
    _mm_storeu_ps(io + i, unfilled ? _mm_setzero_ps() : _mm_loadu_ps(line + i));
    _mm_storeu_ps(line + i, in);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, most);
  // Reduces the four lanes to one peak before the scalar tail continues it.
  float stored = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  for (; i < frames; ++i) {
    stored = std::max(stored, std::fabs(io[i]));
    const float delayed = unfilled ? 0.0f : line[i];
    line[i] = io[i];
    io[i] = delayed;
  }
  return stored;
}

}  // namespace

void CIFXSImage::process(float* left, float* right, int frames) {
  ScopedFlushDenormals flushDenormals;
  // The block path is taken only when balance and width are both already at their targets.
  if (smoothed[1] == target[1] && smoothed[2] == target[2]) {
    processSettled(left, right, frames);
    return;
  }
  const int length = std::min(delayLength, bufferLength);
  // With no usable delay the index is kept at 0, as processSettled and rest also do.
  if (length <= 0) delayIndex = 0;
  const bool delayRight = target[0] < 0.5f;
  float* const buffer = delayBuffer.get();
  float balance = smoothed[1], width = smoothed[2];
  int index = delayIndex;
  bool unfilled = delayUnfilled;
  float stored = 0.0f;

  for (int frame = 0; frame < frames; ++frame) {
    slewParameter(&balance, target[1], 1);
    slewParameter(&width, target[2], 1);
    float a = sanitizeSample(left[frame]);
    float b = sanitizeSample(right[frame]);
    if (length > 0) {
      // Reaching the end of the line once marks it filled.
      while (index >= length) {
        index -= length;
        unfilled = false;
      }
      // Reads before writing the same slot, so the delay equals length frames.
      const float delayed = unfilled ? 0.0f : buffer[index];
      if (delayRight) {
        buffer[index] = b;
        b = delayed;
      } else {
        buffer[index] = a;
        a = delayed;
      }
      stored = std::max(stored, std::fabs(buffer[index]));
      ++index;
    }
    // The same mix as mixSides, using the balance and width of this frame.
    const float pa = (1.5f - balance) * a;
    const float pb = (balance + 0.5f) * b;
    const float r = std::clamp(width, 0.0f, kWidestWidth);
    left[frame] = (r + 0.5f) * (pa + (1.0f - 2.0f * r) * pb);
    right[frame] = (r + 0.5f) * (pb + (1.0f - 2.0f * r) * pa);
  }

  smoothed[1] = balance;
  smoothed[2] = width;
  delayIndex = index;
  delayUnfilled = unfilled;
  endCall(stored, frames);
}

// The settled balance and width: what the per-frame loop does, side by side and a stretch of
// the delay line at a time.
void CIFXSImage::processSettled(float* left, float* right, int frames) {
  sanitizeSamples(left, left, frames);
  sanitizeSamples(right, right, frames);
  const int length = std::min(delayLength, bufferLength);
  float stored = 0.0f;
  if (length <= 0) {
    delayIndex = 0;
  } else {
    float* const side = target[0] < 0.5f ? right : left;
    float* const buffer = delayBuffer.get();
    // Each run stops at the end of the line, so swapWithLine never crosses the buffer end.
    // Example: length 221, index 200, 64 frames gives a run of 21, then a wrap to 0 and a run of
    // 43.
    for (int frame = 0; frame < frames;) {
      while (delayIndex >= length) {
        delayIndex -= length;
        delayUnfilled = false;
      }
      const int run = std::min(frames - frame, length - delayIndex);
      float* const line = buffer + delayIndex;
      float* const io = side + frame;
      stored = std::max(stored, swapWithLine(io, line, run, delayUnfilled));
      delayIndex += run;
      frame += run;
    }
  }
  // Runs after the delay, on both sides, with smoothed values that equal their targets here.
  mixSides(left, right, frames, smoothed[1], smoothed[2]);
  endCall(stored, frames);
}

// The delay line must stay quiet for its own length.
bool CIFXSImage::canRest() const { return quietFor(std::min(delayLength, bufferLength)); }

bool CIFXSImage::restsStill() const {
  // With no usable delay, it also requires the index to be at 0, the same reset that process and
  // rest apply.
  return !cleared && settled(1, 2) && (std::min(delayLength, bufferLength) > 0 || delayIndex == 0);
}

void CIFXSImage::rest(int frames) {
  if (std::min(delayLength, bufferLength) <= 0) delayIndex = 0;
  slewFrames(&smoothed[1], target[1], frames);
  slewFrames(&smoothed[2], target[2], frames);
  endCall(0.0f, frames);
}
