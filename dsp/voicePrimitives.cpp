/*
 * Holds the per-voice building blocks. ADSR and AR envelope steppers run once per sub-block: each
 * advances e.level on a 0..255 scale and sets e.step, which the render adds to the output once per
 * sample. Other parts map a normalised cutoff to Hz and design one or two low-pass biquad
 * sections. The LFO evaluator advances an index around a 256-step cycle and returns one of ten
 * waves clamped to -1..1.
 */
#include "dsp/voicePrimitives.h"

#include <cmath>
#include <emmintrin.h>
#include <numbers>

void adsrStep(float attackTime, float sustain, EnvelopeState& e, const EnvelopeRates& rates, int n) {
  // An n of zero or less counts as 1, so the division never divides by zero.
  const float perSample = 1.0f / static_cast<float>(n > 0 ? n : 1);
  if (e.state == kEnvAttack) {
    // An instant attack jumps the output to 1 and falls through into the decay in the same call.
    if (attackTime <= 0.0f || e.level >= 255.0) {
      e.level = 255.0;
      e.output = 1.0f;
      e.state = kEnvDecay;
    } else {
      const double next = std::fmin(e.level + rates.attack, 255.0);
      // With rates.attack 25.5 from level 0, next is 25.5, giving 0.1 per sub-block and 0.00625
      // per sample when n = 16.
      e.step = static_cast<float>((next - e.level) / 255.0) * perSample;
      e.level = next;
      return;
    }
  }
  if (e.state == kEnvDecay) {
    if (e.level <= 0.0) {
      e.state = kEnvSustain;
      e.level = 255.0;
    } else {
      const double next = std::fmax(e.level - rates.decay, 0.0);
      const float from = curveAtLevel(e);
      // The curve's fall is scaled by 1 - sustain, so the decay ends at the sustain level instead
      // of 0.
      e.step = (curveKept(e, next) - from) * (1.0f - sustain) * perSample;
      e.level = next;
      return;
    }
  }
  switch (e.state) {
    case kEnvSustain:
      sustainStep(sustain, e, perSample);
      break;
    case kEnvRelease:
      // The release is scaled by releaseFrom, so the fall starts from wherever the output stood.
      e.step = releaseFall(e, rates.release) * e.releaseFrom * perSample;
      break;
    default:  // hold: nothing moves
      break;
  }
}

void arStep(bool hold, float attackTime, EnvelopeState& e, double attackRate, double releaseRate, int n) {
  const float perSample = 1.0f / static_cast<float>(n > 0 ? n : 1);
  if (e.state == kEnvAttack) {
    if (attackTime <= 0.0f || e.level >= 255.0) {
      e.level = 255.0;
      e.output = 1.0f;
      // AR has no decay: after the attack it either holds at full or releases at once.
      e.state = hold ? kEnvHold : kEnvRelease;
    } else {
      const double next = std::fmin(e.level + attackRate, 255.0);
      e.step = static_cast<float>((next - e.level) / 255.0) * perSample;
      e.level = next;
      return;
    }
  }
  if (e.state == kEnvHold) {
    e.step = 0.0f;
  } else if (e.state == kEnvRelease) {
    e.step = releaseFall(e, releaseRate) * perSample;
  }
}

float lowPassCutoffHz(float x, float rate) {
  // Evaluated in double and rounded once: the float functions of the C libraries differ in their
  // last bit, which resonant filters carry into the sound (Linux and Windows renders would differ).
  const float wanted = static_cast<float>(std::exp2(static_cast<double>(14.28634f * x))) + 19.0f;
  // The cutoff is capped at 0.46 x rate, which is 14720 Hz at 32000.
  const float limit = 0.46f * rate;
  return wanted < limit ? wanted : limit;
}

int lowPassCoefficients(float x, float r, float rate, int32_t slope, FilterSection sections[2]) {
  const double F = rate;
  const double fc = lowPassCutoffHz(x, rate);
  const double K = std::tan(std::numbers::pi * fc / F);
  const double c = 2.0 * F / (2.0 * F * K + 1.0);
  // Resonance r lowers q from c at r = 0 down to c / 9 at r = 1.
  const double q = c / (8.0 * r + 1.0);
  // Each section differs only in its damping constant k. Any slope other than 1 cascades two
  // sections.
  auto design = [c, q](double k) {
    const double D = 1.0 + k * q + c * c;
    return FilterSection{static_cast<float>(2.0 * (1.0 - c * c) / D), static_cast<float>((1.0 - k * q + c * c) / D),
                         static_cast<float>(1.0 / D)};
  };
  if (slope == 1) {
    sections[0] = design(1.4142);
    return 1;
  }
  sections[0] = design(0.765367);
  sections[1] = design(1.847759);
  return 2;
}

namespace {

// Integers 0..32767 for the random waves.
int32_t nextRandom(uint32_t& seed) {
  // The seed is advanced on every call; bits 16..30 of the new seed give 0..32767.
  seed = seed * 1103515245u + 12345u;
  return static_cast<int32_t>((seed >> 16) & 0x7FFF);
}

}  // namespace

float lfoValue(int32_t wave, LfoState& p) {
  const int32_t whole = static_cast<int32_t>(p.fraction);
  // Whole steps in the fraction move the index, and the mask wraps it: 250 + 10.25 gives index 4
  // and fraction 0.25.
  p.index = (p.index + whole) & (kLfoSineSteps - 1);
  p.fraction -= static_cast<float>(whole);
  const int32_t i = p.index;
  const float f = p.fraction;
  const float x = static_cast<float>(i) + f;
  float value = 0.0f;
  switch (wave) {
    case 0:
    case 1:
      // At i = 255 this reads entry 256, the table's guard copy of entry 0.
      value = lfoSineTable[i] + (lfoSineTable[i + 1] - lfoSineTable[i]) * f;
      break;
    case 2:
    case 3: {
      const float y = x * 4.0f / 255.0f;
      // The wave rises from 0 toward 1 over the first quarter, falls through 0 to about -1 by
      // index 192, then climbs back.
      value = i < 64 ? y : (i < 192 ? 2.0f - y : y - 4.0f);
      break;
    }
    case 4:
    case 5:
      value = x * 2.0f / 255.0f - 1.0f;
      break;
    case 6:
    case 7:
      value = i < 128 ? 1.0f : -1.0f;
      break;
    case 8:
      // The index only falls below its previous value when a new cycle begins. The held value then
      // moves by at most 0.005, in steps of 0.001.
      if (i < p.lastIndex) {
        p.heldRandom += static_cast<float>(nextRandom(p.randomSeed) % 11 - 5) * 0.001f;
        p.heldRandom = p.heldRandom < -1.0f ? -1.0f : (p.heldRandom > 1.0f ? 1.0f : p.heldRandom);
      }
      p.lastIndex = i;
      value = p.heldRandom;
      break;
    case 9:
      if (i < p.lastIndex)
        p.heldRandom = static_cast<float>(nextRandom(p.randomSeed) % 32769) / 16384.0f - 1.0f;
      p.lastIndex = i;
      value = p.heldRandom;
      break;
    default:
      // Unknown waves return 0, but the index has already advanced.
      return 0.0f;
  }
  // Each odd wave is the negation of the even wave before it.
  if (wave == 1 || wave == 3 || wave == 5 || wave == 7) value = -value;
  return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}
