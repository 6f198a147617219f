#pragma once
// The system-effect interface of the chorus and the reverb, which run on the two send buses.
//
// Once per sub-block of at most 16 frames while its slot is on, the engine calls setParameters
// then process (or rest, once nothing audible is left in its lines and nothing comes in); process
// replaces the send signal by the effect's return signal. setSampleRate comes only when the host
// sets a rate; until then an effect owns no lines and process leaves the audio untouched. process
// must accept silent input at any time. All calls come from one thread at a time.

#include "effects/effectDsp.h"

class CSFX {
 public:
  static constexpr int kParameterCount = 4;

  CSFX() = default;
  CSFX(const CSFX&) = delete;
  CSFX& operator=(const CSFX&) = delete;
  virtual ~CSFX() = default;

  virtual void markCleared();
  // Overrides empty their lines once (nothing when already cleared).
  virtual void clear();
  // Stores the rate (-1 for a rate that is not usable); overrides reallocate and recompute on a
  // change.
  virtual void setSampleRate(float rate);
  // Display text of parameter index 0..3 into text (at least kEffectDisplayTextSize chars); any
  // other index leaves text untouched.
  virtual void getParameterDisplay(int index, float value, char* text) const;
  virtual void getCurrentParameterDisplay(int index, char* text) const;
  // Base: the four values, held to 0..1, become the targets.
  virtual void setParameters(const float params[kParameterCount]);
  virtual void allocateCommonBuffers();
  virtual void allocateBuffers();
  virtual void updateCommonCoefficients();
  virtual void updateCoefficients();
  virtual void process(float* left, float* right, int frames);
  // Stands in for process over silence for an effect whose lines hold nothing audible, which the
  // engine then need not run: the smoothed values move frame by frame as process moves them (one
  // an effect does not smooth is never read, so it may move too), and an effect that runs an LFO
  // steps it as process would. The lines stay as they are. `frames` may be any count.
  virtual void rest(int frames);

  float sampleRate = -1.0f;
  float smoothed[kParameterCount] = {0.5f, 0.5f, 0.5f, 0.5f};
  // Start where the smoothed values start, so processing before setParameters stays in range.
  float target[kParameterCount] = {0.5f, 0.5f, 0.5f, 0.5f};
  bool cleared = false;
};
