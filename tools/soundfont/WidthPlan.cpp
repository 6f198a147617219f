// The insert effects of the General MIDI library. A melody channel is one signal until its insert
// effects: a sound the reference plays wide (a stereo pair's halves on their own sides, layers
// panned apart, or its own chorus, which a player returns on both sides) gets its width back
// there, fitted to the reference's side/mid over the keys.
#include "tools/soundfont/Planner.h"

#include "effects/CIFXChorus.h"
#include "effects/effectFactory.h"
#include "engine/ParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace sfconv {

namespace local = engine::local;

namespace {

// The delays (tenths of a millisecond) the stereo images are tried with: a few under half a
// millisecond, then every kImageDelayStepTenths up to the longest.
std::vector<int> imageDelays()
{
  std::vector<int> delays = {1, 2, 3, 4};
  for (int tenths = kImageDelayStepTenths; tenths <= kImageLongestDelayTenths; tenths += kImageDelayStepTenths)
    delays.push_back(tenths);
  return delays;
}

float chorusRateValue() { return CIFXChorus::rateValue(kInsertChorusRateHertz); }

// The stereo image's TIME that delays the right side (under the middle) or the left (over it) by
// `tenths` of a millisecond, and the WIDE that mixes `share` of each side into the other.
float imageTime(int tenths, bool left) { return float(0.5 + (left ? 1.0 : -1.0) * tenths / 10.0 / 20.0); }
float imageShareWide(double share) { return float((1.0 - share) / 2.0); }

// The side and mid powers of one signal sent to both sides of the engine's insert effects, run
// as the engine runs them (sub-blocks of 16 values at the rate the notes are rendered at).
struct SideMid {
  double side = 0, mid = 0;
};
SideMid through(const std::vector<double> &mono, const std::vector<std::pair<int, std::array<float, 3>>> &chain)
{
  std::vector<std::unique_ptr<CIFX>> effects;
  for (const auto &[type, params] : chain) {
    effects.emplace_back(newInsertEffect(type));
    if (!effects.back()) return {};
    effects.back()->setSampleRate(float(kNoteRate));
    effects.back()->clear();
  }
  SideMid heard;
  constexpr size_t kSubBlock = 16;
  float left[kSubBlock], right[kSubBlock];
  for (size_t at = 0; at < mono.size(); at += kSubBlock) {
    const int n = int(std::min(kSubBlock, mono.size() - at));
    for (int i = 0; i < n; ++i) left[i] = right[i] = float(mono[at + size_t(i)]);
    for (size_t e = 0; e < effects.size(); ++e) {
      effects[e]->setParameters(chain[e].second.data());
      effects[e]->process(left, right, n);
    }
    for (int i = 0; i < n; ++i) {
      heard.side += 0.25 * (double(left[i]) - right[i]) * (double(left[i]) - right[i]);
      heard.mid += 0.25 * (double(left[i]) + right[i]) * (double(left[i]) + right[i]);
    }
  }
  return heard;
}

} // namespace

void Planner::insertTypes(PlannedChannel &c)
{
  value(c, local::InsertType, kImageInsertType / 33.0f);
  value(c, local::InsertType + 1, kImageInsertType / 33.0f);
}

Planner::Inserts Planner::insertEffects(const PresetVoices &voices, double chorusSend, int pan)
{
  // Each key: what the reference plays dry on each side, and the one signal the channel plays.
  struct Key {
    PresetVoices::Image heard;
    double side = 0, mid = 0, power = 0; // the reference's; the power of the one signal
  };
  std::vector<Key> keys;
  double side = 0, mid = 0;
  for (int key = kImageFirstKey; key <= kImageLastKey; key += kImageKeyStep) {
    Key k{voices.image(key, pan)};
    for (size_t n = 0; n < k.heard.mono.size(); ++n) {
      const double l = k.heard.left[n], r = k.heard.right[n];
      k.side += 0.25 * (l - r) * (l - r);
      k.mid += 0.25 * (l + r) * (l + r);
      k.power += k.heard.mono[n] * k.heard.mono[n];
    }
    if (!(k.mid > 0.0) || !(k.power > 0.0)) continue;
    side += k.side;
    mid += k.mid;
    keys.push_back(std::move(k));
  }
  Inserts inserts;
  if (keys.empty()) return inserts;

  // A player's chorus returns the sum of the sides at `wet` times the dry level, mostly as side.
  const double wet = kPlayerSoundChorusReturn * chorusSend;
  const double chorusSide = std::pow(10.0, kPlayerChorusSideMidDecibels / 10.0);
  auto withChorus = [&](const Key &k, bool sideNotMid) {
    const double returned = wet * wet * (k.side + k.mid) / (1.0 + chorusSide);
    return sideNotMid ? k.side + returned * chorusSide : k.mid + returned;
  };
  double wantedSide = 0, wantedMid = 0;
  for (const Key &k : keys) wantedSide += withChorus(k, true), wantedMid += withChorus(k, false);
  const double reference = 10.0 * std::log10(std::max(wantedSide / wantedMid, 1e-12));
  if (reference <= kWideSideMidDecibels - kWideSideMidMargin) return inserts;
  // A sound about as wide as wide begins (a player may play it either side of that) plays just
  // under it.
  const double wanted = std::pow(
      10.0, (reference < kWideSideMidDecibels + kWideSideMidMarginAbove ? kWideSideMidDecibels - kWideSideMidMargin / 2.0
                                                                          : reference) / 10.0);

  // The chorus where the player's makes the sound wide (one the player plays as one signal dry),
  // or where it returns loud enough to carry much of the sound; otherwise one side delayed.
  const bool wideDry = 10.0 * std::log10(std::max(side / mid, 1e-12)) > kWideSideMidDecibels;
  inserts.chorus = wet > 0.0 && (!wideDry || wet >= kLeastInsertChorusReturn);
  std::vector<std::pair<int, std::array<float, 3>>> chain;
  if (inserts.chorus) {
    inserts.depth = wet / (1.0 + wet);
    chain.push_back({kChorusInsertType, {chorusRateValue(), float(kInsertChorusWidth), float(inserts.depth)}});
  } else {
    // Two images delay opposite sides by the same time t. The first mixes into each side a share e
    // of the other (WIDE (1 - e) / 2); the second takes the other side delayed. Its mid is then the
    // signal delayed t with e / 2 of it undelayed and e / 2 delayed 2t, its side e / 2 of the
    // twice delayed less the undelayed: side and mid are uncorrelated at every key, so the two
    // sides stand level and start together, and the mono sum keeps the signal but for a ripple of
    // e. The second image's WIDE lifts the side over the mid q times to the reference's side/mid.
    // That costs level, which the channel's volume gives back, and before the mid comes the
    // undelayed share plays on both sides, q - 1 against q + 1: the larger q, the more centred.
    // Within a millisecond or two the ear hears the three arrivals as one.
    const double lowPass = 1.0 - std::exp(-2.0 * std::numbers::pi * kImageToneSplitHertz / kNoteRate);
    struct Bands {
      std::vector<double> low, high;
      double lowPower = 0, highPower = 0;
    };
    std::vector<Bands> bands;
    for (const Key &k : keys) {
      Bands b;
      double y = 0;
      for (double x : k.heard.mono) {
        y += lowPass * (x - y);
        b.low.push_back(y);
        b.high.push_back(x - y);
        b.lowPower += y * y;
        b.highPower += (x - y) * (x - y);
      }
      bands.push_back(std::move(b));
    }
    auto correlation = [](const std::vector<double> &x, size_t lag, double power) {
      double product = 0;
      for (size_t n = lag; n < x.size(); ++n) product += x[n] * x[n - lag];
      return power > 0.0 ? std::clamp(product / power, -0.999, 0.999) : 0.0;
    };
    const double firstLean = std::pow(10.0, kMirrorFirstLeanDecibels / 20.0);
    const double leastLift = (firstLean + 1.0) / (firstLean - 1.0);
    const double mostLift = kWidestImage / (1.0 - kWidestImage);
    double weight = 0;
    for (const Key &k : keys) weight += k.side + k.mid;
    double least = 0;
    for (int tenths : imageDelays()) {
      const size_t lag = size_t(std::lround(tenths / 10000.0 * kNoteRate));
      struct Rho {
        double once, twice;
      };
      std::vector<Rho> rho, rhoLow, rhoHigh;
      for (size_t i = 0; i < keys.size(); ++i) {
        auto both = [&](const std::vector<double> &x, double power) {
          return Rho{correlation(x, lag, power), correlation(x, 2 * lag, power)};
        };
        rho.push_back(both(keys[i].heard.mono, keys[i].power));
        rhoLow.push_back(both(bands[i].low, bands[i].lowPower));
        rhoHigh.push_back(both(bands[i].high, bands[i].highPower));
      }
      for (int step = 1; step <= kMirrorShareSteps; ++step) {
        const double e = kMostMirrorShare * step / kMirrorShareSteps;
        auto midOf = [&](const Rho &r) { return 1.0 + e * e / 2.0 * (1.0 + r.twice) + 2.0 * e * r.once; };
        auto sideOf = [&](const Rho &r) { return e * e / 2.0 * (1.0 - r.twice); };
        double sumSide = 0, sumMid = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
          const double w = keys[i].side + keys[i].mid;
          sumSide += w * sideOf(rho[i]);
          sumMid += w * midOf(rho[i]);
        }
        if (!(sumSide > 0.0)) continue;
        // A lift past the widest plays the sound narrower than the reference.
        const double q = std::min(std::sqrt(wanted * sumMid / sumSide), mostLift);
        if (q < leastLift) continue;
        const double narrower = 10.0 * std::log10(wanted * sumMid / (q * q * sumSide));
        // Each side's gain through both: the mid's (3q + 1) / (1 + q)^2, the side's q times it.
        const double gainMid = (3.0 * q + 1.0) / ((1.0 + q) * (1.0 + q)) * (1.0 - e / 2.0);
        auto level = [&](const Rho &r) {
          return 10.0 * std::log10(std::max(gainMid * gainMid * (midOf(r) + q * q * sideOf(r)), 1e-12));
        };
        std::vector<double> levels, apart;
        double levelMean = 0, widthMean = 0, tilt = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
          const double w = (keys[i].side + keys[i].mid) / weight;
          levels.push_back(level(rho[i]));
          apart.push_back(10.0 * std::log10(std::max(q * q * sideOf(rho[i]) / midOf(rho[i]), 1e-12)) -
                          10.0 * std::log10(std::max(keys[i].side / keys[i].mid, 1e-6)));
          levelMean += w * levels.back();
          widthMean += w * apart.back();
          const double t = level(rhoLow[i]) - level(rhoHigh[i]);
          tilt += w * t * t;
        }
        double cost = tilt + narrower * narrower, worst = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
          const double w = (keys[i].side + keys[i].mid) / weight;
          cost += w * ((levels[i] - levelMean) * (levels[i] - levelMean) + (apart[i] - widthMean) * (apart[i] - widthMean) / 9.0);
          worst = std::max(worst, std::abs(levels[i] - levelMean));
        }
        cost += worst * worst / 4.0;
        const double beyond = std::max(0.0, -levelMean - kMirrorGivenBackDecibels);
        cost += beyond * beyond;
        if (inserts.delayTenths == 0 || cost < least) inserts.delayTenths = tenths, inserts.share = e, least = cost;
      }
    }
    if (inserts.delayTenths == 0) return Inserts{};
    inserts.mirror = true;
    chain.push_back({kImageInsertType, {imageTime(inserts.delayTenths, false), 0.5f, imageShareWide(inserts.share)}});
  }
  // The image after it: TIME over the middle delays the left side, by up to 10 ms over the upper
  // half; WIDE is fitted below.
  chain.push_back({kImageInsertType, {imageTime(inserts.delayTenths, true), 0.5f, 0.5f}});

  // Through the image, side over mid is (r / (1 - r))^2 times what it is given (WIDE r), and each
  // key's power (r + 0.5)^2 4 ((1 - r)^2 mid + r^2 side) of the one signal's. Each key counts by
  // the reference's power.
  std::vector<SideMid> given;
  double givenSide = 0, givenMid = 0;
  for (const Key &k : keys) {
    const SideMid s = through(k.heard.mono, chain);
    const double w = (k.side + k.mid) / k.power;
    given.push_back({s.side / k.power, s.mid / k.power});
    givenSide += w * s.side;
    givenMid += w * s.mid;
  }
  if (!(givenMid > 0.0)) return Inserts{};
  const double r = std::clamp(1.0 / (1.0 + std::sqrt(givenSide / givenMid / wanted)), 0.0, kWidestImage);
  // The level the channel's volume gives back: what the effects add at the keys, as the keys are
  // heard (the mean of their decibels), each counting by the reference's power.
  double level = 0, weight = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double w = keys[i].side + keys[i].mid;
    const double power = 4.0 * (r + 0.5) * (r + 0.5) * ((1.0 - r) * (1.0 - r) * given[i].mid + r * r * given[i].side);
    level += w * 10.0 * std::log10(std::max(power, 1e-12));
    weight += w;
  }
  inserts.image = true;
  inserts.width = r;
  inserts.levelDecibels = level / weight;
  return inserts;
}

void Planner::addInsertEffects(PlannedChannel &c, const Inserts &inserts)
{
  if (inserts.chorus) {
    for (Setting &s : c.settings)
      if (s.local == local::InsertType) s.value = kChorusInsertType / 33.0f;
    value(c, local::InsertOn, 1.0f);
    value(c, local::InsertParams, chorusRateValue());
    value(c, local::InsertParams + 1, float(kInsertChorusWidth));
    value(c, local::InsertParams + 2, float(inserts.depth));
  }
  if (inserts.mirror) {
    value(c, local::InsertOn, 1.0f);
    value(c, local::InsertParams, imageTime(inserts.delayTenths, false));
    value(c, local::InsertParams + 1, 0.5f); // balanced
    value(c, local::InsertParams + 2, imageShareWide(inserts.share));
  }
  if (inserts.image) {
    value(c, local::InsertOn + 1, 1.0f);
    value(c, local::InsertParams + 3, imageTime(inserts.delayTenths, true));
    value(c, local::InsertParams + 4, 0.5f); // balanced
    value(c, local::InsertParams + 5, float(inserts.width));
  }
}

} // namespace sfconv
