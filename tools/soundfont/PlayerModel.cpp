/*
 * Models how a SoundFont player sounds a preset, so the planner can measure it: unit conversions
 * and envelopes first, then PresetVoices, which keeps the preset's regions with their sample
 * spans, groups the regions sounding at a key into Candidates (a region and, for stereo or panned
 * halves, its partner), renders single notes through a player-like filter and envelopes, and
 * derives levels, correlations, velocity curves and stereo images from them. Sample levels are
 * measured once and kept in `levels`, and the mixes of paired halves are kept in `pairMixes`. take
 * turns a Candidate into the Take the library plays, with loops aligned and the partner's phase
 * settled by mixOf.
 */
#include "tools/soundfont/PlayerModel.h"

#include "tools/soundfont/Calibration.h"

#include <algorithm>
#include <limits>
#include <numbers>
#include <utility>

namespace sfconv {

using namespace sf2;

// Centibels to decibels, scaled by kAttenuationScale; every level in this file that is derived
// from attenuation goes through this.
double attenuationDecibels(int centibels) { return centibels * kAttenuationScale / 10.0; }

// Absolute cents count from 8.1757989 Hz, MIDI key 0; for example 6900 cents gives 8.1757989 ×
// 2^5.75 ≈ 440 Hz.
double absoluteCentsToHertz(int cents) { return 8.1757989 * std::exp2(cents / 1200.0); }

// An amplitude factor: 200 cB (20 dB) gives 0.1, and 60 cB about 0.501.
double centibelsToGain(double cb) { return std::pow(10.0, -cb / 200.0); }

const VelocityCurve &defaultVelocityCurve()
{
  // Built on the first call only. Entry 0 stays 0, and v gives 40·log10(v/127) dB, the square of
  // v/127 as an amplitude, so velocity 64 sits about 11.9 dB under 127.
  static const VelocityCurve curve = [] {
    VelocityCurve c{};
    for (int v = 1; v < 128; ++v) c[v] = 40.0 * std::log10(v / 127.0);
    return c;
  }();
  return curve;
}

// Both envelopes keep their six generators in one order from their delay, so `first + n` reaches
// each stage. Hold and decay track the key from key 60: with keynumToVolEnvDecay 100, key 72 takes
// 1200 timecents off and halves the decay.
PlayerEnvelope playerEnvelope(const Region &r, int key, bool modulation)
{
  const int first = modulation ? delayModEnv : delayVolEnv;
  const int keyHold = modulation ? keynumToModEnvHold : keynumToVolEnvHold;
  const int keyDecay = modulation ? keynumToModEnvDecay : keynumToVolEnvDecay;
  PlayerEnvelope e; // delay, attack, hold, decay, sustain and release follow each other in both
  e.delay = timecentsToSeconds(r.value[first]);
  e.attack = timecentsToSeconds(r.value[first + 1]);
  e.hold = timecentsToSeconds(r.value[first + 2] + r.value[keyHold] * (60 - key));
  e.decay = timecentsToSeconds(r.value[first + 3] + r.value[keyDecay] * (60 - key));
  // The sustain generator is read as thousandths and clamped, so 0 keeps the full level and 1000
  // or more gives silence.
  e.sustain = 1.0 - std::clamp(r.value[first + 4], 0, 1000) / 1000.0;
  e.release = timecentsToSeconds(r.value[first + 5]);
  e.convexAttack = modulation;
  return e;
}

// A pitch envelope counts only when the part of its bend that does not stay reaches
// kBendLeastCents: 200 cents with sustain 0.75 moves 50 cents.
bool bends(const Region &r)
{
  if (r.value[modEnvToPitch] == 0) return false;
  const PlayerEnvelope e = playerEnvelope(r, kReferenceKey, true);
  return std::abs(r.value[modEnvToPitch]) * (1.0 - e.sustain) >= kBendLeastCents;
}

double delaySeconds(const Region &r)
{
  // -12000 timecents or less means no delay, and delays shorter than kFadePointSeconds also count
  // as none.
  const double delay = r.value[delayVolEnv] <= -12000 ? 0.0 : timecentsToSeconds(r.value[delayVolEnv]);
  return delay < kFadePointSeconds ? 0.0 : delay;
}

Fall fallOf(const Region &r, int key)
{
  Fall f;
  // A hold of -12000 timecents or less after key tracking means no hold; the sustain's centibels
  // become decibels clamped to 0..96.
  const int hold = r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - key);
  f.hold = hold <= -12000 ? 0.0 : timecentsToSeconds(hold);
  f.decay = timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - key));
  f.sustainDecibels = std::clamp(r.value[sustainVolEnv] / 10.0, 0.0, 96.0);
  return f;
}

PresetVoices::PresetVoices(const SoundFont &sf, int preset) : sf(sf), regions(presetRegions(sf, preset))
{
  // spans runs parallel to regions, and a level of -1 means not yet measured (see level).
  for (const Region &r : regions) spans.push_back(regionSpan(sf, r));
  levels.assign(regions.size(), -1.0);
}

// The sounds of a key at kVelocity, loudest first by attenuation. Regions whose played length is
// zero are left out, and the stable sort keeps region order among equal attenuations.
std::vector<Candidate> PresetVoices::at(int key) const
{
  std::vector<int> here;
  for (size_t i = 0; i < regions.size(); ++i)
    if (regions[i].covers(key, kVelocity) && playedLength(int(i)) > 0) here.push_back(int(i));
  std::vector<Candidate> out;
  std::vector<bool> used(here.size(), false);
  for (size_t a = 0; a < here.size(); ++a) {
    if (used[a]) continue;
    used[a] = true;
    Candidate c;
    c.region = here[a];
    // The other half is the one tuned nearest: two pairs detuned against each other (a
    // honky-tonk piano) stay two sounds.
    size_t partner = 0;
    // A partner of 0 means none was found: b always starts above a, so index 0 can never be a
    // partner.
    for (size_t b = a + 1; b < here.size(); ++b)
      if (!used[b] && pairable(here[a], here[b]) &&
          (!partner || std::abs(tuningCents(here[b]) - tuningCents(here[a])) <
                           std::abs(tuningCents(here[partner]) - tuningCents(here[a]))))
        partner = b;
    if (partner) {
      used[partner] = true;
      c.partner = here[partner];
    }
    const Region &r = regions[c.region];
    c.attenuation = r.value[initialAttenuation];
    c.pan = r.value[pan];
    if (c.partner >= 0) {
      const Region &p = regions[c.partner];
      // Two halves panned apart play their powers together; their mid signal in the centre
      // keeps 3 dB less where they are alike and up to 6 dB less where they differ (a
      // piano's two microphones).
      c.attenuation = std::min(c.attenuation, p.value[initialAttenuation]) - mixOf(c.region, c.partner).lostCentibels;
      c.pan = pairPan(c.region, c.partner);
    }
    out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate &x, const Candidate &y) { return x.attenuation < y.attenuation; });
  return out;
}

// A release whose first 60 dB of a 96 dB fall (60/96 of its time) stays within kLongestQuietTail
// is kept as it is. A longer one takes the shortest release of any region of the same sample that
// covers the key at every velocity from kCommonSoftVelocity up to kVelocity.
int PresetVoices::channelRelease(const Candidate &c, int key) const
{
  const int reference = regions[c.region].value[releaseVolEnv];
  if (timecentsToSeconds(reference) * 60.0 / 96.0 <= kLongestQuietTail) return reference;
  int release = reference;
  for (const Region &r : regions)
    if (r.sample == regions[c.region].sample && r.keyLow <= key && key <= r.keyHigh &&
        r.velocityLow <= kVelocity && r.velocityHigh >= kCommonSoftVelocity)
      release = std::min(release, r.value[releaseVolEnv]);
  return release;
}

// The sample's RMS in decibels, less the attenuation and the envelope's fall by `seconds`. The
// result is minus infinity for a silent sample or an unlooped one that has ended by then.
double PresetVoices::heldDecibels(const Candidate &c, int key, double seconds) const
{
  const double rms = level(c.region);
  if (!(rms > 0) || playedSeconds(c.region, key) < seconds) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(rms) - attenuationDecibels(c.attenuation) - fallOf(regions[c.region], key).at(seconds);
}

// Unlooped length over the playing rate: with scale tuning 100 and tuning 0, a 44100 Hz sample of
// 88200 values played 12 keys above its root steps twice as fast and lasts one second.
double PresetVoices::playedSeconds(int i, int key) const
{
  if (spans[i].looped) return std::numeric_limits<double>::infinity();
  const Region &r = regions[i];
  const double step = std::exp2(((key - rootKey(i)) * r.value[scaleTuning] + tuningCents(i)) / 1200.0);
  return playedLength(i) / (sampleRate(i) * step);
}

// The raw sample's level over successive stretches of `step` seconds (so ceil(seconds/step)
// entries), less attenuation and with no envelope. Each stretch reads at most kMostValues evenly
// spaced values; values past the sample's end add nothing but still count in the mean.
std::vector<double> PresetVoices::playedDecibels(const Candidate &c, int key, double seconds, double step) const
{
  const Region &r = regions[c.region];
  const SampleSpan &s = spans[c.region];
  const double valuesPerSecond =
      sampleRate(c.region) * std::exp2(((key - rootKey(c.region)) * r.value[scaleTuning] + tuningCents(c.region)) / 1200.0);
  const double attenuation = attenuationDecibels(c.attenuation);
  auto decibels = [&](double meanSquare) {
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) - attenuation : -std::numeric_limits<double>::infinity();
  };
  // Once within the loop, it plays the loop's level.
  double loop = 0;
  // A looped sample's stretches that start past the loop end all take the loop's mean square,
  // worked out once here.
  if (s.looped) {
    for (uint32_t k = s.loopStart; k < s.loopEnd; ++k) loop += double(sf.sampleData[k]) * sf.sampleData[k];
    loop = decibels(loop / double(s.loopEnd - s.loopStart));
  }
  constexpr int kMostValues = 64; // each stretch is heard through this many of its values at most
  std::vector<double> out;
  for (int i = 0; i * step < seconds; ++i) {
    const double from = s.start + i * step * valuesPerSecond, span = step * valuesPerSecond;
    if (s.looped && from >= s.loopEnd) {
      out.push_back(loop);
      continue;
    }
    const int count = std::clamp(int(span), 1, kMostValues);
    double sum = 0;
    for (int k = 0; k < count; ++k) {
      const double at = from + span * k / count;
      const uint32_t value = s.looped && at >= s.loopEnd ? s.loopStart : uint32_t(at);
      if (value < s.end) sum += double(sf.sampleData[value]) * sf.sampleData[value];
    }
    out.push_back(decibels(sum / count));
  }
  return out;
}

// Zero-lag correlation of the two rendered notes, from -1 to 1. The product runs over the shorter
// note while each energy runs over its whole note, and either note silent gives 0.
double PresetVoices::correlation(const Candidate &a, const Candidate &b, int key) const
{
  const std::vector<double> x = note(a.region, key), y = note(b.region, key);
  double xy = 0, xx = 0, yy = 0;
  for (size_t n = 0; n < std::min(x.size(), y.size()); ++n) xy += x[n] * y[n];
  for (double v : x) xx += v * v;
  for (double v : y) yy += v * v;
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Mean-square power: RMS squared times the attenuation as a power ratio.
double PresetVoices::power(const Candidate &c) const
{
  const double rms = level(c.region);
  return rms * rms * std::pow(10.0, -attenuationDecibels(c.attenuation) / 10.0);
}

// Same sample and every generator equal, for the region and the partner alike; two missing
// partners match, but one missing partner does not.
bool PresetVoices::copies(const Candidate &a, const Candidate &b) const
{
  auto same = [this](int x, int y) {
    if (x < 0 || y < 0) return x == y;
    return regions[x].sample == regions[y].sample && regions[x].value == regions[y].value;
  };
  return same(a.region, b.region) && same(a.partner, b.partner);
}

// Needs a non-empty list. Counts the sounds that copy the front one, ranges included, and makes
// the front that much louder: two copies give 6.02 dB, turned back into centibels through
// kAttenuationScale.
Candidate PresetVoices::withCopies(const std::vector<Candidate> &here) const
{
  Candidate first = here.front();
  auto same = [this](int a, int b) {
    if (a < 0 || b < 0) return a == b;
    const Region &x = regions[a], &y = regions[b];
    return x.sample == y.sample && x.keyLow == y.keyLow && x.keyHigh == y.keyHigh && x.velocityLow == y.velocityLow &&
           x.velocityHigh == y.velocityHigh && x.value == y.value;
  };
  int copies = 1;
  for (size_t i = 1; i < here.size(); ++i)
    if (same(here[i].region, here.front().region) && same(here[i].partner, here.front().partner)) ++copies;
  // n sounds in phase are n times the level: 20 log10(n) dB as heard.
  first.attenuation -= int(std::lround(20.0 * std::log10(copies) * 10.0 / kAttenuationScale));
  return first;
}

VelocityCurve PresetVoices::velocityCurve(int key) const
{
  // Where every sound of the key plays at every velocity, the default curve holds as it is.
  auto layered = [key](const Region &r) {
    return r.keyLow <= key && key <= r.keyHigh && (r.velocityLow > 1 || r.velocityHigh < 127);
  };
  if (std::none_of(regions.begin(), regions.end(), layered)) return defaultVelocityCurve();
  // Power by velocity of every region covering the key. Each region's note is rendered once (kept
  // in `notes`) and weighted by its attenuation's gain squared.
  VelocityCurve power{};
  std::map<size_t, double> notes;
  for (int v = 1; v < 128; ++v)
    for (size_t i = 0; i < regions.size(); ++i)
      if (regions[i].covers(key, v) && playedLength(int(i)) > 0) {
        auto note = notes.find(i);
        if (note == notes.end()) note = notes.emplace(i, notePower(int(i), key)).first;
        const double gain = centibelsToGain(regions[i].value[initialAttenuation] * kAttenuationScale);
        power[v] += note->second * gain * gain;
      }
  VelocityCurve curve = defaultVelocityCurve();
  // With nothing at velocity 127 there is no reference, so the default curve stays; velocities
  // where nothing plays keep their default value.
  if (!(power[127] > 0.0)) return curve;
  for (int v = 1; v < 128; ++v)
    if (power[v] > 0.0) curve[v] += 10.0 * std::log10(power[v] / power[127]);
  return curve;
}

// How many cents the cutoff of the sample's layer at `velocity` lies from its layer at kVelocity,
// both taken at kReferenceKey; negative where the soft layer is darker. The first covering region
// wins, and there is no value when either layer is missing.
std::optional<int> PresetVoices::layerCutoffCents(int sample, int velocity) const
{
  const Region *at = nullptr, *loud = nullptr;
  for (const Region &r : regions) {
    if (r.sample != sample) continue;
    if (!at && r.covers(kReferenceKey, velocity)) at = &r;
    if (!loud && r.covers(kReferenceKey, kVelocity)) loud = &r;
  }
  if (!at || !loud) return std::nullopt;
  return at->value[initialFilterFc] - loud->value[initialFilterFc];
}

// The regions are only those heard at kVelocity; only their cutoff moves with the velocity, set by
// cutoffAt. Each velocity's power is measured against velocity 127's and added to the default
// curve. The 1e-30 floor keeps log10 finite, and with nothing at 127 the default stands.
std::vector<double> PresetVoices::movedCutoffCurve(int key, const std::vector<int> &velocities,
                                     const std::function<int(int)> &cutoffAt) const
{
  auto power = [&](int velocity) {
    double sum = 0.0;
    for (size_t i = 0; i < regions.size(); ++i)
      if (regions[i].covers(key, kVelocity) && playedLength(int(i)) > 0) {
        Region shaping = regions[i];
        shaping.value[initialFilterFc] = cutoffAt(velocity);
        double p = 0.0;
        const std::vector<double> y = note(int(i), key, &shaping);
        for (double v : y) p += v * v;
        const double gain = centibelsToGain(regions[i].value[initialAttenuation] * kAttenuationScale);
        sum += (y.empty() ? 0.0 : p / double(y.size())) * gain * gain;
      }
    return sum;
  };
  const double loudest = power(127);
  std::vector<double> curve;
  for (int v : velocities)
    curve.push_back(defaultVelocityCurve()[v] + (loudest > 0.0 ? 10.0 * std::log10(std::max(power(v), 1e-30) / loudest) : 0.0));
  return curve;
}

// Coarse, fine and the sample's pitch correction in cents: coarse -1, fine 12 and correction -3
// give -91.
int PresetVoices::tuningCents(int i) const
{
  const Region &r = regions[i];
  return r.value[coarseTune] * 100 + r.value[fineTune] + sf.samples[r.sample].pitchCorrection;
}

double PresetVoices::sendShare(const Candidate &c) const
{
  // Only halves tuned alike mix into one signal; otherwise each sends on its own, at share 1.
  if (c.partner < 0 || tuningCents(c.partner) != tuningCents(c.region)) return 1.0;
  return mixOf(c.region, c.partner).sumShare;
}

double PresetVoices::pairCents(const Candidate &c) const
{
  // Half the halves' detune, so the region's tuning plus this is their middle: halves at -10 and
  // +10 give 10.
  return c.partner < 0 ? 0.0 : (tuningCents(c.partner) - tuningCents(c.region)) / 2.0;
}

double PresetVoices::pairCentsAt(const Candidate &c, int key) const
{
  const double pair = pairCents(c);
  if (pair == 0.0) return pair;
  const double middle = tuningCents(c.region) + pair;
  auto samplesOf = [&](const Candidate &x) {
    const int a = regions[x.region].sample, b = x.partner < 0 ? a : regions[x.partner].sample;
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  // Another candidate of the same two samples centred on the same tuning cancels the detune, and
  // the pair then plays undetuned.
  for (const Candidate &other : at(key))
    if (!(other == c) && samplesOf(other) == samplesOf(c) && tuningCents(other.region) + pairCents(other) == middle)
      return 0.0;
  return pair;
}

Region PresetVoices::heard(const Candidate &c) const
{
  Region r = regions[c.region];
  if (c.partner >= 0) {
    const Region &p = regions[c.partner];
    // The partner's cutoff and Q are averaged in (integer division), so a pair is filtered as one
    // sound.
    for (int g : {initialFilterFc, initialFilterQ}) r.value[g] = (r.value[g] + p.value[g]) / 2;
  }
  return r;
}

int PresetVoices::rootKey(int i) const
{
  const Region &r = regions[i];
  // An overriding root key wins; an original pitch above 127 falls back to key 60.
  if (r.value[overridingRootKey] >= 0) return r.value[overridingRootKey];
  int pitch = sf.samples[r.sample].originalPitch;
  return pitch <= 127 ? pitch : 60;
}

int32_t PresetVoices::sampleRate(int i) const
{
  uint32_t rate = sf.samples[regions[i].sample].sampleRate;
  // A rate of 0 reads as 44100; others are clamped to 400..200000 Hz.
  if (rate == 0) return 44100;
  return int32_t(std::clamp<uint32_t>(rate, 400, 200000));
}

Take PresetVoices::take(const Candidate &c, double cents, int cut) const
{
  const Region &r = regions[c.region];
  const SampleSpan &s = spans[c.region];
  Take t;
  t.sample = r.sample;
  t.start = s.start;
  t.end = s.end;
  t.looped = s.looped;
  t.loopStart = s.loopStart;
  t.loopEnd = s.loopEnd;
  // A partner that is the same sample from the same start adds nothing and is left out of the
  // take.
  if (mixesPartner(c.region, c.partner)) {
    const SampleSpan &q = spans[c.partner];
    t.partner = regions[c.partner].sample;
    t.partnerStart = q.start;
    t.partnerEnd = q.end;
    alignLoops(s, q, t.start, t.partnerStart);
    const PairMix mix = mixOf(c.region, c.partner);
    t.partnerInverted = mix.inverted;
    // Partner loop bounds are set only when a turn shifts the partner's start, so a turned start
    // can wrap within its loop.
    if (mix.turn > 0) {
      t.partnerStart += mix.turn;
      t.partnerLoopStart = q.loopStart;
      t.partnerLoopEnd = q.loopEnd;
    }
  }
  // 1200 cents doubles the rate: a 22050 Hz sample moved 1200 cents plays at 44100. A negative cut
  // is raised to 0.
  double rate = std::round(sampleRate(c.region) * std::exp2(cents / 1200.0));
  t.rate = int32_t(std::clamp(rate, 1.0, 1.0e6));
  t.cutCentibels = std::max(0, cut);
  return t;
}

// Renders one note at kNoteRate for kNoteHeardSeconds, held for kNoteHeldSeconds and then
// released. `filter` replaces only the cutoff, Q, filter modulation and its envelope, while volume
// and pitch stay the region's own. An unlooped sample stops where it ends, leaving zeros after.
std::vector<double> PresetVoices::note(int i, int key, const Region *filter) const
{
  const Region &r = regions[i], &shaping = filter ? *filter : r;
  const SampleSpan &s = spans[i];
  const PlayerEnvelope volume = playerEnvelope(r, key, false), modulation = playerEnvelope(shaping, key, true);
  const PlayerEnvelope pitch = playerEnvelope(r, key, true);
  const int bend = r.value[modEnvToPitch];
  // Q in centibels less 3.01 dB as a linear factor: Q 0 gives about 0.707, a flat low-pass.
  const double q = std::pow(10.0, (std::clamp(shaping.value[initialFilterQ] / 10.0, 0.0, 96.0) - 3.01) / 20.0);
  const double step = std::exp2(((key - rootKey(i)) * r.value[scaleTuning] + tuningCents(i)) / 1200.0) *
                      sampleRate(i) / kNoteRate;
  const int count = int(kNoteHeardSeconds * kNoteRate);
  std::vector<double> out(size_t(count), 0.0);
  double position = s.start, gain = 0, b0 = 0, b1 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  double bent = 0.0, bentStep = step;
  for (int n = 0; n < count; ++n) {
    if (s.looped)
      while (position >= s.loopEnd) position -= s.loopEnd - s.loopStart;
    else if (position + 1 >= s.end)
      break;
    const double t = n / kNoteRate;
    // Filter coefficients and volume gain are refreshed only every kNoteStep output values.
    if (n % kNoteStep == 0) {
      const double cents =
          shaping.value[initialFilterFc] + shaping.value[modEnvToFilterFc] * modulation.value(t, kNoteHeldSeconds);
      // The cutoff is clamped to 5 Hz..0.45 of the note rate so the low-pass coefficients stay
      // stable.
      const double w = 2.0 * std::numbers::pi * std::clamp(absoluteCentsToHertz(int(cents)), 5.0, 0.45 * kNoteRate) / kNoteRate;
      const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
      // Low-pass coefficients with the numerator divided by √q, which scales the passband by 1/√q;
      // b2 equals b0, so it appears as b0 at z2 below.
      b1 = (1.0 - std::cos(w)) / a0 / std::sqrt(q);
      b0 = b1 / 2.0;
      a1 = -2.0 * std::cos(w) / a0;
      a2 = (1.0 - alpha) / a0;
      gain = volume.amplitude(t, kNoteHeldSeconds);
    }
    const uint32_t k = uint32_t(position);
    const uint32_t next = s.looped && k + 1 >= s.loopEnd ? s.loopStart : k + 1;
    const double f = position - k;
    const double x = sf.sampleData[k] * (1.0 - f) + sf.sampleData[next] * f;
    if (bend != 0) {
      const double v = pitch.value(t, kNoteHeldSeconds);
      if (v != bent) bent = v, bentStep = step * std::exp2(bend * v / 1200.0); // once a held stage
    }
    position += bentStep;
    // Direct form II: w0 is the state fed back, and z1 and z2 hold its last two values.
    const double w0 = x - a1 * z1 - a2 * z2;
    out[size_t(n)] = (b0 * w0 + b1 * z1 + b0 * z2) * gain;
    z2 = z1;
    z1 = w0;
  }
  return out;
}

PresetVoices::Image PresetVoices::image(int key, int centre) const
{
  Image out;
  const size_t count = size_t(kNoteHeardSeconds * kNoteRate);
  for (std::vector<double> *side : {&out.left, &out.right, &out.mono}) side->assign(count, 0.0);
  // Each region is panned at constant power relative to `centre`: a pan equal to the centre sets
  // the angle at π/4, about 0.707 to each side. Mono sums with the sign given, using the region's
  // own attenuation rather than the candidate's.
  auto add = [&](int i, double sign) {
    const std::vector<double> y = note(i, key);
    const double gain = std::pow(10.0, -attenuationDecibels(regions[i].value[initialAttenuation]) / 20.0);
    // Players keep a sound's power as they pan it.
    const double angle = (std::clamp(regions[i].value[pan] - centre, -500, 500) + 500) / 1000.0 * std::numbers::pi / 2.0;
    for (size_t n = 0; n < y.size() && n < count; ++n) {
      const double v = gain * y[n];
      out.left[n] += std::cos(angle) * v;
      out.right[n] += std::sin(angle) * v;
      out.mono[n] += sign * v;
    }
  };
  for (const Candidate &c : at(key)) {
    add(c.region, 1.0);
    if (c.partner >= 0) add(c.partner, mixesPartner(c.region, c.partner) && mixOf(c.region, c.partner).inverted ? -1.0 : 1.0);
  }
  return out;
}

uint32_t PresetVoices::loopTurn(const SampleSpan &s, const SampleSpan &q) const
{
  // Only looped halves with loops of equal length up to kLongestTurnedLoop are turned. Every shift
  // is tried (length² products), and the one with the largest absolute product wins.
  if (!s.looped || !q.looped) return 0;
  const uint32_t length = s.loopEnd - s.loopStart;
  if (length != q.loopEnd - q.loopStart || length > kLongestTurnedLoop) return 0;
  uint32_t best = 0;
  double most = 0;
  for (uint32_t turn = 0; turn < length; ++turn) {
    double product = 0;
    for (uint32_t i = 0; i < length; ++i)
      product += double(sf.sampleData[s.loopStart + i]) * sf.sampleData[q.loopStart + (i + turn) % length];
    if (std::abs(product) > most) best = turn, most = std::abs(product);
  }
  return best;
}

bool PresetVoices::mixesPartner(int region, int partner) const
{
  return partner >= 0 && !(regions[partner].sample == regions[region].sample && spans[partner].start == spans[region].start);
}

void PresetVoices::alignLoops(const SampleSpan &s, const SampleSpan &q, uint32_t &start, uint32_t &partnerStart)
{
  if (!s.looped) return;
  // Moves the start with the shorter lead-in so both reach their loop starts together: leads of
  // 100 and 160 move the partner's start 60 values on. An unlooped region leaves both starts as
  // they are.
  const uint32_t lead = s.loopStart - s.start, partnerLead = q.loopStart - q.start;
  if (partnerLead >= lead)
    partnerStart += partnerLead - lead;
  else
    start += lead - partnerLead;
}

PresetVoices::PairMix PresetVoices::mixOf(int region, int partner) const
{
  constexpr int kAlikeCentibels = 75; // 3 dB as heard: halves that are one signal
  // Non-mixing pairs are not cached.
  if (!mixesPartner(region, partner)) return {false, kAlikeCentibels};
  auto known = pairMixes.find({region, partner});
  if (known != pairMixes.end()) return known->second;
  const SampleSpan &s = spans[region], &q = spans[partner];
  uint32_t start = s.start, partnerStart = q.start;
  alignLoops(s, q, start, partnerStart);
  const uint32_t stop = s.looped ? s.loopEnd : s.end, partnerStop = q.looped ? q.loopEnd : q.end;
  const uint32_t n = std::min(stop - start, partnerStop - partnerStart);
  PairMix mix;
  // Only detuned halves are turned: halves in tune keep their own phase.
  if (tuningCents(partner) != tuningCents(region)) mix.turn = loopTurn(s, q);
  double sum = 0, apart = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = partnerStart + i + mix.turn;
    // With a turn the partner index can run past its loop end once, and is wrapped back into the
    // loop.
    if (at >= q.loopEnd && mix.turn > 0) at -= q.loopEnd - q.loopStart;
    const double a = sf.sampleData[start + i], b = sf.sampleData[at];
    sum += (a + b) * (a + b);
    apart += a * a + b * b;
  }
  if (apart > 0.0) mix.sumShare = sum / apart;
  // Halves in one place (a tom's two microphones both in the centre) play their plain sum
  // there, whatever their phase: twice the mid signal, where halves panned apart play their
  // powers side by side.
  if (std::clamp(regions[region].value[pan], -500, 500) == std::clamp(regions[partner].value[pan], -500, 500)) {
    mix.lostCentibels = int(std::lround(20.0 * std::log10(2.0) * 10.0 / kAttenuationScale));
    mix.sumShare = 1.0;
    return pairMixes.emplace(std::make_pair(region, partner), mix).first->second;
  }
  // Halves whose microphones heard the sound out of phase cancel in their sum (a harp's
  // high strings lose 12 dB of their ring): where the sum keeps less than half of the
  // halves' power, one goes in upside down.
  mix.inverted = sum < 0.5 * apart;
  // The sum of the flipped halves: Σ(a−b)² equals 2·Σ(a²+b²) − Σ(a+b)².
  if (mix.inverted) sum = 2.0 * apart - sum;
  // The mid signal (a + b) / 2 plays sum / 4 where the halves apart play `apart`.
  mix.lostCentibels = sum > 0.0 ? int(std::lround(10.0 * std::log10(4.0 * apart / sum) * 10.0 / kAttenuationScale))
                                : kAlikeCentibels;
  return pairMixes.emplace(std::make_pair(region, partner), mix).first->second;
}

double PresetVoices::notePower(int i, int key) const
{
  // Mean square of the rendered note; an empty render counts as 0.
  const std::vector<double> y = note(i, key);
  double sum = 0;
  for (double v : y) sum += v * v;
  return y.empty() ? 0.0 : sum / double(y.size());
}

int PresetVoices::pairPan(int a, int b) const
{
  // Pans are weighted by sample level on a 0..1 line: equal levels at -500 and +500 meet at 0. Two
  // silent samples take the plain mean of their pans.
  const double x = level(a), y = level(b);
  const double px = (regions[a].value[pan] + 500) / 1000.0, py = (regions[b].value[pan] + 500) / 1000.0;
  const double left = x * (1.0 - px) + y * (1.0 - py), right = x * px + y * py;
  if (left + right <= 0) return (regions[a].value[pan] + regions[b].value[pan]) / 2;
  return int(std::lround(right / (left + right) * 1000.0)) - 500;
}

double PresetVoices::level(int i) const
{
  // Measured on first use over start to loop end (or end) and kept in `levels`; an empty span
  // gives 0.
  if (levels[i] < 0) {
    const SampleSpan &s = spans[i];
    const uint32_t stop = s.looped ? s.loopEnd : s.end;
    double sum = 0;
    for (uint32_t k = s.start; k < stop; ++k) sum += double(sf.sampleData[k]) * sf.sampleData[k];
    levels[i] = stop > s.start ? std::sqrt(sum / (stop - s.start)) : 0.0;
  }
  return levels[i];
}

uint32_t PresetVoices::playedLength(int i) const
{
  const SampleSpan &s = spans[i];
  return (s.looped ? s.loopEnd : s.end) - s.start;
}

// Pairs need equal key and velocity ranges and either opposite stereo sample types or pans on
// opposite sides. Beyond that they need equal root, rate, scale tuning and looping, tuning within
// kPairCents and attenuation within kStereoPairCentibels. Unlooped halves must be equally long;
// looped ones need equal loop lengths and lead-ins within kPairLoopShift.
bool PresetVoices::pairable(int a, int b) const
{
  const Region &x = regions[a], &y = regions[b];
  if (x.keyLow != y.keyLow || x.keyHigh != y.keyHigh || x.velocityLow != y.velocityLow ||
      x.velocityHigh != y.velocityHigh)
    return false;
  const SampleHeader &sx = sf.samples[x.sample], &sy = sf.samples[y.sample];
  bool halves = (sx.sampleType & (leftSample | rightSample)) && (sy.sampleType & (leftSample | rightSample)) &&
                sx.sampleType != sy.sampleType;
  bool panned = (x.value[pan] < 0 && y.value[pan] > 0) || (x.value[pan] > 0 && y.value[pan] < 0);
  if (!halves && !panned) return false;
  const SampleSpan &p = spans[a], &q = spans[b];
  if (rootKey(a) != rootKey(b) || sampleRate(a) != sampleRate(b) || x.value[scaleTuning] != y.value[scaleTuning] ||
      std::abs(tuningCents(a) - tuningCents(b)) > kPairCents ||
      std::abs(x.value[initialAttenuation] - y.value[initialAttenuation]) > kStereoPairCentibels ||
      p.looped != q.looped)
    return false;
  if (!p.looped) return playedLength(a) == playedLength(b);
  const uint32_t lead = p.loopStart - p.start, partnerLead = q.loopStart - q.start;
  return p.loopEnd - p.loopStart == q.loopEnd - q.loopStart &&
         std::max(lead, partnerLead) - std::min(lead, partnerLead) <= kPairLoopShift;
}

} // namespace sfconv
