// The factory library as a musician hears it: converted from a SoundFont, loaded by the plug-in
// in our host, and played note by note through the host's own calls.
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "host/KestraneVST.h"
#include "host/tests/TestHome.h"
#include "tools/soundfont/EngineText.h"
#include "tools/soundfont/GmLibrary.h"
#include "tools/soundfont/LibraryWriter.h"
#include "tools/soundfont/tests/Sf2Fixture.h"
#include "tools/soundfont/tests/play/PlayInstrument.h"
#include "tools/tests/TestSupport.h"
#include "tools/vsthost/MidiFile.h"
#include "tools/vsthost/VstPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace local = engine::local;
using namespace sftest;
using playtest::Instrument;

// Converts a SoundFont into a library folder of the test's home and points the plug-in at it.
void makeLibrary(const sf2::SoundFont &sf)
{
  const std::string folder = qtest::testHome() + "/library/";
  sfconv::LibraryPlan plan = sfconv::planGmLibrary(sf);
  sfconv::WriteSummary summary;
  std::string error;
  ASSERT_TRUE(sfconv::writeLibrary(sf, plan, folder, sfconv::engineValueFromText, "", summary, error)) << error;
  ASSERT_EQ(summary.defaultsKept, 0);
  KestraneVST registry;
  ASSERT_TRUE(registry.writeMachineRegistryString(podoStr("Path"), podoStr(folder.c_str())));
}

void makeLibrary(const Sf2Fixture &fixture)
{
  std::vector<uint8_t> bytes = fixture.bytes();
  sf2::SoundFont sf;
  std::string error;
  ASSERT_TRUE(sf2::readSoundFont(bytes.data(), bytes.size(), sf, error)) << error;
  makeLibrary(sf);
}

// The middle value (the upper one of an even count).
double median(std::vector<double> values)
{
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double rms(const std::vector<float> &x, size_t from = 0, size_t to = SIZE_MAX)
{
  to = std::min(to, x.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// How far in cents the sound's period near `hz` lies from it, and how periodic it is (0: a
// perfect repeat, 1: none). Compares the sound with itself a few periods later, for precision.
struct Pitch {
  double cents = 0;
  double aperiodicity = 1;
};
Pitch pitchNear(const std::vector<float> &x, size_t from, size_t to, double rate, double hz)
{
  const double period = rate / hz;
  const double periods = std::max(1.0, std::round(600.0 / period));
  auto difference = [&](int lag) {
    double d = 0, e = 0;
    for (size_t i = from; i + size_t(lag) < to; ++i) {
      const double a = x[i], b = x[i + size_t(lag)];
      d += (a - b) * (a - b);
      e += a * a + b * b;
    }
    return e > 0 ? d / e : 1.0;
  };
  const double expected = period * periods;
  const int low = int(std::floor(expected * std::exp2(-40.0 / 1200.0)));
  const int high = int(std::ceil(expected * std::exp2(40.0 / 1200.0)));
  int best = low;
  double bestValue = 2.0;
  std::vector<double> values;
  for (int lag = low - 1; lag <= high + 1; ++lag) values.push_back(difference(lag));
  for (int lag = low; lag <= high; ++lag)
    if (values[size_t(lag - low + 1)] < bestValue) bestValue = values[size_t(lag - low + 1)], best = lag;
  // The minimum between samples, from the parabola through its neighbours.
  const double a = values[size_t(best - low)], b = values[size_t(best - low + 1)], c = values[size_t(best - low + 2)];
  const double shift = a - 2 * b + c > 0 ? std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5) : 0.0;
  return {1200.0 * std::log2(expected / (best + shift)), bestValue};
}

// The worst jump between neighbouring values, against the largest a sine of this level and
// frequency makes: a loop that does not join shows as a click far above 1.
double worstStep(const std::vector<float> &x, size_t from, size_t to, double rate, double hz)
{
  double peak = 0, step = 0;
  for (size_t i = from; i < to; ++i) {
    peak = std::max(peak, double(std::abs(x[i])));
    step = std::max(step, double(std::abs(x[i] - x[i - 1])));
  }
  return step / (peak * 2.0 * std::numbers::pi * hz / rate);
}

bool allFinite(const std::vector<float> &x)
{
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL; });
}

// 2,200 values of a sine 50 values long: 440 Hz where recorded at 22,000 Hz.
std::vector<int16_t> sine440Samples()
{
  std::vector<int16_t> sine(2200);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = int16_t(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * double(i) / 50.0)));
  return sine;
}

// A looped sine recorded at 22,000 Hz; program 1 plays it at the key it is in tune at, program
// 2 names the wrong key and mends it with the zone's fine tune and the sample's correction;
// the kit has a decaying noise burst on the snare key.
Sf2Fixture sineSoundFont()
{
  using namespace sf2;
  Sf2Fixture f;
  const std::vector<int16_t> sine = sine440Samples();
  FixtureSample inTune{"sine", sine, 200, 250, 22000, 69};
  FixtureSample mended = inTune;
  mended.name = "sine 415";
  mended.pitch = 68;
  mended.correction = -40; // with the zone's -60: 100 cents down
  std::vector<int16_t> noise(8000);
  uint32_t seed = 1;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise[i] = int16_t(double(int32_t(seed) >> 17) * (1.0 - double(i) / double(noise.size())));
  }
  f.addSample(inTune);
  f.addSample(mended);
  f.addSample({"snare", noise, 0, 0, 32000, 60});
  f.addInstrument({"sine", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})}});
  f.addInstrument({"mended", {Sf2Fixture::sampleZone(1, 0, 127, {gen(sampleModes, 1), gen(fineTune, -60)})}});
  f.addInstrument({"kit", {Sf2Fixture::sampleZone(2, 38, 38)}});
  f.addPreset({"Sine", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Mended Sine", 1, 0, {Sf2Fixture::instrumentZone(1)}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(2)}});
  return f;
}

TEST(LibraryPlay, NotesSoundAtTheirPitchAtEveryRateAndLoopWithoutClicks)
{
  makeLibrary(sineSoundFont());
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    for (int program : {0, 1}) {
      SCOPED_TRACE(program);
      instrument.send(0xC0, program);
      // A loop of one period shows any error in its length as a wrong pitch.
      std::vector<float> sound = instrument.note(0, 69, 1.0);
      ASSERT_TRUE(allFinite(sound));
      const size_t from = size_t(0.2 * rate), to = size_t(0.9 * rate);
      ASSERT_GT(rms(sound, from, to), 0.01);
      const Pitch pitch = pitchNear(sound, from, to, rate, 440.0);
      EXPECT_LT(pitch.aperiodicity, 0.01);
      EXPECT_NEAR(pitch.cents, 0.0, 2.0);
      EXPECT_LT(worstStep(sound, from, to, rate, 440.0), 1.5);
      // An octave up plays the same loop twice as fast.
      std::vector<float> octave = instrument.note(0, 81, 0.5);
      EXPECT_NEAR(pitchNear(octave, size_t(0.2 * rate), size_t(0.45 * rate), rate, 880.0).cents, 0.0, 2.0);
    }
  }
}

// A sound of half a semitone a key (a melodic tom, which songs play as a low melody from key 21)
// rises with every key and stays within 25 cents of the SoundFont's pitch over keys 21 to 52.
// Zones every six keys, each right at its middle, played it up to 150 cents off, and 200 cents
// down where the key rose.
TEST(LibraryPlay, AHalfSemitoneAKeySoundRisesWithEveryKeyInTune)
{
  using namespace sf2;
  Sf2Fixture f;
  f.addSample({"sine", sine440Samples(), 200, 250, 22000, 69});
  f.addInstrument({"tom", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(scaleTuning, 50)})}});
  f.addPreset({"Melodic Tom", 117, 0, {Sf2Fixture::instrumentZone(0)}});
  makeLibrary(f);
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.send(0xC0, 117);
  double below = std::nan("");
  for (int key = 21; key <= 52; ++key) {
    SCOPED_TRACE(key);
    const double hz = 440.0 * std::exp2((key - 69) * 0.5 / 12.0);
    const std::vector<float> sound = instrument.note(0, key, 0.3, 0.05);
    const Pitch pitch = pitchNear(sound, size_t(0.1 * rate), size_t(0.3 * rate), rate, hz);
    EXPECT_NEAR(pitch.cents, 0.0, 25.5);
    // The SoundFont's rises 50 cents a key.
    if (std::isfinite(below)) {
      EXPECT_GE(pitch.cents - below + 50.0, -1.0) << "falls from the key below";
    }
    below = pitch.cents;
  }
}

// A release as heard: the SoundFont's falls straight in decibels to -96 dB over its time, the
// engine's along its own curve, ever faster towards its end. The tail stays within 15 dB under
// the SoundFont's until that has fallen 40 dB, and 0.1, 0.5 and 1 s after the note-off while the
// SoundFont's is above -85 dBFS (the sine plays about -30 dBFS, as a player plays it: a 0.2 s
// release fitted to 40 dB was silent at 0.1 s, the SoundFont's 48 dB down); it falls 30 dB no
// sooner than half as fast.
TEST(LibraryPlay, ReleaseTailsSoundAsLongAsTheSoundFonts)
{
  using namespace sf2;
  const std::vector<double> releases = {0.2, 0.3, 1.2, 4.0}; // seconds to -96 dB
  Sf2Fixture f;
  const std::vector<int16_t> sine = sine440Samples();
  f.addSample({"sine", sine, 200, 250, 22000, 69});
  for (size_t i = 0; i < releases.size(); ++i) {
    const int timecents = int(std::lround(1200.0 * std::log2(releases[i])));
    f.addInstrument({"sine " + std::to_string(i), {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(releaseVolEnv, timecents)})}});
    f.addPreset({"Sine " + std::to_string(i), int(i), 0, {Sf2Fixture::instrumentZone(int(i))}});
  }
  makeLibrary(f);
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  for (size_t i = 0; i < releases.size(); ++i) {
    const double release = releases[i];
    SCOPED_TRACE(release);
    instrument.send(0xC0, int(i));
    const double held = 0.5;
    const std::vector<float> sound = instrument.note(0, 69, held, release + 0.2);
    const size_t off = size_t(held * rate), window = size_t(0.005 * rate);
    const double heldDb = 20.0 * std::log10(rms(sound, off - 4 * window, off));
    ASSERT_GT(heldDb, -40.0);
    auto fallenAt = [&](double seconds) {
      const size_t at = off + size_t(seconds * rate);
      return 20.0 * std::log10(std::max(rms(sound, at - window / 2, at + window / 2), 1e-12)) - heldDb;
    };
    for (double down : {10.0, 20.0, 30.0, 40.0})
      EXPECT_GT(fallenAt(release * down / 96.0), -down - 15.0) << "where the SoundFont's has fallen " << down << " dB";
    for (double after : {0.1, 0.5, 1.0}) {
      if (heldDb - 96.0 * after / release > -85.0) {
        EXPECT_GT(fallenAt(after), -96.0 * after / release - 15.0) << after << " s after the note-off";
      }
    }
    size_t at = off;
    while (at + window < sound.size() && 20.0 * std::log10(std::max(rms(sound, at, at + window), 1e-12)) - heldDb > -30.0)
      at += window / 5;
    EXPECT_GE(double(at - off) / rate, 0.5 * release * 30.0 / 96.0);
  }
}

// Program change and bank select as a host sends them recall the library's patches.
TEST(LibraryPlay, ProgramChangesAndBankSelectsRecallTheirPatches)
{
  makeLibrary(sineSoundFont());
  Instrument instrument(44100.0);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.play(0.05);
  // The setup the plug-in opens with: channels on, drums on channel 10.
  EXPECT_EQ(instrument.parameter(0, local::On), 1.0f);
  EXPECT_EQ(instrument.parameter(9, local::Mode), 1.0f);
  EXPECT_EQ(instrument.parameter(15, local::On), 1.0f);

  // Room for a song's chords and tails: 64 voices a channel, on the kit too.
  EXPECT_EQ(instrument.parameter(0, local::VoiceLimit), 1.0f);
  EXPECT_EQ(instrument.parameter(9, local::VoiceLimit), 1.0f);

  const float sine = instrument.parameter(0, local::OscWave);
  instrument.send(0xC0, 1);
  instrument.play(0.05);
  const float mended = instrument.parameter(0, local::OscWave);
  EXPECT_NE(mended, sine);
  EXPECT_EQ(instrument.parameter(0, local::Mode), 0.0f);

  // Bank 127/1 reaches the drum kits from a melodic channel; bank 0 goes back.
  instrument.send(0xB0, 0, 127);
  instrument.send(0xB0, 32, 1);
  instrument.send(0xC0, 0);
  instrument.play(0.05);
  EXPECT_EQ(instrument.parameter(0, local::Mode), 1.0f);
  instrument.send(0xB0, 0, 0);
  instrument.send(0xC0, 1);
  instrument.play(0.05);
  EXPECT_EQ(instrument.parameter(0, local::Mode), 0.0f);
  EXPECT_EQ(instrument.parameter(0, local::OscWave), mended);
  instrument.send(0xC0, 0);
  instrument.play(0.05);
  EXPECT_EQ(instrument.parameter(0, local::OscWave), sine);
  EXPECT_EQ(instrument.parameter(0, local::VoiceLimit), 1.0f);
}

TEST(LibraryPlay, TheDrumChannelPlaysItsKit)
{
  makeLibrary(sineSoundFont());
  Instrument instrument(48000.0);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  std::vector<float> snare = instrument.note(9, 38, 0.2);
  ASSERT_TRUE(allFinite(snare));
  EXPECT_GT(rms(snare, 0, size_t(0.1 * 48000)), 0.01);
  // A key the kit leaves empty stays silent.
  EXPECT_LT(rms(instrument.note(9, 40, 0.2)), 1e-4);
}

// The power-weighted mean frequency of x[from, to): Hann-windowed frames of 1,024 values.
double centroidHz(const std::vector<float> &x, size_t from, size_t to, double rate)
{
  constexpr size_t n = 1024;
  std::vector<double> window(n), c(n), s(n);
  for (size_t i = 0; i < n; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
    c[i] = std::cos(2.0 * std::numbers::pi * double(i) / n);
    s[i] = std::sin(2.0 * std::numbers::pi * double(i) / n);
  }
  double weighted = 0, power = 0;
  for (size_t at = from; at + n <= std::min(to, x.size()); at += n)
    for (size_t bin = 1; bin < n / 2; ++bin) {
      double re = 0, im = 0;
      for (size_t i = 0; i < n; ++i) {
        const double v = x[at + i] * window[i];
        re += v * c[(i * bin) % n];
        im -= v * s[(i * bin) % n];
      }
      weighted += (re * re + im * im) * double(bin) * rate / n;
      power += re * re + im * im;
    }
  return power > 0 ? weighted / power : 0.0;
}

// The centroid of both outputs' spectra together (mid and side given), each output's weighted by
// its power (a stereo recording's halves are each brighter than their sum): Hann-windowed frames
// of 4,096 values every 2,048, 20 Hz to 20 kHz, fine enough for a drum's body.
double stereoCentroidHz(const std::vector<float> &mid, const std::vector<float> &side, size_t from, size_t to, double rate)
{
  constexpr size_t n = 4096;
  std::vector<std::complex<double>> twiddle(n / 2);
  for (size_t k = 0; k < n / 2; ++k) twiddle[k] = std::polar(1.0, -2.0 * std::numbers::pi * double(k) / n);
  // In place, radix 2: the bit-reversed order, then the butterflies.
  auto fft = [&](std::vector<std::complex<double>> &a) {
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
      for (size_t i = 0; i < n; i += len)
        for (size_t k = 0; k < len / 2; ++k) {
          const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * twiddle[k * (n / len)];
          a[i + k] = u + v;
          a[i + k + len / 2] = u - v;
        }
  };
  double weighted = 0, power = 0;
  for (float sign : {1.0f, -1.0f}) {
    std::vector<double> spectrum(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(n);
    double energy = 0;
    for (size_t at = from; at + n <= std::min(to, mid.size()); at += n / 2) {
      for (size_t i = 0; i < n; ++i)
        frame[i] = (mid[at + i] + sign * side[at + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n));
      fft(frame);
      for (size_t k = 0; k < spectrum.size(); ++k) spectrum[k] += std::norm(frame[k]);
    }
    for (size_t i = from; i < std::min(to, mid.size()); ++i) energy += double(mid[i] + sign * side[i]) * (mid[i] + sign * side[i]);
    double sum = 0, total = 0;
    for (size_t k = 0; k < spectrum.size(); ++k) {
      const double hz = double(k) * rate / n;
      if (hz < 20.0 || hz > 20000.0) continue;
      sum += hz * spectrum[k];
      total += spectrum[k];
    }
    if (total > 0) weighted += energy * sum / total, power += energy;
  }
  return power > 0 ? weighted / power : 0.0;
}

// A kit's noise hit under a two-pole cutoff sounds as bright through the engine's four-pole drum
// filter as a player makes it at velocity 100: the SoundFont's filter, its cutoff lowered by the
// players' velocity modulator (510 cents at 100). Moved up an octave for the four poles, the
// snare of the standard kit sounded 0.4 octave brighter than the reference. (White noise, whose
// power rises an octave up, asks for more above a low cutoff than any kit's hit does.)
TEST(LibraryPlay, ADrumUnderACutoffIsAsBrightAsAPlayerPlaysIt)
{
  using namespace sf2;
  const double rate = 44100.0;
  Sf2Fixture f;
  // Noise falling 3 dB an octave, as a snare's or a cymbal's does (white noise through a sum
  // of one-pole low-passes spread over the band).
  std::vector<int16_t> noise(size_t(0.5 * rate));
  uint32_t seed = 11;
  double b0 = 0, b1 = 0, b2 = 0;
  for (int16_t &v : noise) {
    seed = seed * 1664525u + 1013904223u;
    const double white = double(int32_t(seed) >> 18) / 8192.0;
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    v = int16_t(std::lround(std::clamp((b0 + b1 + b2 + white * 0.1848) * 2400.0, -32767.0, 32767.0)));
  }
  f.addSample({"noise", noise, 0, 0, 44100, 60});
  struct Case {
    int key, cutoff; // absolute cents
  } cases[] = {{38, 11500}, {40, 10300}, {41, 9100}};
  std::vector<FixtureZone> zones;
  for (const Case &k : cases)
    zones.push_back(Sf2Fixture::sampleZone(0, k.key, k.key, {gen(overridingRootKey, k.key), gen(initialFilterFc, k.cutoff)}));
  f.addInstrument({"kit", zones});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
  makeLibrary(f);
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  const size_t span = size_t(0.3 * rate);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.key);
    // The player's two-pole low-pass (its resonance at 0: a Butterworth) on the same noise.
    const double hz = 8.1757989 * std::exp2((k.cutoff - 2400.0 * 27.0 / 127.0) / 1200.0);
    const double w = std::tan(std::numbers::pi * hz / rate), d = 1.0 + std::numbers::sqrt2 * w + w * w;
    const double c0 = w * w / d, a1 = 2.0 * (w * w - 1.0) / d, a2 = (1.0 - std::numbers::sqrt2 * w + w * w) / d;
    std::vector<float> reference(span);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < span; ++i) {
      const double x = noise[i] / 32768.0, y = c0 * (x + 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      reference[i] = float(y);
    }
    const std::vector<float> hit = instrument.note(9, k.key, 0.3, 0.05);
    ASSERT_TRUE(allFinite(hit));
    ASSERT_GT(rms(hit, 0, span), 1e-3);
    EXPECT_NEAR(std::log2(centroidHz(hit, 0, span, rate) / centroidHz(reference, 0, span, rate)), 0.0, 0.2)
        << "octaves, at a cutoff of " << hz << " Hz";
  }
}

// Looped noise (broadband, so that delays and a chorus's comb average out): program 0 without
// sends, program 1 with the SoundFont's full chorus send, program 2 with a fifth of it, program 3
// with a fifth up to key 71 and all of it above.
Sf2Fixture chorusSoundFont()
{
  using namespace sf2;
  Sf2Fixture f;
  f.addSample({"noise", noise(22050, 7), 0, 22050, 22050, 60});
  f.addSample({"other noise", noise(22050, 11), 0, 22050, 22050, 60});
  f.addInstrument({"noise", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})}});
  f.addInstrument({"zoned", {Sf2Fixture::sampleZone(0, 0, 71, {gen(sampleModes, 1), gen(chorusEffectsSend, 200)}),
                             Sf2Fixture::sampleZone(1, 72, 127, {gen(sampleModes, 1), gen(chorusEffectsSend, 1000)})}});
  f.addPreset({"Plain", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Chorused", 1, 0, {Sf2Fixture::instrumentZone(0, {gen(chorusEffectsSend, 1000)})}});
  f.addPreset({"Lightly Chorused", 2, 0, {Sf2Fixture::instrumentZone(0, {gen(chorusEffectsSend, 200)})}});
  f.addPreset({"Zoned Chorus", 3, 0, {Sf2Fixture::instrumentZone(1)}});
  return f;
}

// What a note of the channel's program plays with the channel's sends as they are: its level (of
// both outputs) and its side against its mid.
struct Heard {
  double level;
  double width;
};
Heard heardNote(Instrument &instrument, int program)
{
  const double rate = instrument.rate;
  if (program >= 0) instrument.send(0xC0, program);
  instrument.play(0.2); // the sends and level slew to the patch's
  std::vector<float> side;
  const std::vector<float> mid = instrument.noteAsSet(0, 60, 0.6, 0.1, &side);
  EXPECT_TRUE(allFinite(mid));
  const size_t from = size_t(0.2 * rate), to = size_t(0.6 * rate);
  const double m = rms(mid, from, to), d = rms(side, from, to);
  return Heard{std::hypot(m, d), d / std::max(m, 1e-9)};
}

// A preset's chorus plays in its patch's insert effects, not its sends: a player returns it at
// about 7 times the send (+17 dB), mostly as side, and the chorused preset plays that much louder
// than the plain one, as wide. Controller 93 still brings the engine's chorus in, and a later
// program change keeps what it set.
TEST(LibraryPlay, APresetsChorusPlaysInItsInsertEffectsAndTheFileSetsTheSend)
{
  makeLibrary(chorusSoundFont());
  Instrument instrument(44100.0);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  const Heard plain = heardNote(instrument, 0);
  ASSERT_GT(plain.level, 0.001);
  EXPECT_LT(plain.width, 0.05) << "one signal (the default reverb's side besides), as the player plays it";
  const Heard chorused = heardNote(instrument, 1);
  // The player's side 15.5 dB above its chorus's mid, 5.68 times the dry sound: 12.3 dB above the
  // mid of both.
  EXPECT_NEAR(20.0 * std::log10(chorused.width), 12.3, 2.0);
  // The level made up for the chorus (15.2 dB wanted; it stops 10 dB above the library level),
  // less the plain preset's 0.04 dB for the engine's default reverb.
  EXPECT_NEAR(20.0 * std::log10(chorused.level / plain.level), 10.0, 1.0);

  instrument.send(0xB0, 93, 127);
  EXPECT_GT(heardNote(instrument, 0).width, plain.width + 0.2) << "controller 93 sets the send";
  heardNote(instrument, 1);
  EXPECT_GT(heardNote(instrument, 0).width, plain.width + 0.2) << "a program change keeps the controller's send";
}

// A chorus carried in the insert effects is made up as loud as a player returns a preset's own
// send, the one the insert's mix is set by, and a zone's own chorus no further than the limit:
// made up more, chorused sounds played over a player's and, panned hard, passed full scale where
// the player did not.
TEST(LibraryPlay, AChorusInTheInsertEffectsIsMadeUpAsAPlayerReturnsItUpToTheLimit)
{
  makeLibrary(chorusSoundFont());
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  auto level = [&](int program, int key) {
    instrument.send(0xC0, program);
    instrument.send(0xB0, 91, 0);
    instrument.send(0xB0, 93, 0);
    instrument.play(0.2);
    // Over a whole cycle of the chorus's sweep (0.3 Hz): a program change that switches the
    // first slot's type gives the chorus a fresh sweep, which stands at one place in it otherwise.
    std::vector<float> side;
    const std::vector<float> mid = instrument.noteAsSet(0, key, 3.6, 0.1, &side);
    EXPECT_TRUE(allFinite(mid));
    const size_t from = size_t(0.2 * rate), to = from + size_t(rate / 0.3);
    return std::hypot(rms(mid, from, to), rms(side, from, to));
  };
  for (int key : {60, 84}) {
    SCOPED_TRACE(key);
    const double plain = level(0, key);
    ASSERT_GT(plain, 0.001);
    // A fifth of the send, returned at 5.68 times it: 1 + 1.29 of the dry power, 3.6 dB (at the
    // channel send's 7.1 times, 4.7 dB); over the sweep, the comb meets the sound's few partials
    // a little differently at each key (3.85 dB at 60, 3.09 at 84).
    EXPECT_NEAR(20.0 * std::log10(level(2, key) / plain), 3.6, 0.6) << "a fifth of the send";
  }
  // A zone of the full send above a fifth's at middle C: 3.6 dB for the channel and 10.1 for the
  // zone wanted, made up to the limit, 10 dB.
  EXPECT_NEAR(20.0 * std::log10(level(3, 84) / level(0, 84)), 10.0, 1.0) << "the zone of the full send";
}

// Looped noise played four ways: the halves of a stereo recording (two unlike noises) on their
// own sides, one noise in the centre, one noise panned hard both ways, and one noise panned half
// left.
Sf2Fixture stereoSoundFont()
{
  using namespace sf2;
  Sf2Fixture f;
  f.addSample({"left", noise(22050, 7), 0, 22050, 22050, 60, 0, 0, leftSample});
  f.addSample({"right", noise(22050, 11), 0, 22050, 22050, 60, 0, 0, rightSample});
  f.addInstrument({"pair", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(pan, -500)}),
                            Sf2Fixture::sampleZone(1, 0, 127, {gen(sampleModes, 1), gen(pan, 500)})}});
  f.addInstrument({"centre", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})}});
  f.addInstrument({"both ways", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(pan, -500)}),
                                 Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(pan, 500)})}});
  f.addInstrument({"half left", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(pan, -250)})}});
  f.addPreset({"Pair", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Centre", 1, 0, {Sf2Fixture::instrumentZone(1)}});
  f.addPreset({"Both Ways", 2, 0, {Sf2Fixture::instrumentZone(2)}});
  f.addPreset({"Half Left", 3, 0, {Sf2Fixture::instrumentZone(3)}});
  return f;
}

// A melody channel is one signal until its insert effects: a stereo recording gets its width back
// there. Its halves apart, unlike, play as much side as mid, and their two powers, 3 dB more than
// one of them in the centre. A sound a player plays as one signal stays one: in the centre, the
// same noise on both sides, or panned, where the channel's pan gives what side it has.
TEST(LibraryPlay, AStereoPairPlaysAsWideAsItsHalvesAndOneSignalStaysOne)
{
  makeLibrary(stereoSoundFont());
  Instrument instrument(44100.0);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.send(0xB0, 91, 0);
  instrument.send(0xB0, 93, 0);
  const Heard pair = heardNote(instrument, 0), centre = heardNote(instrument, 1);
  ASSERT_GT(centre.level, 0.001);
  EXPECT_NEAR(20.0 * std::log10(pair.width), 0.0, 3.0);
  EXPECT_NEAR(20.0 * std::log10(pair.level / centre.level), 3.0, 1.0);
  EXPECT_LT(centre.width, 0.01);
  EXPECT_LT(heardNote(instrument, 2).width, 0.01);
  // The straight-line pan at L50 (half left): (1 - 2p) / 1 of the mid, p = 0.5 - 50/198.
  EXPECT_NEAR(heardNote(instrument, 3).width, 100.0 / 198.0, 0.02);
}

} // namespace

namespace {

constexpr double kNoteSeconds = 0.5;
constexpr double kGapSeconds = 0.2;
constexpr double kMiddleC = 261.6256;

// Notes (program and key on one channel, each held `held` seconds and followed by `gap`
// seconds) as FluidSynth plays them from the same SoundFont, dry or with its default chorus and
// reverb: their levels over the held part and their pitches near middle C. Empty when
// FluidSynth is not installed.
struct Reference {
  double level = 0; // with effects, of both outputs; dry, of their sum
  Pitch pitch;
  double centroidHz = 0; // of both outputs over the note's first `brightness` seconds, when asked for
};
struct Note {
  int program;
  int key;
  int velocity = 100;
};
// The notes as FluidSynth plays them, each starting 0.1 s into its slot of `held` + `gap`
// seconds: the mid and side of its output at 44.1 kHz. Its chorus plays with the effects, or
// without the reverb where `chorusOnly` (a preset's own chorus send, which controller 93 at 0
// leaves on). False when FluidSynth is not installed.
bool referenceAudio(const std::string &soundFont, int channel, const std::vector<Note> &list, double held, double gap,
                    bool effects, std::vector<float> &mono, std::vector<float> &side, bool chorusOnly = false)
{
  if (!fs::exists("/usr/bin/fluidsynth")) return false;
  qtest::TempDir scratch;
  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.tempo(0, 120.0); // 960 ticks a second
  const uint64_t length = uint64_t(held * 960), slot = uint64_t((held + gap) * 960);
  for (size_t i = 0; i < list.size(); ++i) {
    const uint64_t at = 96 + uint64_t(i) * slot;
    w.channel(at - 10, uint8_t(0xC0 | channel), uint8_t(list[i].program));
    w.channel(at, uint8_t(0x90 | channel), uint8_t(list[i].key), uint8_t(list[i].velocity));
    w.channel(at + length, uint8_t(0x80 | channel), uint8_t(list[i].key), 0);
    w.channel(at + slot - 20, uint8_t(0xB0 | channel), 120, 0); // nothing of it left for the next note
  }
  w.endTrack(96 + list.size() * slot);
  w.save(scratch / "notes.mid");
  std::vector<std::string> command = {"/usr/bin/fluidsynth", "-ni", "-q", "-r", "44100", "-g", "0.2"};
  if (!effects) command.insert(command.end(), {"-o", "synth.reverb.active=0"});
  if (!effects && !chorusOnly) command.insert(command.end(), {"-o", "synth.chorus.active=0"});
  // Float output: 16 bits and their dither would put a floor at -90 dBFS under quiet tails.
  command.insert(command.end(), {"-O", "float", "-F", scratch / "notes.wav", soundFont, scratch / "notes.mid"});
  qtest::RunResult r = qtest::run(command);
  qtest::Wav wav = qtest::readWav(scratch / "notes.wav");
  if (r.exitCode != 0 || !wav.ok) return false;
  mono.resize(wav.left.size());
  side.resize(wav.left.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    mono[i] = 0.5f * (wav.left[i] + wav.right[i]);
    side[i] = 0.5f * (wav.left[i] - wav.right[i]);
  }
  return true;
}

std::vector<Reference> referenceNotes(const std::string &soundFont, int channel, const std::vector<Note> &list,
                                      double held, double gap, bool effects = false, double brightness = 0.0)
{
  std::vector<Reference> notes;
  std::vector<float> mono, side;
  if (!referenceAudio(soundFont, channel, list, held, gap, effects, mono, side)) return notes;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t at = size_t((0.1 + double(i) * (held + gap)) * 44100);
    const size_t from = at + 2205, to = at + size_t(held * 44100);
    notes.push_back({effects ? std::hypot(rms(mono, from, to), rms(side, from, to)) : rms(mono, from, to),
                     pitchNear(mono, at + 13230, at + 22050, 44100, kMiddleC), brightness > 0 ? stereoCentroidHz(mono, side, at, at + size_t(brightness * 44100), 44100) : 0.0});
  }
  return notes;
}

// The factory library the build ships beside the plug-in, made from the SoundFont named at
// configuration: the very library a user plays, compared with FluidSynth playing that SoundFont.
class GeneralMidiLibrary : public testing::Test
{
protected:
  void SetUp() override
  {
    const fs::path folder = fs::path(QUORIX_PLUGIN).parent_path();
    if (!fs::exists(folder / ".factory-library.made")) GTEST_SKIP() << "no factory library beside the plug-in";
    KestraneVST registry;
    ASSERT_TRUE(registry.writeMachineRegistryString(podoStr("Path"), podoStr((folder.string() + "/").c_str())));
  }
  // The SoundFont the library was made from, read once when a test first asks for it (its
  // preset names): reading its samples took every test seconds. Null when it cannot be read.
  static const sf2::SoundFont *shippedSoundFont(std::string &error)
  {
    static std::string readError;
    static const std::unique_ptr<sf2::SoundFont> read = [] {
      auto sf = std::make_unique<sf2::SoundFont>();
      if (!sf2::loadSoundFont(QUORIX_SHIPPED_SOUNDFONT, *sf, readError)) sf.reset();
      return sf;
    }();
    error = readError;
    return read.get();
  }
};

// Every program sounds for a middle C; a pitched one plays in tune (as the SoundFont tunes it:
// where the reference is, within 10 cents of the note, both dry) and near the reference's level
// (both with their default chorus and reverb, which carry much of some programs' sound).
TEST_F(GeneralMidiLibrary, EveryProgramSoundsInTuneAtTheReferenceLevel)
{
  std::string error;
  const sf2::SoundFont *sf = shippedSoundFont(error);
  ASSERT_NE(sf, nullptr) << error;
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.play(0.05);
  std::vector<Note> middleCs;
  for (int p = 0; p < 128; ++p) middleCs.push_back({p, 60});
  const std::vector<Reference> reference = referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 0, middleCs, kNoteSeconds, kGapSeconds);
  const std::vector<Reference> heard =
      referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 0, middleCs, kNoteSeconds, kGapSeconds, true);
  if (reference.empty() || heard.empty()) std::printf("FluidSynth is not installed: levels and pitches are not compared\n");
  std::vector<std::pair<int, double>> differences;
  int pitched = 0, detuned = 0;
  for (int p = 0; p < 128; ++p) {
    SCOPED_TRACE(testing::Message() << "program " << p << " " << sf->presets[sfconv::findMelodyPreset(*sf, p)].name);
    // A reset first: the dry note's controllers 91 and 93 would stay through program changes.
    instrument.sendSysex({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    instrument.play(0.05);
    instrument.send(0xC0, p);
    instrument.play(0.2); // the new patch's values settle
    std::vector<float> side;
    const std::vector<float> withEffects = instrument.noteAsSet(0, 60, kNoteSeconds, kGapSeconds, &side);
    // Dry as the reference's: a chorus's sweep moves the pitch, the one the patch carries in its
    // insert effects as much as the reference's own.
    instrument.insertEffects(false);
    const std::vector<float> sound = instrument.note(0, 60, kNoteSeconds, kGapSeconds);
    instrument.insertEffects(true);
    ASSERT_TRUE(allFinite(sound));
    ASSERT_TRUE(allFinite(withEffects));
    // Both outputs count: a chorus is much of the difference between them.
    const size_t from = 2205, to = size_t(kNoteSeconds * rate);
    const double level = std::hypot(rms(withEffects, from, to), rms(side, from, to));
    EXPECT_GT(rms(sound, 2205, size_t(kNoteSeconds * rate)), 0.0002);
    if (reference.empty() || heard.empty()) continue;
    const Pitch pitch = pitchNear(sound, size_t(0.3 * rate), size_t(0.5 * rate), rate, kMiddleC);
    // Where the reference is clearly pitched: the SoundFont's own tuning, which is within a
    // few cents of the note for nearly every program. Layers tuned apart (synth strings and
    // leads of detuned saws) measure as their balance lies, and the library keeps two of them
    // at most: a few may stray further.
    if (reference[p].pitch.aperiodicity < 0.05) {
      EXPECT_NEAR(pitch.cents, reference[p].pitch.cents, 15.0);
      if (std::abs(pitch.cents - reference[p].pitch.cents) > 8.0) {
        ++detuned;
        std::printf("program %d: %+.1f cents against the reference\n", p, pitch.cents - reference[p].pitch.cents);
      }
      if (std::abs(reference[p].pitch.cents) < 10.0) {
        EXPECT_NEAR(pitch.cents, 0.0, 10.0);
      }
      ++pitched;
    }
    // Sound effects and drums vary with what the envelopes and filters leave of them; a key the
    // SoundFont leaves out (the library plays its neighbour there) has no reference level.
    if (p < 112 && reference[p].level > 0) differences.push_back({p, 20.0 * std::log10(level / heard[p].level)});
  }
  EXPECT_GT(pitched, 64);
  EXPECT_LE(detuned, 3);
  if (differences.empty()) return;
  std::vector<double> levels;
  for (const auto &d : differences) levels.push_back(d.second);
  // The library plays at the reference's level (songs then sit where the reference's do), these
  // notes at velocity 100 0.8 dB under it: the velocity cube leaves them 1.3 dB under the
  // SoundFont's square, of which the library's level makes up 0.5 dB. The programs spread about it.
  const double offset = median(levels);
  EXPECT_NEAR(offset, -0.8, 0.5);
  // Both oscillators share one amplitude envelope, so a program whose two layers fade
  // differently cannot follow both; the level made up for a strong chorus stops at a limit, so
  // pads and leads heard mostly through their chorus stay below: these may stray further.
  int astray = 0;
  for (const auto &[p, difference] : differences) {
    EXPECT_NEAR(difference, offset, 15.0) << "program " << p;
    if (std::abs(difference - offset) > 6.0) {
      ++astray;
      std::printf("program %d: %+.1f dB against the reference\n", p, difference - offset);
    }
  }
  EXPECT_LE(astray, 12);
  // Brightness is louder than a channel's volume carries (+6.02 dB): its samples carry the rest
  // (it played 5 dB under without them).
  for (const auto &[p, difference] : differences)
    if (p == 100) {
      EXPECT_NEAR(difference, offset, 3.0) << "Brightness";
    }
}

// Every program plays as wide as the reference, dry but for each sound's own chorus (which a
// player returns whatever controller 93 says, and a patch carries in its insert effects): within
// 6 dB of its side/mid over notes at four octaves where the reference plays it wide, and one
// signal (side/mid at -20 dB or under) where the reference does.
TEST_F(GeneralMidiLibrary, EveryProgramPlaysAsWideAsTheReference)
{
  const double rate = 44100.0, held = 0.5, gap = 0.2;
  const int keys[] = {48, 60, 72, 84};
  std::vector<Note> notes;
  for (int p = 0; p < 128; ++p)
    for (int key : keys) notes.push_back({p, key});
  std::vector<float> reference, referenceSide;
  if (!referenceAudio(QUORIX_SHIPPED_SOUNDFONT, 0, notes, held, gap, false, reference, referenceSide, true))
    GTEST_SKIP() << "FluidSynth is not installed";
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  auto power = [](const std::vector<float> &x, size_t from, size_t to) { return std::pow(rms(x, from, to), 2.0) * double(to - from); };
  int wide = 0;
  for (int p = 0; p < 128; ++p) {
    SCOPED_TRACE(testing::Message() << "program " << p);
    instrument.send(0xC0, p);
    instrument.play(0.2);
    double side[2] = {}, mid[2] = {};
    for (size_t k = 0; k < std::size(keys); ++k) {
      std::vector<float> ourSide;
      instrument.send(0xB0, 91, 0);
      instrument.send(0xB0, 93, 0);
      const std::vector<float> ours = instrument.noteAsSet(0, keys[k], held, gap, &ourSide);
      const size_t from = size_t(0.05 * rate), to = size_t(held * rate);
      mid[0] += power(ours, from, to), side[0] += power(ourSide, from, to);
      const size_t at = size_t((0.1 + double(size_t(p) * std::size(keys) + k) * (held + gap)) * rate);
      mid[1] += power(reference, at + from, at + to), side[1] += power(referenceSide, at + from, at + to);
    }
    if (!(mid[1] > 0.0)) continue;
    auto decibels = [](double s, double m) { return 10.0 * std::log10(std::max(s, 1e-30) / std::max(m, 1e-30)); };
    const double ourWidth = decibels(side[0], mid[0]), theirs = decibels(side[1], mid[1]);
    if (theirs > -20.0) {
      ++wide;
      EXPECT_NEAR(ourWidth, theirs, 6.0);
    } else {
      EXPECT_LE(ourWidth, -20.0) << "the reference's " << theirs << " dB";
    }
  }
  EXPECT_GT(wide, 64);
}

// A middle C held 2 s, dry, released as the reference releases it: its tail falls 30 dB no sooner
// than half as fast, and 0.1, 0.5 and 1 s after the note-off, wherever the reference's is still
// above -90 dBFS, it stands no more than 15 dB under. (Judged where the converter's estimate of
// the reference put it under -90 dBFS, the pan flute's tail was gone 0.1 s after its note-off,
// the reference's at -89 dBFS.)
TEST_F(GeneralMidiLibrary, EveryProgramsReleaseRingsAsLongAsTheReferences)
{
  const double rate = 44100.0, held = 2.0, tail = 2.0;
  std::vector<Note> notes;
  for (int p = 0; p < 128; ++p) notes.push_back({p, 60});
  std::vector<float> reference, referenceSide;
  if (!referenceAudio(QUORIX_SHIPPED_SOUNDFONT, 0, notes, held, tail, false, reference, referenceSide))
    GTEST_SKIP() << "FluidSynth is not installed";
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  const size_t frame = size_t(rate / 100);
  const double after[] = {0.1, 0.5, 1.0};
  struct Tail {
    double heldDb = 0, fallSeconds = 0, afterDb[3] = {};
  };
  auto levelDb = [](const std::vector<float> &x, size_t from, size_t to) {
    return 20.0 * std::log10(std::max(rms(x, from, std::min(to, x.size())), 1e-9));
  };
  auto measure = [&](const std::vector<float> &x, size_t off) {
    Tail t;
    t.heldDb = levelDb(x, off - 5 * frame, off);
    t.fallSeconds = std::numeric_limits<double>::infinity();
    for (size_t at = off; at + frame <= off + size_t(tail * rate); at += frame)
      if (levelDb(x, at, at + frame) < t.heldDb - 30.0) {
        t.fallSeconds = double(at - off) / rate;
        break;
      }
    for (int k = 0; k < 3; ++k) {
      const size_t at = off + size_t(after[k] * rate);
      t.afterDb[k] = levelDb(x, at, at + frame);
    }
    return t;
  };
  int judged = 0;
  for (int p = 0; p < 128; ++p) {
    SCOPED_TRACE(testing::Message() << "program " << p);
    instrument.send(0xC0, p);
    instrument.play(0.2); // the new patch's values settle
    const std::vector<float> sound = instrument.note(0, 60, held, tail);
    ASSERT_TRUE(allFinite(sound));
    const Tail ours = measure(sound, size_t(held * rate));
    const Tail theirs = measure(reference, size_t((0.1 + p * (held + tail) + held) * rate));
    if (theirs.heldDb < -80.0) continue;
    ++judged;
    if (std::isfinite(ours.fallSeconds)) {
      EXPECT_GE(ours.fallSeconds, 0.5 * std::min(theirs.fallSeconds, tail)) << "falling 30 dB";
    }
    for (int k = 0; k < 3; ++k) {
      if (theirs.afterDb[k] > -90.0) {
        EXPECT_GE(ours.afterDb[k], theirs.afterDb[k] - 15.0) << after[k] << " s after the note-off";
      }
    }
  }
  EXPECT_GT(judged, 100);
}

// Songs end on long held chords and low keys: notes held 0.5, 2 and 4 s at keys 36 to 84, dry,
// keep within 15 dB of the reference's tail every 10 ms from 0.1 to 2 s after the note-off
// wherever that stands above -80 dBFS. The notes are those where the library fitted at a 2 s
// middle C fell silent first: a steel guitar's and a glockenspiel's low keys, whose releases are
// the longest; a harp's low key, whose decay is the slowest (silent before its note-off); high
// strings, a trombone's quick release, a timpani's low roll. And tails the engine's curve reaches
// only by standing well over the reference's half a second in (a nylon guitar's low key, a church
// organ's and a choir's high keys, a voice lead): held to 7 dB over there, they fell silent
// 0.1 to 0.3 s before the reference's.
TEST_F(GeneralMidiLibrary, LowKeysAndLongNotesRingAsLongAsTheReferences)
{
  const double rate = 44100.0, tail = 2.2;
  struct Case {
    double held;
    std::vector<Note> notes;
  };
  const Case cases[] = {
      {0.5, {{25, 36}, {9, 36}, {49, 84}, {47, 36}, {24, 36}}},
      {2.0, {{57, 60}, {25, 48}, {19, 84}}},
      {4.0, {{46, 36}, {52, 84}, {85, 60}}},
  };
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  auto levelDb = [](const std::vector<float> &x, size_t from, size_t to) {
    return 20.0 * std::log10(std::max(rms(x, from, std::min(to, x.size())), 1e-9));
  };
  int judged = 0;
  for (const Case &k : cases) {
    std::vector<float> reference, referenceSide;
    if (!referenceAudio(QUORIX_SHIPPED_SOUNDFONT, 0, k.notes, k.held, tail, false, reference, referenceSide))
      GTEST_SKIP() << "FluidSynth is not installed";
    for (size_t i = 0; i < k.notes.size(); ++i) {
      const Note &n = k.notes[i];
      SCOPED_TRACE(testing::Message() << "program " << n.program << ", key " << n.key << ", held " << k.held << " s");
      instrument.send(0xC0, n.program);
      instrument.play(0.2);
      const std::vector<float> sound = instrument.note(0, n.key, k.held, tail);
      ASSERT_TRUE(allFinite(sound));
      const size_t off = size_t(k.held * rate), theirOff = size_t((0.1 + double(i) * (k.held + tail) + k.held) * rate);
      const size_t half = size_t(0.02 * rate);
      for (double after = 0.1; after <= 2.0 + 1e-9; after += 0.01) {
        const size_t at = size_t(after * rate);
        const double theirs = levelDb(reference, theirOff + at - half, theirOff + at + half);
        if (theirs <= -80.0) continue;
        ++judged;
        EXPECT_GE(levelDb(sound, off + at - half, off + at + half), theirs - 15.0) << after << " s after the note-off";
      }
    }
  }
  EXPECT_GT(judged, 500);
}

// Programs whose soft layers are darker play their soft notes through a cutoff that follows the
// velocity: the filter and the velocity amount together keep each velocity songs play within
// 4.5 dB of the reference's against velocity 127 (both dry). Fitted apart, the darkness counted
// twice and velocity 40 played 6 dB under.
TEST_F(GeneralMidiLibrary, SoftNotesOfDarkerSoftLayersPlayAtTheReferencesLevel)
{
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.play(0.05);
  const int programs[] = {26, 82, 83}; // jazz guitar, calliope and chiff leads
  const int velocities[] = {127, 40, 64, 100};
  std::vector<Note> notes;
  for (int p : programs)
    for (int v : velocities) notes.push_back({p, 60, v});
  const std::vector<Reference> reference = referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 0, notes, kNoteSeconds, kGapSeconds);
  if (reference.empty()) GTEST_SKIP() << "FluidSynth is not installed";
  const size_t from = 2205, to = size_t(kNoteSeconds * rate);
  instrument.insertEffects(false); // as dry as the reference: a chorus's comb sways the level
  for (size_t i = 0; i < notes.size(); i += std::size(velocities)) {
    instrument.send(0xC0, notes[i].program);
    instrument.play(0.2);
    double loudest = 0.0;
    for (size_t k = 0; k < std::size(velocities); ++k) {
      const Note &n = notes[i + k];
      const double level = rms(instrument.note(0, n.key, kNoteSeconds, kGapSeconds, n.velocity), from, to);
      ASSERT_GT(level, 0.0);
      if (k == 0) {
        loudest = level;
        continue;
      }
      const double ours = 20.0 * std::log10(level / loudest);
      const double theirs = 20.0 * std::log10(reference[i + k].level / reference[i].level);
      // The chiff lead's soft layer plays some 4 dB under what its SoundFont levels give from
      // velocity 64 down in the reference, a step no velocity curve follows.
      const double within = n.program == 83 && n.velocity == 64 ? 5.5 : 4.5;
      EXPECT_NEAR(ours, theirs, within) << "program " << n.program << " velocity " << n.velocity;
    }
  }
}

// Kits' hits play as bright as the reference's at velocity 100 (both dry): the spectral centroid
// of their first second within a quarter octave. The drum filter peaked at the cutoff's full
// level where the SoundFont has no resonance: the standard kit's snares, under their cutoffs,
// rang about as bright as with none, a third of an octave above the reference. Its hi-hats, their
// filter open but resonant, are filtered at the top as players lower it: left open, each sounded
// a quarter to a third of an octave darker. Most kits' zones take the players' velocity-to-cutoff
// away: lowered by it, the power kit's kick and the electronic snare sounded half an octave dark.
// A pad whose layers play the same samples a few cents apart beats as the reference's does: its
// level follows the reference's from key to key, where a single take at the pair's mean tuning
// met its twin at whatever phase each band of keys left (steps of up to 6 dB between neighbours,
// and a song's chord of them past full scale).
TEST_F(GeneralMidiLibrary, APadOfLayersTunedApartFollowsTheReferenceOverTheKeys)
{
  const double rate = 44100.0, held = 1.5, gap = 0.3;
  constexpr int program = 90; // polysynth pad
  std::vector<Note> keys;
  for (int k = 69; k <= 96; ++k) keys.push_back({program, k});
  const std::vector<Reference> reference = referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 0, keys, held, gap);
  if (reference.empty()) GTEST_SKIP() << "FluidSynth is not installed";
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.insertEffects(false); // as dry as the reference: a chorus's comb sways the level
  instrument.send(0xC0, program);
  instrument.play(0.2);
  std::vector<double> differences;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::vector<float> sound = instrument.note(0, keys[i].key, held, gap);
    ASSERT_TRUE(allFinite(sound));
    differences.push_back(20.0 * std::log10(rms(sound, 2205, size_t(held * rate)) / reference[i].level));
  }
  const double offset = median(differences);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(differences[i], offset, 3.0) << "key " << keys[i].key;
}

TEST_F(GeneralMidiLibrary, KitHitsPlayAsBrightAsTheReferences)
{
  const double rate = 44100.0, held = 0.2, gap = 0.85, heard = 1.0;
  struct Hit {
    int kit, key;
  } hits[] = {{0, 38}, {0, 40}, {0, 42}, {0, 44}, {0, 46}, {16, 36}, {24, 38}};
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  for (const Hit &h : hits) {
    SCOPED_TRACE(testing::Message() << "kit " << h.kit << " key " << h.key);
    const std::vector<Reference> reference =
        referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 9, {{h.kit, h.key}}, held, gap, false, heard);
    if (reference.empty()) GTEST_SKIP() << "FluidSynth is not installed";
    ASSERT_GT(reference[0].centroidHz, 0.0);
    instrument.send(0xC9, h.kit);
    instrument.send(0xB9, 91, 0);
    instrument.send(0xB9, 93, 0);
    instrument.play(0.2);
    std::vector<float> side;
    const std::vector<float> hit = instrument.noteAsSet(9, h.key, held, gap, &side);
    ASSERT_TRUE(allFinite(hit));
    const double octaves = std::log2(stereoCentroidHz(hit, side, 0, size_t(heard * rate), rate) / reference[0].centroidHz);
    std::printf("kit %d key %d: %+.2f octave\n", h.kit, h.key, octaves);
    EXPECT_NEAR(octaves, 0.0, 0.25);
  }
}

// A note in the very first block, on a program chosen in that block, sounds as a later one does: the
// program's levels and filter are there at once, not slewed in from nothing. (Its envelope's times
// slew from the set-up's piano's: the strings' first 0.1 s stand 1.1 dB over a later note's, the
// piano's decay following its low keys' 21 s.)
TEST_F(GeneralMidiLibrary, ANoteAtTheVeryStartSoundsAsLoudAsLater)
{
  const double rate = 44100.0;
  for (int program : {0, 19, 48}) {
    SCOPED_TRACE(testing::Message() << "program " << program);
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xC0, program);
    const std::vector<float> first = instrument.note(0, 69, 0.3, 0.0);
    instrument.play(0.5);
    const std::vector<float> later = instrument.note(0, 69, 0.3, 0.0);
    const double a = rms(first, 0, size_t(0.1 * rate)), b = rms(later, 0, size_t(0.1 * rate));
    ASSERT_GT(b, 0.001);
    EXPECT_NEAR(20.0 * std::log10(a / b), 0.0, 1.5);
  }
}

// Every General MIDI percussion key of the standard kit sounds, near the reference's level.
TEST_F(GeneralMidiLibrary, EveryPercussionKeyOfTheStandardKitSounds)
{
  const double rate = 44100.0, held = 0.3, gap = 0.2;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.play(0.05);
  std::vector<Note> keys;
  for (int key = 35; key <= 81; ++key) keys.push_back({0, key});
  const std::vector<Reference> reference = referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 9, keys, held, gap);
  instrument.send(0xC9, 0);
  instrument.play(0.1);
  std::vector<double> differences;
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "key " << keys[i].key);
    const std::vector<float> sound = instrument.note(9, keys[i].key, held, gap);
    ASSERT_TRUE(allFinite(sound));
    const double level = rms(sound, 2205, size_t(held * rate));
    EXPECT_GT(level, 0.00005);
    if (!reference.empty() && reference[i].level > 0) differences.push_back(20.0 * std::log10(level / reference[i].level));
  }
  if (differences.empty()) return;
  const double offset = median(differences);
  EXPECT_NEAR(offset, 0.0, 3.0);
  for (size_t i = 0; i < differences.size(); ++i) EXPECT_NEAR(differences[i], offset, 10.0) << "key " << keys[i].key;
}

// A rhythm part's program plays its group's kit at the reference's level: the standard kit and
// the electronic one.
TEST_F(GeneralMidiLibrary, RhythmProgramsPlayTheirOwnKitsAtTheReferenceLevel)
{
  const double rate = 44100.0, held = 0.3, gap = 0.2;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.play(0.05);
  std::vector<Note> notes;
  for (int program : {0, 24})
    for (int key : {36, 38, 39}) notes.push_back({program, key});
  const std::vector<Reference> reference = referenceNotes(QUORIX_SHIPPED_SOUNDFONT, 9, notes, held, gap);
  if (reference.empty()) GTEST_SKIP() << "FluidSynth is not installed";
  std::vector<double> differences;
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "program " << notes[i].program << " key " << notes[i].key);
    instrument.send(0xC9, notes[i].program);
    instrument.play(0.1);
    const std::vector<float> sound = instrument.note(9, notes[i].key, held, gap);
    ASSERT_TRUE(allFinite(sound));
    ASSERT_GT(reference[i].level, 0.0);
    differences.push_back(20.0 * std::log10(rms(sound, 2205, size_t(held * rate)) / reference[i].level));
  }
  // Every kit as far from the reference as the others (the standard kit's own offset is checked
  // beside the percussion keys).
  const double offset = median(differences);
  for (size_t i = 0; i < notes.size(); ++i)
    EXPECT_NEAR(differences[i], offset, 2.0) << "program " << notes[i].program << " key " << notes[i].key;
}

// A GS or General MIDI reset gives the drum channel the same kit, as loud, as a program change to
// the standard kit does after it.
TEST_F(GeneralMidiLibrary, AResetAndAProgramChangeGiveTheSameKit)
{
  const double rate = 44100.0;
  const std::vector<uint8_t> gsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const std::vector<uint8_t> gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  for (const auto &reset : {gsReset, gmOn}) {
    SCOPED_TRACE(reset.size() == gmOn.size() ? "General MIDI System On" : "GS reset");
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.sendSysex(reset);
    instrument.play(0.1);
    std::vector<float> kit(engine::kChannelParameterCount);
    for (int id = 0; id < engine::kChannelParameterCount; ++id) kit[size_t(id)] = instrument.parameter(9, 17 + id);
    const double afterReset = rms(instrument.note(9, 38, 0.3), 0, size_t(0.3 * rate));
    instrument.send(0xC9, 0);
    instrument.play(0.1);
    // The sends belong to controllers 91 and 93 (which the note sets) as much as to the patch.
    for (int id = 0; id < engine::kChannelParameterCount; ++id)
      if (17 + id != local::ChorusSend && 17 + id != local::ReverbSend) {
        EXPECT_EQ(instrument.parameter(9, 17 + id), kit[size_t(id)]) << "local " << 17 + id;
      }
    const double afterProgram = rms(instrument.note(9, 38, 0.3), 0, size_t(0.3 * rate));
    ASSERT_GT(afterProgram, 0.001);
    EXPECT_NEAR(20.0 * std::log10(afterReset / afterProgram), 0.0, 0.5);
  }
}

// A GS song's set-up NRPNs for vibrato, filter and envelope at 64 mean "no change": the piano
// sounds as it did. Moved ones are offsets from the patch, undone by the next program change.
TEST_F(GeneralMidiLibrary, GsNrpnsAtNoChangeLeaveThePianoAsItWas)
{
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.send(0xC0, 0);
  instrument.play(0.1);
  const std::vector<float> plain = instrument.note(0, 60, 0.4);
  auto nrpns = [&](int value) {
    for (int lsb : {0x08, 0x09, 0x0A, 0x20, 0x21, 0x63, 0x64, 0x66}) {
      instrument.send(0xB0, 99, 1);
      instrument.send(0xB0, 98, lsb);
      instrument.send(0xB0, 6, value);
    }
    instrument.play(0.1);
  };
  nrpns(64);
  nrpns(64);
  const std::vector<float> unchanged = instrument.note(0, 60, 0.4);
  const double level = rms(plain, 0, size_t(0.4 * rate));
  ASSERT_GT(level, 0.001);
  EXPECT_NEAR(20.0 * std::log10(rms(unchanged, 0, size_t(0.4 * rate)) / level), 0.0, 0.5);
  EXPECT_NEAR(20.0 * std::log10(rms(unchanged, 0, size_t(0.05 * rate)) / rms(plain, 0, size_t(0.05 * rate))), 0.0, 0.5)
      << "the attack stays as quick";
  nrpns(0); // the filter shut, the attack quickest
  EXPECT_LT(rms(instrument.note(0, 60, 0.4), 0, size_t(0.4 * rate)), level * 0.5);
  instrument.send(0xC0, 0);
  instrument.play(0.1);
  const std::vector<float> recalled = instrument.note(0, 60, 0.4);
  EXPECT_NEAR(20.0 * std::log10(rms(recalled, 0, size_t(0.4 * rate)) / level), 0.0, 0.5);
}

// Controllers 91 and 93 as General MIDI files use them: what each adds to a note (its rise, the
// reverb's tail after a short note, the chorus's width) against our own render with both at 0,
// as FluidSynth's do against its own, on piano, strings and bells.
struct SendSetting {
  int reverb, chorus;
};
constexpr SendSetting kSendSettings[] = {{0, 0}, {64, 0}, {127, 0}, {0, 64}, {0, 127}};
constexpr int kSendPrograms[] = {0, 48, 14};
constexpr double kSendHeld = 1.0, kSendShort = 0.2, kSendSpan = 4.0;

struct SendHeard {
  double level = 0;   // power of both outputs over the held note and a second after it (dB)
  double tail = 0;    // 0.5 s after the short note ends (dB)
  double sideMid = 0; // over the held note and a second after it (dB)
};

double powerDb(const std::vector<float> &mid, const std::vector<float> &side, size_t from, size_t to)
{
  const double m = rms(mid, from, to), d = rms(side, from, to);
  return 10.0 * std::log10(std::max(m * m + d * d, 1e-30));
}

SendHeard heardSends(const std::vector<float> &mid, const std::vector<float> &side, size_t at, double rate)
{
  const size_t to = at + size_t((kSendHeld + 1.0) * rate);
  const size_t tail = at + size_t((kSendSpan + kSendShort + 0.5) * rate);
  const double m = rms(mid, at, to), d = rms(side, at, to);
  return {powerDb(mid, side, at, to), powerDb(mid, side, tail, tail + size_t(0.1 * rate)),
          20.0 * std::log10(std::max(d, 1e-15) / std::max(m, 1e-15))};
}

// One section per program and setting: the controllers, a held note of kSendHeld seconds, then
// kSendSpan seconds on a short note; as FluidSynth plays it at its defaults. Empty when
// FluidSynth is not installed.
std::vector<SendHeard> referenceSends(const std::string &soundFont)
{
  std::vector<SendHeard> heard;
  if (!fs::exists("/usr/bin/fluidsynth")) return heard;
  qtest::TempDir scratch;
  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.tempo(0, 120.0); // 960 ticks a second
  w.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  const uint64_t section = uint64_t((0.5 + 2 * kSendSpan) * 960);
  uint64_t at = 0;
  for (int program : kSendPrograms)
    for (const SendSetting &s : kSendSettings) {
      w.channel(at + 10, 0xC0, uint8_t(program));
      w.channel(at + 10, 0xB0, 91, uint8_t(s.reverb));
      w.channel(at + 10, 0xB0, 93, uint8_t(s.chorus));
      const uint64_t note = at + 480, brief = note + uint64_t(kSendSpan * 960);
      w.channel(note, 0x90, 60, 100);
      w.channel(note + uint64_t(kSendHeld * 960), 0x80, 60, 0);
      w.channel(brief, 0x90, 60, 100);
      w.channel(brief + uint64_t(kSendShort * 960), 0x80, 60, 0);
      at += section;
    }
  w.endTrack(at);
  w.save(scratch / "sends.mid");
  qtest::RunResult r = qtest::run({"/usr/bin/fluidsynth", "-ni", "-q", "-r", "44100", "-g", "0.2", "-F",
                                   scratch / "sends.wav", soundFont, scratch / "sends.mid"});
  qtest::Wav wav = qtest::readWav(scratch / "sends.wav");
  if (r.exitCode != 0 || !wav.ok) return heard;
  std::vector<float> mid(wav.left.size()), side(wav.left.size());
  for (size_t i = 0; i < mid.size(); ++i) {
    mid[i] = 0.5f * (wav.left[i] + wav.right[i]);
    side[i] = 0.5f * (wav.left[i] - wav.right[i]);
  }
  for (size_t i = 0; i < std::size(kSendPrograms) * std::size(kSendSettings); ++i)
    heard.push_back(heardSends(mid, side, size_t((double(i) * double(section) + 480) / 960 * 44100), 44100));
  return heard;
}

// The rise at 64 and 127 within 2 dB of the reference's (2.5 dB for the chorus, whose return in
// phase with the dry note moves the rise by a few tenths from note to note), the tail within
// 6 dB: a reverb that returned the send itself made a note 10 dB louder at 127 where the
// reference moves by a fraction of a decibel. The full chorus widens a centred note, its side
// within 9 dB of its middle; both of its sides return in phase, so the side stays under the
// middle (the reference's stands 4 to 7 dB above it).
TEST_F(GeneralMidiLibrary, ReverbAndChorusControllersAddWhatTheReferencesDo)
{
  const std::vector<SendHeard> reference = referenceSends(QUORIX_SHIPPED_SOUNDFONT);
  if (reference.empty()) GTEST_SKIP() << "FluidSynth is not installed";
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  instrument.sendSysex({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  instrument.play(0.05);
  size_t i = 0;
  for (int program : kSendPrograms) {
    std::vector<SendHeard> ours;
    for (const SendSetting &s : kSendSettings) {
      instrument.send(0xC0, program);
      instrument.send(0xB0, 91, s.reverb);
      instrument.send(0xB0, 93, s.chorus);
      instrument.play(0.5); // the sends slew to their values
      std::vector<float> side;
      std::vector<float> mid = instrument.noteAsSet(0, 60, kSendHeld, kSendSpan - kSendHeld - 0.05, &side);
      std::vector<float> briefSide;
      const std::vector<float> brief = instrument.noteAsSet(0, 60, kSendShort, 1.0, &briefSide);
      ASSERT_TRUE(allFinite(mid) && allFinite(brief));
      mid.resize(size_t(kSendSpan * rate));
      side.resize(mid.size());
      mid.insert(mid.end(), brief.begin(), brief.end());
      side.insert(side.end(), briefSide.begin(), briefSide.end());
      ours.push_back(heardSends(mid, side, 0, rate));
    }
    for (size_t k = 1; k < std::size(kSendSettings); ++k) {
      const SendSetting &s = kSendSettings[k];
      SCOPED_TRACE(testing::Message() << "program " << program << ", CC 91 " << s.reverb << ", CC 93 " << s.chorus);
      const SendHeard &dry = ours[0], &heard = ours[k], &theirDry = reference[i], &theirs = reference[i + k];
      EXPECT_NEAR(heard.level - dry.level, theirs.level - theirDry.level, s.chorus > 0 ? 2.5 : 2.0) << "rise";
      if (s.reverb > 0) {
        EXPECT_NEAR(heard.tail - dry.level, theirs.tail - theirDry.level, 6.0) << "tail";
      }
      if (s.chorus == 127) {
        EXPECT_GT(heard.sideMid, -9.0) << "width";
        EXPECT_LT(heard.sideMid, 1.0) << "width: the sides in phase";
      }
    }
    i += std::size(kSendSettings);
  }
}

// A sound the reference plays wide keeps its notes in the mono sum: the fundamentals a fixed comb
// between the sides took out of it (the piano's key 83 lost 16.4 dB, the strings' key 43 26.1)
// lose no more than the reference's loss there plus 6 dB. Held notes, dry.
TEST_F(GeneralMidiLibrary, AWideSoundKeepsItsFundamentalInTheMonoSum)
{
  const double rate = 44100.0;
  Instrument instrument(rate);
  ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
  struct Case {
    int program, key;
    double referenceLossDb; // the reference's, measured alike
  };
  const Case cases[] = {{0, 83, 5.5}, {48, 43, 0.4}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "program " << k.program << ", key " << k.key);
    instrument.sendSysex({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    instrument.play(0.05);
    instrument.send(0xC0, k.program);
    instrument.send(0xB0, 91, 0);
    instrument.send(0xB0, 93, 0);
    instrument.play(0.5);
    std::vector<float> side;
    const std::vector<float> mid = instrument.noteAsSet(0, k.key, 1.6, 0.1, &side);
    ASSERT_TRUE(allFinite(mid) && allFinite(side));
    // The fundamental in the mono sum (the mid) against both sides, over a second of the note.
    const double hertz = 440.0 * std::pow(2.0, (k.key - 69) / 12.0);
    auto power = [&](const std::vector<float> &x) {
      const size_t from = size_t(0.5 * rate), count = size_t(rate);
      std::complex<double> sum = 0;
      for (size_t n = 0; n < count; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(count));
        sum += hann * double(x[from + n]) * std::polar(1.0, -2.0 * std::numbers::pi * hertz * double(n) / rate);
      }
      return std::norm(sum);
    };
    const double m = power(mid), s = power(side);
    ASSERT_GT(m + s, 0.0);
    EXPECT_GT(10.0 * std::log10(std::max(m, 1e-30) / (m + s)), -(k.referenceLossDb + 6.0));
  }
}

// The demo song's set-up outlasts its resets: up to its first note, every channel comes to hold
// the patch of the program it asks for, as a fresh instance given only those programs does.
TEST_F(GeneralMidiLibrary, TheDemoSongsChannelsPlayTheProgramsItSetsUp)
{
  qhost::MidiSong song;
  ASSERT_TRUE(song.load(QUORIX_DEMO_SONG)) << song.error();
  Instrument demo(44100.0), plain(44100.0);
  ASSERT_TRUE(demo.loaded && plain.loaded) << demo.plugin.error();
  std::vector<std::pair<int, int>> programs; // channel, program
  for (const qhost::MidiEvent &e : song.events()) {
    if (!e.sysex && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) break;
    if (e.sysex) {
      demo.sendSysex(e.dump);
    } else {
      demo.send(e.bytes[0], e.bytes[1], e.bytes[2]);
      if ((e.bytes[0] & 0xF0) == 0xC0) programs.push_back({e.bytes[0] & 0x0F, e.bytes[1]});
    }
    demo.play(0.01); // one event a block keeps the file's order
  }
  ASSERT_GE(programs.size(), 4u);
  plain.sendSysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  plain.play(0.05);
  for (const auto &[channel, program] : programs) plain.send(0xC0 | channel, program);
  plain.play(0.05);
  for (const auto &[channel, program] : programs)
    for (int id = engine::local::FirstInstrument; id < engine::local::FirstInstrument + 40; ++id)
      EXPECT_EQ(demo.parameter(channel, id), plain.parameter(channel, id))
          << "channel " << channel + 1 << ", program " << program << ", parameter " << id;
}

// The demo song through our host program plays music: sound all through, nothing at full scale, nothing
// that is not a number.
TEST_F(GeneralMidiLibrary, TheDemoSongRendersAsMusic)
{
  qtest::TempDir scratch;
  qtest::RunResult r = qtest::run({QUORIX_HOST_EXE, "-q", QUORIX_PLUGIN, QUORIX_DEMO_SONG, scratch / "demo.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("non-finite"), std::string::npos) << r.err;
  qtest::Wav wav = qtest::readWav(scratch / "demo.wav");
  ASSERT_TRUE(wav.ok);
  ASSERT_GT(wav.left.size(), size_t(50 * wav.rate));
  float peak = 0;
  for (size_t i = 0; i < wav.left.size(); ++i) peak = std::max({peak, std::abs(wav.left[i]), std::abs(wav.right[i])});
  EXPECT_LT(peak, 1.0f); // full scale clips in a fixed-point file
  EXPECT_GT(peak, 0.05f);
  // Every two seconds of the song hold sound, in both outputs.
  const size_t step = size_t(2 * wav.rate);
  for (size_t at = size_t(wav.rate); at + step < size_t(58 * wav.rate); at += step) {
    EXPECT_GT(rms(wav.left, at, at + step), 0.005) << "at " << at / wav.rate << " s";
    EXPECT_GT(rms(wav.right, at, at + step), 0.005) << "at " << at / wav.rate << " s";
  }
}

} // namespace

namespace {

// What a song's notes need to be heard whole: a vibrato organ (a looped sine) with a second-long
// release, a quieter program with almost none, and a kit whose crash (key 49) is looped
// noise held while its key is down.
Sf2Fixture songSoundFont()
{
  using namespace sf2;
  Sf2Fixture f;
  const std::vector<int16_t> sine = sine440Samples();
  f.addSample({"sine", sine, 200, 250, 22000, 69});
  f.addSample({"noise", noise(22050, 3), 0, 22050, 22050, 60});
  f.addInstrument({"organ", {Sf2Fixture::sampleZone(0, 0, 127,
                                                    {gen(sampleModes, 1), gen(releaseVolEnv, 0), gen(vibLfoToPitch, 50),
                                                     gen(freqVibLFO, -3637)})}});
  f.addInstrument({"quiet", {Sf2Fixture::sampleZone(0, 0, 127,
                                                    {gen(sampleModes, 1), gen(initialAttenuation, 200),
                                                     gen(releaseVolEnv, -7200)})}});
  f.addInstrument({"crash", {Sf2Fixture::sampleZone(1, 49, 49, {gen(sampleModes, 1), gen(releaseVolEnv, -7200)})}});
  f.addPreset({"Organ", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Quiet", 1, 0, {Sf2Fixture::instrumentZone(1)}});
  // The organ again under programs of their own.
  for (int program = 2; program <= 6; ++program)
    f.addPreset({"Organ " + std::to_string(program), program, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(2)}});
  return f;
}

double decibels(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// The log of the plug-in's instances, from the next one on.
struct InstanceLog {
  InstanceLog() { fs::remove(path()); }
  static fs::path path() { return fs::path(KestraneVST().getUserPath().getNarrow()) / "Quorix.log"; }
  std::string text() const
  {
    std::ifstream in(path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A program change on one channel leaves every other channel exactly as it plays without it: a
// held organ note (with its vibrato's phase) on the channel above, a note that arrives in the
// same block, the crash on the drum channel above channel 9.
TEST(SongPlay, AProgramChangeLeavesEveryOtherChannelAlone)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  struct Case {
    const char *what;
    int channel;       // where the note sounds
    int key;
    bool sameBlock;    // the note-on comes in the program change's block, before it
  } cases[] = {{"held organ above", 3, 60, false}, {"note in the same block", 3, 60, true}, {"crash above", 9, 49, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> heard[2];
    for (int changed = 0; changed < 2; ++changed) {
      Instrument instrument(rate);
      ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
      instrument.send(0xB0 | c.channel, 91, 0);
      instrument.send(0xB0 | c.channel, 93, 0);
      instrument.play(0.1);
      if (!c.sameBlock) {
        instrument.send(0x90 | c.channel, c.key, 100);
        heard[changed] = instrument.play(0.3);
      }
      if (c.sameBlock) instrument.send(0x90 | c.channel, c.key, 100);
      if (changed) instrument.send(0xC0 | (c.channel - 1), 1);
      const std::vector<float> rest = instrument.play(0.6);
      heard[changed].insert(heard[changed].end(), rest.begin(), rest.end());
    }
    ASSERT_GT(rms(heard[0]), 0.002);
    float worst = 0.0f;
    for (size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, std::abs(heard[1][i] - heard[0][i]));
    EXPECT_LT(worst, 1e-6f);
  }
}

// A program change on a channel while its note is held: the note plays on as its own program
// plays it, through its note-off, its second-long release and its reverb; only the next note takes
// the new program. The same for the crash when the kit is chosen again, and for an organ whose
// program a song sends again and again. A song doing so stops no voice, which the instance's log
// would say.
TEST(SongPlay, AProgramChangeLeavesTheSoundingNoteItsProgram)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  InstanceLog log;
  struct Case {
    const char *what;
    int channel, key, program;
    int times; // the program change sent once, or again in each of the next blocks
  } cases[] = {{"organ", 0, 60, 1, 1}, {"crash", 9, 49, 0, 1}, {"organ's program sent again", 0, 60, 0, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> heard[2];
    for (int changed = 0; changed < 2; ++changed) {
      Instrument instrument(rate);
      ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
      instrument.send(0xB0 | c.channel, 91, 127);
      instrument.play(0.1);
      instrument.send(0x90 | c.channel, c.key, 100);
      heard[changed] = instrument.play(0.3);
      std::vector<float> rest;
      for (int sent = 0; sent < c.times; ++sent) {
        if (changed) instrument.send(0xC0 | c.channel, c.program);
        const std::vector<float> block = instrument.play(256 / rate);
        rest.insert(rest.end(), block.begin(), block.end());
      }
      const std::vector<float> held = instrument.play(0.3 - c.times * 256 / rate);
      rest.insert(rest.end(), held.begin(), held.end());
      instrument.send(0x80 | c.channel, c.key, 0);
      const std::vector<float> tail = instrument.play(2.0);
      rest.insert(rest.end(), tail.begin(), tail.end());
      // The next note, on the program the channel has then.
      instrument.send(0x90 | c.channel, c.key + 7, 100);
      const std::vector<float> next = instrument.play(0.3);
      rest.insert(rest.end(), next.begin(), next.end());
      heard[changed].insert(heard[changed].end(), rest.begin(), rest.end());
    }
    auto at = [&](int changed, double from, double to) {
      return rms(heard[changed], size_t(from * rate), size_t(to * rate));
    };
    struct Window {
      const char *what;
      double from, to;
    } windows[] = {{"held after the change", 0.35, 0.6}, {"release", 0.62, 0.9}, {"release's end and reverb", 1.2, 2.0}};
    ASSERT_GT(at(0, 0.35, 0.6), 1e-3);
    for (const Window &w : windows) {
      SCOPED_TRACE(w.what);
      if (at(0, w.from, w.to) < 1e-5) {
        EXPECT_LT(at(1, w.from, w.to), 1e-5); // the crash's quick release
        continue;
      }
      EXPECT_NEAR(decibels(at(1, w.from, w.to) / at(0, w.from, w.to)), 0.0, 0.5);
    }
    if (c.program == 1) {
      EXPECT_LT(decibels(at(1, 2.7, 2.9) / at(0, 2.7, 2.9)), -6.0) << "the next note plays the quieter program";
    }
  }
  EXPECT_EQ(log.text().find("MIDI program changes stopped"), std::string::npos) << log.text();

  // While the note still plays its program after a change, a change back gives the note back to
  // its channel, as it was, and the next change hands it over again.
  {
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xC0, 0);
    instrument.send(0xB0, 91, 0);
    instrument.play(0.05);
    instrument.send(0x90, 60, 100);
    const std::vector<float> before = instrument.play(0.2);
    instrument.send(0xC0, 1);
    instrument.play(0.05);
    instrument.send(0xC0, 0);
    const std::vector<float> after = instrument.play(0.2);
    const double level = rms(before, size_t(0.1 * rate));
    ASSERT_GT(level, 1e-3);
    EXPECT_NEAR(decibels(rms(after) / level), 0.0, 0.5);
    instrument.send(0xC0, 1);
    EXPECT_NEAR(decibels(rms(instrument.play(0.2)) / level), 0.0, 0.5);
  }
  EXPECT_EQ(log.text().find("MIDI program changes stopped"), std::string::npos) << log.text();
}

// Program changes that come faster than the notes they leave end: a held note on each of five
// programs in turn plays on with its program, all of them as loud as the same notes on one
// program. A sixth program takes the place of the first one's instrument, whose note goes into
// its release: one stop, logged.
TEST(SongPlay, ProgramChangesFasterThanTheirNotesCutNone)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  const int programs[] = {0, 2, 3, 4, 5, 6}; // the organ each time
  const int keys[] = {48, 52, 55, 60, 64, 67};
  for (int count : {5, 6}) {
    SCOPED_TRACE(count);
    InstanceLog log;
    std::vector<float> heard[2];
    for (int changed = 0; changed < 2; ++changed) {
      Instrument instrument(rate);
      ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
      instrument.send(0xC0, 0);
      instrument.send(0xB0, 91, 0);
      instrument.send(0xB0, 93, 0);
      instrument.play(0.05);
      for (int i = 0; i < count; ++i) {
        if (changed) instrument.send(0xC0, programs[i]);
        instrument.send(0x90, keys[i], 100);
        instrument.play(0.1);
      }
      heard[changed] = instrument.play(0.3);
    }
    const double level = rms(heard[0]);
    ASSERT_GT(level, 1e-3);
    if (count == 5) {
      EXPECT_NEAR(decibels(rms(heard[1]) / level), 0.0, 0.5);
      EXPECT_EQ(log.text().find("MIDI program changes stopped"), std::string::npos) << log.text();
    } else {
      // Five of the six notes once the first one's release has run: 0.8 dB down.
      EXPECT_LT(decibels(rms(heard[1], size_t(0.2 * rate)) / rms(heard[0], size_t(0.2 * rate))), -0.5);
      const std::string said = log.text();
      const size_t stop = said.find("MIDI program changes stopped 1 sounding voices");
      EXPECT_NE(stop, std::string::npos) << said;
    }
  }
}

// Songs choose the drum kit with bank 127 (and bank LSB 0) before the program, as other
// instruments want it: the rhythm part keeps its kit, the crash it sounds plays on, and the next
// crash is the kit's, not the melodic program's organ.
TEST(SongPlay, ADrumBankSelectOnTheRhythmPartKeepsItsKit)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  InstanceLog log;
  std::vector<float> heard[2];
  for (int selected = 0; selected < 2; ++selected) {
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xB9, 91, 0);
    instrument.send(0xB9, 93, 0);
    instrument.play(0.05);
    instrument.send(0x99, 49, 100);
    heard[selected] = instrument.play(0.2);
    if (selected) {
      instrument.send(0xB9, 0, 127);
      instrument.send(0xB9, 32, 0);
      instrument.send(0xC9, 0);
    }
    std::vector<float> rest = instrument.play(0.2);
    instrument.send(0x89, 49, 0);
    instrument.send(0x99, 49, 100);
    const std::vector<float> next = instrument.play(0.3);
    rest.insert(rest.end(), next.begin(), next.end());
    heard[selected].insert(heard[selected].end(), rest.begin(), rest.end());
  }
  ASSERT_GT(rms(heard[0]), 1e-3);
  std::vector<float> difference(heard[0].size());
  for (size_t i = 0; i < difference.size(); ++i) difference[i] = heard[1][i] - heard[0][i];
  EXPECT_LT(decibels(rms(difference) / rms(heard[0])), -40.0);
  EXPECT_EQ(log.text().find("MIDI program changes stopped"), std::string::npos) << log.text();
}

// The sustain pedal holds the notes it finds sounding: a note-off and a pedal press at the same
// instant leave the note to its release when the note-off comes first, as a song written so
// means it, and held when the pedal comes first.
TEST(SongPlay, ThePedalHoldsTheNotesItFindsSounding)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  for (bool pedalFirst : {false, true}) {
    SCOPED_TRACE(pedalFirst ? "pedal first" : "note-off first");
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xB0, 91, 0);
    instrument.send(0xB0, 93, 0);
    instrument.play(0.05);
    instrument.send(0x90, 60, 100);
    const std::vector<float> held = instrument.play(0.3);
    if (pedalFirst) instrument.send(0xB0, 64, 127);
    instrument.send(0x80, 60, 0);
    if (!pedalFirst) instrument.send(0xB0, 64, 127);
    const std::vector<float> after = instrument.play(1.5);
    const double level = rms(held, size_t(0.1 * rate));
    ASSERT_GT(level, 1e-3);
    const double later = decibels(rms(after, size_t(1.0 * rate)) / level);
    if (pedalFirst)
      EXPECT_NEAR(later, 0.0, 1.0);
    else
      EXPECT_LT(later, -60.0);
  }
}

// A key struck again before its note-off, then released once, leaves nothing sounding: the organ
// goes into its release (the sustain pedal still holds it until it goes up), the crash rings on
// beside the new hit until the note-off releases both.
TEST(SongPlay, AKeyStruckTwiceIsReleasedByItsNoteOff)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  struct Case {
    const char *what;
    int channel, key;
    bool pedal; // the sustain pedal down through the notes, up at 0.8 s
  } cases[] = {{"organ", 0, 60, false}, {"organ under the pedal", 0, 60, true}, {"crash", 9, 49, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Instrument instrument(rate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xB0 | c.channel, 91, 0);
    instrument.send(0xB0 | c.channel, 93, 0);
    if (c.pedal) instrument.send(0xB0 | c.channel, 64, 127);
    instrument.send(0x90 | c.channel, c.key, 100);
    const std::vector<float> once = instrument.play(0.2);
    instrument.send(0x90 | c.channel, c.key, 100);
    const std::vector<float> twice = instrument.play(0.2);
    instrument.send(0x80 | c.channel, c.key, 0);
    const std::vector<float> held = instrument.play(0.4);
    if (c.pedal) instrument.send(0xB0 | c.channel, 64, 0);
    instrument.play(1.7);
    const std::vector<float> after = instrument.play(0.2);
    const double single = rms(once, size_t(0.1 * rate));
    ASSERT_GT(single, 0.002);
    if (c.channel == 9) {
      EXPECT_GT(decibels(rms(twice, size_t(0.05 * rate)) / single), 2.0) << "the first hit rings on";
    }
    if (c.pedal) {
      EXPECT_GT(rms(held, size_t(0.2 * rate)), single * 0.5) << "the pedal holds the note";
    }
    EXPECT_LT(decibels(rms(after) / single), -80.0);
  }
}

// A burst of 288 notes in one block (keys 16 to 111 on three channels) plays its newest notes up
// to the voice limits (64 a channel, 128 in all: keys 48 to 111 of the last two channels) as loud
// as those notes alone. The notes the limits take fade out and make room, and take none.
TEST(SongPlay, ABurstPlaysItsNewestNotesUpToTheLimits)
{
  makeLibrary(songSoundFont());
  const double rate = 44100.0;
  auto burst = [&](int firstChannel, int firstKey) {
    Instrument instrument(rate);
    EXPECT_TRUE(instrument.loaded) << instrument.plugin.error();
    for (int channel = 0; channel < 3; ++channel) {
      instrument.send(0xB0 | channel, 91, 0);
      instrument.send(0xB0 | channel, 93, 0);
      instrument.send(0xB0 | channel, 7, 40); // so many notes stay far from full scale
    }
    instrument.play(0.05);
    for (int channel = firstChannel; channel < 3; ++channel)
      for (int key = firstKey; key < 112; ++key) instrument.send(0x90 | channel, key, 100);
    return instrument.play(0.5);
  };
  const std::vector<float> all = burst(0, 16), newest = burst(1, 48);
  const double alone = rms(newest, size_t(0.1 * rate));
  ASSERT_GT(alone, 0.01);
  EXPECT_NEAR(decibels(rms(all, size_t(0.1 * rate)) / alone), 0.0, 0.5);

  // A chord right after all sound off, in the same block as the 64 notes it fades, plays whole.
  auto chord = [&](bool afterBurst) {
    Instrument instrument(rate);
    EXPECT_TRUE(instrument.loaded) << instrument.plugin.error();
    instrument.send(0xB0, 91, 0);
    instrument.send(0xB0, 93, 0);
    instrument.play(0.05);
    if (afterBurst) {
      for (int key = 36; key < 100; ++key) instrument.send(0x90, key, 100);
      instrument.send(0xB0, 123, 0);
    }
    for (int key : {60, 64, 67, 72}) instrument.send(0x90, key, 100);
    return instrument.play(0.3);
  };
  const double whole = rms(chord(false), size_t(0.1 * rate));
  ASSERT_GT(whole, 0.01);
  EXPECT_NEAR(decibels(rms(chord(true), size_t(0.1 * rate)) / whole), 0.0, 0.5);
}

} // namespace

