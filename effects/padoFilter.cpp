/*
 * Per-channel audio filters that share one scheme. Setters store a held cutoff (and, in the Q
 * family, a gain and a q) per channel and mark that channel dirty. processSample then rebuilds the
 * channel's coefficients on its first sample after a change and filters one sample. padoFilterLP6
 * is a single one-pole section; padoFilterBw2 chains up to kMaxSections biquads per channel, each
 * made from an analog prototype that is scaled by a prewarped tangent and mapped by the bilinear
 * transform; padoFilterButterworth chooses the prototypes for its design. A channel without a
 * usable rate or cutoff passes its input through unchanged.
 */
#include "effects/padoFilter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// Values smaller than this are flushed to 0 in the filter states.
constexpr float kFlush = 1e-35f;

// Zeroes magnitudes below 1e-35 in the recursive states, so a decaying tail reaches exact zero and
// does not linger as ever-smaller values.
inline float flush(float v) { return std::fabs(v) < kFlush ? 0.0f : v; }

}  // namespace

// ---- padoFilter -----------------------------------------------------------------------------

const char* padoFilter::className() const { return "padoFilter"; }

// State is cleared and every channel marked dirty, because coefficients built for the old rate
// would now place the corner at a different frequency.
void padoFilter::setSampleRate(int rate) {
  pado::setSampleRate(rate);
  clearState();
  markDirty(kAllChannels);
}

// Cutoffs go back to 0 and every flag is cleared, then only channels below the new channelCount
// are marked. With a cutoff of 0, designCutoff returns 0, so each channel passes audio until a
// cutoff is set.
bool padoFilter::setChannelCount(int channels) {
  if (!pado::setChannelCount(channels)) return false;
  for (int c = 0; c < kMaxChannels; ++c) {
    cutoff[c] = 0.0f;
    dirty[c] = false;
  }
  markDirty(kAllChannels);
  return true;
}

int padoFilter::getFilterMode() const { return filterMode; }

void padoFilter::setFilterMode(int mode) {
  filterMode = mode;
  markDirty(kAllChannels);
}

float padoFilter::getCutoff(int channel) const {
  return validChannel(channel) ? cutoff[channel] : 0.0f;
}

// The cutoff is held to at least 0.1 Hz and, once a rate is known, to at most rate / 2 - 1 (22049
// Hz at 44100). NaN is ignored. A channel is marked dirty only when its stored value actually
// changes, so repeating the same value costs no redesign.
void padoFilter::setCutoff(float hertz, int channel) {
  if (std::isnan(hertz)) return;
  float held = std::max(hertz, 0.1f);
  if (sampleRate > 0) held = std::min(held, std::max(static_cast<float>(sampleRate) * 0.5f - 1.0f, 0.1f));
  const int from = channel == kAllChannels ? 0 : channel;
  const int to = channel == kAllChannels ? channelCount - 1 : channel;
  // from and to are computed before this check, but no channel is touched until the check passes.
  if (channel != kAllChannels && !validChannel(channel)) return;
  for (int c = from; c <= to; ++c) {
    if (cutoff[c] != held) {
      cutoff[c] = held;
      dirty[c] = true;
    }
  }
}

void padoFilter::markDirty(int channel) {
  if (channel == kAllChannels) {
    for (int c = 0; c < channelCount; ++c) dirty[c] = true;
  } else if (validChannel(channel)) {
    dirty[channel] = true;
  }
}

// The value the designs use, 0 meaning pass through: no rate, a cutoff that is not positive, or a
// rate so low that rate / 2 - 1 falls under 0.1 Hz.
float padoFilter::designCutoff(int channel) const {
  if (sampleRate <= 0 || !(cutoff[channel] > 0.0f)) return 0.0f;
  const float highest = static_cast<float>(sampleRate) * 0.5f - 1.0f;
  if (highest < 0.1f) return 0.0f;
  return std::clamp(cutoff[channel], 0.1f, highest);
}

// ---- padoFilterLP6 --------------------------------------------------------------------------

const char* padoFilterLP6::className() const { return "padoFilterLP6"; }

// Records are reset for every channel slot before the base resets the cutoffs, so coefficients
// never outlive a change of channel count.
bool padoFilterLP6::setChannelCount(int channels) {
  if (!acceptableChannelCount(channels)) return false;
  for (Record& r : records) r = Record{};
  return padoFilter::setChannelCount(channels);
}

void padoFilterLP6::clearState() {
  for (Record& r : records) {
    r.x1 = 0.0f;
    r.y1 = 0.0f;
  }
}

// Converts an RC pair to its corner 1 / (2 pi R C): 10 kOhm with 10 nF gives about 1591.5 Hz. A
// part that is not positive, or NaN, is ignored.
void padoFilterLP6::setRC(float resistance, float capacitance, int channel) {
  if (!(resistance > 0.0f) || !(capacitance > 0.0f)) return;
  setCutoff(1.0f / (2.0f * kPi * resistance * capacitance), channel);
}

// Bilinear one-pole without prewarping, with w = 2 pi f and k = 1 / (w + 2 fs). The DC gain (b0 +
// b1) / (1 + a1) works out to 1. At 48000 Hz and 1000 Hz: b0 = b1 = 0.0614 and a1 = -0.8771. At 1
// Hz or below the record is the identity.
void padoFilterLP6::computeCoefficients(Record& record, float hertz) const {
  if (hertz > 1.0f && sampleRate > 0) {
    const float w = 2.0f * kPi * hertz;
    const float twiceRate = 2.0f * static_cast<float>(sampleRate);
    const float k = 1.0f / (w + twiceRate);
    record.b0 = record.b1 = k * w;
    record.a1 = (w - twiceRate) * k;
  } else {
    record.b0 = 1.0f;
    record.b1 = 0.0f;
    record.a1 = 0.0f;
  }
}

// Same denominator as the low-pass, with b1 = -b0, so DC is removed and the gain at the Nyquist
// frequency is 1.
void padoFilterLP6::computeHighPassCoefficients(Record& record, float hertz) const {
  if (hertz > 1.0f && sampleRate > 0) {
    const float w = 2.0f * kPi * hertz;
    const float twiceRate = 2.0f * static_cast<float>(sampleRate);
    const float k = 1.0f / (w + twiceRate);
    record.b0 = k * twiceRate;
    record.b1 = -k * twiceRate;
    record.a1 = (w - twiceRate) * k;
  } else {
    record.b0 = 1.0f;
    record.b1 = 0.0f;
    record.a1 = 0.0f;
  }
}

// Coefficients are rebuilt from the held cutoff before this sample is filtered, so a setter's
// change takes effect on the channel's next sample.
float padoFilterLP6::processSample(float x, int64_t, int channel) {
  Record& r = records[channel];
  if (takeDirty(channel)) computeCoefficients(r, designCutoff(channel));
  const float y = flush(r.b1 * r.x1 + r.b0 * x - r.a1 * r.y1);
  r.x1 = x;
  r.y1 = y;
  return y;
}

// ---- padoFilterQ ----------------------------------------------------------------------------

const char* padoFilterQ::className() const { return "padoFilterQ"; }

bool padoFilterQ::setChannelCount(int channels) {
  if (!acceptableChannelCount(channels)) return false;
  for (int c = 0; c < kMaxChannels; ++c) gain[c] = q[c] = 0.0f;
  return padoFilter::setChannelCount(channels);
}

float padoFilterQ::getGain(int channel) const {
  return validChannel(channel) ? gain[channel] : 0.0f;
}

// Same pattern as setCutoff, but any value that is not NaN is stored unclamped.
void padoFilterQ::setGain(float value, int channel) {
  if (std::isnan(value)) return;
  const int from = channel == kAllChannels ? 0 : channel;
  const int to = channel == kAllChannels ? channelCount - 1 : channel;
  if (channel != kAllChannels && !validChannel(channel)) return;
  for (int c = from; c <= to; ++c) {
    if (gain[c] != value) {
      gain[c] = value;
      dirty[c] = true;
    }
  }
}

float padoFilterQ::getQ(int channel) const { return validChannel(channel) ? q[channel] : 0.0f; }

void padoFilterQ::setQ(float value, int channel) {
  if (std::isnan(value)) return;
  const int from = channel == kAllChannels ? 0 : channel;
  const int to = channel == kAllChannels ? channelCount - 1 : channel;
  if (channel != kAllChannels && !validChannel(channel)) return;
  for (int c = from; c <= to; ++c) {
    if (q[c] != value) {
      q[c] = value;
      dirty[c] = true;
    }
  }
}

// ---- padoFilterBw2 --------------------------------------------------------------------------

const char* padoFilterBw2::className() const { return "padoFilterBw2"; }

// Sections lose both their coefficients and their state; the Q and base setChannelCount then reset
// gain, q and cutoff.
bool padoFilterBw2::setChannelCount(int channels) {
  if (!acceptableChannelCount(channels)) return false;
  freeSections();
  return padoFilterQ::setChannelCount(channels);
}

void padoFilterBw2::clearState() {
  for (auto& channel : sections)
    for (padoBiquad& s : channel) s.w1 = s.w2 = 0.0f;
}

void padoFilterBw2::freeSections() {
  for (auto& channel : sections)
    for (padoBiquad& s : channel) s = padoBiquad{};
}

// Goes back through setChannelCount, which resets the sections and every channel's cutoff, gain
// and q.
bool padoFilterBw2::setSectionCount(int count) {
  if (count < 1 || count > kMaxSections) return false;
  sectionCount = count;
  if (channelCount > 0) setChannelCount(channelCount);
  return true;
}

// Frequency scaling of an analog prototype: s becomes s / t, so the first-order terms are divided
// by t and the second-order terms by t squared.
void padoFilterBw2::scalePrototype(padoPrototype& p, float t) const {
  p.d1 /= t;
  p.c1 /= t;
  p.d2 /= t * t;
  p.c2 /= t * t;
}

// Bilinear map s = (1 - z^-1) / (1 + z^-1) of (c0 + c1 s + c2 s^2) / (d0 + d1 s + d2 s^2),
// normalised by the denominator's z^0 term. The feedback terms are stored negated, so runSections
// adds them.
void padoFilterBw2::bilinear(padoBiquad& s, const padoPrototype& p) const {
  const float k = 1.0f / (p.d0 + p.d1 + p.d2);
  s.b0 = (p.c0 + p.c1 + p.c2) * k;
  s.b1 = (2.0f * p.c0 - 2.0f * p.c2) * k;
  s.b2 = (p.c0 - p.c1 + p.c2) * k;
  s.na1 = -(2.0f * p.d0 - 2.0f * p.d2) * k;
  s.na2 = -(p.d0 - p.d1 + p.d2) * k;
}

// Scaling by tan(pi f / fs) before the bilinear map puts the digital corner exactly at f.
void padoFilterBw2::computeSection(padoBiquad& section, const padoPrototype& prototype,
                                   float hertz) {
  padoPrototype p = prototype;
  // In double and rounded once, so that every system's library gives the same coefficient.
  scalePrototype(p, static_cast<float>(std::tan(static_cast<double>(kPi * hertz / static_cast<float>(sampleRate)))));
  bilinear(section, p);
}

// A negative bandwidth tunes every section to hertz. Otherwise sections in the first half use
// hertz / (bandwidth + 1) and the rest use hertz x (bandwidth + 1), both held to 2..rate / 2 - 1.
// For example, 1000 Hz with bandwidth 0.5 puts the sections at 666.7 Hz and 1500 Hz.
void padoFilterBw2::computeSections(padoBiquad* channelSections, const padoPrototype* prototypes,
                                    float hertz, float bandwidth) {
  if (bandwidth < 0.0f) {
    for (int i = 0; i < sectionCount; ++i) computeSection(channelSections[i], prototypes[i], hertz);
    return;
  }
  const float b = bandwidth + 1.0f;
  const float highest = std::max(static_cast<float>(sampleRate) * 0.5f - 1.0f, 2.0f);
  const float lower = std::clamp(hertz / b, 2.0f, highest);
  const float upper = std::clamp(hertz * b, 2.0f, highest);
  for (int i = 0; i < sectionCount; ++i)
    computeSection(channelSections[i], prototypes[i], 2 * i < sectionCount ? lower : upper);
}

// Direct form II over sections [from, to), each feeding the next, with both w and the output
// flushed.
float padoFilterBw2::runSections(padoBiquad* s, int from, int to, float x) {
  for (int i = from; i < to; ++i) {
    padoBiquad& b = s[i];
    const float w = flush(x + b.na1 * b.w1 + b.na2 * b.w2);
    const float y = flush(b.b0 * w + b.b1 * b.w1 + b.b2 * b.w2);
    b.w2 = b.w1;
    b.w1 = w;
    x = y;
  }
  return x;
}

// Does nothing unless the channel is dirty. A cutoff of 0 from designCutoff sets passing and
// leaves the sections as they were.
void padoFilterBw2::refresh(int channel) {
  if (!takeDirty(channel)) return;
  padoBiquad* s = sections[channel];
  const float hertz = designCutoff(channel);
  passing[channel] = hertz <= 0.0f;
  if (!passing[channel]) design(s, hertz, q[channel]);
}

float padoFilterBw2::processSample(float x, int64_t, int channel) {
  refresh(channel);
  if (passing[channel]) return x;
  return runSections(sections[channel], 0, sectionCount, x);
}

// ---- padoFilterButterworth ------------------------------------------------------------------

namespace {

// Section dampings 2 sin((2k - 1) pi / 2n), as the designs give them.
constexpr float kDamping2[] = {1.4142f};
constexpr float kDamping4[] = {0.765367f, 1.847759f};
constexpr float kDamping6[] = {0.5176f, 1.4142f, 1.9319f};
constexpr float kDamping8LowPass[] = {0.390181f, 1.11114f, 1.662939f, 1.961571f};
constexpr float kDamping8HighPass[] = {0.3902f, 1.1111f, 1.6629f, 1.961571f};

padoPrototype lowPass(float damping) { return {1.0f, damping, 1.0f, 1.0f, 0.0f, 0.0f}; }
padoPrototype highPass(float damping) { return {1.0f, damping, 1.0f, 0.0f, 0.0f, 1.0f}; }

// The default covers the eighth-order and four-section band designs.
int sectionsOf(padoBwDesign d) {
  switch (d) {
    case padoBwDesign::lowPass2:
    case padoBwDesign::highPass2: return 1;
    case padoBwDesign::lowPass4:
    case padoBwDesign::highPass4:
    case padoBwDesign::bandPass2:
    case padoBwDesign::bandStop2: return 2;
    case padoBwDesign::lowPass6:
    case padoBwDesign::highPass6: return 3;
    default: return 4;
  }
}

bool isBandStop(padoBwDesign d) {
  return d == padoBwDesign::bandStop2 || d == padoBwDesign::bandStop4;
}

}  // namespace

padoFilterButterworth::padoFilterButterworth(padoBwDesign design) : design_(design) {
  setSectionCount(sectionsOf(design));
}

void padoFilterButterworth::design(padoBiquad* s, float hertz, float quality) {
  // A negative q would turn the dampings (or the band) negative: unstable.
  const float qq = std::max(quality, 0.0f);
  // Resonance lowers every damping: q = 0 keeps Butterworth dampings, and q = 1 divides them by 9
  // (1.4142 becomes 0.157). The band designs ignore r; q widens their band instead.
  const float r = 1.0f / (qq * 8.0f + 1.0f);
  const float n = static_cast<float>(sectionCount);
  padoPrototype p[kMaxSections];
  float bandwidth = -1.0f;
  auto poles = [&](const float* dampings, int count, bool high) {
    for (int i = 0; i < count; ++i) p[i] = high ? highPass(dampings[i] * r) : lowPass(dampings[i] * r);
  };
  switch (design_) {
    case padoBwDesign::lowPass2: poles(kDamping2, 1, false); break;
    case padoBwDesign::highPass2: poles(kDamping2, 1, true); break;
    case padoBwDesign::lowPass4: poles(kDamping4, 2, false); break;
    case padoBwDesign::highPass4: poles(kDamping4, 2, true); break;
    case padoBwDesign::lowPass6: poles(kDamping6, 3, false); break;
    case padoBwDesign::highPass6: poles(kDamping6, 3, true); break;
    case padoBwDesign::lowPass8: poles(kDamping8LowPass, 4, false); break;
    case padoBwDesign::highPass8: poles(kDamping8HighPass, 4, true); break;
    // With n = 2 and q = 0 the bandwidth is 0.5. The high-pass goes to the lower frequency and the
    // low-pass to the upper one, and in series they keep the band between them.
    case padoBwDesign::bandPass2:
      p[0] = highPass(kDamping2[0]);
      p[1] = lowPass(kDamping2[0]);
      bandwidth = 1.0f / n + qq;
      break;
    // Same band edges as band-pass, with the low-pass at the lower edge and the high-pass at the
    // upper edge, so the region between them is cut.
    case padoBwDesign::bandStop2:
      p[0] = lowPass(kDamping2[0]);
      p[1] = highPass(kDamping2[0]);
      bandwidth = 1.0f - 1.0f / n + qq;
      break;
    case padoBwDesign::bandPass4:
      p[0] = highPass(kDamping4[0]);
      p[1] = highPass(kDamping4[1]);
      p[2] = lowPass(kDamping4[0]);
      p[3] = lowPass(kDamping4[1]);
      bandwidth = 1.0f / n + qq;
      break;
    case padoBwDesign::bandStop4:
      p[0] = lowPass(kDamping4[0]);
      p[1] = lowPass(kDamping4[1]);
      p[2] = highPass(kDamping4[0]);
      p[3] = highPass(kDamping4[1]);
      bandwidth = 1.0f - 1.0f / n + qq;
      break;
  }
  computeSections(s, p, hertz, bandwidth);
}

// Band-stop sections cannot run in series, because the low half would remove what the high half
// must pass. Other designs take the plain chain.
float padoFilterButterworth::processSample(float x, int64_t frame, int channel) {
  if (!isBandStop(design_)) return padoFilterBw2::processSample(x, frame, channel);
  refresh(channel);
  if (passing[channel]) return x;
  // Parallel form: the low half and the high half each from the input, summed.
  padoBiquad* s = sections[channel];
  const int half = sectionCount / 2;
  return runSections(s, 0, half, x) + runSections(s, half, sectionCount, x);
}
