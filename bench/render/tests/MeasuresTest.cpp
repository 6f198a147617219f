#include "bench/render/Measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using qbench::Stereo;

constexpr double rate = 44100.0;

std::vector<float> sine(double hz, double amplitude, size_t n, double phase = 0.3)
{
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate + phase));
  return x;
}

Stereo stereo(std::vector<float> left, std::vector<float> right)
{
  Stereo s;
  s.rate = rate;
  s.left = std::move(left);
  s.right = std::move(right);
  return s;
}

qhost::MidiEvent event(int64_t sample, uint8_t status, uint8_t data1, uint8_t data2)
{
  qhost::MidiEvent e;
  e.sample = sample;
  e.size = 3;
  e.bytes[0] = status;
  e.bytes[1] = data1;
  e.bytes[2] = data2;
  return e;
}

TEST(MeasuresTest, FundamentalOfPeriodicSignalsWithinACent)
{
  struct Case {
    double hz;
    int harmonics; // 1: a sine; more: a sawtooth-like tone whose upper partials are strong
  };
  for (const Case c : {Case{65.406, 1}, Case{110.0, 8}, Case{261.63, 1}, Case{440.0, 5}, Case{1046.5, 3},
                       Case{2093.0, 1}, Case{2093.0, 4}, Case{3000.0, 1}}) {
    std::vector<float> x(8192, 0.0f);
    for (int h = 1; h <= c.harmonics; ++h) {
      if (c.hz * h > rate / 2) break;
      const std::vector<float> partial = sine(c.hz * h, 0.5 / h, x.size(), 0.7 * h);
      for (size_t i = 0; i < x.size(); ++i) x[i] += partial[i];
    }
    const qbench::Pitch p = qbench::estimateF0(x.data(), x.size(), rate, c.hz / 2.5, c.hz * 2.5);
    EXPECT_TRUE(p.periodic) << c.hz << " Hz, " << c.harmonics << " partials";
    EXPECT_NEAR(qbench::cents(p.hz, c.hz), 0.0, 1.0) << c.hz << " Hz, " << c.harmonics << " partials";
  }
}

TEST(MeasuresTest, NoiseIsNotPeriodic)
{
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> x(8192);
  for (float &v : x) v = noise(random);
  EXPECT_FALSE(qbench::estimateF0(x.data(), x.size(), rate, 100.0, 1000.0).periodic);
}

// Sounds whose pitch cannot be told to a few cents (a fundamental far under its octave, a pitch
// that moves within the span) are not periodic; with the doubt taken away they are.
TEST(MeasuresTest, DoubtfulPitchesAreNotPeriodic)
{
  struct Case {
    const char *name;
    double fundamental;     // amplitude of the partial at hz (the octave above has 0.5)
    double vibratoCents;    // depth of a 5 Hz vibrato
    bool periodic;
  };
  const double hz = 130.81;
  for (const Case c : {Case{"weak fundamental", 0.02, 0.0, false}, Case{"fundamental", 0.5, 0.0, true},
                       Case{"vibrato", 0.5, 25.0, false}, Case{"slight vibrato", 0.5, 2.0, true}}) {
    const size_t n = 8379; // 190 ms, the span the bench measures
    std::vector<float> x(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      const double f = hz * std::exp2(c.vibratoCents / 1200.0 * std::sin(2 * M_PI * 5.0 * t + 1.0));
      phase += 2 * M_PI * f / rate;
      x[i] = float(c.fundamental * std::sin(phase) + 0.5 * std::sin(2 * phase + 0.3) + 0.2 * std::sin(3 * phase));
    }
    const qbench::Pitch p = qbench::estimateF0(x.data(), x.size(), rate, hz / 2.5, hz * 2.5);
    EXPECT_EQ(p.periodic, c.periodic) << c.name << " at " << p.hz << " Hz";
    if (c.periodic) {
      EXPECT_NEAR(qbench::cents(p.hz, hz), 0.0, 3.0) << c.name;
    }
  }
}

// A held note's pitch over the 590 ms the bench measures: two layers detuned 8 cents either
// way (one 2 dB under the other, as a chorus or a pan leaves them) beat with their weakest
// point inside the span, where short windows read a pitch several cents off the rest; that is
// no one pitch. One layer alone, steady or decaying, is.
TEST(MeasuresTest, HeldPitchOfDetunedLayersIsNotPeriodic)
{
  struct Case {
    const char *name;
    double detuneCents; // the second layer's tuning against the first; 0: no second layer
    double decayDbPerSecond;
    bool periodic;
  };
  const double hz = 130.81;
  for (const Case c : {Case{"one layer", 0.0, 0.0, true}, Case{"one layer decaying", 0.0, 40.0, true},
                       Case{"layers 8 cents apart", 16.0, 0.0, false},
                       Case{"layers 8 cents apart decaying", 16.0, 6.0, false}}) {
    std::vector<float> x(size_t(0.59 * rate));
    for (size_t i = 0; i < x.size(); ++i) {
      const double t = double(i) / rate;
      double v = 0;
      for (int layer = 0; layer < (c.detuneCents > 0 ? 2 : 1); ++layer) {
        const double f = hz * std::exp2((layer ? 0.5 : -0.5) * c.detuneCents / 1200.0);
        for (int h = 1; h <= 9; h += 2) v += (layer ? 0.8 : 1.0) * std::sin(2 * M_PI * f * h * t) / h; // a square wave
      }
      x[i] = float(0.3 * v * std::pow(10.0, -c.decayDbPerSecond * t / 20.0));
    }
    const qbench::Pitch p = qbench::heldPitch(x.data(), x.size(), rate, hz / 2.5, hz * 2.5, size_t(0.19 * rate));
    EXPECT_EQ(p.periodic, c.periodic) << c.name << " at " << qbench::cents(p.hz, hz) << " cents";
    if (c.periodic) {
      EXPECT_NEAR(qbench::cents(p.hz, hz), 0.0, 1.0) << c.name;
    }
    // Any one window of it looks steady.
    EXPECT_TRUE(qbench::estimateF0(x.data(), size_t(0.19 * rate), rate, hz / 2.5, hz * 2.5).periodic) << c.name;
  }
}

// A stereo note played as two halves is compared through their sum with one played as their mix
// in both channels: a half alone may sound at another pitch than the pair, or be silent. Where
// the sum loses the fundamental the halves share, the halves are compared; halves at two pitches
// are not compared at all.
TEST(MeasuresTest, StereoPitchComparesTheSumUnlessItLosesTheHalvesFundamental)
{
  struct Partial {
    double cents; // against the note
    int harmonic;
    double left, right; // amplitude in each half
  };
  struct Case {
    const char *name;
    std::vector<Partial> partials;
    double heardCents; // the mix in both channels that matches it; NaN: not to be compared
  };
  constexpr double toleranceCents = 1.0; // the estimator's precision on steady partials
  const double hz = 1046.5;
  const size_t n = size_t(0.6 * rate);
  auto render = [&](const std::vector<Partial> &partials, bool left) {
    std::vector<float> x(n, 0.0f);
    for (const Partial &p : partials) {
      const double a = left ? p.left : p.right;
      const std::vector<float> s = sine(hz * std::exp2(p.cents / 1200.0) * p.harmonic, 0.3 * a, n, 0.4 * p.harmonic);
      for (size_t i = 0; i < n; ++i) x[i] += s[i];
    }
    return x;
  };
  auto measure = [&](const std::vector<float> &l, const std::vector<float> &r) {
    return qbench::heldStereoPitch(l.data(), r.data(), n, rate, hz / 2.5, hz * 2.5, size_t(0.19 * rate));
  };
  const double nan = std::nan("");
  for (const Case &c : {
           Case{"one signal in both halves", {{0, 1, 1, 1}, {0, 2, 0.5, 0.5}}, 0.0},
           Case{"one half silent", {{0, 1, 1, 0}, {0, 2, 0.5, 0}}, 0.0},
           Case{"halves cancel their fundamental", {{0, 1, 1, -1}, {0, 2, 1, 1}}, 0.0},
           // What is left of halves that cancel reads a pitch of its own, here a minor third down.
           Case{"halves cancel", {{0, 1, 1, -1}, {0, 2, 0.5, -0.5}, {-300, 1, 0.05, 0.05}}, 0.0},
           // Each half led by a tone the sum half cancels, one 12 cents up (two neighbouring
           // partials of a looped recording, as the bassoon's key 84) leading in the sum.
           Case{"the sum sounds another partial",
                {{0, 1, 1, -0.5}, {0, 2, 0.5, -0.25}, {12, 1, 0.5, 0.5}, {12, 2, 0.25, 0.25}},
                12.0},
           Case{"halves 20 cents apart", {{-10, 1, 1, 0}, {-10, 2, 0.5, 0}, {10, 1, 0, 0.8}, {10, 2, 0, 0.4}}, nan},
       }) {
    SCOPED_TRACE(c.name);
    const qbench::StereoPitch theirs = measure(render(c.partials, true), render(c.partials, false));
    const double at = std::isnan(c.heardCents) ? 0.0 : c.heardCents;
    const std::vector<float> heard = render({{at, 1, 1, 1}, {at, 2, 0.5, 0.5}}, true);
    const qbench::StereoPitch ours = measure(heard, heard);
    ASSERT_TRUE(ours.sum.periodic && ours.halves.periodic);
    const double d = qbench::pitchDifference(ours, theirs);
    if (std::isnan(c.heardCents)) {
      EXPECT_TRUE(std::isnan(d)) << d;
    } else {
      EXPECT_NEAR(d, 0.0, toleranceCents);
    }
  }
}

TEST(MeasuresTest, LevelBalanceAndWidth)
{
  const size_t n = 44100;
  const std::vector<float> loud = sine(1000, 1.0, n), half = sine(1000, 0.5, n), tenth = sine(1000, 0.1, n);
  std::vector<float> inverted(loud);
  for (float &v : inverted) v = -v;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> noiseA(n), noiseB(n);
  for (size_t i = 0; i < n; ++i) noiseA[i] = noise(random), noiseB[i] = noise(random);

  // The mean power of a sine is half its squared amplitude.
  EXPECT_NEAR(qbench::levelDb(stereo(loud, loud), 0, n), -3.010, 0.01);
  EXPECT_NEAR(qbench::levelDb(stereo(tenth, tenth), 0, n), -23.010, 0.01);
  EXPECT_NEAR(qbench::levelDb(stereo(loud, std::vector<float>(n, 0.0f)), 0, n), -6.021, 0.01);
  EXPECT_TRUE(std::isinf(qbench::levelDb(stereo(std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)), 0, n)));
  // Only the span asked for counts.
  std::vector<float> tail(loud);
  std::fill(tail.begin(), tail.begin() + n / 2, 0.0f);
  EXPECT_NEAR(qbench::levelDb(stereo(tail, tail), n / 2, n), -3.010, 0.01);

  EXPECT_NEAR(qbench::balanceDb(stereo(loud, half), 0, n), 6.021, 0.01);
  EXPECT_NEAR(qbench::balanceDb(stereo(half, loud), 0, n), -6.021, 0.01);
  EXPECT_NEAR(qbench::balanceDb(stereo(loud, loud), 0, n), 0.0, 0.001);

  EXPECT_TRUE(std::isinf(qbench::sideMidDb(stereo(loud, loud))) && qbench::sideMidDb(stereo(loud, loud)) < 0);
  EXPECT_TRUE(std::isinf(qbench::sideMidDb(stereo(loud, inverted))) && qbench::sideMidDb(stereo(loud, inverted)) > 0);
  EXPECT_NEAR(qbench::sideMidDb(stereo(noiseA, noiseB)), 0.0, 0.2);
  // Left at full and right at half: side 0.25, mid 0.75 in amplitude.
  EXPECT_NEAR(qbench::sideMidDb(stereo(loud, half)), 20 * std::log10(0.25 / 0.75), 0.01);
}

// A tone of ten harmonics of 200 Hz falling 2 dB a partial, starting `start` values in and
// then held.
std::vector<float> tone(size_t n, size_t start)
{
  std::vector<float> x(n, 0.0f);
  for (int h = 1; h <= 10; ++h) {
    const std::vector<float> partial = sine(200.0 * h, 0.1 * std::pow(10.0, -2.0 * (h - 1) / 20.0), n - start, 0.4 * h);
    for (size_t i = start; i < n; ++i) x[i] += partial[i - start];
  }
  return x;
}

// A listener hears a sound from the side whose attack comes first. One side delayed by 0.5 ms (22
// values) starts 0.5 ms later, 30 dB under the note's peak, and its attack agrees best with the
// other's 0.5 ms later; a quiet lead-in under 30 dB does not count. A note panned (one side
// 10 dB quieter) reaches 30 dB under the peak later on its quieter side, rising 60 dB over 50 ms,
// but both sides' attacks come at once, as they do where a copy reaches one side 7 ms later. A
// swell so slow has no attack to hear first.
TEST(MeasuresTest, EachSidesAttackIsTimedAgainstTheOther)
{
  const size_t n = 22050;
  const std::vector<float> early = tone(n, 1000), late = tone(n, 1022);
  const qbench::Stereo delayed = stereo(early, late);
  const qbench::Onsets apart = qbench::sideOnsets(delayed, 0, n);
  EXPECT_NEAR(apart.apartMs(), 22.0 / 44.1, 0.05);
  EXPECT_LT(apart.left, apart.right);
  EXPECT_NEAR(qbench::attackLagMs(delayed, 0, n), 22.0 / 44.1, 1e-9);
  EXPECT_NEAR(qbench::attackLagMs(stereo(late, early), 0, n), -22.0 / 44.1, 1e-9);
  EXPECT_NEAR(qbench::sideOnsets(stereo(early, early), 0, n).apartMs(), 0.0, 1e-9);
  std::vector<float> leadIn = late;
  for (size_t i = 0; i < 1000; ++i) leadIn[i] = 0.001f; // 50 dB under the tone's peak
  EXPECT_NEAR(qbench::sideOnsets(stereo(early, leadIn), 0, n).apartMs(), 22.0 / 44.1, 0.05);
  EXPECT_TRUE(std::isnan(qbench::sideOnsets(stereo(std::vector<float>(n), std::vector<float>(n)), 0, n).apartMs()));
  EXPECT_TRUE(std::isnan(qbench::attackLagMs(stereo(std::vector<float>(n), std::vector<float>(n)), 0, n)));

  std::vector<float> swell = early, quieter = early, copied = early;
  for (size_t i = 0; i < n; ++i) {
    // 60 dB in 50 ms: 30 of them take 25 ms.
    swell[i] *= float(std::pow(10.0, -3.0 * (1.0 - std::clamp((double(i) - 1000.0) / 2205.0, 0.0, 1.0))));
    quieter[i] = 0.316f * swell[i];
  }
  EXPECT_GT(qbench::sideOnsets(stereo(swell, quieter), 0, n).apartMs(), 1.0);
  EXPECT_NEAR(qbench::attackLagMs(stereo(swell, quieter), 0, n, 100.0), 0.0, 1e-9);
  EXPECT_TRUE(std::isnan(qbench::attackLagMs(stereo(swell, quieter), 0, n))) << "a swell over 50 ms has no attack";
  for (size_t i = 309; i < n; ++i) copied[i] += 0.8f * early[i - 309];
  EXPECT_NEAR(qbench::attackLagMs(stereo(early, copied), 0, n), 0.0, 1e-9);
}

// The mono sum of one side and the other delayed by 0.5 ms is a comb: the partial at 1 kHz is half
// a period apart and cancels, 2 kHz is a whole period apart and keeps all; the same sound on both
// sides loses nothing anywhere, and two unlike sounds 3 dB. Against a reference of the same sound
// on both sides, the partials about 1 kHz are judged lost; against one with the same comb, none is.
TEST(MeasuresTest, TheMonoSumsLossIsMeasuredPartialByPartial)
{
  const size_t n = 44100;
  const std::vector<float> x = tone(n, 0), delayed = tone(n, 22);
  const qbench::Stereo combed = stereo(x, delayed), centred = stereo(x, x);
  const qbench::MonoSpectra comb = qbench::monoSpectra(combed, 0, n), centre = qbench::monoSpectra(centred, 0, n);
  const std::vector<qbench::Partial> found = qbench::partials(comb);
  ASSERT_EQ(found.size(), 10u);
  for (const qbench::Partial &p : found) {
    const int h = int(std::lround(p.hz / 200.0));
    SCOPED_TRACE(h);
    EXPECT_NEAR(p.hz, 200.0 * h, 3.0);
    EXPECT_NEAR(p.levelDb, -2.0 * (h - 1), 0.5);
    // cos^2 of half the phase apart: 22 values at 200 h Hz.
    const double kept = std::pow(std::cos(std::numbers::pi * 200.0 * h * 22.0 / rate), 2.0);
    if (kept > 0.01) {
      EXPECT_NEAR(p.lossDb, 10.0 * std::log10(kept), 0.5);
    }
    if (h == 5) {
      EXPECT_LT(p.lossDb, -30.0);
    }
    EXPECT_NEAR(centre.lossAt(p.hz), 0.0, 1e-6);
  }
  EXPECT_EQ(qbench::partials(comb, 7.0).size(), 4u) << "partials within 7 dB of the loudest";

  const qbench::PartialLosses judged = qbench::comparePartialLosses(comb, centre);
  EXPECT_EQ(judged.judged, 10);
  EXPECT_EQ(judged.lost, 3) << "0.8, 1 and 1.2 kHz lose more than 6 dB";
  EXPECT_NEAR(judged.hz, 1000.0, 3.0);
  EXPECT_EQ(qbench::comparePartialLosses(comb, comb).lost, 0);
  EXPECT_EQ(qbench::comparePartialLosses(centre, comb).lost, 0) << "losing less than the reference is no fault";

  EXPECT_NEAR(qbench::monoLossDb(centred, 0, n), 0.0, 1e-9);
  const std::vector<float> other = sine(313.0, 0.1, n);
  EXPECT_NEAR(qbench::monoLossDb(stereo(sine(200.0, 0.1, n), other), 0, n), -3.01, 0.05);
  std::vector<float> inverted(x);
  for (float &v : inverted) v = -v;
  EXPECT_LT(qbench::monoLossDb(stereo(x, inverted), 0, n), -100.0);
}

TEST(MeasuresTest, PeaksCountSamplesAboveFullScale)
{
  std::vector<float> left(1000, 0.5f), right(1000, -0.25f);
  left[10] = 1.0f;   // full scale itself is not above it
  left[20] = 1.5f;
  right[30] = -2.0f;
  right[31] = -1.01f;
  const qbench::Peaks p = qbench::peaks(stereo(left, right));
  EXPECT_DOUBLE_EQ(p.peak, 2.0);
  EXPECT_EQ(p.overFullScale, 3);
}

TEST(MeasuresTest, IntegratedLoudnessOfAReferenceSine)
{
  // A 1 kHz stereo sine with peaks at -23 dBFS reads -23 LUFS; each 10 dB of level is 10 LU.
  for (double peakDb : {-23.0, -13.0, -33.0}) {
    const std::vector<float> x = sine(1000, std::pow(10.0, peakDb / 20), size_t(rate * 10));
    EXPECT_NEAR(qbench::integratedLoudness(stereo(x, x)), peakDb, 0.1) << peakDb;
  }
  const std::vector<float> silence(size_t(rate * 5), 0.0f);
  EXPECT_TRUE(std::isinf(qbench::integratedLoudness(stereo(silence, silence))));
}

TEST(MeasuresTest, RingTimeOfAnExponentialDecay)
{
  // 40 dB of fall in `seconds`, after a short rise to the peak; then silence.
  for (double seconds : {0.2, 1.0, 2.5}) {
    const size_t n = size_t(rate * 4);
    std::vector<float> x = sine(440, 1.0, n);
    const double perSample = std::pow(10.0, -40.0 / 20 / (seconds * rate));
    double gain = 1.0;
    for (size_t i = 0; i < n; ++i) {
      const double rise = std::min(1.0, double(i) / (0.005 * rate));
      x[i] = float(x[i] * gain * rise);
      gain *= perSample;
    }
    EXPECT_NEAR(qbench::ringSeconds(stereo(x, x), 0, n), seconds, 0.03) << seconds;
  }
  // Held for a second at a level that rises 3 dB to its loudest just before the release, then
  // 40 dB of fall in half a second: timed from the onset.
  const size_t n = size_t(rate * 3);
  std::vector<float> x = sine(440, 1.0, n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double held = std::pow(10.0, (-3.0 + 3.0 * std::min(t, 1.0)) / 20);
    x[i] = float(x[i] * held * (t < 1.0 ? 1.0 : std::pow(10.0, -40.0 / 20 * (t - 1.0) / 0.5)));
  }
  EXPECT_NEAR(qbench::ringSeconds(stereo(x, x), 0, n), 1.5, 0.03);
}

TEST(MeasuresTest, ReleaseFallTimeAndLevelsAfterTheNoteOff)
{
  // Held a second at -6 dB, then falling linearly in decibels at `dbPerSecond` down to a floor
  // (or cut dead where the floor is silence).
  struct Case {
    double dbPerSecond;
    double floorDb; // -infinity: silence once the fall reaches -100 dB
    double fallSeconds; // to 30 dB under the held level
    std::array<double, 3> afterDb; // 0.1, 0.5 and 1.0 s after the note-off
  };
  const double none = -std::numeric_limits<double>::infinity();
  for (const Case c : {Case{300.0, none, 0.1, {-36, none, none}}, Case{60.0, none, 0.5, {-12, -36, -66}},
                       Case{20.0, none, 1.5, {-8, -16, -26}}, Case{100.0, -50.0, 0.3, {-16, -50, -50}},
                       Case{5.0, none, std::numeric_limits<double>::infinity(), {-6.5, -8.5, -11}}}) {
    const size_t n = size_t(rate * 3), off = size_t(rate);
    std::vector<float> x = sine(440, std::sqrt(2.0), n); // unit power: 0 dBFS
    for (size_t i = 0; i < n; ++i) {
      const double t = (double(i) - double(off)) / rate;
      double db = -6.0 - c.dbPerSecond * std::max(t, 0.0);
      if (db < -100.0) db = -1000.0;
      db = std::max(db, std::isfinite(c.floorDb) ? c.floorDb : -1000.0);
      x[i] = float(x[i] * std::pow(10.0, db / 20));
    }
    const qbench::Release r = qbench::releaseAfter(stereo(x, x), off, n, {0.1, 0.5, 1.0});
    const std::string name = std::to_string(c.dbPerSecond) + " dB/s";
    EXPECT_NEAR(r.heldDb, -6.0, 0.1) << name;
    if (std::isfinite(c.fallSeconds))
      EXPECT_NEAR(r.fallSeconds, c.fallSeconds, 0.011) << name;
    else
      EXPECT_TRUE(std::isinf(r.fallSeconds)) << name;
    ASSERT_EQ(r.afterDb.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      if (std::isfinite(c.afterDb[k]))
        EXPECT_NEAR(r.afterDb[k], c.afterDb[k], 0.1 + c.dbPerSecond * 0.005) << name << " at " << k;
      else
        EXPECT_LT(r.afterDb[k], -200.0) << name << " at " << k;
    }
    // The whole tail, 40 ms about each point every 0.1 s up to a second after the note-off (the
    // last ones past where the render ends): 0.1, 0.5 and 1 s read as above.
    const std::vector<double> tail = qbench::tailLevels(stereo(x, x), off, off + size_t(0.8 * rate), 1.0, 0.1, 0.04);
    ASSERT_EQ(tail.size(), 11u);
    EXPECT_NEAR(tail[0], -6.0, 0.1 + c.dbPerSecond * 0.005) << name;
    for (size_t k : {size_t(1), size_t(5)}) {
      if (std::isfinite(c.afterDb[k == 1 ? 0 : 1]))
        EXPECT_NEAR(tail[k], c.afterDb[k == 1 ? 0 : 1], 0.1 + c.dbPerSecond * 0.005) << name << " at " << k;
      else
        EXPECT_LT(tail[k], -200.0) << name << " at " << k;
    }
    EXPECT_TRUE(std::isinf(tail[9]) && std::isinf(tail[10])) << name;
  }
}

// A drum hit played `cents` above its own pitch: decaying partials that are no harmonics, over
// many weaker ones (its noise), all played that much faster. `seed` picks the hit.
std::vector<float> hit(double cents, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  struct Partial {
    double hz, amplitude, phase, decay;
  };
  std::vector<Partial> partials;
  for (double hz : {95.0, 151.0, 203.0, 262.0, 340.0}) partials.push_back({hz * (1.0 + 0.2 * uniform(random)), 0.2, 6.0 * uniform(random), 6.0});
  for (int i = 0; i < 150; ++i)
    partials.push_back({400.0 + 7000.0 * uniform(random), 0.01 * uniform(random), 6.0 * uniform(random), 15.0});
  const double faster = std::exp2(cents / 1200.0);
  std::vector<float> x(static_cast<size_t>(rate));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate * faster;
    double v = 0;
    for (const Partial &p : partials) v += p.amplitude * std::exp(-p.decay * t) * std::sin(2 * M_PI * p.hz * t + p.phase);
    x[i] = float(v);
  }
  return x;
}

// One hit at two pitches lines up along the scale of cents by how far apart they are played,
// either way, within 2 cents; two different hits do not line up.
TEST(MeasuresTest, SpectraOfOneHitAtTwoPitchesLineUpByTheirDistance)
{
  const std::vector<float> at = hit(0.0, 7);
  const std::vector<float> spectrum = qbench::centsSpectrum(at.data(), at.size(), rate);
  for (double cents : {0.0, 37.0, -150.0, 425.0, -1100.0}) {
    const std::vector<float> moved = hit(cents, 7);
    EXPECT_NEAR(qbench::spectrumShiftCents(qbench::centsSpectrum(moved.data(), moved.size(), rate), spectrum), cents, 2.0)
        << cents;
  }
  const std::vector<float> other = hit(0.0, 8);
  EXPECT_TRUE(std::isnan(qbench::spectrumShiftCents(qbench::centsSpectrum(other.data(), other.size(), rate), spectrum)));
  EXPECT_TRUE(std::isnan(qbench::spectrumShiftCents({}, spectrum)));
}

TEST(MeasuresTest, SpectralCentroidIsThePowerWeightedMeanFrequency)
{
  const size_t n = size_t(rate);
  struct Case {
    double lowHz, lowAmplitude, highHz, highAmplitude, centroid;
  };
  // One sine reads its own frequency; two the mean of theirs weighted by power.
  for (const Case c : {Case{440.0, 0.5, 0.0, 0.0, 440.0}, Case{3000.0, 0.1, 0.0, 0.0, 3000.0},
                       Case{500.0, 0.5, 4500.0, 0.5, 2500.0}, Case{1000.0, 0.5, 9000.0, 0.25, 2600.0}}) {
    std::vector<float> x = sine(c.lowHz, c.lowAmplitude, n);
    if (c.highAmplitude > 0) {
      const std::vector<float> high = sine(c.highHz, c.highAmplitude, n, 1.1);
      for (size_t i = 0; i < n; ++i) x[i] += high[i];
    }
    EXPECT_NEAR(qbench::spectralCentroid(x.data(), x.size(), rate), c.centroid, c.centroid * 0.01) << c.lowHz;
  }
  // Below 20 Hz (a DC offset) does not count; silence and a span under one frame have none.
  std::vector<float> offset = sine(1000.0, 0.5, n);
  for (float &v : offset) v += 0.3f;
  EXPECT_NEAR(qbench::spectralCentroid(offset.data(), n, rate), 1000.0, 10.0);
  const std::vector<float> silence(n, 0.0f);
  EXPECT_TRUE(std::isnan(qbench::spectralCentroid(silence.data(), n, rate)));
  EXPECT_TRUE(std::isnan(qbench::spectralCentroid(offset.data(), 1000, rate)));
}

TEST(MeasuresTest, MedianOfOddAndEvenCounts)
{
  EXPECT_DOUBLE_EQ(qbench::median({3, 1, 2}), 2.0);
  EXPECT_DOUBLE_EQ(qbench::median({4, 1, 3, 2}), 2.5);
  EXPECT_TRUE(std::isnan(qbench::median({})));
}

// A note-off is looked at 2 s later unless its key is struck again on its channel by then or
// its note was struck too softly for FluidSynth to keep; the checks come due in time order and
// count what the test finds sounding.
TEST(MeasuresTest, NoteOffChecksSkipKeysStruckAgainAndComeDueInOrder)
{
  const double rate = 1000.0; // a sample a millisecond
  const std::vector<qhost::MidiEvent> events = {
      event(0, 0x90, 60, 100),
      event(100, 0x80, 60, 0), // struck again at 1,500: not looked at
      event(200, 0x91, 60, 100),
      event(300, 0x81, 60, 0), // another channel: due at 2,300
      event(400, 0x90, 62, 100),
      event(500, 0x80, 62, 0), // struck again just after 2 s: due at 2,500
      event(600, 0x92, 64, 2),
      event(700, 0x82, 64, 0), // struck at velocity 2, below FluidSynth's noise floor: not looked at
      event(600, 0x92, 65, 3),
      event(700, 0x92, 65, 0), // velocity 3 is looked at: due at 2,700
      event(1500, 0x90, 60, 100),
      event(1600, 0x90, 60, 0), // a note-on at velocity 0 ends it: due at 3,600
      event(2501, 0x90, 62, 100),
      event(2600, 0xB0, 64, 0), // a controller is no note-off
  };
  qbench::NoteOffChecks checks(events, rate);
  ASSERT_EQ(checks.size(), 4u);
  std::vector<std::pair<int, int>> seen; // channel, key
  const double none = -std::numeric_limits<double>::infinity();
  checks.due(2701, [&](const qbench::NoteOffChecks::Check &c) {
    seen.push_back({c.channel, c.key});
    EXPECT_EQ(c.due, c.noteOff + 2000);
    // Within the floor on channel 1, just under it on channel 2, no voice on channel 0.
    return c.channel == 1 ? -59.9 : c.channel == 2 ? -60.0 : none;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 60}, {0, 62}, {2, 65}}));
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(checks.levels(), (std::vector<double>{-59.9, none, -60.0, none})) << "the last not yet due";
  checks.due(3600, [](const qbench::NoteOffChecks::Check &) { return 0.0; });
  EXPECT_EQ(checks.count(), 1) << "not yet due";
  checks.due(3601, [](const qbench::NoteOffChecks::Check &) { return 0.0; });
  EXPECT_EQ(checks.count(), 2);
}

// FluidSynth's voices still read as held by a pedal after its lift, which released them: each
// check carries the first lift at or after its note-off, before it is looked at.
TEST(MeasuresTest, NoteOffChecksCarryThePedalLiftsThatReleaseTheirNotes)
{
  const double rate = 1000.0;
  const std::vector<qhost::MidiEvent> events = {
      event(0, 0xB0, 64, 127),   event(0, 0x90, 60, 100),  event(0, 0x91, 60, 100), event(0, 0x92, 60, 100),
      event(50, 0xB0, 64, 0),    // lifted before the note-off: not its lift
      event(60, 0xB0, 64, 127),  event(100, 0x80, 60, 0), // lifted at 500 and 900
      event(500, 0xB0, 64, 63),  event(900, 0xB0, 64, 0),
      event(100, 0x81, 60, 0),   event(2200, 0xB1, 64, 0), // lifted after it is looked at
      event(100, 0x82, 60, 0),   event(100, 0xB2, 66, 0),  // sostenuto lifted with the note-off
      event(700, 0xB2, 64, 127), // a pedal pressed is no lift
      event(0, 0x93, 60, 100),   event(300, 0xB3, 64, 0), event(300, 0xB3, 64, 127),
      event(300, 0x83, 60, 0),   // the pedal changed just before the note-off holds it on
      event(1200, 0xB3, 64, 0),
  };
  qbench::NoteOffChecks checks(events, rate);
  ASSERT_EQ(checks.size(), 4u);
  std::vector<std::array<int64_t, 3>> seen; // channel, sustain lift, sostenuto lift
  for (const qbench::NoteOffChecks::Check &c : checks.checks()) seen.push_back({c.channel, c.sustainUp, c.sostenutoUp});
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::array<int64_t, 3>>{{0, 500, -1}, {1, -1, -1}, {2, -1, 100}, {3, 1200, -1}}));
  // An older note's voice is released by the first lift after its own note-off.
  EXPECT_EQ(checks.liftAfter(0, false, 60), 500);
  EXPECT_EQ(checks.liftAfter(0, false, 901), -1);
  EXPECT_EQ(checks.liftAfter(1, false, 0), 2200);
  EXPECT_EQ(checks.liftAfter(2, true, 100), 100);
  EXPECT_EQ(checks.liftAfter(2, false, 0), -1);
}

// A player reuses its voice objects, and FluidSynth gives a key struck again under a held
// sostenuto pedal the id of the note the pedal holds: each note still gets its own start.
TEST(MeasuresTest, VoiceStartsTellEachNoteOfAReusedVoiceOrId)
{
  int a = 0, b = 0, c = 0; // voice objects
  qbench::VoiceStarts starts;
  using V = qbench::VoiceStarts::Voice;
  starts.look({{&a, 7, 0, 60, true}, {&b, 8, 0, 62, true}}, 0);
  starts.look({{&a, 7, 0, 60, false}, {&b, 8, 0, 62, true}}, 512); // a released
  EXPECT_EQ(starts.startOf(&a), 0) << "a release is no new note";
  EXPECT_EQ(starts.releasedIn(&a), 512);
  EXPECT_EQ(starts.releasedIn(&b), -1) << "still held";
  starts.look({{&a, 7, 0, 60, false}, {&b, 8, 0, 62, true}, {&c, 7, 0, 60, true}}, 1024); // 60 again, same id
  EXPECT_EQ(starts.startOf(&a), 0);
  EXPECT_EQ(starts.releasedIn(&a), 512) << "let go once";
  EXPECT_EQ(starts.startOf(&c), 1024);
  const struct {
    const char *what;
    V voice;
    int64_t start;
  } cases[] = {
      {"the same note", {&b, 8, 0, 62, true}, 0},
      {"another id", {&b, 9, 0, 62, true}, 1536},
      {"another channel", {&b, 8, 1, 62, true}, 1536},
      {"another key", {&b, 8, 0, 63, true}, 1536},
      {"keyed again after its release, same id and key", {&a, 7, 0, 60, true}, 1536},
  };
  for (const auto &k : cases) {
    qbench::VoiceStarts s = starts;
    s.look({k.voice}, 1536);
    EXPECT_EQ(s.startOf(k.voice.handle), k.start) << k.what;
    EXPECT_EQ(s.releasedIn(k.voice.handle), -1) << k.what;
  }
  starts.look({{&b, 8, 0, 62, true}}, 1536); // a and c ended
  EXPECT_EQ(starts.startOf(&a), -1);
  starts.look({{&a, 7, 0, 60, false}, {&b, 8, 0, 62, true}}, 2048); // a back: a new voice, whatever it looks like
  EXPECT_EQ(starts.startOf(&a), 2048);
  EXPECT_EQ(starts.startOf(&b), 0);
}

} // namespace
