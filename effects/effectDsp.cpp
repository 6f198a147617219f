#include "effects/effectDsp.h"

#include <algorithm>
#include <cstdio>
#include <emmintrin.h>

void formatDecibels(float value, char* text) {
  if (value > 0.0f) {
    const float decibels = static_cast<float>(20.0 * std::log10(static_cast<double>(value)));
    std::snprintf(text, kEffectDisplayTextSize, "%.2f dB", decibels);
  } else {
    std::snprintf(text, kEffectDisplayTextSize, "-oo");
  }
}

namespace {

// The warped cutoff term C = 2 fs / (2 fs tan(pi f / fs) + 1) (not the textbook cotangent),
// with f held to at most 0.46 fs. Returns 0 when the rate is not usable or the cutoff is not
// positive (a cutoff of 0 would put a pole on the unit circle).
float warpedCutoffTerm(float sampleRate, float cutoff) {
  if (usableSampleRate(sampleRate) < 0.0f || !(cutoff > 0.0f)) return 0.0f;
  const float f = std::min(cutoff, 0.46f * sampleRate);
  // In double and rounded once, so that every system's library gives the same coefficient.
  const float t = static_cast<float>(std::tan(static_cast<double>(3.1415927f * f / sampleRate)));
  return 2.0f * sampleRate / (2.0f * sampleRate * t + 1.0f);
}

void lowPassSection(float d, float q, float out[3]) {
  const float m = q + d + 1.0f;
  out[0] = 2.0f * (1.0f - d) / m;
  out[1] = (d - q + 1.0f) / m;
  out[2] = 1.0f / m;
}

// Without a usable rate or cutoff the section is the plain smoother {0, 0, 0.25} (unity at DC).
void neutralSection(float out[3]) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 0.25f;
}

}  // namespace

void butterworthLowPass2(float sampleRate, float cutoff, float resonance, float out[3]) {
  const float c = warpedCutoffTerm(sampleRate, cutoff);
  if (c <= 0.0f) return neutralSection(out);
  const float e = c / (clampUnit(resonance) * 8.0f + 1.0f);
  lowPassSection(c * c, e * 1.4142f, out);
}

void butterworthLowPass4(float sampleRate, float cutoff, float resonance, float first[3],
                         float second[3]) {
  const float c = warpedCutoffTerm(sampleRate, cutoff);
  if (c <= 0.0f) {
    neutralSection(first);
    neutralSection(second);
    return;
  }
  const float e = c / (clampUnit(resonance) * 8.0f + 1.0f);
  lowPassSection(c * c, e * 0.765367f, first);
  lowPassSection(c * c, e * 1.847759f, second);
}

namespace {

// One frame of readSweptLine.
inline float readSweptFrame(const float* line, int ringEnd, float ringEndF, float sweep, int step, float fraction,
                            float width, float start) {
  const float wave = lfoSineTable[step] + (lfoSineTable[step + 1] - lfoSineTable[step]) * fraction;
  float p = (wave + 1.0f) * sweep * width + start;
  while (p > ringEndF) p -= ringEndF;
  const int i = std::clamp(static_cast<int>(p), 0, ringEnd);
  return line[i] + (line[i + 1] - line[i]) * (p - static_cast<float>(i));
}

}  // namespace

void readSweptLine(const float* line, int ringEnd, float sweep, const int* steps, const float* fractions,
                   const float* widths, const float* starts, float* out, int count) {
  const float ringEndF = static_cast<float>(ringEnd);
  const __m128 one = _mm_set1_ps(1.0f), sweeps = _mm_set1_ps(sweep), end = _mm_set1_ps(ringEndF);
  const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(ringEnd);
  int f = 0;
  for (; f + 4 <= count; f += 4) {
    alignas(16) float below[4], above[4];
    for (int k = 0; k < 4; ++k) {
      below[k] = lfoSineTable[steps[f + k]];
      above[k] = lfoSineTable[steps[f + k] + 1];
    }
    const __m128 a = _mm_load_ps(below);
    const __m128 wave = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(above), a), _mm_loadu_ps(fractions + f)));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(wave, one), sweeps), _mm_loadu_ps(widths + f)),
                          _mm_loadu_ps(starts + f));
    // A sweep reaches less than a ring's length past its start: one turn back is all it takes.
    p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpgt_ps(p, end), end));
    if (_mm_movemask_ps(_mm_cmpgt_ps(p, end)) != 0) {
      for (int k = 0; k < 4; ++k)
        out[f + k] = readSweptFrame(line, ringEnd, ringEndF, sweep, steps[f + k], fractions[f + k], widths[f + k],
                                    starts[f + k]);
      continue;
    }
    __m128i i = _mm_cvttps_epi32(p);
    i = _mm_and_si128(i, _mm_cmpgt_epi32(i, zero));
    const __m128i over = _mm_cmpgt_epi32(i, last);
    i = _mm_or_si128(_mm_andnot_si128(over, i), _mm_and_si128(over, last));
    const __m128 within = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
    alignas(16) float here[4], next[4];
    for (int k = 0; k < 4; ++k) {
      here[k] = line[at[k]];
      next[k] = line[at[k] + 1];
    }
    const __m128 h = _mm_load_ps(here);
    _mm_storeu_ps(out + f, _mm_add_ps(h, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(next), h), within)));
  }
  for (; f < count; ++f)
    out[f] = readSweptFrame(line, ringEnd, ringEndF, sweep, steps[f], fractions[f], widths[f], starts[f]);
}

