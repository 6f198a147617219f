#include "tools/soundfont/GmLibrary.h"

#include "banks/Wavetables.h"
#include "editor/EditorText.h"
#include "engine/ParameterIndex.h"
#include "tools/soundfont/Calibration.h"
#include "tools/soundfont/EngineText.h"
#include "tools/soundfont/Format.h"
#include "tools/soundfont/Regions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

namespace sfconv {
namespace {

using namespace sf2;
namespace local = engine::local;

// The decibels a SoundFont attenuation (centibels) takes off as heard.
double attenuationDecibels(int centibels) { return centibels * kAttenuationScale / 10.0; }

// The library level (decibels) of a sound at a SoundFont attenuation, with `boost` made up.
double libraryLevelDecibels(int centibels, double boost = 0.0)
{
  return std::min(kLibraryLevelDecibels - attenuationDecibels(centibels) + boost, 6.02);
}

// The engine pans along a straight line where common players keep the power: a sound panned
// off the centre plays louder in the engine by this much (up to 3 dB on one side), which its
// level takes back. Pan -500..500.
double panPowerDecibels(int pan)
{
  const double p = 0.5 + std::clamp(pan, -500, 500) / 1000.0;
  return 10.0 * std::log10(2.0 * ((1.0 - p) * (1.0 - p) + p * p));
}

// Common players pay for a resonance's peak with half its height in gain, at every cutoff; the
// engine's filters keep their gain below the peak. The decibels a SoundFont resonance (centibels)
// takes off a sound's level against one without.
double resonanceLossDecibels(int centibels) { return std::clamp(centibels / 10.0, 0.0, 96.0) / 2.0; }

// A resonance's loss (decibels, 0 or less) counts before the limit: a resonant pad whose chorus
// a player returns loud still reaches it.
double melodyMakeUpDecibels(double chorus, double reverb, double resonance = 0.0)
{
  const double chorusReturn = kPlayerChorusReturn * chorus, reverbReturn = kPlayerReverbReturn * reverb;
  return std::min(10.0 * std::log10((1.0 + chorusReturn * chorusReturn + reverbReturn * reverbReturn) /
                                    (1.0 + kEngineDefaultEffectsPower)) +
                      resonance,
                  kMostMakeUpDecibels);
}

struct Sends {
  double chorus = 0; // the engine's send, 0..1
  double reverb = 0;
};

double sendOf(int permille) { return std::clamp(permille / 1000.0, 0.0, 1.0); }

// The engine's sends for a sound with a player's sends (0..1).
Sends sendsOf(double chorus, double reverb)
{
  Sends s;
  s.chorus = std::sqrt(std::min(kPlayerChorusReturn * chorus, 1.0));
  s.reverb = std::sqrt(std::min(reverb * kEngineReverbShare, 1.0));
  return s;
}

const char *const kFamilyNames[kMelodyWaveCategories] = {
    "Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass",
    "Reed", "Pipe", "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive", "Sound Effects"};

std::string nameWithin(const std::string &name, size_t size = 23) { return name.substr(0, size); }

// Display texts in the engine's formats.
std::string decibelText(double db) { return format("%.2f", db); }
std::string secondsText(double s) { return format("%.3f", s); }
std::string percentText(double p) { return format("%.1f", p); }
std::string hertzText(double hz) { return format("%.1f", hz); }
std::string signedText(int v) { return v == 0 ? "0" : format("%+d", v); }
std::string panText(int pan) // -500..500
{
  int n = int(std::abs(pan) / 500.0 * 99.0 + 0.5);
  if (n == 0) return "C00";
  return format(pan < 0 ? "L%02d" : "R%02d", n);
}

double absoluteCentsToHertz(int cents) { return 8.1757989 * std::exp2(cents / 1200.0); }
double centibelsToGain(double cb) { return std::pow(10.0, -cb / 200.0); }

// Engine decay time for a SoundFont decay of `seconds` (from full level to silence) that stops
// at a sustain `sustainDecibels` down. The engine's decay gives s + (1 - s)(1 - t/T)^e of the
// level, s its sustain, and so reaches the sustain at T: a sustain within the matched fall is
// reached when the SoundFont's is, a deeper one so that both have fallen 30 dB at once.
double engineDecaySeconds(double seconds, double sustainDecibels)
{
  const double depth = std::clamp(sustainDecibels, 0.0, 96.0);
  if (depth <= kCurveMatchDecibels) return seconds * depth / 96.0;
  const double sustain = std::pow(10.0, -depth / 20.0), matched = std::pow(10.0, -kCurveMatchDecibels / 20.0);
  const double share = 1.0 - std::pow((matched - sustain) / (1.0 - sustain), 1.0 / std::numbers::e);
  return seconds * kCurveMatchDecibels / 96.0 / share;
}
// Engine release time for a SoundFont release of `seconds`, timed as kReleaseHeardDecibels says.
double engineReleaseSeconds(double seconds, double heardDecibels = kReleaseHeardDecibels)
{
  const double end = std::pow(10.0, -(heardDecibels + kReleaseUnderDecibels) / (20.0 * std::numbers::e));
  return seconds * heardDecibels / 96.0 / (1.0 - end);
}
double releaseHeardDecibels(double heldDecibels, double seconds)
{
  const double held = heldDecibels + kPlayerOutputDecibels;
  if (!std::isfinite(held) || !(seconds > 0)) return kReleaseHeardDecibels;
  for (double depth = kReleaseHeardDecibels; depth < kDeepestReleaseFit; depth += 0.5) {
    const double engine = engineReleaseSeconds(seconds, depth);
    bool heard = true;
    for (double t : kReleaseJudgedSeconds) {
      const double theirs = 96.0 * t / seconds;
      if (held - theirs <= kReleaseFloorDbfs) continue;
      const double ours = t < engine ? -20.0 * std::numbers::e * std::log10(1.0 - t / engine)
                                     : std::numeric_limits<double>::infinity();
      heard = heard && ours <= theirs + kReleaseUnderDecibels - kReleaseMarginDecibels;
    }
    if (heard) return depth;
  }
  return kDeepestReleaseFit;
}

// The engine's envelopes have no hold stage: a SoundFont decay after a hold becomes a longer
// decay that reaches the same level at the same time (where the curves are matched, or at the
// sustain when that comes first).
// The shortest hold (-12,000 timecents) is none.
double decayAfterHold(double decaySeconds, int holdTimecents, double sustainDecibels)
{
  if (sustainDecibels <= 0.0 || holdTimecents <= -12000) return decaySeconds;
  return decaySeconds + timecentsToSeconds(holdTimecents) * 96.0 / std::min(sustainDecibels, kCurveMatchDecibels);
}

// A melodic channel's decay (engine seconds) after a hold. The engine's fall starts at once and
// fast: timed to reach the sustain when the SoundFont's does, it falls through the hold (a synth
// bass held 0.15 s, 25 dB down at 0.83 s, stood 4.9 dB under the SoundFont's and lost 3 dB of its
// level over the keys). Where the sustain is between kHoldFitLeastDecibels and the matched fall,
// it is timed to keep nearest the hold and the straight fall after it (the largest difference in
// decibels least); elsewhere to reach the same level at the same time.
double engineDecayAfterHold(double decaySeconds, int holdTimecents, double sustainDecibels)
{
  const double depth = std::clamp(sustainDecibels, 0.0, 96.0);
  const double reached = engineDecaySeconds(decayAfterHold(decaySeconds, holdTimecents, depth), depth);
  if (depth < kHoldFitLeastDecibels || depth > kCurveMatchDecibels || holdTimecents <= -12000) return reached;
  const double hold = timecentsToSeconds(holdTimecents), fall = decaySeconds * depth / 96.0;
  const double sustain = std::pow(10.0, -depth / 20.0);
  auto worst = [&](double engine) {
    double most = 0.0;
    constexpr int kPoints = 300;
    const double span = 1.5 * std::max(engine, hold + fall);
    for (int i = 1; i <= kPoints; ++i) {
      const double t = span * i / kPoints;
      const double player = t <= hold ? 0.0 : fall > 0.0 ? std::min(depth, depth * (t - hold) / fall) : depth;
      const double ours =
          t >= engine ? depth : -20.0 * std::log10(sustain + (1.0 - sustain) * std::pow(1.0 - t / engine, std::numbers::e));
      most = std::max(most, std::abs(ours - player));
    }
    return most;
  };
  double best = reached, bestError = worst(best);
  for (int i = 1; i <= 300; ++i) {
    const double engine = reached * (0.5 + i / 100.0);
    const double error = worst(engine);
    if (error < bestError) best = engine, bestError = error;
  }
  return best;
}

// Resonance (0..100 %) whose peak at the cutoff matches a SoundFont resonance in centibels as
// players take it: 3 dB below its height, so that none leaves the cutoff 3 dB down without a
// peak (taken at its height, every filtered sound rang brighter than the reference's).
double twoPoleResonancePercent(int centibels)
{
  double q = std::max(kSqrtHalf, kSqrtHalf * centibelsToGain(-centibels));
  return std::clamp((q / kSqrtHalf - 1.0) / 8.0, 0.0, 1.0) * 100.0;
}
double fourPoleResonancePercent(int centibels)
{
  double gain = std::max(1.0, centibelsToGain(-centibels));
  return std::clamp((std::sqrt(gain / kSqrtHalf) - 1.0) / 8.0, 0.0, 1.0) * 100.0;
}

// The engine's velocity response ((v^3 - 1) a + 1) closest to a SoundFont level curve (decibels
// against velocity 127): the amount whose largest error in decibels over velocities kSoftVelocity
// ..127, the ones songs play, is smallest. The cube cannot follow a square down to the softest
// notes as well: counted there, it left velocities 64 to 100 up to 3.4 dB under the curve (a
// song's loudness), and the library's level made up for them at full velocity (its peaks).
using VelocityCurve = std::array<double, 128>;

// The SoundFont's default velocity attenuation, (v / 127)^2 in amplitude.
const VelocityCurve &defaultVelocityCurve()
{
  static const VelocityCurve curve = [] {
    VelocityCurve c{};
    for (int v = 1; v < 128; ++v) c[v] = 40.0 * std::log10(v / 127.0);
    return c;
  }();
  return curve;
}

double velocityErrorDecibels(double amount, const VelocityCurve &curve)
{
  double worst = 0.0;
  for (int velocity = kSoftVelocity; velocity <= 127; ++velocity) {
    const double v = velocity / 127.0;
    const double engine = (v * v * v - 1.0) * amount + 1.0;
    worst = std::max(worst, std::abs(20.0 * std::log10(engine) - curve[velocity]));
  }
  return worst;
}
double velocityAmountPercent(const VelocityCurve &curve)
{
  // A coarse search, then the thousandths around its best.
  int best = 0;
  double error = velocityErrorDecibels(0.0, curve);
  auto tryStep = [&](int step) {
    const double e = velocityErrorDecibels(step / 1000.0, curve);
    if (e < error) best = step, error = e;
  };
  for (int step = 5; step <= 1000; step += 5) tryStep(step);
  const int coarse = best;
  for (int step = std::max(0, coarse - 4); step <= std::min(1000, coarse + 4); ++step) tryStep(step);
  return best / 10.0;
}

// A SoundFont envelope as common players run it: from its delay, an attack rising linearly in
// amplitude, a hold, then a fall linear in decibels (its range 96 dB) to the sustain (0..1 of
// the range), and after the note-off the release from where it stands. A modulation envelope's
// attack is convex instead, as the format has it: 1 + (40/96) log10(t / attack), so that moving a
// pitch or a cutoff in cents it rises about linearly in hertz (more than a third of the way up
// after 2 % of the attack, three quarters after a quarter of it).
struct PlayerEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 1, release = 0;
  bool convexAttack = false;

  // Where it stands t seconds into a note released at `off`: its value (0..1) as it moves a
  // cutoff, and the amplitude it gives as the volume envelope (a release during the attack
  // falls from the attack's level in decibels).
  double value(double t, double off) const
  {
    bool rising = false;
    const double v = held(std::min(t, off), rising);
    return t < off ? v : fallen(v, t - off);
  }
  double amplitude(double t, double off) const
  {
    bool rising = false;
    double v = held(std::min(t, off), rising);
    if (t < off && rising) return v;
    if (rising) v = v > 0 ? std::max(0.0, 1.0 + 20.0 * std::log10(v) / 96.0) : 0.0;
    if (t >= off) v = fallen(v, t - off);
    return std::pow(10.0, -96.0 * (1.0 - v) / 20.0);
  }

private:
  double held(double t, bool &rising) const
  {
    if (t < delay) return 0.0;
    t -= delay;
    if (t < attack) return rising = true, convexAttack ? convexRise(t / attack) : t / attack;
    t -= attack;
    if (t < hold) return 1.0;
    t -= hold;
    return std::max(sustain, 1.0 - (decay > 0 ? t / decay : 1.0));
  }
  double fallen(double from, double seconds) const { return std::max(0.0, from - (release > 0 ? seconds / release : 1.0)); }

public:
  static double convexRise(double share) { return share > 0.0 ? std::max(0.0, 1.0 + 40.0 / 96.0 * std::log10(share)) : 0.0; }
};

// The engine's filter envelope rises in a straight line from the note's start: the time whose
// rise keeps nearest a SoundFont's convex one after its delay (the largest difference least:
// about a quarter of the depth at 0.245 of an attack without delay, where the attack's own time
// would stray by 0.7).
double straightRiseSeconds(double delay, double attack)
{
  if (!(attack > 0.0)) return std::max(delay, 0.0);
  delay = std::max(delay, 0.0);
  static std::map<std::pair<double, double>, double> known; // programs share their envelopes
  auto found = known.find({delay, attack});
  if (found != known.end()) return found->second;
  auto worst = [&](double rise) {
    double most = 0.0;
    constexpr int kPoints = 400;
    for (int i = 1; i <= kPoints; ++i) {
      const double t = 1.5 * (delay + attack) * i / kPoints;
      const double convex = PlayerEnvelope::convexRise(std::min((t - delay) / attack, 1.0));
      most = std::max(most, std::abs(convex - std::min(t / rise, 1.0)));
    }
    return most;
  };
  double best = delay + attack, bestError = worst(best);
  for (int i = 1; i < 200; ++i) {
    const double rise = (delay + attack) * i / 100.0;
    const double error = worst(rise);
    if (error < bestError) best = rise, bestError = error;
  }
  return known[{delay, attack}] = best;
}

// A region's volume or modulation envelope at a key, as a player runs it.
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
  e.sustain = 1.0 - std::clamp(r.value[first + 4], 0, 1000) / 1000.0;
  e.release = timecentsToSeconds(r.value[first + 5]);
  e.convexAttack = modulation;
  return e;
}

// The engine's envelopes fall as (1 - t/T)^e of the way down, fast at first; a SoundFont's
// modulation envelope falls in a straight line after its hold. The engine time T whose fall
// keeps nearest the straight one: the largest difference, as a share of the depth, least
// (about 10 % without a hold, at T = 1.76 times the straight fall; a third at T = fall).
double curvedFallSeconds(double hold, double fall)
{
  if (!(fall > 0.0) && !(hold > 0.0)) return 0.0;
  hold = std::max(hold, 0.0);
  fall = std::max(fall, 0.0);
  static std::map<std::pair<double, double>, double> known; // programs share their envelopes
  auto found = known.find({hold, fall});
  if (found != known.end()) return found->second;
  const double straightEnd = hold + fall;
  auto worst = [&](double curve) {
    double most = 0.0;
    const double span = std::max(curve, straightEnd);
    constexpr int kPoints = 200;
    for (int i = 1; i <= kPoints; ++i) {
      const double t = span * i / kPoints;
      const double straight = fall > 0.0 ? std::clamp((t - hold) / fall, 0.0, 1.0) : (t >= hold ? 1.0 : 0.0);
      const double curved = 1.0 - std::pow(std::max(0.0, 1.0 - t / curve), std::numbers::e);
      most = std::max(most, std::abs(straight - curved));
    }
    return most;
  };
  double best = straightEnd, bestError = worst(best);
  for (int i = 1; i <= 150; ++i) {
    const double curve = straightEnd * (1.0 + i / 50.0);
    const double error = worst(curve);
    if (error < bestError) best = curve, bestError = error;
  }
  return known[{hold, fall}] = best;
}

// Where a region's modulation envelope bends the pitch and moves: the bend its take carries.
bool bends(const Region &r)
{
  if (r.value[modEnvToPitch] == 0) return false;
  const PlayerEnvelope e = playerEnvelope(r, kReferenceKey, true);
  return std::abs(r.value[modEnvToPitch]) * (1.0 - e.sustain) >= kBendLeastCents;
}

// How a region's volume envelope falls at a key: decibels down after t seconds (the attack
// left out; the shortest hold counts as none).
struct Fall {
  double hold = 0.0, decay = 0.0, sustainDecibels = 0.0;

  double at(double t) const
  {
    if (t <= hold) return 0.0;
    if (decay <= 0.0) return sustainDecibels;
    return std::min(sustainDecibels, 96.0 * (t - hold) / decay);
  }
  double settled() const { return hold + decay * sustainDecibels / 96.0; }
};

// How long a region's volume envelope waits before its attack; a wait shorter than a fade's
// step is none.
double delaySeconds(const Region &r)
{
  const double delay = r.value[delayVolEnv] <= -12000 ? 0.0 : timecentsToSeconds(r.value[delayVolEnv]);
  return delay < kFadePointSeconds ? 0.0 : delay;
}

Fall fallOf(const Region &r, int key)
{
  Fall f;
  const int hold = r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - key);
  f.hold = hold <= -12000 ? 0.0 : timecentsToSeconds(hold);
  f.decay = timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - key));
  f.sustainDecibels = std::clamp(r.value[sustainVolEnv] / 10.0, 0.0, 96.0);
  return f;
}

// A sound an oscillator has no room for, heard through a kept one: its region and its share
// of the power they play together.
struct Folded {
  int region = -1;
  double share = 0;
};

// One sound of a key: a region and, for a stereo pair, its other half.
struct Candidate {
  int region = -1;
  int partner = -1;
  int attenuation = 0;
  int pan = 0;
  std::vector<Folded> folded; // the sounds it plays for besides its own (shares below 1)
  bool operator==(const Candidate &o) const { return region == o.region && partner == o.partner; }
};

class PresetVoices
{
public:
  PresetVoices(const SoundFont &sf, int preset) : sf(sf), regions(presetRegions(sf, preset))
  {
    for (const Region &r : regions) spans.push_back(regionSpan(sf, r));
    levels.assign(regions.size(), -1.0);
  }

  const Region &region(int i) const { return regions[i]; }
  const SampleSpan &span(int i) const { return spans[i]; }
  bool empty() const { return regions.empty(); }

  // The sounds of a key at velocity 100, loudest first (the preset's order among equals).
  std::vector<Candidate> at(int key) const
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

  // The release the channel takes from a candidate's sound at a key. Where a preset lets its
  // louder notes ring longer (a steel guitar's 3.8 s at velocity 69 are 8.9 s at 100) and the
  // release at velocity 100 would keep a note above -60 dB for more than 2 s after its note-off,
  // it is the quickest over the velocities songs play most, so that notes played there do not
  // ring on longer than in a player; a shorter one ends under the reverb whichever it is.
  int channelRelease(const Candidate &c, int key) const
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

  // How loud a candidate stands (decibels, its sample's RMS value under its attenuation) after
  // a note held `seconds` at a key; a sample that does not loop is silent once played out.
  double heldDecibels(const Candidate &c, int key, double seconds) const
  {
    const double rms = level(c.region);
    if (!(rms > 0) || playedSeconds(c.region, key) < seconds) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(rms) - attenuationDecibels(c.attenuation) - fallOf(regions[c.region], key).at(seconds);
  }

  // How long a region's sample plays at a key before it runs out; a looped one plays on.
  double playedSeconds(int i, int key) const
  {
    if (spans[i].looped) return std::numeric_limits<double>::infinity();
    const Region &r = regions[i];
    const double step = std::exp2(((key - rootKey(i)) * r.value[scaleTuning] + tuningCents(i)) / 1200.0);
    return playedLength(i) / (sampleRate(i) * step);
  }

  // How two candidates' notes at a key add as waves (-1..1): about 0 for unlike sounds and for
  // sounds that drift apart over the note, towards 1 (or -1) for a wave laid under another at
  // its pitch and phase, whose sum a player plays.
  double correlation(const Candidate &a, const Candidate &b, int key) const
  {
    const std::vector<double> x = note(a.region, key), y = note(b.region, key);
    double xy = 0, xx = 0, yy = 0;
    for (size_t n = 0; n < std::min(x.size(), y.size()); ++n) xy += x[n] * y[n];
    for (double v : x) xx += v * v;
    for (double v : y) yy += v * v;
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  }

  // The power a candidate plays at (its sample's mean square under its attenuation).
  double power(const Candidate &c) const
  {
    const double rms = level(c.region);
    return rms * rms * std::pow(10.0, -attenuationDecibels(c.attenuation) / 10.0);
  }

  // Whether two sounds are one sound laid twice: the same sample and values, whatever their keys.
  bool copies(const Candidate &a, const Candidate &b) const
  {
    auto same = [this](int x, int y) {
      if (x < 0 || y < 0) return x == y;
      return regions[x].sample == regions[y].sample && regions[x].value == regions[y].value;
    };
    return same(a.region, b.region) && same(a.partner, b.partner);
  }

  // The first of a key's sounds, as loud as it plays with its exact copies among the others
  // (a kit that lays its keys twice): a player sums the copies in phase.
  Candidate withCopies(const std::vector<Candidate> &here) const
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

  // The preset's level at a key against velocity 127, velocity layers (each as loud as a note
  // of it plays) and the default velocity attenuation together; the default curve where a
  // velocity plays nothing.
  VelocityCurve velocityCurve(int key) const
  {
    // Where every sound of the key plays at every velocity, the default curve holds as it is.
    auto layered = [key](const Region &r) {
      return r.keyLow <= key && key <= r.keyHigh && (r.velocityLow > 1 || r.velocityHigh < 127);
    };
    if (std::none_of(regions.begin(), regions.end(), layered)) return defaultVelocityCurve();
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
    if (!(power[127] > 0.0)) return curve;
    for (int v = 1; v < 128; ++v)
      if (power[v] > 0.0) curve[v] += 10.0 * std::log10(power[v] / power[127]);
    return curve;
  }

  // How much darker (cents, negative) the layer a velocity plays of a sample is than the one
  // kVelocity plays, at the reference key: presets lay one sample again under cutoffs that fall
  // with the velocity. None where either velocity plays another sample or nothing.
  std::optional<int> layerCutoffCents(int sample, int velocity) const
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

  // The level of what kVelocity plays at a key against velocity 127 (decibels, the default
  // velocity attenuation besides) where a velocity plays it through another cutoff (absolute
  // cents), at the given velocities.
  std::vector<double> movedCutoffCurve(int key, const std::vector<int> &velocities,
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

  // A region's tuning in cents besides its root key: coarse, fine and the sample's correction.
  int tuningCents(int i) const
  {
    const Region &r = regions[i];
    return r.value[coarseTune] * 100 + r.value[fineTune] + sf.samples[r.sample].pitchCorrection;
  }

  // The power a player's chorus and reverb hear from a candidate against what its dry sound
  // plays: a stereo pair sends the plain sum of its halves (see PairMix), one sound itself.
  // Halves tuned a few cents apart beat: over a note their sum has their powers together.
  double sendShare(const Candidate &c) const
  {
    if (c.partner < 0 || tuningCents(c.partner) != tuningCents(c.region)) return 1.0;
    return mixOf(c.region, c.partner).sumShare;
  }

  // How far the mix of a pair sits from its first half: the middle of the two tunings.
  double pairCents(const Candidate &c) const
  {
    return c.partner < 0 ? 0.0 : (tuningCents(c.partner) - tuningCents(c.region)) / 2.0;
  }

  // The region as the candidate is heard: a pair's two filters become one at the middle cutoff.
  Region heard(const Candidate &c) const
  {
    Region r = regions[c.region];
    if (c.partner >= 0) {
      const Region &p = regions[c.partner];
      for (int g : {initialFilterFc, initialFilterQ}) r.value[g] = (r.value[g] + p.value[g]) / 2;
    }
    return r;
  }

  int rootKey(int i) const
  {
    const Region &r = regions[i];
    if (r.value[overridingRootKey] >= 0) return r.value[overridingRootKey];
    int pitch = sf.samples[r.sample].originalPitch;
    return pitch <= 127 ? pitch : 60;
  }

  int32_t sampleRate(int i) const
  {
    uint32_t rate = sf.samples[regions[i].sample].sampleRate;
    if (rate == 0) return 44100;
    return int32_t(std::clamp<uint32_t>(rate, 400, 200000));
  }

  // The take of a candidate: its sample (and partner) cut after the loop, at a rate that
  // carries `cents` of tuning, with a cut in centibels baked in.
  Take take(const Candidate &c, double cents, int cut) const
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
    if (mixesPartner(c.region, c.partner)) {
      const SampleSpan &q = spans[c.partner];
      t.partner = regions[c.partner].sample;
      t.partnerStart = q.start;
      t.partnerEnd = q.end;
      alignLoops(s, q, t.start, t.partnerStart);
      const PairMix mix = mixOf(c.region, c.partner);
      t.partnerInverted = mix.inverted;
      if (mix.turn > 0) {
        t.partnerStart += mix.turn;
        t.partnerLoopStart = q.loopStart;
        t.partnerLoopEnd = q.loopEnd;
      }
    }
    double rate = std::round(sampleRate(c.region) * std::exp2(cents / 1200.0));
    t.rate = int32_t(std::clamp(rate, 1.0, 1.0e6));
    t.cutCentibels = std::max(0, cut);
    return t;
  }

  // A note of a region at a key as common players render it: its sample at the key's pitch,
  // bent by its own pitch envelope, through the SoundFont's two-pole low-pass (the modulation
  // envelope moving the cutoff; the resonance's peak paid for by half its height in gain) and
  // under its volume envelope. The filter and its envelope are those of `filter`, the region's
  // own by default. A bend leaves the sample behind (or ahead of) where it would be for the
  // rest of the note: a twin without it plays out of phase with it at some keys.
  std::vector<double> note(int i, int key, const Region *filter = nullptr) const
  {
    const Region &r = regions[i], &shaping = filter ? *filter : r;
    const SampleSpan &s = spans[i];
    const PlayerEnvelope volume = playerEnvelope(r, key, false), modulation = playerEnvelope(shaping, key, true);
    const PlayerEnvelope pitch = playerEnvelope(r, key, true);
    const int bend = r.value[modEnvToPitch];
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
      if (n % kNoteStep == 0) {
        const double cents =
            shaping.value[initialFilterFc] + shaping.value[modEnvToFilterFc] * modulation.value(t, kNoteHeldSeconds);
        const double w = 2.0 * std::numbers::pi * std::clamp(absoluteCentsToHertz(int(cents)), 5.0, 0.45 * kNoteRate) / kNoteRate;
        const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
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
      const double w0 = x - a1 * z1 - a2 * z2;
      out[size_t(n)] = (b0 * w0 + b1 * z1 + b0 * z2) * gain;
      z2 = z1;
      z1 = w0;
    }
    return out;
  }

private:
  // How a pair's halves go into their mid signal: one upside down or not, and the power the
  // mid signal in the centre loses against what a player plays of the halves (centibels of
  // attenuation). A player's chorus and reverb take the plain sum of the halves, whatever their
  // pans: its power against what the dry halves play (panned apart, 2 for one signal, 1 for two
  // unlike ones, less out of phase; in one place, the sum itself).
  struct PairMix {
    bool inverted = false;
    int lostCentibels = 0;
    double sumShare = 2.0;
    uint32_t turn = 0; // the partner is read this many values on round its loop
  };

  // How far round its loop the partner's wave lines up best with the first's, upside down or
  // not (0 where it lines up best as it lies).
  uint32_t loopTurn(const SampleSpan &s, const SampleSpan &q) const
  {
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

  // A pair of one sample panned both ways has one sound; two samples are mixed.
  bool mixesPartner(int region, int partner) const
  {
    return partner >= 0 && !(regions[partner].sample == regions[region].sample && spans[partner].start == spans[region].start);
  }

  // The halves' loops line up: the one whose loop starts later gives up its first values.
  static void alignLoops(const SampleSpan &s, const SampleSpan &q, uint32_t &start, uint32_t &partnerStart)
  {
    if (!s.looped) return;
    const uint32_t lead = s.loopStart - s.start, partnerLead = q.loopStart - q.start;
    if (partnerLead >= lead)
      partnerStart += partnerLead - lead;
    else
      start += lead - partnerLead;
  }

  PairMix mixOf(int region, int partner) const
  {
    constexpr int kAlikeCentibels = 75; // 3 dB as heard: halves that are one signal
    if (!mixesPartner(region, partner)) return {false, kAlikeCentibels};
    auto known = pairMixes.find({region, partner});
    if (known != pairMixes.end()) return known->second;
    const SampleSpan &s = spans[region], &q = spans[partner];
    uint32_t start = s.start, partnerStart = q.start;
    alignLoops(s, q, start, partnerStart);
    const uint32_t stop = s.looped ? s.loopEnd : s.end, partnerStop = q.looped ? q.loopEnd : q.end;
    const uint32_t n = std::min(stop - start, partnerStop - partnerStart);
    PairMix mix;
    if (tuningCents(partner) != tuningCents(region)) mix.turn = loopTurn(s, q);
    double sum = 0, apart = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t at = partnerStart + i + mix.turn;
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
    if (mix.inverted) sum = 2.0 * apart - sum;
    // The mid signal (a + b) / 2 plays sum / 4 where the halves apart play `apart`.
    mix.lostCentibels = sum > 0.0 ? int(std::lround(10.0 * std::log10(4.0 * apart / sum) * 10.0 / kAttenuationScale))
                                  : kAlikeCentibels;
    return pairMixes.emplace(std::make_pair(region, partner), mix).first->second;
  }

  // The mean power of a note of a region at a key (see note). Velocity layers often differ
  // only there, a soft layer darker or shorter, and so in level.
  double notePower(int i, int key) const
  {
    const std::vector<double> y = note(i, key);
    double sum = 0;
    for (double v : y) sum += v * v;
    return y.empty() ? 0.0 : sum / double(y.size());
  }

  // Where the mix of two halves sits: between their pans, towards the louder half, so a stereo
  // recording louder on one side keeps its balance.
  int pairPan(int a, int b) const
  {
    const double x = level(a), y = level(b);
    const double px = (regions[a].value[pan] + 500) / 1000.0, py = (regions[b].value[pan] + 500) / 1000.0;
    const double left = x * (1.0 - px) + y * (1.0 - py), right = x * px + y * py;
    if (left + right <= 0) return (regions[a].value[pan] + regions[b].value[pan]) / 2;
    return int(std::lround(right / (left + right) * 1000.0)) - 500;
  }

  // The RMS value of what a region plays, worked out once.
  double level(int i) const
  {
    if (levels[i] < 0) {
      const SampleSpan &s = spans[i];
      const uint32_t stop = s.looped ? s.loopEnd : s.end;
      double sum = 0;
      for (uint32_t k = s.start; k < stop; ++k) sum += double(sf.sampleData[k]) * sf.sampleData[k];
      levels[i] = stop > s.start ? std::sqrt(sum / (stop - s.start)) : 0.0;
    }
    return levels[i];
  }

  uint32_t playedLength(int i) const
  {
    const SampleSpan &s = spans[i];
    return (s.looped ? s.loopEnd : s.end) - s.start;
  }

  // Two regions mix into one mono sound when they are the halves of one stereo sound: same
  // ranges, the same sample panned apart or two samples of one pitch and loop, at levels near
  // each other. Halves a few cents apart (as recorded) or filtered differently are still one
  // sound; the loops may start a few values apart when they are equally long.
  bool pairable(int a, int b) const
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

  const SoundFont &sf;
  std::vector<Region> regions;
  std::vector<SampleSpan> spans;
  mutable std::vector<double> levels;
  mutable std::map<std::pair<int, int>, PairMix> pairMixes; // by region and partner
};

// What one key of an oscillator plays: the take (its cut still the sound's own attenuation)
// and the root key. Region -1 is silence.
struct Sound {
  Candidate voice;
  Take take;
  int rootKey = 60;
  bool operator==(const Sound &o) const { return take == o.take && rootKey == o.rootKey; }
};

// A stretch of keys that one sound plays.
struct Run {
  Sound sound;
  int first = 0;
  int last = 0;
  bool silent() const { return sound.voice.region < 0; }
  int span() const { return last - first + 1; }
};

std::vector<Run> runsOf(const std::array<Sound, 128> &keys)
{
  std::vector<Run> runs;
  for (int k = 0; k < 128; ++k) {
    if (!runs.empty() && runs.back().sound == keys[k])
      runs.back().last = k;
    else
      runs.push_back({keys[k], k, k});
  }
  return runs;
}

void joinEqualNeighbours(std::vector<Run> &runs)
{
  for (size_t i = 1; i < runs.size();) {
    if (runs[i].sound == runs[i - 1].sound) {
      runs[i - 1].last = runs[i].last;
      runs.erase(runs.begin() + i);
    } else {
      ++i;
    }
  }
}

// The first oscillator has no silent keys: a key the preset leaves out plays its neighbour.
void fillGaps(std::vector<Run> &runs)
{
  for (size_t i = 0; i < runs.size();) {
    if (!runs[i].silent() || runs.size() == 1) {
      ++i;
      continue;
    }
    if (i > 0)
      runs[i - 1].last = runs[i].last;
    else
      runs[i + 1].first = runs[i].first;
    runs.erase(runs.begin() + i);
  }
  joinEqualNeighbours(runs);
}

// What it costs a run's keys to be played by its neighbour: the semitones each is transposed
// from the neighbour's root, keys outside 36..96 (seldom played) counting a quarter. A silent
// run gives its keys away first, the shortest first.
double takeOverCost(const Run &winner, const Run &loser)
{
  if (loser.silent()) return -1000.0 + loser.span();
  double cost = 0.0;
  for (int k = loser.first; k <= loser.last; ++k)
    cost += std::abs(k - winner.sound.rootKey) * (k >= 36 && k <= 96 ? 1.0 : 0.25);
  return cost;
}

// At most `limit` zones: the run whose keys its neighbour plays at the least cost gives them to
// that neighbour, which plays them transposed. (Giving them to the shortest neighbour every
// time let the lowest zone of a piano play its next four zones, an octave and more up.)
void limitRuns(std::vector<Run> &runs, size_t limit)
{
  while (runs.size() > limit) {
    size_t best = 0;
    double bestCost = 0;
    bool bestLoserLeft = true, found = false;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      const Run &a = runs[i], &b = runs[i + 1];
      for (bool loserLeft : {true, false}) {
        const Run &loser = loserLeft ? a : b, &winner = loserLeft ? b : a;
        if (winner.silent()) continue;
        const double cost = takeOverCost(winner, loser);
        if (!found || cost < bestCost) {
          found = true;
          best = i;
          bestCost = cost;
          bestLoserLeft = loserLeft;
        }
      }
    }
    Run &winner = bestLoserLeft ? runs[best + 1] : runs[best];
    winner.first = runs[best].first;
    winner.last = runs[best + 1].last;
    runs.erase(runs.begin() + (bestLoserLeft ? best : best + 1));
    joinEqualNeighbours(runs);
  }
}

class Planner
{
public:
  Planner(const SoundFont &sf, int melodicPrograms) : sf(sf), melodicPrograms(melodicPrograms) {}

  LibraryPlan run()
  {
    for (int f = 0; f < kMelodyWaveCategories; ++f) {
      PlannedWavetableCategory category;
      category.number = f;
      category.name = kFamilyNames[f];
      plan.wavetableCategories.push_back(category);
    }
    PlannedPatchCategory melody{kMelodyPatchCategory, "General MIDI", {}};
    for (int program = 0; program < melodicPrograms; ++program) melody.patches.push_back(melodyPatch(program));

    PlannedPatchCategory drums{kDrumPatchCategory, "GM Drum Kits", {}};
    for (int slot = 0; slot < kDrumKitSlots; ++slot) drums.patches.push_back(drumPatch(slot));

    PlannedPatch setup;
    setup.name = "General MIDI";
    for (int c = 0; c < 16; ++c) setup.channels.push_back(c == 9 ? drums.patches[0].channels[0] : melody.patches[0].channels[0]);
    PlannedPatchCategory setups{kSetupPatchCategory, "GM Setup", {setup}};

    plan.patchCategories = {melody, drums, setups};
    return std::move(plan);
  }

private:
  static void value(PlannedChannel &c, int local, float v) { c.settings.push_back({Setting::Kind::value, local, v, {}, {}}); }
  static void text(PlannedChannel &c, int local, std::string t)
  {
    c.settings.push_back({Setting::Kind::text, local, 0.0f, std::move(t), {}});
  }
  static void cutoffSpan(PlannedChannel &c, int local, double baseHz, double movedHz)
  {
    c.settings.push_back({Setting::Kind::cutoffSpan, local, 0.0f, hertzText(baseHz), hertzText(movedHz)});
  }
  static float waveValue(int number) { return float(number / 16384.0); }

  PlannedPatch melodyPatch(int program)
  {
    PlannedPatch patch;
    PlannedChannel channel;
    int preset = findMelodyPreset(sf, program);
    if (preset < 0) {
      preset = findMelodyPreset(sf, 0);
      plan.notes.push_back(format("program %d: no preset; it plays program 0", program));
    }
    if (preset < 0) {
      plan.notes.push_back(format("program %d: no melodic preset at all; it stays silent", program));
      patch.name = channel.name = gmProgramName(program);
      value(channel, local::On, 1.0f);
      value(channel, local::VoiceLimit, kChannelVoices / 64.0f);
      patch.channels.push_back(channel);
      return patch;
    }
    const Preset &p = sf.presets[preset];
    patch.name = channel.name = gmProgramName(program);
    value(channel, local::On, 1.0f);
    value(channel, local::VoiceLimit, kChannelVoices / 64.0f);

    PresetVoices voices(sf, preset);
    std::array<Candidate, 128> chosen[2]{};
    // The channel's one volume envelope comes from the sounds nearest middle C: its attack from
    // the loudest, its fall and release from the one that stands loudest after a held note (a
    // pad's slow layer under a quick one), so no sound is cut shorter than its own tail; sounds
    // that fall faster carry the difference in their takes.
    Region envelopeRef;
    releaseDepth = kReleaseHeardDecibels;
    for (int d = 0; d < 128 && envelopeRef.sample < 0; ++d)
      for (int k : {kReferenceKey - d, kReferenceKey + d}) {
        if (k < 0 || k >= 128 || envelopeRef.sample >= 0) continue;
        const std::vector<Candidate> here = voices.at(k);
        if (here.empty()) continue;
        // Only a sound that falls slower than the loudest takes its place. A sample that ends
        // ends in its take whatever the envelope: its envelope counts while it sounds (a synth
        // drum's tom, held at full to its end, is not cut by the sine's quick fall under it).
        auto fallen = [&](const Candidate &c) {
          return fallOf(voices.region(c.region), k).at(std::min(kTailSeconds, voices.playedSeconds(c.region, k)));
        };
        const Candidate *tail = &here[0];
        for (const Candidate &c : here)
          if (fallen(c) < fallen(here[0]) &&
              voices.heldDecibels(c, k, kTailSeconds) > voices.heldDecibels(*tail, k, kTailSeconds))
            tail = &c;
        envelopeRef = voices.heard(*tail);
        envelopeRef.value[releaseVolEnv] = voices.channelRelease(*tail, k);
        // After the note-off the sound that releases slowest is heard alone soon: one that stands
        // near the tail's level after a held note lends the channel its release (a warm pad's
        // 3.1 s layer, 2 dB under its 2 s one, sounded alone 1 s after the note-off).
        const double tailLevel = voices.heldDecibels(*tail, k, kTailSeconds);
        double heldPower = 0;
        for (const Candidate &c : here) {
          const double held = voices.heldDecibels(c, k, kTailSeconds);
          if (std::isfinite(held)) heldPower += std::pow(10.0, held / 10.0);
          if (std::isfinite(tailLevel) && held >= tailLevel - kReleaseLayerDecibels)
            envelopeRef.value[releaseVolEnv] =
                std::max(envelopeRef.value[releaseVolEnv], voices.channelRelease(c, k));
        }
        releaseDepth = releaseHeardDecibels(heldPower > 0 ? 10.0 * std::log10(heldPower)
                                                       : -std::numeric_limits<double>::infinity(),
                                            timecentsToSeconds(envelopeRef.value[releaseVolEnv]));
        // A delayed sound starts within its take (see addFade): the attack is that of the
        // loudest sound among those that start first.
        const Candidate *opening = &here[0];
        for (const Candidate &c : here)
          if (delaySeconds(voices.region(c.region)) < delaySeconds(voices.region(opening->region))) opening = &c;
        const Region first = voices.heard(*opening);
        for (int g : {delayVolEnv, attackVolEnv}) envelopeRef.value[g] = first.value[g];
      }
    channelFall = fallOf(envelopeRef, kReferenceKey);
    for (int k = 0; k < 128; ++k) {
      std::vector<Candidate> here = voices.at(k);
      keepInPhase(voices, here, k);
      foldDropped(voices, here, k);
      for (size_t layer = 0; layer < 2 && layer < here.size(); ++layer) chosen[layer][k] = here[layer];
    }

    // An oscillator follows the keys, a semitone a key, unless every sound of it has one scale
    // tuning under half a semitone a key: zones that stay put then err less (see sound).
    bool keyFollow[2];
    int keyCents[2];
    std::vector<Run> layers[2];
    for (int layer = 0; layer < 2; ++layer) {
      keyFollow[layer] = std::any_of(chosen[layer].begin(), chosen[layer].end(), [&](const Candidate &c) {
        return c.region >= 0 && voices.region(c.region).value[scaleTuning] != 0;
      });
      std::vector<int> scales;
      for (const Candidate &c : chosen[layer])
        if (c.region >= 0) scales.push_back(voices.region(c.region).value[scaleTuning]);
      const bool oneScale = !scales.empty() && std::all_of(scales.begin(), scales.end(), [&](int s) { return s == scales[0]; });
      if (oneScale && scales[0] < 50) keyFollow[layer] = false;
      keyCents[layer] = keyFollow[layer] ? 100 : 0;
      // A sound's own fall is timed in its take, which the engine plays faster up the keys: where
      // the oscillator has room, each band of keys gets a take timed where it is played. A second
      // oscillator's sound with a filter of its own plays through the first's instead: timed
      // right, it would ring louder up the keys than its own filter lets it (a fretless bass's
      // sine under 410 Hz), so it keeps one take timed in the middle of its keys.
      auto runs = [&](bool fadeBands) {
        std::array<Sound, 128> sounds{};
        for (int k = 0; k < 128; ++k) sounds[k] = sound(voices, chosen[layer][k], keyCents[layer], k, fadeBands);
        std::vector<Run> out = runsOf(sounds);
        if (layer == 0) fillGaps(out);
        return out;
      };
      const bool ownFilter = layer == 1 && std::any_of(chosen[1].begin(), chosen[1].end(), [&](const Candidate &c) {
                               return c.region >= 0 && voices.region(c.region).value[initialFilterFc] < kOpenCutoff;
                             });
      layers[layer] = runs(false);
      if (!ownFilter) {
        std::vector<Run> banded = runs(true);
        if (banded.size() <= kZonesPerWavetable) layers[layer] = std::move(banded);
      }
    }
    if (std::all_of(layers[1].begin(), layers[1].end(), [](const Run &r) { return r.silent(); })) layers[1].clear();
    for (auto &l : layers) limitRuns(l, kZonesPerWavetable);
    if (layers[0].empty() || layers[0][0].silent()) {
      plan.notes.push_back(format("program %d: preset '%s' plays nothing at velocity %d", program, p.name.c_str(), kVelocity));
      patch.channels.push_back(channel);
      return patch;
    }

    int loudest = 1440;
    for (const auto &l : layers)
      for (const Run &r : l)
        if (!r.silent()) loudest = std::min(loudest, r.sound.voice.attenuation);

    // Envelopes, filter and LFO come from what the first oscillator plays at middle C; the pan
    // and the level the effects add from what both play there.
    const Run *middle[2] = {&layers[0][0], nullptr};
    for (int layer = 0; layer < 2; ++layer)
      for (const Run &r : layers[layer])
        if (r.first <= kReferenceKey && kReferenceKey <= r.last && !r.silent()) middle[layer] = &r;
    const Region ref = voices.heard(middle[0]->sound.voice);
    // What a second oscillator's own filter takes off grows up the keys: where the oscillator has
    // room, a zone whose ends differ by more than a decibel is cut in two.
    std::map<std::pair<int, int>, double> ownLoss; // by region and key
    auto ownFilterLoss = [&](const Run &r, int key) {
      key = std::clamp(key, kFirstBandKey, kLastBandKey);
      if (r.silent() || oneSample(voices, chosen[0][key], r.sound.voice)) return 0.0;
      auto known = ownLoss.find({r.sound.voice.region, key});
      if (known == ownLoss.end())
        known = ownLoss.emplace(std::make_pair(r.sound.voice.region, key), ownFilterLossDecibels(voices, r.sound.voice, ref, key)).first;
      return known->second;
    };
    while (layers[1].size() < kZonesPerWavetable) {
      size_t widest = layers[1].size();
      double most = kOwnFilterStepDecibels;
      for (size_t z = 0; z < layers[1].size(); ++z) {
        const Run &r = layers[1][z];
        const double step = std::abs(ownFilterLoss(r, r.last) - ownFilterLoss(r, r.first));
        if (r.span() > 1 && step > most) widest = z, most = step;
      }
      if (widest == layers[1].size()) break;
      Run upper = layers[1][widest];
      upper.first = (upper.first + upper.last) / 2 + 1;
      layers[1][widest].last = upper.first - 1;
      layers[1].insert(layers[1].begin() + long(widest) + 1, upper);
    }
    middle[1] = nullptr;
    for (const Run &r : layers[1])
      if (r.first <= kReferenceKey && kReferenceKey <= r.last && !r.silent()) middle[1] = &r;
    auto oneFilter = oneFilterByPreset.find(preset);
    if (oneFilter == oneFilterByPreset.end())
      oneFilter = oneFilterByPreset.emplace(preset, oneFilterDecibels(voices, middle, ref)).first;

    // What the one filter does to a sample layered with itself differs by key (a darkened twin
    // is all but whole under a low note and all but gone above a high one): each zone carries
    // its own difference from middle C's, which the channel's level carries.
    // Both oscillators' zones of a twin meet at the same keys: each key is worked out once.
    std::map<int, double> aboveMiddleAt{{kReferenceKey, 0.0}};
    std::vector<double> zoneOneFilter[2];
    double mostAboveMiddle = 0.0;
    for (int layer = 0; layer < 2; ++layer)
      for (const Run &r : layers[layer]) {
        double d = 0.0;
        if (!r.silent()) {
          const int key = r.first <= kReferenceKey && kReferenceKey <= r.last
                              ? kReferenceKey
                              : std::clamp(voices.rootKey(r.sound.voice.region), r.first, r.last);
          auto at = aboveMiddleAt.find(key);
          if (at == aboveMiddleAt.end()) {
            const Candidate pair[2] = {chosen[0][key], chosen[1][key]};
            at = aboveMiddleAt.emplace(key, pairOneFilterDecibels(voices, pair, ref, key) - oneFilter->second).first;
          }
          d = at->second;
        }
        zoneOneFilter[layer].push_back(d);
        mostAboveMiddle = std::max(mostAboveMiddle, d);
      }
    // A second oscillator's sound of another sample with a darker filter of its own plays through
    // the first's: its zones give up the level its own filter would have taken off.
    std::vector<double> zoneOwnFilter;
    for (const Run &r : layers[1]) zoneOwnFilter.push_back(ownFilterLoss(r, (r.first + r.last) / 2));

    // Through one filter the pair's own resonances are in its difference; the channel's filter
    // has the first's.
    const Effects effects = melodyEffects(voices, middle, sharesOneFilter(voices, middle) ? &ref : nullptr);
    // The channel's one chorus send is its sounds' mean: a sound that sends more than that (a
    // bright layer heard mostly through its chorus over strings that send little) is as much
    // louder as its own chorus makes it, and one that sends less as much softer.
    std::vector<double> zoneChorus[2];
    double mostChorus = -std::numeric_limits<double>::infinity();
    for (int layer = 0; layer < 2; ++layer)
      for (const Run &r : layers[layer]) {
        const double d = r.silent() ? 0.0 : chorusAboveChannelDecibels(voices, r.sound.voice, effects.playerChorusSend);
        zoneChorus[layer].push_back(d);
        if (!r.silent()) mostChorus = std::max(mostChorus, d);
      }
    if (!std::isfinite(mostChorus)) mostChorus = 0.0;

    PlannedWavetableCategory &category = plan.wavetableCategories[program / 8];
    for (int layer = 0; layer < 2; ++layer) {
      if (layers[layer].empty()) continue;
      PlannedWavetable table;
      table.name = layer == 0 ? channel.name : nameWithin(channel.name, 21) + " 2";
      table.keyFollow = keyFollow[layer];
      table.keyCents = keyCents[layer];
      for (size_t z = 0; z < layers[layer].size(); ++z) {
        const Run &r = layers[layer][z];
        Take take = r.sound.take;
        if (!r.silent())
          take.cutCentibels = int(std::lround((r.sound.voice.attenuation - loudest) * kAttenuationScale +
                                              (mostAboveMiddle - zoneOneFilter[layer][z] + (layer == 1 ? zoneOwnFilter[z] : 0.0) +
                                               mostChorus - zoneChorus[layer][z]) *
                                                  10.0));
        table.zones.push_back({plan.addTake(take), r.sound.rootKey, r.last});
      }
      int position = int(category.wavetables.size());
      category.wavetables.push_back(table);
      value(channel, local::OscWave + layer, waveValue(waveNumber(category.number, position)));
    }

    const double makeUp = effects.makeUpDecibels + oneFilter->second + mostChorus;

    // The channel's level carries the loudest zone, what the effects add and what one filter
    // for both oscillators changes; a second oscillator halves the mix.
    int pan = middle[0]->sound.voice.pan;
    if (middle[1]) pan = (pan + middle[1]->sound.voice.pan) / 2;
    text(channel, local::Volume,
         decibelText(libraryLevelDecibels(loudest, (layers[1].empty() ? 0.0 : 6.02) + makeUp + mostAboveMiddle -
                                                       panPowerDecibels(pan))));
    text(channel, local::Pan, panText(pan));
    const std::optional<double> amount = mapMelodyFilter(channel, ref, voices, voices.layerCutoffCents(ref.sample, kSoftVelocity));
    mapMelodyEnvelopes(channel, envelopeRef, amount ? *amount : velocityAmountPercent(voices.velocityCurve(kReferenceKey)));
    mapMelodyLfo(channel, ref);
    patch.channels.push_back(channel);
    return patch;
  }

  // A sound laid under the first at its pitch and in phase with it (a smooth saw under a saw,
  // its even harmonics turned against the saw's) adds to it as a wave: heard through the first
  // as power, it would leave the first's brightness where their sum is darker. Where such a sound
  // plays louder than the next one by attenuation (whose own sample is quieter: the charang's
  // clavinet under its smooth saw), it takes the second oscillator in that one's place. One no
  // louder stays behind it: the synth strings' saw laid again in tune beside its detuned twin,
  // as loud, which the engine would sum above the reference's level. (An exact copy of the first
  // is its wave again, which the first plays at their summed level; see foldDropped.)
  static void keepInPhase(const PresetVoices &voices, std::vector<Candidate> &here, int key)
  {
    if (here.size() <= 2) return;
    auto louder = [&](const Candidate &c) { return voices.power(c) > kLouderPower * voices.power(here[1]); };
    if (std::none_of(here.begin() + 2, here.end(), louder) ||
        std::abs(voices.correlation(here[0], here[1], key)) >= kInPhaseCorrelation)
      return;
    size_t best = 0;
    double most = kInPhaseCorrelation;
    for (size_t i = 2; i < here.size(); ++i) {
      if (voices.copies(here[i], here[0]) || !louder(here[i])) continue;
      if (const double c = std::abs(voices.correlation(here[0], here[i], key)); c >= most) best = i, most = c;
    }
    if (best > 0) std::rotate(here.begin() + 1, here.begin() + long(best), here.begin() + long(best) + 1);
  }

  // An oscillator has room for a key's two loudest sounds. Each other one is heard through the
  // kept sound whose fall is nearest its own, which then plays their power together and falls as
  // their mix does.
  static void foldDropped(const PresetVoices &voices, std::vector<Candidate> &here, int key)
  {
    if (here.size() <= 2) return;
    auto fall = [&](const Candidate &c) { return fallOf(voices.region(c.region), key); };
    double power[2] = {voices.power(here[0]), voices.power(here[1])}, total[2] = {power[0], power[1]};
    std::vector<Folded> folded[2];
    // How far down a sound stands t seconds into a note: silent until its delay has passed, so a
    // sound is not heard through one that waits (the seashore's third wave through its swell).
    auto down = [&](const Candidate &c, double t) {
      const double delay = delaySeconds(voices.region(c.region));
      return t < delay ? 96.0 : fall(c).at(t - delay);
    };
    for (size_t i = 2; i < here.size(); ++i) {
      double distance[2];
      for (int j = 0; j < 2; ++j) {
        distance[j] = 0;
        for (double t : {0.25, 0.5, 1.0, 2.0, 4.0}) distance[j] += std::abs(down(here[i], t) - down(here[j], t));
      }
      const int j = power[1] > 0 && (distance[1] < distance[0] || !(power[0] > 0)) ? 1 : 0;
      if (!(power[j] > 0)) continue;
      // A copy of the kept sound (a zone laid again over some of its keys) plays in phase with
      // it: a player sums their levels, not their powers.
      const double p = voices.copies(here[i], here[j]) ? 2.0 * std::sqrt(voices.power(here[i]) * power[j]) + voices.power(here[i])
                                                       : voices.power(here[i]);
      folded[j].push_back({here[i].region, p});
      total[j] += p;
    }
    for (int j = 0; j < 2; ++j) {
      if (folded[j].empty()) continue;
      for (Folded &f : folded[j]) f.share /= total[j];
      here[j].folded = std::move(folded[j]);
      here[j].attenuation -= int(std::lround(10.0 * std::log10(total[j] / power[j]) / kAttenuationScale * 10.0));
    }
    here.resize(2);
  }

  // Both oscillators play through the channel's one filter, the first's, where a player filters
  // each sound by its own. A preset may layer a sample with itself darkened (a guitar's body
  // under its strings): here both play bright and in phase, 6 dB above the first alone. For
  // such a pair, the level a note of the two at middle C loses or gains through the one filter
  // against its two. (Other pairs add in power, where the one filter changes less than how it
  // differs from a player's.)
  static bool oneSample(const PresetVoices &voices, const Candidate &a, const Candidate &b)
  {
    return a.region >= 0 && b.region >= 0 && voices.region(a.region).sample == voices.region(b.region).sample;
  }
  static bool sharesOneFilter(const PresetVoices &voices, const Run *const middle[2])
  {
    return middle[0] && middle[1] && oneSample(voices, middle[0]->sound.voice, middle[1]->sound.voice);
  }
  static double oneFilterDecibels(const PresetVoices &voices, const Run *const middle[2], const Region &filter)
  {
    if (!middle[0] || !middle[1]) return 0.0;
    const Candidate pair[2] = {middle[0]->sound.voice, middle[1]->sound.voice};
    return pairOneFilterDecibels(voices, pair, filter, kReferenceKey);
  }
  // The same for the two sounds of a key, when they are one sample (otherwise 0).
  static double pairOneFilterDecibels(const PresetVoices &voices, const Candidate pair[2], const Region &filter, int key)
  {
    if (!oneSample(voices, pair[0], pair[1])) return 0.0;
    std::vector<double> own, one;
    for (int layer = 0; layer < 2; ++layer) {
      const Candidate &c = pair[layer];
      const double gain = std::pow(10.0, -attenuationDecibels(c.attenuation) / 20.0);
      const std::vector<double> a = voices.note(c.region, key), b = voices.note(c.region, key, &filter);
      own.resize(a.size(), 0.0);
      one.resize(b.size(), 0.0);
      for (size_t n = 0; n < a.size(); ++n) own[n] += gain * a[n];
      for (size_t n = 0; n < b.size(); ++n) one[n] += gain * b[n];
    }
    double ownPower = 0, onePower = 0;
    for (double v : own) ownPower += v * v;
    for (double v : one) onePower += v * v;
    if (!(ownPower > 0.0) || !(onePower > 0.0)) return 0.0;
    return 10.0 * std::log10(ownPower / onePower);
  }

  // What a sound's own filter takes off its level at a key against the channel's (`filter`),
  // where it is darker; 0 where the filters are one or the channel's takes more. Its resonance
  // is left out: what that takes off is in the channel's level (see melodyEffects).
  static double ownFilterLossDecibels(const PresetVoices &voices, const Candidate &c, const Region &filter, int key)
  {
    Region own = voices.heard(c);
    own.value[initialFilterQ] = filter.value[initialFilterQ];
    bool same = true;
    for (int g = delayModEnv; g <= keynumToModEnvDecay; ++g) same = same && own.value[g] == filter.value[g];
    for (int g : {initialFilterFc, modEnvToFilterFc}) same = same && own.value[g] == filter.value[g];
    if (same) return 0.0;
    auto power = [](const std::vector<double> &y) {
      double sum = 0;
      for (double v : y) sum += v * v;
      return sum;
    };
    const double alone = power(voices.note(c.region, key, &own)), through = power(voices.note(c.region, key, &filter));
    if (!(alone > 0.0) || !(through > alone)) return 0.0;
    return 10.0 * std::log10(through / alone);
  }

  struct Effects {
    double makeUpDecibels = 0;
    double playerChorusSend = 0; // the one send (0..1) a player would return as much from
  };

  // The level the effects add and the resonances take off (each sound's own, or those of one
  // shared filter), and the one chorus send of the sounds, from what both oscillators play at
  // middle C, each weighted by its level.
  static Effects melodyEffects(const PresetVoices &voices, const Run *const middle[2], const Region *sharedFilter)
  {
    double weight = 0, chorus = 0, reverb = 0, kept = 0;
    for (int layer = 0; layer < 2; ++layer) {
      if (!middle[layer]) continue;
      const Candidate &c = middle[layer]->sound.voice;
      const Region &r = voices.region(c.region);
      const double w = std::pow(10.0, -attenuationDecibels(c.attenuation) / 10.0), share = voices.sendShare(c);
      chorus += w * share * std::pow(sendOf(r.value[chorusEffectsSend]), 2);
      reverb += w * share * std::pow(sendOf(r.value[reverbEffectsSend]), 2);
      kept += w * std::pow(10.0, -resonanceLossDecibels(r.value[initialFilterQ]) / 10.0);
      weight += w;
    }
    const double resonance = sharedFilter ? -resonanceLossDecibels(sharedFilter->value[initialFilterQ])
                                          : 10.0 * std::log10(kept / weight);
    return {melodyMakeUpDecibels(std::sqrt(chorus / weight), std::sqrt(reverb / weight), resonance), std::sqrt(chorus / weight)};
  }

  // How much louder a sound plays with a player's chorus at its own send than at the channel's
  // one (0..1, as a player's), in decibels: a player returns a send at about 5.7 times its level
  // beside the dry sound (a stereo pair sends the sum of its halves).
  static double chorusAboveChannelDecibels(const PresetVoices &voices, const Candidate &c, double channelSend)
  {
    const double own = kPlayerSoundChorusReturn * sendOf(voices.region(c.region).value[chorusEffectsSend]);
    const double channel = kPlayerSoundChorusReturn * channelSend;
    return 10.0 * std::log10((1.0 + voices.sendShare(c) * own * own) / (1.0 + channel * channel));
  }

  // The sound of a candidate at a key of an oscillator that follows the keys `keyCents` a key
  // (100, or 0: not at all). Following them, the coarse tuning (and a scale tuning's offset)
  // moves the root key; the rest of the tuning, and any the root key cannot carry, goes into the
  // rate.
  Sound sound(const PresetVoices &voices, const Candidate &c, int keyCents, int key, bool fadeBands = false)
  {
    Sound out;
    if (c.region < 0) return out;
    const Region &r = voices.region(c.region);
    int root = voices.rootKey(c.region);
    double cents = r.value[fineTune] + sf.samples[r.sample].pitchCorrection + voices.pairCents(c);
    // Where the pitch envelope holds after its fall goes into the rate; the fall into the take.
    if (r.value[modEnvToPitch] != 0) cents += r.value[modEnvToPitch] * playerEnvelope(r, key, true).sustain;
    int at = key;
    int rootKey = root;
    // Where the take is heard: the middle of its keys, or of its band where the region is laid
    // over zones of a few keys each.
    int heardKey = (std::clamp(r.keyLow, kFirstBandKey, kLastBandKey) + std::clamp(r.keyHigh, kFirstBandKey, kLastBandKey)) / 2;
    if (keyCents > 0 || r.value[scaleTuning] != 0) {
      // The engine moves keyCents a key. Another scale tuning is right at middle C and every
      // half octave from it (each such key and its neighbours a zone of their own, over the
      // keyboard's keys), at the region's key nearest there, and moves by keyCents in between:
      // at most 3 keys x |scale - keyCents| cents off, 150 cents for half a semitone a key.
      // A bend is carried as heard at the middle of such a zone too: the engine plays a take
      // faster up the keys, and the bend with it; so is a fall, where the oscillator has room.
      int band = kReferenceKey;
      const bool banded = r.value[scaleTuning] != keyCents || bends(r);
      if (banded || fadeBands) {
        const int from = std::clamp(key, kFirstBandKey, kLastBandKey) - kReferenceKey;
        band = kReferenceKey + kBandKeys * int(std::floor(from / double(kBandKeys) + 0.5));
      }
      at = std::clamp(band, r.keyLow, r.keyHigh);
      if (banded || fadeBands) heardKey = at;
      // Semitones above the sample's pitch at `at`, and the keys below it the root key lies.
      const double shift = (at - root) * r.value[scaleTuning] / 100.0 + r.value[coarseTune];
      const double keys = keyCents > 0 ? std::floor(shift + 0.5) : 0.0;
      rootKey = at - int(keys);
      cents += (shift - keys) * 100.0;
    } else {
      cents += r.value[coarseTune] * 100.0;
    }
    out.rootKey = std::clamp(rootKey, 0, 127);
    cents += (out.rootKey - rootKey) * keyCents;
    out.voice = c;
    out.take = voices.take(c, cents, c.attenuation);
    addBend(out.take, r, out.rootKey, keyCents, at);
    addFade(out.take, voices, c, out.rootKey, keyCents, heardKey);
    return out;
  }

  // A sound's pitch envelope (its modulation envelope's bend over a held note), baked into its
  // take as heard at `key`.
  static void addBend(Take &take, const Region &r, int rootKey, int keyCents, int key)
  {
    if (!bends(r)) return;
    PlayerEnvelope e = playerEnvelope(r, key, true);
    for (double *stage : {&e.delay, &e.attack, &e.hold})
      if (*stage < 0.002) *stage = 0.0; // the shortest times are none
    const int depth = r.value[modEnvToPitch];
    const double valuesPerSecond = take.rate * std::exp2((key - rootKey) * keyCents / 1200.0);
    const double step = std::max(1.0, std::round(kBendPointSeconds * valuesPerSecond));
    const double end = std::min(kFadeSeconds, e.delay + e.attack + e.hold + e.decay * (1.0 - e.sustain));
    std::vector<int> points;
    for (int i = 0;; ++i) {
      const double t = i * step / valuesPerSecond;
      if (t >= end) {
        points.push_back(0);
        break;
      }
      points.push_back(int(std::lround(depth * (e.value(t, kFadeSeconds) - e.sustain))));
    }
    if (points.size() < 2) return;
    take.bendStep = uint32_t(step);
    take.bendCents = std::move(points);
  }

  // The part of a sound's own fall that the channel's envelope does not give, baked into its
  // take over its first seconds, as heard at `key` (see sound). A sound that plays for others
  // falls as the mix of their powers does.
  void addFade(Take &take, const PresetVoices &voices, const Candidate &c, int rootKey, int keyCents, int key) const
  {
    const Region r = voices.heard(c);
    const Fall own = fallOf(r, key);
    // The sounds it plays for, each with its share of the power and how long its sample lasts.
    struct Part {
      Fall fall;
      double share, seconds;
    };
    std::vector<Part> mix = {{own, 1.0, std::numeric_limits<double>::infinity()}};
    double settled = own.settled();
    for (const Folded &f : c.folded) {
      mix.push_back({fallOf(voices.region(f.region), key), f.share, voices.playedSeconds(f.region, key)});
      mix[0].share -= f.share;
      settled = std::max(settled, std::min(mix.back().fall.settled(), mix.back().seconds));
    }
    auto fallAt = [&](double t) {
      if (mix.size() == 1) return own.at(t);
      double sum = 0;
      for (const Part &p : mix)
        if (t < p.seconds) sum += p.share * std::pow(10.0, -p.fall.at(t) / 10.0);
      return sum > 0 ? std::min(-10.0 * std::log10(sum), 96.0) : 96.0;
    };
    // The channel's envelope has no delay: a delayed sound's take stays silent (just above the
    // depth that ends it) until its delay has passed, rises over its own attack, and falls after.
    const double delay = delaySeconds(r), attack = delay > 0.0 ? timecentsToSeconds(r.value[attackVolEnv]) : 0.0;
    const double onset = delay + attack;
    auto onsetCentibels = [&](double t) {
      if (t >= onset) return 0;
      if (t <= delay) return kFadeSilentCentibels - 1;
      return std::min(kFadeSilentCentibels - 1, int(std::lround(-200.0 * std::log10((t - delay) / attack))));
    };
    const double valuesPerSecond = take.rate * std::exp2((key - rootKey) * keyCents / 1200.0);
    const double step = std::max(1.0, std::round(kFadePointSeconds * valuesPerSecond));
    const double end = std::min(kFadeSeconds, std::max(onset + settled, channelFall.settled()));
    std::vector<int> points;
    int most = 0;
    for (int i = 0;; ++i) {
      const double t = i * step / valuesPerSecond;
      const double fall = fallAt(std::max(0.0, t - onset));
      const int difference = std::min(kFadeSilentCentibels - 1,
                                      int(std::lround(std::max(0.0, fall - channelFall.at(t)) * 10.0)) + onsetCentibels(t));
      most = std::max(most, difference);
      // Once the zone itself has fallen to silence, so has its take.
      const int cb = fall * 10.0 >= kFadeSilentCentibels ? kFadeSilentCentibels : difference;
      points.push_back(std::min(cb, kFadeSilentCentibels));
      if (t >= end || cb >= kFadeSilentCentibels) break;
    }
    if (most < kFadeLeastCentibels) return;
    take.fadeStep = uint32_t(step);
    take.fadeCentibels = std::move(points);
  }

  // The velocity amount (percent) where the cutoff follows the velocity, fitted with it.
  std::optional<double> mapMelodyFilter(PlannedChannel &c, const Region &r, const PresetVoices &voices,
                                        std::optional<int> softCents)
  {
    int fc = r.value[initialFilterFc];
    int envelope = r.value[modEnvToFilterFc];
    if (envelope == 0 && softCents && *softCents <= -kLayerCutoffCents) return mapVelocityCutoff(c, r, voices);
    if (fc >= kOpenCutoff && envelope == 0) return std::nullopt;
    double hz = absoluteCentsToHertz(fc);
    text(c, local::FilterCutoff, hertzText(hz));
    text(c, local::FilterResonance, percentText(twoPoleResonancePercent(r.value[initialFilterQ])));
    if (envelope == 0) return std::nullopt;
    // The engine's filter envelope has no delay and no hold: its straight attack keeps near the
    // SoundFont's convex one after the delay, and its curved decay and release near the
    // SoundFont's straight ones (a decay after a hold waits for it). The shortest times count as
    // none.
    auto seconds = [](int timecents) { return timecents <= -12000 ? 0.0 : timecentsToSeconds(timecents); };
    const PlayerEnvelope e = playerEnvelope(r, kReferenceKey, true);
    const double sustain = e.sustain;
    const double hold = seconds(r.value[holdModEnv] + r.value[keynumToModEnvHold] * (60 - kReferenceKey));
    text(c, local::FilterEnvelope, secondsText(straightRiseSeconds(seconds(r.value[delayModEnv]), seconds(r.value[attackModEnv]))));
    // The modulation envelope falls linearly: it reaches its sustain after the decay time's
    // share of the way down, and releases from it at the release time's pace.
    text(c, local::FilterEnvelope + 1, secondsText(sustain < 1.0 ? curvedFallSeconds(hold, e.decay * (1.0 - sustain)) : 0.0));
    text(c, local::FilterEnvelope + 2, percentText(sustain * 100.0));
    text(c, local::FilterEnvelope + 3, secondsText(curvedFallSeconds(0.0, e.release * std::max(sustain, 0.5))));
    cutoffSpan(c, local::FilterEnvAmount, hz, absoluteCentsToHertz(fc + envelope));
    return std::nullopt;
  }

  // Soft layers under darker cutoffs play much softer than the velocity alone makes them (the
  // chiff lead's below velocity 65 some 10 dB). The engine moves the cutoff with the velocity
  // only through its filter envelope, by the velocity's cube: held at full from the note's start,
  // the envelope carries the cutoff through the sound's own at kVelocity and that of the layer
  // of a softer velocity, on the engine's cutoff scale. Of the soft velocities the one whose
  // curve plays the preset's levels over the velocities closest (the worst velocity least).
  // The velocity amount is fitted to what the filter leaves of the preset's curve: the cube can
  // fall as steeply as the soft layers alone, and taken from the whole curve it counted their
  // darkness twice (velocity 40 some 6 dB under the preset).
  std::optional<double> mapVelocityCutoff(PlannedChannel &c, const Region &r, const PresetVoices &voices)
  {
    // Along the engine's own cutoff curve, read through its texts.
    auto scale = [](int cents) {
      float x = 0.0f;
      engineValueFromText(local::FilterCutoff, false, hertzText(absoluteCentsToHertz(cents)), x);
      return double(x);
    };
    auto hertzAt = [](double x) { return std::stod(engineTextOfValue(local::FilterCutoff, false, float(std::clamp(x, 0.0, 1.0)))); };
    auto cents = [&](double x) { return int(std::lround(1200.0 * std::log2(hertzAt(x) / absoluteCentsToHertz(0)))); };
    auto cube = [](int velocity) { return std::pow(velocity / 127.0, 3.0); };
    const int fc = r.value[initialFilterFc];
    struct Fit {
      double base = 0.0, span = 0.0, amount = 100.0, worst = 1e9;
    } best;
    const std::vector<int> velocities = {20, 30, 40, 50, 60, 64, 70, 80, 90, 100, 110};
    const VelocityCurve preset = voices.velocityCurve(kReferenceKey);
    for (int anchor = 20; anchor <= 64; anchor += 4) {
      const std::optional<int> soft = voices.layerCutoffCents(r.sample, anchor);
      if (!soft) continue;
      Fit f;
      f.span = std::min(1.0, (scale(fc) - scale(fc + *soft)) / (cube(kVelocity) - cube(anchor)));
      f.base = std::max(0.0, scale(fc) - f.span * cube(kVelocity));
      const std::vector<double> curve =
          voices.movedCutoffCurve(kReferenceKey, velocities, [&](int v) { return cents(f.base + f.span * cube(v)); });
      // What the cutoff takes off at each velocity (none at 127), between the measured ones
      // along a line; the amplitude is left the rest.
      auto filterLoss = [&](int v) {
        if (v <= velocities.front()) return curve.front() - defaultVelocityCurve()[velocities.front()];
        for (size_t i = 1; i <= velocities.size(); ++i) {
          const int v1 = i < velocities.size() ? velocities[i] : 127;
          if (v > v1) continue;
          const int v0 = velocities[i - 1];
          const double l0 = curve[i - 1] - defaultVelocityCurve()[v0];
          const double l1 = i < velocities.size() ? curve[i] - defaultVelocityCurve()[v1] : 0.0;
          return l0 + (l1 - l0) * (v - v0) / double(v1 - v0);
        }
        return 0.0;
      };
      VelocityCurve rest = preset;
      for (int v = 1; v < 128; ++v) rest[v] -= filterLoss(v);
      f.amount = velocityAmountPercent(rest);
      f.worst = 0.0;
      for (size_t i = 0; i < velocities.size(); ++i) {
        const double x = velocities[i] / 127.0;
        const double amp = 20.0 * std::log10((x * x * x - 1.0) * f.amount / 100.0 + 1.0);
        const double error = std::abs(amp + filterLoss(velocities[i]) - preset[velocities[i]]);
        f.worst = std::max(f.worst, velocities[i] < kSoftVelocity ? 0.5 * error : error);
      }
      if (f.worst < best.worst) best = f;
    }
    if (best.worst >= 1e9) return std::nullopt;
    text(c, local::FilterCutoff, hertzText(hertzAt(best.base)));
    text(c, local::FilterResonance, percentText(twoPoleResonancePercent(r.value[initialFilterQ])));
    text(c, local::FilterEnvelope, secondsText(0.0));
    text(c, local::FilterEnvelope + 2, percentText(100.0));
    text(c, local::FilterEnvelope + 3, secondsText(19.99)); // the cutoff stays through the release
    text(c, local::FilterEnvAmount, format("%.1f", best.span * 100.0));
    text(c, local::FilterEnvVelocityAmount, percentText(100.0));
    return best.amount;
  }

  void mapMelodyEnvelopes(PlannedChannel &c, const Region &r, double velocityAmount)
  {
    double sustainDb = r.value[sustainVolEnv] / 10.0;
    const double decay = engineDecayAfterHold(
        timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - kReferenceKey)),
        r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - kReferenceKey), sustainDb);
    text(c, local::AmpEnvelope, secondsText(timecentsToSeconds(r.value[attackVolEnv])));
    text(c, local::AmpEnvelope + 1, secondsText(decay));
    text(c, local::AmpEnvelope + 2, percentText(centibelsToGain(r.value[sustainVolEnv]) * 100.0));
    text(c, local::AmpEnvelope + 3,
         secondsText(engineReleaseSeconds(timecentsToSeconds(r.value[releaseVolEnv]), releaseDepth)));
    text(c, local::AmpEnvVelocityAmount, percentText(velocityAmount));
  }

  // The LFO follows the vibrato LFO (or the modulation LFO when only it bends the pitch). A
  // preset without vibrato gets level 0, so the modulation wheel alone brings the vibrato in.
  void mapMelodyLfo(PlannedChannel &c, const Region &r)
  {
    bool vibrato = r.value[vibLfoToPitch] != 0 || r.value[modLfoToPitch] == 0;
    int depth = vibrato ? r.value[vibLfoToPitch] : r.value[modLfoToPitch];
    int frequency = vibrato ? r.value[freqVibLFO] : r.value[freqModLFO];
    int delay = vibrato ? r.value[delayVibLFO] : r.value[delayModLFO];
    text(c, local::LfoRate, format("%.2f", absoluteCentsToHertz(frequency)));
    text(c, local::LfoDelayTime, secondsText(timecentsToSeconds(delay)));
    if (depth == 0) {
      text(c, local::LfoLevel, percentText(0.0));
      return;
    }
    double amount = std::sqrt(std::abs(depth) / 100.0 / kLfoPitchSemitones);
    // The SoundFont's vibrato is a triangle that every note starts from zero, rising for a
    // positive depth; the engine's depth has no sign, so a negative one falls first instead.
    value(c, local::LfoWave, (depth > 0 ? kLfoTriangle : kLfoTriangle + 1) / 9.0f);
    value(c, local::LfoKeySync, 1.0f);
    text(c, local::LfoLevel, percentText(100.0));
    text(c, local::OscLfoAmount, percentText(std::min(amount, 1.0) * 100.0));
  }

  PlannedPatch drumPatch(int slot)
  {
    int program = drumProgramOfSlot(slot);
    int preset = findDrumPreset(sf, program);
    if (preset < 0 && program != 0) {
      preset = findDrumPreset(sf, 0);
      plan.notes.push_back(format("drum kit %d: no preset; it plays the standard kit", program));
    }
    if (preset < 0) {
      for (size_t i = 0; i < sf.presets.size() && preset < 0; ++i)
        if (sf.presets[i].bank == 128) preset = int(i);
      if (slot == 0) plan.notes.push_back("drum kits: no standard kit; the first drum preset is used");
    }
    PlannedPatch patch;
    PlannedChannel channel;
    channel.drum = true;
    value(channel, local::Mode, 1.0f); // a drum kit
    value(channel, local::On, 1.0f);
    value(channel, local::VoiceLimit, kChannelVoices / 64.0f);
    text(channel, local::ChorusSend, percentText(0.0));
    text(channel, local::ReverbSend, percentText(kDrumChannelReverbSend * 100.0));
    if (preset < 0) {
      patch.name = channel.name = "Drums";
      if (slot == 0) plan.notes.push_back("drum kits: the SoundFont has none; the kits stay silent");
      patch.channels.push_back(channel);
      return patch;
    }
    // The kit that plays names the patch (a missing kit plays the standard one).
    const char *kitName = gmDrumKitName(sf.presets[preset].program);
    patch.name = channel.name = kitName ? kitName : nameWithin(sf.presets[preset].name);

    PresetVoices voices(sf, preset);
    std::array<Candidate, kDrumKeys> chosen{};
    for (int d = 0; d < kDrumKeys; ++d) {
      std::vector<Candidate> here = voices.at(kFirstDrumKey + d);
      if (!here.empty()) chosen[d] = voices.withCopies(here);
    }
    std::array<int, kDrumKeys> groups = muteGroups(voices, chosen);
    for (int d = 0; d < kDrumKeys; ++d)
      if (chosen[d].region >= 0) mapDrumKey(channel, voices, d, chosen[d], groups[d]);
    patch.channels.push_back(channel);
    return patch;
  }

  // Two mute groups: the hi-hats' exclusive class in A, the largest other class in B.
  std::array<int, kDrumKeys> muteGroups(const PresetVoices &voices, const std::array<Candidate, kDrumKeys> &chosen)
  {
    auto classOf = [&](int d) { return chosen[d].region < 0 ? 0 : voices.region(chosen[d].region).value[exclusiveClass]; };
    int hiHat = 0;
    for (int key : {42, 44, 46})
      if (!hiHat) hiHat = classOf(key - kFirstDrumKey);
    std::map<int, int> members;
    for (int d = 0; d < kDrumKeys; ++d)
      if (classOf(d) && classOf(d) != hiHat) ++members[classOf(d)];
    int other = 0, most = 1; // a class of one key mutes nothing else
    for (auto [cls, count] : members)
      if (count > most) other = cls, most = count;
    std::array<int, kDrumKeys> groups{};
    for (int d = 0; d < kDrumKeys; ++d) {
      int cls = classOf(d);
      groups[d] = cls == 0 ? 0 : cls == hiHat ? 1 : cls == other ? 2 : 0;
    }
    return groups;
  }

  void mapDrumKey(PlannedChannel &c, const PresetVoices &voices, int d, const Candidate &voice, int group)
  {
    const Region r = voices.heard(voice);
    const SampleHeader &s = sf.samples[r.sample];
    int key = kFirstDrumKey + d;
    auto at = [d](int base) { return base + kDrumKeyValues * d; };

    // Drums play at the sample's rate moved by the key's own pitch: the zone's root key, scale
    // and tunings all go there.
    Take take = voices.take(voice, 0.0, 0);
    // The wave is named for the sound of the first key that plays it, which the drum page shows as
    // the key's wave; a key without a General MIDI name keeps the sample's.
    const char *sound = editortext::drumKeyName(key);
    value(c, at(local::DrumWave), waveValue(drumWavetable(take, voices.rootKey(voice.region), sound ? sound : s.name)));
    double shift = (key - voices.rootKey(voice.region)) * r.value[scaleTuning] / 100.0 + r.value[coarseTune] +
                   (r.value[fineTune] + s.pitchCorrection + voices.pairCents(voice)) / 100.0;
    shift = std::clamp(shift, -48.0, 48.0);
    int semitones = int(std::lround(shift));
    text(c, at(local::DrumSemitone), signedText(semitones));
    text(c, at(local::DrumFinetone), percentText(std::clamp((shift - semitones) * 100.0, -100.0, 100.0)));

    // A drum key has no filter envelope: the cutoff is where the modulation envelope holds it
    // over a hit, lowered as a player lowers it at kVelocity, and moved up to where the
    // four-pole drum filter passes as much of the hit as the two-pole one. A cutoff the
    // SoundFont leaves open stays open.
    int fc = r.value[initialFilterFc] + int(std::lround(r.value[modEnvToFilterFc] * modEnvelopeOverHit(r, key)));
    if (fc < kOpenCutoff) fc += kPlayerVelocityCutoffCents + kFourPoleCents;
    if (fc < kOpenCutoff) {
      text(c, at(local::DrumFilterCutoff), hertzText(absoluteCentsToHertz(fc)));
      text(c, at(local::DrumFilterResonance), percentText(fourPoleResonancePercent(r.value[initialFilterQ])));
    }
    text(c, at(local::DrumVolume),
         decibelText(libraryLevelDecibels(voice.attenuation,
                                          -resonanceLossDecibels(r.value[initialFilterQ]) - panPowerDecibels(voice.pan))));
    text(c, at(local::DrumPan), percentText(voice.pan / 5.0));

    // With an audible sustain the key holds the sound until its release; otherwise the sound
    // falls from its attack as the SoundFont's decay does.
    double sustainDb = r.value[sustainVolEnv] / 10.0;
    bool hold = sustainDb < 60.0;
    double decay = decayAfterHold(timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - key)),
                                  r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - key),
                                  std::max(sustainDb, 96.0));
    double release = hold ? engineReleaseSeconds(timecentsToSeconds(r.value[releaseVolEnv]))
                          : engineDecaySeconds(decay, std::max(sustainDb, 96.0));
    text(c, at(local::DrumAttack), secondsText(timecentsToSeconds(r.value[attackVolEnv])));
    text(c, at(local::DrumRelease), secondsText(release));
    value(c, at(local::DrumHold), hold ? 1.0f : 0.0f);
    text(c, at(local::DrumAmpEnvVelocityAmount), percentText(velocityAmountPercent(voices.velocityCurve(key))));
    value(c, at(local::DrumMuteGroup), group / 2.0f);
    // A key's chorus send is as a channel send at full would give it; its reverb send is scaled
    // by the kit's channel send.
    const Sends sends = sendsOf(sendOf(r.value[chorusEffectsSend]), sendOf(r.value[reverbEffectsSend]));
    text(c, at(local::DrumChorusSend), percentText(sends.chorus * 100.0));
    text(c, at(local::DrumReverbSend),
         percentText(std::min(sends.reverb / kDrumChannelReverbSend, 1.0) * 100.0));
  }

  // The modulation envelope's mean level over the first quarter second of a note: delay,
  // convex attack, hold, then a linear fall to its sustain (the shortest times count as none).
  static double modEnvelopeOverHit(const Region &r, int key)
  {
    auto seconds = [](int timecents) { return timecents <= -12000 ? 0.0 : timecentsToSeconds(timecents); };
    const double delay = seconds(r.value[delayModEnv]);
    const double attack = seconds(r.value[attackModEnv]);
    const double hold = seconds(r.value[holdModEnv] + r.value[keynumToModEnvHold] * (60 - key));
    const double decay = seconds(r.value[decayModEnv] + r.value[keynumToModEnvDecay] * (60 - key));
    const double sustain = 1.0 - r.value[sustainModEnv] / 1000.0;
    constexpr int kSteps = 250;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) {
      double t = (i + 0.5) * 0.25 / kSteps - delay;
      double level = 0;
      if (t < 0)
        level = 0;
      else if (t < attack)
        level = PlayerEnvelope::convexRise(t / attack);
      else if ((t -= attack) < hold)
        level = 1;
      else if ((t -= hold) < decay * (1 - sustain))
        level = 1 - t / decay;
      else
        level = sustain;
      sum += level;
    }
    return sum / kSteps;
  }

  // Drum wavetables hold one sample each, shared by every kit and key that plays it, in
  // categories of 128 after the melodic ones. Returns the wave number, 0 when none is left.
  int drumWavetable(const Take &take, int rootKey, const std::string &name)
  {
    int t = plan.addTake(take);
    auto found = drumTables.find(t);
    if (found != drumTables.end()) return found->second;
    int index = drumWavetableCount++;
    int number = kFirstDrumWaveCategory + index / kWavetablesPerCategory;
    int position = index % kWavetablesPerCategory;
    if (number >= kWaveCategories) {
      if (number == kWaveCategories && position == 0)
        plan.notes.push_back("drum kits: more drum samples than wave numbers reach; the rest stay silent");
      drumTables.emplace(t, 0);
      return 0;
    }
    if (position == 0) {
      PlannedWavetableCategory category;
      category.number = number;
      category.name = number == kFirstDrumWaveCategory ? "Drums" : format("Drums %d", number - kFirstDrumWaveCategory + 1);
      category.drum = true;
      plan.wavetableCategories.push_back(category);
    }
    PlannedWavetable table;
    table.name = nameWithin(name);
    table.keyFollow = false;
    table.zones.push_back({t, std::clamp(rootKey, 0, 127), 127});
    plan.wavetableCategories.back().wavetables.push_back(table);
    int wave = waveNumber(number, position);
    drumTables.emplace(t, wave);
    return wave;
  }

  const SoundFont &sf;
  const int melodicPrograms;
  LibraryPlan plan;
  std::map<int, double> oneFilterByPreset; // programs without a preset of their own share one
  Fall channelFall; // the volume envelope of the melodic channel being planned
  double releaseDepth = kReleaseHeardDecibels; // how far its release is heard (dB)
  int drumWavetableCount = 0;
  std::map<int, int> drumTables; // take -> wave number
};

} // namespace

int findMelodyPreset(const SoundFont &sf, int program)
{
  int best = -1;
  for (size_t i = 0; i < sf.presets.size(); ++i) {
    const Preset &p = sf.presets[i];
    if (p.program != program || p.bank >= 128) continue;
    if (best < 0 || p.bank < sf.presets[best].bank) best = int(i);
  }
  return best;
}

int findDrumPreset(const SoundFont &sf, int program)
{
  for (size_t i = 0; i < sf.presets.size(); ++i)
    if (sf.presets[i].bank == 128 && sf.presets[i].program == program) return int(i);
  return -1;
}

int drumProgramOfSlot(int slot)
{
  if (slot >= 0 && slot < 8) return slot * 8;
  return slot == 15 ? 127 : 0;
}

LibraryPlan planGmLibrary(const SoundFont &sf) { return Planner(sf, 128).run(); }

LibraryPlan planGmPrograms(const SoundFont &sf, int melodicPrograms)
{
  return Planner(sf, std::clamp(melodicPrograms, 1, 128)).run();
}

} // namespace sfconv
