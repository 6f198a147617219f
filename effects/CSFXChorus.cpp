/*
 * Stereo chorus: each frame's input is written into its side's ring, and the output reads that
 * ring at a position swept by a sine LFO around a read window running ahead of the write position.
 * process works in stretches short enough that no read meets a value the same stretch writes: it
 * gathers the smoothed values and LFO readings per frame, reads both lines, scales by LEVEL, then
 * writes the inputs.
 */
#include "effects/CSFXChorus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr float kWidthSeconds = 0.007f;  // the sweep swings up to twice this, times WIDTH
// Distance in seconds from the write position to the read window; readBase starts from it, and
// process recomputes the same frame count to size its stretches.
constexpr float kOffsetSeconds = 0.030000001f;

// RATE is cubic: 0 gives 0.1 Hz, 0.5 gives about 2.59 Hz and 1 gives 20 Hz.
float rateHz(float x) { return x * x * x * 19.9f + 0.1f; }

}  // namespace

void CSFXChorus::clear() {
  if (cleared) return;
  cleared = true;
  if (lineLength > 0) {
    std::fill_n(lineLeft.get(), lineLength, 0.0f);
    std::fill_n(lineRight.get(), lineLength, 0.0f);
  }
}

void CSFXChorus::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  allocateBuffers();
  updateCoefficients();
}

void CSFXChorus::allocateBuffers() {
  allocateCommonBuffers();
  lineLeft.reset();
  lineRight.reset();
  lineLength = 0;
  writePosition = 0;
  readBase = 0;
  if (sampleRate <= 0.0f) return;
  // 45 ms plus three slots: at 48000 Hz that is 2160 + 3 = 2163 floats, a ring of positions
  // 1..2160 beside the mirror slot 0 and the two tail slots.
  const int length = static_cast<int>(sampleRate * 0.045f + 0.5f) + 3;
  lineLeft.reset(new (std::nothrow) float[length]());
  lineRight.reset(new (std::nothrow) float[length]());
  if (!lineLeft || !lineRight) {  // out of memory: stay without lines, audio passes untouched
    lineLeft.reset();
    lineRight.reset();
    return;
  }
  lineLength = length;
  // At 48000 Hz the read window starts 1440 frames after the write position, which starts at 0.
  readBase = static_cast<int>(sampleRate * kOffsetSeconds + 0.5f);
}

void CSFXChorus::updateCoefficients() {
  // Only RATE feeds the LFO step, so setParameters recomputes it just when RATE changes.
  lfoIncrement = lfoIncrementFor(rateHz(target[0]), sampleRate);
}

void CSFXChorus::setParameters(const float params[kParameterCount]) {
  const float rate = clampUnit(params[0]);
  target[1] = clampUnit(params[1]);
  target[2] = clampUnit(params[2]);
  const float level = clampUnit(params[3]);
  target[3] = level * level;
  if (rate != target[0]) {
    target[0] = rate;
    updateCoefficients();
  }
}

void CSFXChorus::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0: std::snprintf(text, kEffectDisplayTextSize, "%.2f Hz", rateHz(value)); break;
    case 1:
    case 2: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", value * 100.0f); break;
    case 3: formatDecibels(value, text); break;
    default: break;
  }
}

void CSFXChorus::process(float* left, float* right, int frames) {
  const int ringEnd = lineLength - 3;
  // Without a ring, either for lack of a sample rate or after a failed allocation, the audio
  // passes untouched.
  if (ringEnd <= 0) return;
  ScopedFlushDenormals flushDenormals;

  float* const lineL = lineLeft.get();
  float* const lineR = lineRight.get();
  const float sweepScale = sampleRate * kWidthSeconds;
  float width = smoothed[1], spread = smoothed[2], level = smoothed[3];
  int write = writePosition, readStart = readBase;

  // A stretch this short reads nothing it writes, so its reads all come first.
  const int stretch =
      unwrittenStretch(ringEnd, static_cast<int>(sampleRate * kOffsetSeconds + 0.5f), sweepScale);
  LfoPhase lfoL = lfoLeft, lfoR = lfoRight;
  // Held in locals: the outputs' stores could otherwise be taken to change them.
  const float widthTarget = target[1], spreadTarget = target[2], levelTarget = target[3];
  const float increment = lfoIncrement;
  // When all three values already sit at their targets, the per-frame slew is skipped; they then
  // stay equal for the whole call.
  const bool settled = width == widthTarget && spread == spreadTarget && level == levelTarget;
  for (int done = 0; done < frames;) {
    const int count = std::min(stretch, frames - done);
    float* const outL = left + done;
    float* const outR = right + done;
    float intoL[kSweptStretch], intoR[kSweptStretch];
    // The input is copied, sanitized, before the outputs overwrite it, because the line writes
    // come only after the reads.
    sanitizeSamples(outL, intoL, count);
    sanitizeSamples(outR, intoR, count);
    int stepsL[kSweptStretch], stepsR[kSweptStretch];
    float fractionsL[kSweptStretch], fractionsR[kSweptStretch], widths[kSweptStretch], levels[kSweptStretch],
        starts[kSweptStretch];
    for (int f = 0; f < count; ++f) {
      if (!settled) {
        slewParameter(&width, widthTarget, 1);
        slewParameter(&spread, spreadTarget, 1);
        slewParameter(&level, levelTarget, 1);
      }
      widths[f] = width;
      levels[f] = level;
      while (readStart > ringEnd) readStart -= ringEnd;
      starts[f] = static_cast<float>(readStart);

      // The right LFO is the left one moved by SPREAD x 128 steps, its fraction within +-0.5.
      const float shifted = static_cast<float>(lfoL.step) + lfoL.fraction + spread * 128.0f;
      lfoR.step = roundHalfEven(shifted);
      lfoR.fraction = shifted - static_cast<float>(lfoR.step);

      takeLfoReading(lfoL, increment, stepsL[f], fractionsL[f]);
      takeLfoReading(lfoR, increment, stepsR[f], fractionsR[f]);
      ++readStart;
    }
    float yL[kSweptStretch], yR[kSweptStretch];
    readSweptLine(lineL, ringEnd, sweepScale, stepsL, fractionsL, widths, starts, yL, count);
    readSweptLine(lineR, ringEnd, sweepScale, stepsR, fractionsR, widths, starts, yR, count);
    for (int f = 0; f < count; ++f) {
      outL[f] = yL[f] * levels[f];
      outR[f] = yR[f] * levels[f];
    }
    for (int f = 0; f < count; ++f) {
      while (write > ringEnd) write -= ringEnd;
      // Slot 0 copies the last ring position before each write, so a read interpolating from
      // position 0 sees the value that wraps round; the write position first wraps back into
      // 1..ringEnd.
      lineL[0] = lineL[ringEnd];
      lineR[0] = lineR[ringEnd];
      lineL[write] = intoL[f];
      lineR[write] = intoR[f];
      ++write;
    }
    done += count;
  }
  lfoLeft = lfoL;
  lfoRight = lfoR;

  smoothed[1] = width;
  smoothed[2] = spread;
  smoothed[3] = level;
  writePosition = write;
  readBase = readStart;
  cleared = false;
}

void CSFXChorus::rest(int frames) {
  const int ringEnd = lineLength - 3;
  // Without lines nothing moves, matching the early return in process.
  if (ringEnd <= 0) return;
  CSFX::rest(frames);
  // The left LFO and the positions as process moves them (where the read position falls in the
  // ring decides how finely it is rounded); the right LFO is made from the left before every use.
  advanceLfoFrames(lfoLeft, lfoIncrement, frames);
  writePosition = advanceRingPosition(writePosition, ringEnd, frames);
  readBase = advanceRingPosition(readBase, ringEnd, frames);
}
