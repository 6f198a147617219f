/*
 * Default system-effect behaviour: parameters are held to 0..1 and become the targets, process
 * only marks the effect as no longer cleared, and rest slews every smoothed value toward its
 * target as process would.
 */
#include "effects/CSFX.h"

#include <cstdio>

void CSFX::markCleared() { cleared = true; }

void CSFX::clear() { markCleared(); }

void CSFX::setSampleRate(float rate) { sampleRate = usableSampleRate(rate); }

void CSFX::getParameterDisplay(int index, float value, char* text) const {
  if (index < 0 || index >= kParameterCount) return;
  std::snprintf(text, kEffectDisplayTextSize, "%.1f", value);
}

void CSFX::getCurrentParameterDisplay(int index, char* text) const {
  if (index < 0 || index >= kParameterCount) return;
  // Shows the stored target rather than the smoothed value, through the virtual formatter so that
  // an override's display rules apply.
  getParameterDisplay(index, target[index], text);
}

void CSFX::setParameters(const float params[kParameterCount]) {
  for (int i = 0; i < kParameterCount; ++i) target[i] = clampUnit(params[i]);
}

void CSFX::allocateCommonBuffers() { cleared = true; }

void CSFX::allocateBuffers() { allocateCommonBuffers(); }

void CSFX::updateCommonCoefficients() {}

void CSFX::updateCoefficients() { updateCommonCoefficients(); }

void CSFX::process(float*, float*, int) { cleared = false; }

void CSFX::rest(int frames) {
  for (int i = 0; i < kParameterCount; ++i) slewFrames(&smoothed[i], target[i], frames);
}
