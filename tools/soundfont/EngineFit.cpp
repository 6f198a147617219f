#include "tools/soundfont/EngineFit.h"

#include "tools/soundfont/Format.h"

#include <limits>
#include <map>
#include <numbers>

namespace sfconv {
namespace {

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

// The fits search a grid of candidates for the one whose worst error against the shape it
// stands for is least: `first`, then at(1)..at(steps), the earlier kept on a tie.
template <class At, class Worst>
double leastWorst(double first, int steps, At at, Worst worst)
{
  double best = first, bestError = worst(best);
  for (int i = 1; i <= steps; ++i) {
    const double candidate = at(i), error = worst(candidate);
    if (error < bestError) best = candidate, bestError = error;
  }
  return best;
}

} // namespace

using namespace sf2;

double wantedLevelDecibels(int centibels, double boost)
{
  return kLibraryLevelDecibels - attenuationDecibels(centibels) + boost;
}

double libraryLevelDecibels(int centibels, double boost)
{
  return std::min(wantedLevelDecibels(centibels, boost), kMostVolumeDecibels);
}

double panPowerDecibels(int pan)
{
  const double p = 0.5 + std::clamp(pan, -500, 500) / 1000.0;
  return 10.0 * std::log10(2.0 * ((1.0 - p) * (1.0 - p) + p * p));
}

double resonanceLossDecibels(int centibels) { return std::clamp(centibels / 10.0, 0.0, 96.0) / 2.0; }

double melodyMakeUpDecibels(double chorus, double reverb, double resonance)
{
  const double chorusReturn = kPlayerChorusReturn * chorus, reverbReturn = kPlayerReverbReturn * reverb;
  return std::min(10.0 * std::log10((1.0 + chorusReturn * chorusReturn + reverbReturn * reverbReturn) /
                                    (1.0 + kEngineDefaultEffectsPower)) +
                      resonance,
                  kMostMakeUpDecibels);
}

double sendOf(int permille) { return std::clamp(permille / 1000.0, 0.0, 1.0); }

Sends sendsOf(double chorus, double reverb)
{
  Sends s;
  s.chorus = std::sqrt(std::min(kPlayerChorusReturn * chorus, 1.0));
  s.reverb = std::sqrt(std::min(reverb * kEngineReverbShare, 1.0));
  return s;
}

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

double engineDecaySeconds(double seconds, double sustainDecibels)
{
  const double depth = std::clamp(sustainDecibels, 0.0, 96.0);
  if (depth <= kCurveMatchDecibels) return seconds * depth / 96.0;
  const double sustain = std::pow(10.0, -depth / 20.0), matched = std::pow(10.0, -kCurveMatchDecibels / 20.0);
  const double share = 1.0 - std::pow((matched - sustain) / (1.0 - sustain), 1.0 / std::numbers::e);
  return seconds * kCurveMatchDecibels / 96.0 / share;
}

double engineReleaseSeconds(double seconds, double heardDecibels)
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

double decayAfterHold(double decaySeconds, int holdTimecents, double sustainDecibels)
{
  if (sustainDecibels <= 0.0 || holdTimecents <= -12000) return decaySeconds;
  return decaySeconds + timecentsToSeconds(holdTimecents) * 96.0 / std::min(sustainDecibels, kCurveMatchDecibels);
}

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
  return leastWorst(reached, 300, [&](int i) { return reached * (0.5 + i / 100.0); }, worst);
}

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
  return known[{delay, attack}] = leastWorst(delay + attack, 199, [&](int i) { return (delay + attack) * i / 100.0; }, worst);
}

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
  return known[{hold, fall}] = leastWorst(straightEnd, 150, [&](int i) { return straightEnd * (1.0 + i / 50.0); }, worst);
}

double twoPoleResonancePercent(int centibels)
{
  double q = std::max(kSqrtHalf, kSqrtHalf * centibelsToGain(-centibels));
  return std::clamp((q / kSqrtHalf - 1.0) / 8.0, 0.0, 1.0) * 100.0;
}

// The four-pole drum filter's peak likewise: none leaves the cutoff 3 dB down. (Raised to the
// cutoff's full level, a hit under a cutoff rang as bright as with none: the standard kit's
// snare 0.37 octave brighter than the reference.)
double fourPoleResonancePercent(int centibels)
{
  double gain = std::max(kSqrtHalf, kSqrtHalf * centibelsToGain(-centibels));
  return std::clamp((std::sqrt(gain / kSqrtHalf) - 1.0) / 8.0, 0.0, 1.0) * 100.0;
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

} // namespace sfconv
