/*
 * Tempo-synchronised LFO shared by the tremolo and the auto pan. The rate, tempo and parameter
 * setters recompute the cycle length in beats and the phase step per frame, and setSongPosition
 * locks the phase to the song. Each process or rest reads the LFO once, advances its phase by the
 * sub-block's frames, and glides modGain toward the derived modulation frame by frame.
 */
#include "effects/CIFXTremolo.h"

#include <cstdio>

#include "effects/lfoSync.h"
#include "dsp/lfoWaveNames.h"

namespace {

// effectLfo wave (and display entry) of a normalised WAVE value.
int waveNumber(float x) { return static_cast<int>(3.0f * clampUnit(x) + 0.5f); }

}  // namespace

// Taking noteBeats from the initial RATE target means a setSongPosition before any setParameters
// locks the phase to a cycle that matches that target.
CIFXVibratoPr::CIFXVibratoPr() { noteBeats = lfoSyncCycleBeats(target[1]); }

void CIFXVibratoPr::clear() {
  if (cleared) return;
  cleared = true;
  modGain = 0.5f;
}

void CIFXVibratoPr::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  updateCoefficients();
}

void CIFXVibratoPr::setTempo(double beatsPerMinute) {
  if (!storeLfoTempo(tempo, beatsPerMinute)) return;
  updateCoefficients();
}

void CIFXVibratoPr::setSongPosition(double beats) {
  if (beats == songPosition) return;
  songPosition = beats;
  lockLfoPhase(beats, noteBeats, lfoPhase);
}

void CIFXVibratoPr::getParameterDisplay(int index, float value, char* text) const {
  switch (index) {
    case 0:
      std::snprintf(text, kEffectDisplayTextSize, "%s", lfoWaveNames[waveNumber(value)]);
      break;
    case 1:
      std::snprintf(text, kEffectDisplayTextSize, "%s note", lfoSyncNoteLength(value).name);
      break;
    case 2:
      std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", 100.0f * clampUnit(value));
      break;
    default:
      break;
  }
}

void CIFXVibratoPr::setParameters(const float params[kParameterCount]) {
  if (setPlainTargets(target, params, 1)) updateCoefficients();
}

void CIFXVibratoPr::updateCoefficients() {
  noteBeats = lfoSyncCycleBeats(target[1]);
  lfoIncrement = syncedLfoIncrement(tempo, noteBeats, sampleRate);
}

float CIFXVibratoPr::nextLfo(int frames) {
  const float lfo = effectLfo(waveNumber(target[0]), lfoPhase);
  // The value is read before the step, so it belongs to the sub-block's first frame; a zero or
  // negative count leaves the phase where it is.
  if (frames > 0) lfoPhase.fraction += static_cast<float>(frames) * lfoIncrement;
  return lfo;
}

void CIFXVibratoPr::rest(int frames) {
  slewFrames(&modGain, nextModulation(frames), frames);
  cleared = false;
}

float CIFXTremolo::nextModulation(int frames) {
  // Maps the LFO onto a gain between 1 - DEPTH and 1: at DEPTH 0.4, an LFO of -1 gives 0.6 and an
  // LFO of 1 gives 1.
  return (nextLfo(frames) * 0.5f - 0.5f) * target[2] + 1.0f;
}

float CIFXAutoPan::nextModulation(int frames) {
  // At DEPTH 0.4, an LFO of -1 gives position 0.3 and an LFO of 1 gives 0.7.
  return nextLfo(frames) * 0.5f * target[2] + 0.5f;
}

void CIFXTremolo::process(float* left, float* right, int frames) {
  const float m = nextModulation(frames);
  float gain = modGain;
  for (int i = 0; i < frames; ++i) {
    slewParameter(&gain, m, 1);
    left[i] *= gain;
    right[i] *= gain;
  }
  modGain = gain;
  cleared = false;
}

void CIFXAutoPan::process(float* left, float* right, int frames) {
  const float m = nextModulation(frames);
  float position = modGain;
  for (int i = 0; i < frames; ++i) {
    slewParameter(&position, m, 1);
    left[i] *= 1.0f - position;
    right[i] *= position;
  }
  modGain = position;
  cleared = false;
}
