/*
 * Sweeps a band-pass, the difference of a high-cutoff and a low-cutoff resonant low-pass, with a
 * per-channel sine LFO whose cycle is a note length at the host tempo. Each process call steps
 * each LFO once and slews WIDTH and CENTR once. It computes each channel's coefficients before and
 * after that step through bandEdges and wahPair, and glides them linearly across the frames.
 * Tempo, rate and parameter changes end in updateCoefficients, setSongPosition re-locks the LFOs,
 * and rest repeats the state moves of process without audio.
 */
#include "effects/CIFXAutoWah.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/lfoSync.h"

namespace {

// Resonance of both filters: damping 1.4142 / 2.6 = 0.5439 in place of 1.4142.
constexpr float kWahResonance = 0.2f;

// Coefficients {a1, a2, gain} of the low and the high filter of one channel.
struct WahPair {
  float low[3];
  float high[3];
};

// Both filters share one resonance and differ only in cutoff, so their difference passes the band
// between the two edges.
WahPair wahPair(float lfo, float width, float centre, float sampleRate) {
  float lowCutoff, highCutoff;
  CIFXAutoWah::bandEdges(lfo, width, centre, sampleRate, lowCutoff, highCutoff);
  WahPair pair;
  butterworthLowPass2(sampleRate, lowCutoff, kWahResonance, pair.low);
  butterworthLowPass2(sampleRate, highCutoff, kWahResonance, pair.high);
  return pair;
}

}  // namespace

void CIFXWahPr::setSampleRate(float rate) {
  if (!storeSampleRate(sampleRate, rate)) return;
  updateCoefficients();
}

// Sets the cycle length from the initial RATE target, so that a song position given before any
// parameters still locks to a valid note length.
CIFXAutoWah::CIFXAutoWah() { noteBeats = lfoSyncCycleBeats(target[0]); }

void CIFXAutoWah::bandEdges(float lfo, float width, float centre, float sampleRate, float& low,
                            float& high) {
  // Example: LFO 0 and CENTR 1 give c = 0.5 and positions 0.835 and 0.865, so cutoffs of about
  // 3918 Hz and 5267 Hz; the LFO and WIDTH shift both positions together by m.
  const float m = lfo * 0.125f * width;
  const float c = 0.5f * centre;
  const float lowPosition = std::clamp(c + 0.335f + m, 0.0f, 1.0f);
  const float highPosition = std::clamp(c + 0.365f + m, 0.0f, 1.0f);
  // Caps each cutoff below half the rate: at 44100 Hz the limit is 20286 Hz, just above the
  // roughly 20000 Hz of position 1.
  const float limit = 0.46f * sampleRate;
  low = std::min(std::exp2(14.286341f * lowPosition) + 19.0f, limit);
  high = std::min(std::exp2(14.286341f * highPosition) + 19.0f, limit);
}

void CIFXAutoWah::clear() {
  if (cleared) return;
  cleared = true;
  for (auto& state : wahFilters) state = {};
}

void CIFXAutoWah::setTempo(double beatsPerMinute) {
  if (!storeLfoTempo(tempo, beatsPerMinute)) return;
  updateCoefficients();
}

void CIFXAutoWah::setSongPosition(double beats) {
  if (beats == songPosition) return;
  songPosition = beats;
  lockLfoPhase(beats, noteBeats, lfoPhase[0]);
  // The right LFO stays 4 steps ahead, wrapped into the 256-step cycle: a left step of 254 puts
  // the right one at 2.
  lfoPhase[1].step = (lfoPhase[0].step + 4) & 255;
  lfoPhase[1].fraction = lfoPhase[0].fraction;
}

void CIFXAutoWah::getParameterDisplay(int index, float value, char* text) const {
  const float x = clampUnit(value);
  switch (index) {
    case 0:
      std::snprintf(text, kEffectDisplayTextSize, "%s note", lfoSyncNoteLength(value).name);
      break;
    case 1:
      std::snprintf(text, kEffectDisplayTextSize, "%.1f %%", 100.0f * x);
      break;
    case 2:
      // CENTR 0 reads about 46.7 Hz and CENTR 1 about 3937 Hz.
      std::snprintf(text, kEffectDisplayTextSize, "%.1f Hz",
                    std::exp2(7.1431704f * x + 4.7930675f) + 19.0f);
      break;
    default:
      break;
  }
}

void CIFXAutoWah::setParameters(const float params[kParameterCount]) {
  if (setPlainTargets(target, params, 0)) updateCoefficients();
}

void CIFXAutoWah::updateCoefficients() {
  noteBeats = lfoSyncCycleBeats(target[0]);
  lfoIncrement = syncedLfoIncrement(tempo, noteBeats, sampleRate);
}

void CIFXAutoWah::process(float* left, float* right, int frames) {
  // Without a rate there is no band to place; the block passes unchanged.
  if (usableSampleRate(sampleRate) < 0.0f || frames <= 0) {
    // Marks the effect as holding state again, so a later clear() resets the filters.
    cleared = false;
    return;
  }
  ScopedFlushDenormals flush;
  // The block glides from the LFO position at its start to one increment beyond it.
  WahPair before[2], after[2];
  for (int c = 0; c < 2; ++c) {
    const float lfo = stepSineLfo(lfoPhase[c], lfoIncrement);
    before[c] = wahPair(lfo, smoothed[1], smoothed[2], sampleRate);
  }
  slewParameter(&smoothed[1], target[1], 16);
  slewParameter(&smoothed[2], target[2], 16);
  for (int c = 0; c < 2; ++c) {
    // A zero increment here: the only LFO step of the call is the one taken before the settings
    // moved.
    const float lfo = stepSineLfo(lfoPhase[c], 0.0f);
    after[c] = wahPair(lfo, smoothed[1], smoothed[2], sampleRate);
  }

  const float perFrame = 1.0f / static_cast<float>(frames);
  float* const io[2] = {left, right};
  float stored = 0.0f;
  for (int c = 0; c < 2; ++c) {
    float low[3], high[3], lowInc[3], highInc[3];
    for (int k = 0; k < 3; ++k) {
      low[k] = before[c].low[k];
      high[k] = before[c].high[k];
      // The increments are added before each frame's sample, so the coefficients reach the after
      // set on the last frame: with 4 frames, frame 0 runs a quarter of the way and frame 3 at the
      // end.
      lowInc[k] = (after[c].low[k] - low[k]) * perFrame;
      highInc[k] = (after[c].high[k] - high[k]) * perFrame;
    }
    LowPassSectionState lowState = wahFilters[2 * c];
    LowPassSectionState highState = wahFilters[2 * c + 1];
    float* samples = io[c];
    for (int i = 0; i < frames; ++i) {
      for (int k = 0; k < 3; ++k) {
        low[k] += lowInc[k];
        high[k] += highInc[k];
      }
      const float x = sanitizeSample(samples[i]);
      samples[i] = runLowPassSection(high, highState, x) - runLowPassSection(low, lowState, x);
      // The call's stored level is the largest first-state magnitude of either filter, handed to
      // endCall.
      stored = std::max(stored, std::max(std::fabs(highState.w1), std::fabs(lowState.w1)));
    }
    wahFilters[2 * c] = lowState;
    wahFilters[2 * c + 1] = highState;
  }
  endCall(stored, frames);
}

bool CIFXAutoWah::canRest() const { return quietFor(filterSettleFrames(sampleRate)); }

// Repeats the LFO and settings moves of process without audio, so a rested effect resumes at the
// same LFO position.
void CIFXAutoWah::rest(int frames) {
  if (usableSampleRate(sampleRate) < 0.0f || frames <= 0) {
    cleared = false;
    return;
  }
  // As process: a step of the LFO and of the settings per call, whatever its length.
  for (int c = 0; c < 2; ++c) advanceSineLfo(lfoPhase[c], lfoIncrement);
  slewParameter(&smoothed[1], target[1], 16);
  slewParameter(&smoothed[2], target[2], 16);
  for (int c = 0; c < 2; ++c) advanceSineLfo(lfoPhase[c], 0.0f);
  endCall(0.0f, frames);
}
