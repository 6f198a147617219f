/*
 * Each channel goes through four first-order all-pass stages that share one coefficient, taken
 * from a sine LFO. The last stage's output is fed back into the first stage's input, and the
 * result is averaged with the dry sample. updateCoefficients turns RATE and tempo into noteBeats
 * and a per-frame LFO increment. setSongPosition locks the left phase to the song position.
 * process and rest rebuild the right phase as the left phase plus half a cycle, then advance both
 * by that increment.
 */
#include "effects/CIFXPhaser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/lfoSync.h"

CIFXPhaser::CIFXPhaser() { noteBeats = lfoSyncCycleBeats(target[0]); }

void CIFXPhaser::clear() {
  if (cleared) return;
  cleared = true;
  for (auto& channel : stageOut)
    for (float& v : channel) v = 0.0f;
  for (auto& channel : stageIn)
    for (float& v : channel) v = 0.0f;
}

void CIFXPhaser::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  updateCoefficients();
}

void CIFXPhaser::setTempo(double beatsPerMinute) {
  if (!storeLfoTempo(tempo, beatsPerMinute)) return;
  updateCoefficients();
}

void CIFXPhaser::setSongPosition(double beats) {
  // An unchanged position leaves the running phase alone.
  if (beats == songPosition) return;
  songPosition = beats;
  lockLfoPhase(beats, noteBeats, lfoPhase[0]);
}

void CIFXPhaser::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0:
      std::snprintf(text, kEffectDisplayTextSize, "%s note", lfoSyncNoteLength(value).name);
      break;
    case 1:
    case 2:
      std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", 100.0f * clampUnit(value));
      break;
    default:
      break;
  }
}

void CIFXPhaser::setParameters(const float params[kParameterCount]) {
  if (setPlainTargets(target, params, 0)) updateCoefficients();
}

void CIFXPhaser::updateCoefficients() {
  noteBeats = lfoSyncCycleBeats(target[0]);
  lfoIncrement = syncedLfoIncrement(tempo, noteBeats, sampleRate);
}

void CIFXPhaser::process(float* left, float* right, int frames) {
  // Without a rate the corner cannot be placed; the block passes unchanged.
  if (usableSampleRate(sampleRate) < 0.0f) {
    cleared = false;
    return;
  }
  ScopedFlushDenormals flush;
  // Adds 128 of the 256 steps, wrapped by the mask, and is redone on every call, so it follows any
  // lock made by setSongPosition.
  lfoPhase[1].step = (lfoPhase[0].step + 128) & 255;
  lfoPhase[1].fraction = lfoPhase[0].fraction;

  const float perSample = 1.0f / sampleRate;
  float* const io[2] = {left, right};
  float stored = 0.0f;
  for (int i = 0; i < frames; ++i) {
    for (int p = 0; p < kParameterCount; ++p) slewParameter(&smoothed[p], target[p], 1);
    const float width = smoothed[1];
    const float feedback = smoothed[2] * 0.99f;
    for (int c = 0; c < 2; ++c) {
      const float lfo = stepSineLfo(lfoPhase[c], lfoIncrement);
      // Corner 50 .. 50 + 8000 x WIDTH Hz as w = 2 pi f / fs; a = (1 - w) / (1 + w).
      const float w = ((lfo + 1.0f) * 25132.74f * width + 314.15924f) * perSample;
      const float a = (1.0f - w) / (1.0f + w);
      const float x = sanitizeSample(io[c][i]);
      float* out = stageOut[c];
      float* in = stageIn[c];
      // The last stage's output from the previous frame, plus a small constant, is fed back.
      float u = (out[kStages - 1] + 1.1e-7f) * feedback + x;
      stored = std::max(stored, std::fabs(u));
      for (int s = 0; s < kStages; ++s) {
        // First-order all-pass step: y[n] = a(x[n] + y[n-1]) - x[n-1], with in and out holding the
        // previous values.
        const float y = a * (u + out[s]) - in[s];
        in[s] = u;
        out[s] = y;
        u = y;
        stored = std::max(stored, std::fabs(y));
      }
      // Half dry and half through the stages.
      io[c][i] = (x + u) * 0.5f;
    }
  }
  endCall(stored, frames);
}

bool CIFXPhaser::canRest() const { return quietFor(filterSettleFrames(sampleRate)); }

void CIFXPhaser::rest(int frames) {
  if (usableSampleRate(sampleRate) < 0.0f) {
    cleared = false;
    return;
  }
  lfoPhase[1].step = (lfoPhase[0].step + 128) & 255;
  lfoPhase[1].fraction = lfoPhase[0].fraction;
  for (int p = 0; p < kParameterCount; ++p) slewFrames(&smoothed[p], target[p], frames);
  // Steps frame by frame with the same increment that process uses, so the LFO lands where it
  // would have been after processing.
  for (int i = 0; i < frames; ++i)
    for (LfoPhase& phase : lfoPhase) advanceSineLfo(phase, lfoIncrement);
  endCall(0.0f, frames);
}
