/*
 * Implements the bypass effect that the insert-effect base class is: it stores the rate, tempo,
 * song position and clamped targets it is given, and leaves the audio as it is. Its only state
 * change is the `cleared` flag, which clear and buffer allocation set and which process or rest
 * reset.
 */
#include "effects/CIFX.h"

#include <cstdio>

void CIFX::markCleared() { cleared = true; }

void CIFX::clear() { markCleared(); }

void CIFX::setSampleRate(float rate) { sampleRate = usableSampleRate(rate); }

void CIFX::setTempo(double beatsPerMinute) { tempo = beatsPerMinute; }

void CIFX::setSongPosition(double beats) { songPosition = beats; }

void CIFX::getParameterDisplay(int index, float value, char* text) const {
  if (index < 0 || index >= kParameterCount) return;
  std::snprintf(text, kEffectDisplayTextSize, "%.1f", value);
}

void CIFX::getCurrentParameterDisplay(int index, char* text) const {
  if (index < 0 || index >= kParameterCount) return;
  // Shows the target, the setting last given, not the smoothed value that processing glides
  // through.
  getParameterDisplay(index, target[index], text);
}

void CIFX::setParameters(const float params[kParameterCount]) {
  for (int i = 0; i < kParameterCount; ++i) target[i] = clampUnit(params[i]);
}

void CIFX::setWetOnly(bool on) { wetOnly = on; }

void CIFX::allocateCommonBuffers() { cleared = true; }

void CIFX::allocateBuffers() { allocateCommonBuffers(); }

void CIFX::updateCommonCoefficients() {}

void CIFX::updateCoefficients() { updateCommonCoefficients(); }

void CIFX::process(float*, float*, int) { cleared = false; }

bool CIFX::canRest() const { return true; }

void CIFX::rest(int) { cleared = false; }

// After clear() this is false until the next process or rest, and true from then on, so a resting
// bypass takes no calls.
bool CIFX::restsStill() const { return !cleared; }
