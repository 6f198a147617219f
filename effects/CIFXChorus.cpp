#include "effects/CIFXChorus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

void CIFXCombPr::clear() {
  if (cleared) return;
  cleared = true;
  if (lineLength > 0) {
    std::fill_n(leftLine.get(), lineLength, 0.0f);
    std::fill_n(rightLine.get(), lineLength, 0.0f);
  }
}

void CIFXCombPr::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  allocateBuffers();
  updateCoefficients();
}

void CIFXCombPr::setParameters(const float params[kParameterCount]) {
  if (setPlainTargets(target, params, 0)) updateCoefficients();
}

void CIFXCombPr::allocateLines() {
  allocateCommonBuffers();
  leftLine.reset();
  rightLine.reset();
  lineLength = 0;
  writePosition = 0;
  readBase = 0;
  if (sampleRate <= 0.0f) return;
  const int length = static_cast<int>(sampleRate * span_ + 0.5f) + 3;
  leftLine.reset(new (std::nothrow) float[length]());
  rightLine.reset(new (std::nothrow) float[length]());
  if (!leftLine || !rightLine) {  // out of memory: no lines, the audio passes untouched
    leftLine.reset();
    rightLine.reset();
    return;
  }
  lineLength = length;
  readBase = static_cast<int>(sampleRate * offset_ + 0.5f);
}

void CIFXCombPr::process(float* left, float* right, int frames) {
  const int ringEnd = lineLength - 3;
  if (ringEnd <= 0) return;
  ScopedFlushDenormals flushDenormals;

  // The chorus holds its right LFO a quarter cycle ahead of the left one; the flanger's right
  // LFO was placed by the song position and runs on its own.
  if (!feedback_) {
    rightLfo.step = leftLfo.step + 64;
    rightLfo.fraction = leftLfo.fraction;
  }

  float* const lineL = leftLine.get();
  float* const lineR = rightLine.get();
  const float sweep = sampleRate * sweepSeconds_;
  const float increment = lfoIncrement;
  float width = smoothed[1];
  float amount = smoothed[2];  // chorus DEPTH, flanger FBK
  int write = writePosition;
  int readStart = readBase;
  LfoPhase lfoL = leftLfo, lfoR = rightLfo;
  float stored = 0.0f;
  // Held in locals: the outputs' stores could otherwise be taken to change them.
  const float widthTarget = target[1], amountTarget = target[2];
  const bool feedback = feedback_;
  const int stretch = unwrittenStretch(ringEnd, static_cast<int>(sampleRate * offset_ + 0.5f), sweep);
  const bool settled = width == widthTarget && amount == amountTarget;

  // A stretch's reads all come before its writes, which they never meet.
  for (int done = 0; done < frames;) {
    const int count = std::min(stretch, frames - done);
    float* const outL = left + done;
    float* const outR = right + done;
    float xL[kSweptStretch], xR[kSweptStretch];
    sanitizeSamples(outL, xL, count);
    sanitizeSamples(outR, xR, count);
    int stepsL[kSweptStretch], stepsR[kSweptStretch];
    float fractionsL[kSweptStretch], fractionsR[kSweptStretch], widths[kSweptStretch], amounts[kSweptStretch],
        starts[kSweptStretch];
    for (int f = 0; f < count; ++f) {
      if (!settled) {
        slewParameter(&width, widthTarget, 1);
        slewParameter(&amount, amountTarget, 1);
      }
      widths[f] = width;
      amounts[f] = amount;
      if (readStart > ringEnd) readStart = 1;
      starts[f] = static_cast<float>(readStart);
      takeLfoReading(lfoL, increment, stepsL[f], fractionsL[f]);
      takeLfoReading(lfoR, increment, stepsR[f], fractionsR[f]);
      ++readStart;
    }
    float yL[kSweptStretch], yR[kSweptStretch];
    readSweptLine(lineL, ringEnd, sweep, stepsL, fractionsL, widths, starts, yL, count);
    readSweptLine(lineR, ringEnd, sweep, stepsR, fractionsR, widths, starts, yR, count);
    // The chorus stores its input; the flanger its input with the delayed value fed back.
    float fedL[kSweptStretch], fedR[kSweptStretch];
    const float* intoL = xL;
    const float* intoR = xR;
    if (feedback) {
      for (int f = 0; f < count; ++f) {
        fedL[f] = yL[f] * amounts[f] * 0.9f + xL[f];
        fedR[f] = yR[f] * amounts[f] * 0.9f + xR[f];
        outL[f] = (yL[f] + xL[f]) * 0.5f;
        outR[f] = (yR[f] + xR[f]) * 0.5f;
      }
      intoL = fedL;
      intoR = fedR;
    } else {
      for (int f = 0; f < count; ++f) {
        outL[f] = xL[f] + (yL[f] - xL[f]) * amounts[f];
        outR[f] = xR[f] + (yR[f] - xR[f]) * amounts[f];
      }
    }
    for (int f = 0; f < count; ++f) {
      if (write > ringEnd) {
        write = 1;
        lineL[0] = lineL[ringEnd];
        lineR[0] = lineR[ringEnd];
      }
      lineL[write] = intoL[f];
      lineR[write] = intoR[f];
      stored = std::max(stored, std::max(std::fabs(intoL[f]), std::fabs(intoR[f])));
      ++write;
    }
    done += count;
  }

  leftLfo = lfoL;
  rightLfo = lfoR;
  smoothed[1] = width;
  smoothed[2] = amount;
  writePosition = write;
  readBase = readStart;
  endCall(stored, frames);
}

bool CIFXCombPr::canRest() const { return quietFor(lineLength); }

void CIFXCombPr::rest(int frames) {
  const int ringEnd = lineLength - 3;
  if (ringEnd <= 0) return;
  if (!feedback_) {
    rightLfo.step = leftLfo.step + 64;
    rightLfo.fraction = leftLfo.fraction;
  }
  slewFrames(&smoothed[1], target[1], frames);
  slewFrames(&smoothed[2], target[2], frames);
  // The LFOs and the positions move as process moves them: where the read position falls in the
  // ring decides how finely it is rounded.
  advanceLfoFrames(leftLfo, lfoIncrement, frames);
  advanceLfoFrames(rightLfo, lfoIncrement, frames);
  writePosition = advanceRingPosition(writePosition, ringEnd, frames);
  readBase = advanceRingPosition(readBase, ringEnd, frames);
  endCall(0.0f, frames);
}

// ---- Chorus ------------------------------------------------------------------------------

float CIFXChorus::rateHertz(float value) { return value * value * value * 19.9f + 0.1f; }

float CIFXChorus::rateValue(double hertz) {
  return float(std::cbrt(std::clamp((hertz - 0.1) / 19.9, 0.0, 1.0)));
}

void CIFXChorus::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0: std::snprintf(text, kEffectDisplayTextSize, "%.2f Hz", rateHertz(value)); break;
    case 1:
    case 2: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", value * 100.0f); break;
    default: break;
  }
}

void CIFXChorus::allocateBuffers() { allocateLines(); }

void CIFXChorus::updateCoefficients() {
  const float x = target[0];
  // 256 steps per cycle times (x^3 * 19.9 + 0.1) Hz.
  lfoIncrement = sampleRate > 0.0f ? (x * x * x * 5094.4f + 25.6f) / sampleRate : 0.0f;
}

// ---- Flanger -----------------------------------------------------------------------------

void CIFXFlanger::setTempo(double beatsPerMinute) {
  if (!std::isfinite(beatsPerMinute)) return;
  // Compared with the tempo last given, not the floored copy, so that a host tempo below 40
  // does not count as a change in every sub-block.
  if (beatsPerMinute == hostTempo) return;
  hostTempo = beatsPerMinute;
  tempo = std::max(beatsPerMinute, 40.0);
  updateCoefficients();
}

void CIFXFlanger::setSongPosition(double beats) {
  if (beats == songPosition || !std::isfinite(beats)) return;
  songPosition = beats;
  const double cycles = beats / noteBeats;
  double u = (cycles - std::trunc(cycles)) * 256.0;
  if (u < 0.0) u += 256.0;  // a position before the song start: the same phase, counted up
  const int step = static_cast<int>(u);
  const float fraction = static_cast<float>(u - step);
  leftLfo.step = step;
  rightLfo.step = step + 128;
  leftLfo.fraction = fraction;
  rightLfo.fraction = fraction;
}

void CIFXFlanger::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0:
      std::snprintf(text, kEffectDisplayTextSize, "%s note", lfoSyncNoteLength(value).name);
      break;
    case 1:
    case 2: std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", value * 100.0f); break;
    default: break;
  }
}

void CIFXFlanger::allocateBuffers() { allocateLines(); }

void CIFXFlanger::updateCoefficients() {
  noteBeats = lfoSyncNoteLength(target[0]).beats;
  if (sampleRate > 0.0f && tempo > 0.0) {
    const float cyclesPerSecond = static_cast<float>(tempo / noteBeats / 60.0);
    lfoIncrement = 256.0f / sampleRate * cyclesPerSecond;
  } else {
    lfoIncrement = 0.0f;
  }
}
