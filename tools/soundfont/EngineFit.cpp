#include "tools/soundfont/EngineFit.h"

#include "tools/soundfont/Format.h"

#include <algorithm>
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

double melodyMakeUpDecibels(double chorus, double reverb, double resonance, double limit, double chorusReturnPerSend)
{
  const double chorusReturn = chorusReturnPerSend * chorus, reverbReturn = kPlayerReverbReturn * reverb;
  return std::min(10.0 * std::log10((1.0 + chorusReturn * chorusReturn + reverbReturn * reverbReturn) /
                                    (1.0 + kEngineDefaultEffectsPower)) +
                      resonance,
                  limit);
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

namespace {

double powerDecibels(double power) { return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity(); }

// The engine's amplitude envelope t seconds into its decay to `sustain` (0..1): decibels under full.
double engineDecayDecibels(double t, double decay, double sustain)
{
  const double left = decay > 0.0 ? std::max(0.0, 1.0 - t / decay) : 0.0;
  return -20.0 * std::log10(std::max(sustain + (1.0 - sustain) * std::pow(left, std::numbers::e), 1e-15));
}

// What a sound's take carries of its own fall beyond the channel's, t seconds into the note.
double fadeDecibels(const HeldSound &s, const Fall &channel, double t)
{
  t = std::min(t, kFadeSeconds);
  return std::max(0.0, s.fall.at(t) - channel.at(t));
}

// Whether the engine's note stands within reach of a player's, where that is above `floor`.
bool heardNear(double ours, double player, double floor = kReleaseFloorDbfs)
{
  return !(player > floor) || ours >= player - (kReleaseUnderDecibels - kReleaseMarginDecibels);
}

constexpr double kMillisecond = 0.001;
constexpr int kHalfWindow = int(kReleaseWindowSeconds / 2.0 / kMillisecond + 0.5);
constexpr int kFirstJudged = int(kReleaseFirstSeconds / kMillisecond + 0.5), kLastJudged = int(kReleaseLastSeconds / kMillisecond + 0.5);

// A held note's tail every millisecond over the judged times and their windows: a player's
// power, and the engine's before its release curve (its notes' power at the note-off, carrying on
// with their takes). Only the release curve depends on the release time fitted.
struct Tail {
  int key = 0;
  double hold = 0;
  std::vector<double> ours, player;
  bool earlier = false; // also judged at kReleaseEarlierSeconds
  int lastHeard = -1;   // the last millisecond a player's level is judged at; -1: none
};

Tail tailOf(const HeldNote &n, const Fall &channel, double sustain, double decay)
{
  Tail tail{n.key, n.hold, {}, {}};
  const double held = engineDecayDecibels(n.hold, decay, sustain);
  for (int i = kFirstJudged - kHalfWindow; i <= kLastJudged + kHalfWindow; ++i) {
    const double after = i * kMillisecond;
    double ours = 0.0, player = 0.0;
    for (const HeldSound &s : n.sounds) {
      const double sample = s.playedAt(n.hold + after);
      player += std::pow(10.0, (sample - s.fall.at(n.hold) - 96.0 * after / s.release) / 10.0);
      ours += std::pow(10.0, (sample - held - fadeDecibels(s, channel, n.hold + after)) / 10.0);
    }
    tail.ours.push_back(ours);
    tail.player.push_back(player);
  }
  // Where the player's tail is still judged, at kReleaseEarlierSeconds too.
  tail.earlier = n.key == kReferenceKey && n.hold == kTailSeconds;
  const int step = int(std::lround(kReleaseStepSeconds / kMillisecond));
  for (int t = kFirstJudged; t <= kLastJudged; t += step) {
    double sum = 0.0;
    for (int i = t - kHalfWindow; i <= t + kHalfWindow; ++i) sum += tail.player[size_t(i - (kFirstJudged - kHalfWindow))];
    if (powerDecibels(sum / (2 * kHalfWindow + 1)) > (tail.earlier ? kReleaseEarlierFloorDbfs : kReleaseFloorDbfs))
      tail.lastHeard = t;
  }
  return tail;
}

// The notes' tails every kReleaseStepSeconds, each level the mean over kReleaseWindowSeconds about
// its time from both sides' power every millisecond: the engine's curve falls steepest at its
// end, and a steep tail's mean over the window stands above its middle (the pan flute's 530 dB a
// second, 5 dB). Or only a middle C's at kReleaseEarlierSeconds.
bool tailsHeard(const std::vector<Tail> &tails, double release, bool onlyEarlier)
{
  const int step = int(std::lround(kReleaseStepSeconds / kMillisecond));
  std::vector<double> ours(1), player(1);
  for (const Tail &tail : tails) {
    if (tail.lastHeard < 0) continue;
    ours.resize(1);
    player.resize(1);
    const size_t end = tail.earlier ? tail.ours.size()
                                    : std::min(tail.ours.size(), size_t(tail.lastHeard + 2 * kHalfWindow - kFirstJudged + 2));
    for (size_t i = 0; i < end; ++i) { // running sums, the release curve applied
      const double after = (double(i) + kFirstJudged - kHalfWindow) * kMillisecond;
      const double left = std::max(0.0, 1.0 - after / release);
      ours.push_back(ours.back() + tail.ours[i] * std::pow(left, 2.0 * std::numbers::e));
      player.push_back(player.back() + tail.player[i]);
    }
    // Both sides' mean level over [from, to) milliseconds after the note-off.
    auto levels = [&](int from, int to) {
      const size_t a = size_t(from - (kFirstJudged - kHalfWindow)), b = size_t(to - (kFirstJudged - kHalfWindow));
      return std::make_pair(powerDecibels((ours[b] - ours[a]) / double(b - a)),
                            powerDecibels((player[b] - player[a]) / double(b - a)));
    };
    for (int t = kFirstJudged; t <= std::min(tail.lastHeard, kLastJudged) && !onlyEarlier; t += step) {
      const auto [o, p] = levels(t - kHalfWindow, t + kHalfWindow + 1);
      if (!heardNear(o, p)) return false;
    }
    // The 10 ms from each of kReleaseEarlierSeconds.
    if (tail.earlier)
      for (double seconds : kReleaseEarlierSeconds) {
        const int t = int(std::lround(seconds / kMillisecond));
        const auto [o, p] = levels(t, t + 10);
        if (!heardNear(o, p, kReleaseEarlierFloorDbfs)) return false;
      }
  }
  return true;
}

// The least time from `least` up to `most` (within half a percent) for which `heard` holds, where
// longer times are heard at least as well; `most` when none is.
template <class Heard>
double leastHeard(double least, double most, Heard heard)
{
  if (!(least > 0.0) || least >= most || heard(least)) return least;
  if (!heard(most)) return most;
  double low = least, high = most;
  while (high > low * 1.005) {
    const double middle = std::sqrt(low * high);
    (heard(middle) ? high : low) = middle;
  }
  return high;
}

} // namespace

double heardReleaseSeconds(const std::vector<HeldNote> &notes, const Fall &channel, double sustain, double decay,
                           double release, double overDecibels)
{
  std::vector<Tail> tails;
  for (const HeldNote &n : notes) tails.push_back(tailOf(n, channel, sustain, decay));
  const double most = std::max(release, kLongestEngineRelease);
  const double heard = leastHeard(release, most, [&](double r) { return tailsHeard(tails, r, false); });
  // No longer than keeps a middle C's tail kReleaseOverSeconds after its note-off within
  // `overDecibels` over the player's, unless its kReleaseEarlierSeconds need it.
  for (const Tail &tail : tails) {
    if (!tail.earlier || !std::isfinite(overDecibels)) continue;
    const int t = int(std::lround(kReleaseOverSeconds / kMillisecond)) - (kFirstJudged - kHalfWindow);
    auto over = [&](double r) {
      double ours = 0.0, player = 0.0;
      for (int i = t - kHalfWindow; i <= t + kHalfWindow; ++i) {
        const double after = (double(i) + kFirstJudged - kHalfWindow) * kMillisecond;
        ours += tail.ours[size_t(i)] * std::pow(std::max(0.0, 1.0 - after / r), 2.0 * std::numbers::e);
        player += tail.player[size_t(i)];
      }
      return powerDecibels(ours) > std::max(powerDecibels(player), kReleaseFloorDbfs) + overDecibels;
    };
    if (!over(heard)) return heard;
    const double earlier = leastHeard(release, most, [&](double r) { return tailsHeard({tail}, r, true); });
    return std::max({release, earlier, leastHeard(release, heard, over) / 1.005});
  }
  return heard;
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
