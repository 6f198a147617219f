#include "tools/soundfont/GmLibrary.h"

#include "effects/CIFXChorus.h"
#include "effects/effectFactory.h"
#include "engine/ParameterIndex.h"

#include "tools/soundfont/tests/Sf2FixtureRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdlib>
#include <numbers>
#include <set>

namespace {

using namespace sftest;
using namespace sfconv;
using sf2::Generator;
namespace local = engine::local;

// A SoundFont whose program 0 is one instrument with the given zones.
sf2::SoundFont melodic(const std::vector<FixtureSample> &samples, const std::vector<FixtureZone> &zones, int program = 0)
{
  Sf2Fixture f;
  for (const auto &s : samples) f.addSample(s);
  f.addInstrument({"inst", zones});
  f.addPreset({"Lead", program, 0, {Sf2Fixture::instrumentZone(0)}});
  return read(f);
}

const PlannedChannel &program(const LibraryPlan &plan, int p) { return plan.patchCategories[0].patches[p].channels[0]; }

// The wavetable an oscillator of a melodic channel plays.
const PlannedWavetable *oscillator(const LibraryPlan &plan, const PlannedChannel &c, int osc)
{
  const Setting *s = c.find(local::OscWave + osc);
  if (!s || s->value == 0) return nullptr;
  int number = int(std::lround(s->value * 16384.0)) - 1;
  for (const auto &cat : plan.wavetableCategories)
    if (cat.number == number / 128 && size_t(number % 128) < cat.wavetables.size()) return &cat.wavetables[number % 128];
  return nullptr;
}

// The zone of an oscillator that plays a key.
const PlannedZone &zoneAt(const PlannedWavetable &table, int key)
{
  for (const PlannedZone &z : table.zones)
    if (key <= z.upperKey) return z;
  return table.zones.back();
}

std::string textOf(const PlannedChannel &c, int id)
{
  const Setting *s = c.find(id);
  return s ? s->text : "<none>";
}

// What an oscillator of program 0 plays at its first zone: the channel's level less the take's cut.
double layerDb(const LibraryPlan &p, int osc)
{
  const PlannedWavetable *t = oscillator(p, program(p, 0), osc);
  EXPECT_NE(t, nullptr);
  return std::stod(textOf(program(p, 0), local::Volume)) - (t ? p.takes[size_t(t->zones[0].take)].cutCentibels / 10.0 : 0.0);
}

TEST(GmLibrary, LibraryLayout)
{
  sf2::SoundFont sf = melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127)});
  LibraryPlan plan = planGmLibrary(sf);

  ASSERT_EQ(plan.patchCategories.size(), 3u);
  EXPECT_EQ(plan.patchCategories[0].number, 0);
  EXPECT_EQ(plan.patchCategories[0].patches.size(), 128u);
  EXPECT_EQ(plan.patchCategories[1].number, 1);
  EXPECT_EQ(plan.patchCategories[1].patches.size(), 16u);
  EXPECT_EQ(plan.patchCategories[2].number, 50);
  ASSERT_EQ(plan.patchCategories[2].patches.size(), 1u);

  // Every program is a switched-on melodic channel; the missing ones play program 0's sound.
  for (int p = 0; p < 128; ++p) {
    const PlannedChannel &c = program(plan, p);
    EXPECT_FALSE(c.drum);
    ASSERT_NE(c.find(local::On), nullptr);
    EXPECT_EQ(c.find(local::On)->value, 1.0f);
    EXPECT_NE(oscillator(plan, c, 0), nullptr) << p;
  }
  EXPECT_EQ(std::count_if(plan.notes.begin(), plan.notes.end(),
                          [](const std::string &n) { return n.find("plays program 0") != std::string::npos; }),
            127);

  // Melodic wavetables sit in the category of their program's family.
  for (const auto &cat : plan.wavetableCategories) EXPECT_LT(cat.number, 128);
  const Setting *wave = program(plan, 17).find(local::OscWave);
  EXPECT_EQ((int(std::lround(wave->value * 16384.0)) - 1) / 128, 17 / 8);

  // The setup: sixteen channels, the standard kit on channel 10 and program 0 on the others.
  const PlannedPatch &setup = plan.patchCategories[2].patches[0];
  ASSERT_EQ(setup.channels.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(setup.channels[c].drum, c == 9);
    EXPECT_EQ(setup.channels[c].find(local::On)->value, 1.0f);
  }
  EXPECT_EQ(setup.channels[0].settings.size(), program(plan, 0).settings.size());
}

TEST(GmLibrary, StereoHalvesBecomeOneMonoSample)
{
  using namespace sf2;
  // The halves name no partner (a broken link, as in some published SoundFonts).
  FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
  FixtureSample right{"R", ramp(200, -10), 50, 150, 32000, 60, 0, 0, rightSample};
  sf2::SoundFont sf = melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(pan, -500), gen(sampleModes, 1)}),
                                              Sf2Fixture::sampleZone(1, 0, 127, {gen(pan, 500), gen(sampleModes, 1)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  const PlannedWavetable *osc = oscillator(plan, c, 0);
  ASSERT_NE(osc, nullptr);
  EXPECT_EQ(oscillator(plan, c, 1), nullptr);
  ASSERT_EQ(osc->zones.size(), 1u);
  const Take &take = plan.takes[osc->zones[0].take];
  EXPECT_EQ(take.sample, 0);
  EXPECT_EQ(take.partner, 1);
  EXPECT_EQ(textOf(c, local::Pan), "C00");
  // The mid signal played in the centre is 3 dB quieter than the halves played apart (and the
  // library plays 13.48 dB below the SoundFont, 0.04 dB less for the default reverb); the halves
  // apart are all side, which the two stereo images give back as far as they can, 11.74 dB under
  // the one signal, which the volume gives back too.
  EXPECT_EQ(textOf(c, local::Volume), "1.22");

  TakeData data = renderTake(sf, take);
  ASSERT_EQ(data.values.size(), 150u); // cut after the loop
  // The halves are out of phase: their sum would cancel, so one goes in upside down.
  EXPECT_TRUE(take.partnerInverted);
  for (size_t i = 0; i < data.values.size(); ++i) ASSERT_EQ(data.values[i], int(10 * i)) << i;
  EXPECT_EQ(data.loopStart, 51);
  EXPECT_EQ(data.rate, 32000);
}

// Halves panned apart are mixed as their sum unless it keeps less than half of their power
// apart. The level makes up what the mid signal in the centre loses against the halves panned
// apart: 3 dB where they are one signal, 6 dB where they have nothing in common (two
// microphones), more where they partly cancel. Halves in one place play their plain sum there,
// as it is: twice the mid signal (a tom's two microphones, both centred, were 3 dB low).
TEST(GmLibrary, StereoHalvesOutOfPhaseMixUpsideDown)
{
  using namespace sf2;
  struct Case {
    int rightStep;  // the right half's ramp against the left's 10
    bool alternate; // every other value of the right half upside down
    bool apart;     // panned hard left and right, else both centred
    bool inverted;
    int mixStep;   // the mix's ramp (its odd values 0 where the right half alternates)
    double lostDb; // made up in the channel's level
    double imageDb; // what the stereo images take off the one signal where the halves apart are wide
  };
  const Case cases[] = {
      {10, false, true, false, 10, 3.00, 0.0},   {-2, false, true, false, 4, 8.12, 7.60},
      {-4, false, true, true, 7, 3.76, 11.39},   {-10, false, true, true, 10, 3.00, 11.74},
      {10, true, true, false, 10, 6.08, 6.52},   {10, false, false, false, 10, 6.04, 0.0},
      {-4, false, false, false, 3, 6.04, 0.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.rightStep << (k.alternate ? " alternating" : "") << (k.apart ? "" : " centred"));
    std::vector<int16_t> rightData = ramp(200, k.rightStep);
    if (k.alternate)
      for (size_t i = 1; i < rightData.size(); i += 2) rightData[i] = int16_t(-rightData[i]);
    FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
    FixtureSample right{"R", rightData, 50, 150, 32000, 60, 0, 0, rightSample};
    const int pan = k.apart ? 500 : 0;
    sf2::SoundFont sf = melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(sf2::pan, -pan), gen(sampleModes, 1)}),
                                                Sf2Fixture::sampleZone(1, 0, 127, {gen(sf2::pan, pan), gen(sampleModes, 1)})});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
    ASSERT_NE(osc, nullptr);
    const Take &take = plan.takes[osc->zones[0].take];
    ASSERT_EQ(take.partner, 1);
    EXPECT_EQ(take.partnerInverted, k.inverted);
    TakeData data = renderTake(sf, take);
    ASSERT_EQ(data.values.size(), 150u);
    for (size_t i = 0; i < data.values.size(); ++i)
      ASSERT_NEAR(data.values[i], k.alternate && i % 2 ? 0.0 : k.mixStep * double(i), 1.0) << "at " << i;
    // The library level less the default reverb's 0.04 dB, and what the mix loses and the image
    // takes; a mix off the centre (the louder half pulls it) less what the engine's straight-line
    // pan adds there.
    const std::string panText = textOf(program(plan, 0), local::Pan);
    const double p = 0.5 + (panText[0] == 'L' ? -1.0 : 1.0) * std::stoi(panText.substr(1)) / 198.0;
    const double panned = 10.0 * std::log10(2.0 * ((1.0 - p) * (1.0 - p) + p * p));
    EXPECT_NEAR(std::stod(textOf(program(plan, 0), local::Volume)), -13.48 - 0.04 + k.lostDb + k.imageDb - panned, 0.03)
        << panText;
  }
}

// Halves recorded a few cents apart, filtered differently or with loops a few values apart are
// still one stereo sound: they mix into one take at the middle of their tunings. Halves further
// apart in pitch or level stay two sounds on the two oscillators.
TEST(GmLibrary, StereoHalvesAFewCentsApartArePaired)
{
  using namespace sf2;
  struct Case {
    const char *what;
    std::vector<Gen> leftGens, rightGens;
    uint32_t rightLoopStart;
    int rightStep; // the right half's ramp: its level against the left's 10
    bool paired;
    double cents; // a pair's tuning against its recordings
    const char *cutoff;
    const char *pan; // the mix leans to the louder half
  };
  const Case cases[] = {
      {"equal", {}, {}, 50, -10, true, 0.0, "<none>", "C00"},
      {"5 cents apart", {gen(fineTune, -5)}, {}, 50, -10, true, -2.5, "<none>", "C00"},
      {"a filter on one half", {gen(fineTune, -5), gen(initialFilterFc, 11900)}, {gen(initialFilterFc, 10900)}, 50, -10,
       true, -2.5, "5919.9", "C00"},  // 11,400 cents
      {"loops two values apart", {}, {}, 52, -10, true, 0.0, "<none>", "R01"},
      {"right half 6 dB quieter", {}, {}, 50, -5, true, 0.0, "<none>", "L33"},
      {"6 cents apart", {gen(fineTune, -6)}, {}, 50, -10, false, 0.0, "<none>", ""},
      {"a semitone apart", {gen(coarseTune, -1)}, {}, 50, -10, false, 0.0, "<none>", ""},
      {"levels 6 dB apart", {gen(initialAttenuation, 150)}, {}, 50, -10, false, 0.0, "<none>", ""},
      {"loops ten values apart", {}, {}, 60, -10, false, 0.0, "<none>", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
    FixtureSample right{"R", ramp(200, k.rightStep), k.rightLoopStart, k.rightLoopStart + 100, 32000, 60, 0, 0,
                        rightSample};
    std::vector<Gen> l = {gen(pan, -500), gen(sampleModes, 1)}, r = {gen(pan, 500), gen(sampleModes, 1)};
    l.insert(l.end(), k.leftGens.begin(), k.leftGens.end());
    r.insert(r.end(), k.rightGens.begin(), k.rightGens.end());
    sf2::SoundFont sf =
        melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, l), Sf2Fixture::sampleZone(1, 0, 127, r)});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    const PlannedWavetable *first = oscillator(plan, c, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->zones.size(), 1u);
    const Take &take = plan.takes[first->zones[0].take];
    EXPECT_EQ(take.partner >= 0, k.paired);
    EXPECT_EQ(oscillator(plan, c, 1) == nullptr, k.paired);
    EXPECT_EQ(textOf(c, local::FilterCutoff), k.cutoff);
    if (!k.paired) continue;
    EXPECT_NEAR(1200.0 * std::log2(take.rate / 32000.0), k.cents, 0.1);
    EXPECT_EQ(textOf(c, local::Pan), k.pan);
    // The loops line up: the mix loops where both halves do.
    EXPECT_EQ(int64_t(take.partnerStart) - int64_t(sf.samples[1].start), int64_t(k.rightLoopStart) - 50);
    TakeData data = renderTake(sf, take);
    ASSERT_EQ(data.values.size(), 150u);
    EXPECT_EQ(data.loopStart, 51);
  }
}

// A pair tuned apart beside a twin of the same samples at its middle (a pad's plain layer under its
// detuned one) keeps its first half's tuning: at the middle the two takes would play at one pitch and
// sum at whatever phase they meet, where the SoundFont's halves beat against their twin.
TEST(GmLibrary, APairTunedApartBesideATwinAtItsMiddleKeepsItsFirstHalfsTuning)
{
  using namespace sf2;
  FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
  FixtureSample right{"R", ramp(200, -10), 50, 150, 32000, 60, 0, 0, rightSample};
  auto zone = [](int sample, int side, int fine) {
    return Sf2Fixture::sampleZone(sample, 0, 127, {gen(pan, side), gen(sampleModes, 1), gen(fineTune, fine)});
  };
  for (bool twin : {false, true}) {
    SCOPED_TRACE(twin ? "with a twin" : "alone");
    std::vector<FixtureZone> zones = {zone(0, -500, -2), zone(1, 500, 2)};
    if (twin) zones.insert(zones.begin(), {zone(0, -500, 0), zone(1, 500, 0)});
    sf2::SoundFont sf = melodic({left, right}, zones);
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    std::vector<double> cents;
    for (int osc : {0, 1})
      if (const PlannedWavetable *w = oscillator(plan, c, osc)) {
        ASSERT_EQ(w->zones.size(), 1u);
        cents.push_back(1200.0 * std::log2(plan.takes[w->zones[0].take].rate / 32000.0));
      }
    std::sort(cents.begin(), cents.end());
    ASSERT_EQ(cents.size(), twin ? 2u : 1u);
    if (twin) {
      EXPECT_NEAR(cents[0], -2.0, 0.1) << "the detuned pair at its first half's tuning";
      EXPECT_NEAR(cents[1], 0.0, 0.1) << "the twin where it is";
    } else {
      EXPECT_NEAR(cents[0], 0.0, 0.1) << "a pair alone between its halves";
    }
  }
}

// Halves of one wave stored at two phases and tuned apart drift against each other in a player,
// which plays each whole on its side: they are mixed where the right half's wave lines up with the
// left's (a quarter of the loop on), so the mix keeps the wave instead of cancelling some of its
// harmonics. Halves at one tuning keep the phase they were recorded at.
TEST(GmLibrary, DriftingHalvesOfOneWaveLineUpInTheirMix)
{
  using namespace sf2;
  constexpr int kPeriod = 100, kQuarter = 25;
  auto saw = [](int shift) {
    std::vector<int16_t> v(200);
    for (int i = 0; i < 200; ++i) v[size_t(i)] = int16_t(((i + shift) % kPeriod) * 300 - 15000);
    return v;
  };
  struct Case {
    int rightFine;
    bool linedUp;
  };
  for (const Case &k : {Case{3, true}, Case{0, false}}) {
    SCOPED_TRACE(k.rightFine);
    FixtureSample left{"L", saw(0), 50, 150, 44100, 60, 0, 0, leftSample};
    FixtureSample right{"R", saw(kQuarter), 50, 150, 44100, 60, 0, 0, rightSample};
    sf2::SoundFont sf = melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(pan, -500), gen(sampleModes, 1)}),
                                                Sf2Fixture::sampleZone(1, 0, 127, {gen(pan, 500), gen(sampleModes, 1),
                                                                                   gen(fineTune, k.rightFine)})});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
    ASSERT_NE(osc, nullptr);
    const Take &take = plan.takes[osc->zones[0].take];
    ASSERT_EQ(take.partner, 1);
    const TakeData data = renderTake(sf, take);
    ASSERT_EQ(data.values.size(), 150u);
    EXPECT_EQ(data.loopStart, 51);
    for (int i = 50; i < 150; ++i) {
      const double own = left.data[size_t(i)], turned = right.data[size_t(i)];
      ASSERT_NEAR(data.values[size_t(i)], k.linedUp ? own : (own + turned) / 2.0, 1.0) << "at " << i;
    }
  }
}

// The toms of a common General MIDI SoundFont: halves 5 cents apart, one of them filtered. The key
// plays both, in the middle.
TEST(GmLibrary, DrumKeysPairTheirHalvesInTheMiddle)
{
  using namespace sf2;
  Sf2Fixture f;
  f.addSample({"tom L", ramp(300, 10), 0, 0, 44100, 60, 0, 0, leftSample});
  f.addSample({"tom R", ramp(300, -10), 0, 0, 44100, 60, 0, 0, rightSample});
  f.addInstrument({"kit",
                   {Sf2Fixture::sampleZone(0, 45, 45, {gen(pan, -500), gen(fineTune, -5), gen(initialFilterFc, 11900)}),
                    Sf2Fixture::sampleZone(1, 45, 45, {gen(pan, 500), gen(initialFilterFc, 10900)})}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
  LibraryPlan plan = planGmLibrary(read(f));
  const PlannedChannel &kit = plan.patchCategories[1].patches[0].channels[0];
  auto at = [](int key, int base) { return base + 17 * (key - 24); };
  EXPECT_EQ(textOf(kit, at(45, local::DrumPan)), "0.0");
  EXPECT_EQ(textOf(kit, at(45, local::DrumFinetone)), "-2.5");
  ASSERT_EQ(plan.takes.size(), 1u);
  EXPECT_EQ(plan.takes[0].partner, 1);
}

// Two stereo pairs detuned against each other (a honky-tonk piano) stay two sounds: each half
// pairs with the half tuned as it is.
TEST(GmLibrary, DetunedPairsStayApart)
{
  using namespace sf2;
  FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
  FixtureSample right{"R", ramp(200, -10), 50, 150, 32000, 60, 0, 0, rightSample};
  const std::vector<Gen> l = {gen(pan, -500), gen(sampleModes, 1)}, r = {gen(pan, 500), gen(sampleModes, 1)};
  std::vector<Gen> lowL = l, lowR = r;
  lowL.push_back(gen(fineTune, -5));
  lowR.push_back(gen(fineTune, -5));
  // In an order where the first half that fits is the wrong one.
  sf2::SoundFont sf = melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, l), Sf2Fixture::sampleZone(1, 0, 127, lowR),
                                              Sf2Fixture::sampleZone(1, 0, 127, r), Sf2Fixture::sampleZone(0, 0, 127, lowL)});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  const PlannedWavetable *first = oscillator(plan, c, 0), *second = oscillator(plan, c, 1);
  ASSERT_TRUE(first && second);
  const Take &a = plan.takes[first->zones[0].take], &b = plan.takes[second->zones[0].take];
  EXPECT_GE(a.partner, 0);
  EXPECT_GE(b.partner, 0);
  const int32_t low = int32_t(std::lround(32000 * std::exp2(-5 / 1200.0)));
  EXPECT_EQ(std::set<int32_t>({a.rate, b.rate}), std::set<int32_t>({32000, low}));
}

TEST(GmLibrary, TheLoudestSoundOfEachKeyGoesToTheFirstOscillator)
{
  using namespace sf2;
  std::vector<FixtureSample> samples = {{"pad", ramp(100)}, {"click", ramp(80)}};
  // A pad over the whole keyboard and a louder click over 48..72.
  sf2::SoundFont sf = melodic(samples, {Sf2Fixture::sampleZone(0, 0, 127, {gen(initialAttenuation, 60)}),
                                        Sf2Fixture::sampleZone(1, 48, 72, {gen(initialAttenuation, 20)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  const PlannedWavetable *first = oscillator(plan, c, 0), *second = oscillator(plan, c, 1);
  ASSERT_TRUE(first && second);

  ASSERT_EQ(first->zones.size(), 3u);
  EXPECT_EQ(first->zones[0].upperKey, 47);
  EXPECT_EQ(first->zones[1].upperKey, 72);
  EXPECT_EQ(first->zones[2].upperKey, 127);
  EXPECT_EQ(plan.takes[first->zones[1].take].sample, 1);
  EXPECT_EQ(plan.takes[first->zones[1].take].cutCentibels, 0);
  EXPECT_EQ(plan.takes[first->zones[0].take].cutCentibels, 16); // 40 cB heard at 0.4

  // The second oscillator plays the pad under the click and is silent elsewhere.
  ASSERT_EQ(second->zones.size(), 3u);
  EXPECT_EQ(plan.takes[second->zones[0].take].sample, -1);
  EXPECT_EQ(plan.takes[second->zones[1].take].sample, 0);
  EXPECT_EQ(plan.takes[second->zones[2].take].sample, -1);
  EXPECT_EQ(renderTake(sf, plan.takes[second->zones[0].take]).values.size(), 1u);

  // The channel carries the loudest level (20 cB heard at 0.4), and 6 dB for the mix of two
  // oscillators.
  EXPECT_EQ(textOf(c, local::Volume), "-8.30");
}

TEST(GmLibrary, OnlyTheVelocityLayerOf100IsKept)
{
  using namespace sf2;
  std::vector<FixtureSample> samples = {{"soft", ramp(100)}, {"hard", ramp(90)}};
  sf2::SoundFont sf = melodic(samples, {Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 0, 99)}),
                                        Sf2Fixture::sampleZone(1, 0, 127, {range(velRange, 100, 127)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  ASSERT_EQ(osc->zones.size(), 1u);
  EXPECT_EQ(plan.takes[osc->zones[0].take].sample, 1);
  EXPECT_EQ(oscillator(plan, program(plan, 0), 1), nullptr);
}

// Presets lay a sample again under cutoffs that fall with the velocity (the chiff lead's soft
// layer 80 semitones under its loud one), their soft notes far softer than the velocity alone
// makes them. The engine moves the cutoff with the velocity through its filter envelope held at
// full: at velocity 100 the sound's own cutoff, softer notes towards the soft layer's. A sound
// with a filter envelope of its own keeps it; layers a little apart are heard as one sound.
TEST(GmLibrary, CutoffsLaidDownTheVelocitiesFollowTheVelocity)
{
  using namespace sf2;
  constexpr double kOctaves = 14.286341; // the engine's cutoff scale
  struct Case {
    int softFc, loudFc, envelope;
    bool follows;
  };
  const Case cases[] = {
      {5500, 11000, 0, true},
      {9000, 11000, 0, true},
      {10700, 11000, 0, false}, // 300 cents apart
      {5500, 11000, 2400, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.softFc << " / " << k.loudFc << " / " << k.envelope);
    const LibraryPlan plan = planGmPrograms(melodic(
        {{"s", ramp(100)}},
        {Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 0, 64), gen(initialFilterFc, k.softFc), gen(modEnvToFilterFc, k.envelope)}),
         Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 65, 127), gen(initialFilterFc, k.loudFc), gen(modEnvToFilterFc, k.envelope)})}), 1);
    const PlannedChannel &c = program(plan, 0);
    if (!k.follows) {
      EXPECT_NE(textOf(c, local::FilterEnvVelocityAmount), "100.0");
      continue;
    }
    ASSERT_EQ(textOf(c, local::FilterEnvVelocityAmount), "100.0");
    EXPECT_EQ(textOf(c, local::FilterEnvelope + 2), "100.0");
    const double base = std::log2(std::stod(textOf(c, local::FilterCutoff)) - 19.0) / kOctaves;
    const double span = std::stod(textOf(c, local::FilterEnvAmount)) / 100.0;
    auto centsAt = [&](int velocity) {
      const double hz = std::exp2((base + span * std::pow(velocity / 127.0, 3.0)) * kOctaves) + 19.0;
      return 1200.0 * std::log2(hz / 8.1757989);
    };
    EXPECT_NEAR(centsAt(100), k.loudFc, 20.0);
    EXPECT_LT(centsAt(40), k.loudFc - 0.5 * (k.loudFc - k.softFc));
    EXPECT_GT(centsAt(127), centsAt(100));
  }
}

TEST(GmLibrary, AtMostSixteenZonesCoverEveryKey)
{
  std::vector<FixtureSample> samples;
  std::vector<FixtureZone> zones;
  for (int i = 0; i < 40; ++i) {
    samples.push_back({"z" + std::to_string(i), ramp(50 + i)});
    int low = 20 + 2 * i; // zones of two keys over 20..99, gaps below and above
    zones.push_back(Sf2Fixture::sampleZone(i, low, low + 1, {gen(sf2::overridingRootKey, low)}));
  }
  sf2::SoundFont sf = melodic(samples, zones);
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  ASSERT_EQ(osc->zones.size(), 16u);
  for (size_t i = 1; i < osc->zones.size(); ++i) EXPECT_LT(osc->zones[i - 1].upperKey, osc->zones[i].upperKey);
  EXPECT_EQ(osc->zones.back().upperKey, 127);
  for (const PlannedZone &z : osc->zones) EXPECT_GE(plan.takes[z.take].sample, 0); // no silent key
}

// Twenty zones of four keys (a piano's) leave four to join their neighbours: those joined are
// played by the zone nearest their pitch, seldom-played keys first, so no key 36..96 is played
// far from its own sample's pitch (joining the shortest each time let the lowest zone play the
// next four, up to 18 semitones from its root, each with that sample's own intonation).
TEST(GmLibrary, ZonesJoinedIntoANeighbourStayNearItsPitch)
{
  std::vector<FixtureSample> samples;
  std::vector<FixtureZone> zones;
  for (int i = 0; i < 20; ++i) {
    samples.push_back({"z" + std::to_string(i), ramp(50 + i)});
    const int low = 28 + 4 * i; // 28..107
    zones.push_back(Sf2Fixture::sampleZone(i, low, low + 3, {gen(sf2::overridingRootKey, low + 1)}));
  }
  sf2::SoundFont sf = melodic(samples, zones);
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  ASSERT_EQ(osc->zones.size(), 16u);
  size_t z = 0;
  for (int key = 36; key <= 96; ++key) {
    while (osc->zones[z].upperKey < key) ++z;
    EXPECT_LE(std::abs(key - osc->zones[z].rootKey), 5) << key;
  }
}

TEST(GmLibrary, TuningGoesIntoTheRootKeyAndTheRate)
{
  using namespace sf2;
  FixtureSample s{"s", ramp(100), 0, 0, 44100, 60, 7}; // recorded 7 cents sharp of its pitch
  // One sample in two zones tuned apart: it is stored twice.
  sf2::SoundFont sf = melodic({s}, {Sf2Fixture::sampleZone(0, 0, 63, {gen(fineTune, -19), gen(coarseTune, 2)}),
                                    Sf2Fixture::sampleZone(0, 64, 127, {gen(fineTune, 12), gen(overridingRootKey, 70)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  ASSERT_EQ(osc->zones.size(), 2u);
  EXPECT_TRUE(osc->keyFollow);
  EXPECT_EQ(osc->zones[0].rootKey, 58); // two semitones up: the sample's pitch sits two keys lower
  EXPECT_EQ(osc->zones[1].rootKey, 70);
  const Take &low = plan.takes[osc->zones[0].take], &high = plan.takes[osc->zones[1].take];
  EXPECT_EQ(low.sample, high.sample);
  EXPECT_NE(osc->zones[0].take, osc->zones[1].take);
  EXPECT_EQ(low.rate, int(std::lround(44100 * std::exp2(-12 / 1200.0))));
  EXPECT_EQ(high.rate, int(std::lround(44100 * std::exp2(19 / 1200.0))));
}

// A wavetable follows the keys a semitone a key or not at all. A sound of another scale tuning
// lies on zones of its own: over the keys songs play it at (the melodic drums low, other sounds
// around middle C), each key within 25 cents of the SoundFont's pitch, and its pitch never falls
// where the key rises (zones every six keys, each right at its middle, played half a semitone a
// key a tom fill 200 cents down where the key rose). One sample laid on neighbouring key ranges is
// one pitch line across them; three samples above the played keys give up their zones to it.
TEST(GmLibrary, AScaleTuningPlaysInTuneWhereSongsPlayItAndNeverFalls)
{
  using namespace sf2;
  struct Range {
    int low, high, root;
  };
  struct Case {
    const char *name;
    int program;
    int scale;
    int coarse;
    std::vector<Range> ranges; // one sample each, recorded at its root key's pitch
    int keyCents;              // the wavetable's
    int first, last;           // where it is in tune
    double cents;              // and how near
  };
  const Case cases[] = {
      {"taiko, half a semitone a key", 116, 50, -3, {{0, 127, 72}}, 0, 21, 52, 25.0},
      {"melodic tom cut at key 47", 117, 50, 0, {{0, 47, 52}, {48, 127, 52}}, 0, 21, 52, 25.0},
      {"synth drum, three samples above", 118, 50, 0, {{0, 64, 41}, {65, 88, 65}, {89, 127, 89}}, 0, 21, 52, 25.0},
      {"woodblock, a fifth of a semitone", 115, 20, 0, {{0, 127, 60}}, 0, 60, 91, 20.0},
      {"breath, 30 cents", 121, 30, 0, {{0, 127, 71}}, 0, 44, 75, 15.0},
      {"telephone, 5 cents", 124, 5, 0, {{0, 127, 60}}, 0, 21, 108, 25.0},
      {"a semitone and a fifth", 80, 120, 0, {{0, 127, 64}}, 100, 44, 75, 20.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<FixtureSample> samples;
    std::vector<FixtureZone> zones;
    for (const Range &r : k.ranges) {
      samples.push_back({"s" + std::to_string(r.root), ramp(100), 0, 0, 44100, uint8_t(r.root)});
      zones.push_back(Sf2Fixture::sampleZone(int(samples.size()) - 1, r.low, r.high,
                                             {gen(scaleTuning, k.scale), gen(coarseTune, k.coarse)}));
    }
    const LibraryPlan plan = planGmPrograms(melodic(samples, zones, k.program), k.program + 1);
    const PlannedWavetable *osc = oscillator(plan, program(plan, k.program), 0);
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->keyFollow, k.keyCents > 0);
    EXPECT_EQ(osc->keyCents, k.keyCents);
    EXPECT_LE(osc->zones.size(), size_t(kZonesPerWavetable));
    double below = -1e9;
    for (int key = 0; key < 128; ++key) {
      const PlannedZone &z = zoneAt(*osc, key);
      const Take &take = plan.takes[z.take];
      // The pitch the engine plays, in keys: the sample's own and the semitones above it.
      const double played = samples[size_t(take.sample)].pitch + (key - z.rootKey) * osc->keyCents / 100.0 +
                            std::log2(take.rate / 44100.0) * 12.0;
      EXPECT_GE(played, below - 0.0001) << "key " << key << " falls";
      below = played;
      if (key < k.first || key > k.last) continue;
      const Range &r = *std::find_if(k.ranges.begin(), k.ranges.end(), [&](const Range &x) { return x.high >= key; });
      const double wanted = r.root + (key - r.root) * k.scale / 100.0 + k.coarse;
      EXPECT_NEAR(played, wanted, k.cents / 100.0 + 0.001) << "key " << key;
    }
  }
}

TEST(GmLibrary, ScaleTuningZeroPlaysEveryKeyAtOnePitch)
{
  using namespace sf2;
  sf2::SoundFont sf = melodic({{"s", ramp(100), 0, 0, 22050}},
                              {Sf2Fixture::sampleZone(0, 0, 127, {gen(scaleTuning, 0), gen(coarseTune, -12)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  EXPECT_FALSE(osc->keyFollow);
  EXPECT_EQ(plan.takes[osc->zones[0].take].rate, 11025); // an octave down, in the rate
}

TEST(GmLibrary, MelodicChannelTextsInTheEngineFormats)
{
  using namespace sf2;
  sf2::SoundFont sf = melodic(
      {{"s", ramp(100)}},
      {Sf2Fixture::sampleZone(0, 0, 127,
                              {gen(initialAttenuation, 35), gen(pan, -250), gen(attackVolEnv, 0), gen(decayVolEnv, 1200),
                               gen(sustainVolEnv, 200), gen(releaseVolEnv, -1200), gen(initialFilterFc, 6900),
                               gen(modEnvToFilterFc, 2400), gen(sustainModEnv, 500), gen(vibLfoToPitch, 50),
                               gen(freqVibLFO, 1200), gen(delayVibLFO, -1200)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  struct Case {
    int id;
    const char *text;
  };
  const Case cases[] = {
      {local::Volume, "-15.89"},  // 35 cB heard at 0.4, below the library level and the default reverb,
                                  // and 0.97 dB the straight-line pan adds at a quarter
      {local::Pan, "L50"},     // half left
      {local::FilterCutoff, "440.0"},  // 6900 absolute cents
      {local::FilterResonance, "0.0"},    // no resonance: 3 dB down at the cutoff, no peak
      {local::FilterEnvelope + 2, "50.0"},   // modulation sustain 50 %
      {local::AmpEnvelope, "1.000"},  // attack 1 s
      {local::AmpEnvelope + 1, "0.417"},  // 2 s for 96 dB: 0.417 s to the sustain, reached with the SoundFont's
      {local::AmpEnvelope + 2, "10.0"},   // 20 dB down
      {local::AmpEnvelope + 3, "0.250"},  // release 0.5 s
      {local::AmpEnvVelocityAmount, "90.5"},  // the SoundFont's (v/127)^2 under the engine's cube
      {local::LfoRate, "16.35"},  // vibrato at 1200 absolute cents
      {local::LfoLevel, "100.0"},  // static vibrato: full level
      {local::OscLfoAmount, "12.5"},   // 50 cents
      {local::LfoDelayTime, "0.500"},
  };
  for (const Case &k : cases) EXPECT_EQ(textOf(c, k.id), k.text) << k.id;
  const Setting *span = c.find(local::FilterEnvAmount);
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->kind, Setting::Kind::cutoffSpan);
  EXPECT_EQ(span->text, "440.0");
  EXPECT_EQ(span->target, "1760.0");
}

// The engine's filter envelope falls along a curve, fast at first, where a SoundFont's modulation
// envelope falls straight after its hold: the times written keep the engine's cutoff within a
// tenth of the envelope's depth of the SoundFont's all the way down (the same times would leave
// it a third of the depth darker early in the fall), within a quarter where it holds first (the
// curve cannot hold; a fall that ignored the hold would stray by half). The engine's straight
// attack keeps within about 0.3 of the SoundFont's convex one after its delay, which is a third
// of the way up after 2 % of its time (an attack as long would stray by 0.7).
TEST(GmLibrary, FilterEnvelopesKeepNearTheSoundFontsStraightFall)
{
  using namespace sf2;
  struct Case {
    const char *name;
    int delay, attack, hold, decay, sustain, release; // timecents; sustain in permille down
    double delaySeconds, attackSeconds, fallSeconds, holdSeconds; // the SoundFont's
    double within;                                     // the largest difference allowed
  };
  const Case cases[] = {
      {"a second's fall to nothing", -12000, -12000, -12000, 0, 1000, 0, 0.0, 0.0, 1.0, 0.0, 0.12},
      {"half way down over 4 s", -12000, -12000, -12000, 2400, 500, 0, 0.0, 0.0, 2.0, 0.0, 0.12},
      {"after a hold of half a second", -12000, -12000, -1200, 1200, 1000, 0, 0.0, 0.0, 2.0, 0.5, 0.25},
      {"a delayed two-second attack", 0, 1200, -12000, 0, 1000, 0, 1.0, 2.0, 1.0, 0.0, 0.12},
  };
  auto curved = [](double t, double time) { return 1.0 - std::pow(std::max(0.0, 1.0 - t / time), std::numbers::e); };
  for (const Case &k : cases) {
    sf2::SoundFont sf = melodic(
        {{"s", ramp(100)}},
        {Sf2Fixture::sampleZone(0, 0, 127,
                                {gen(initialFilterFc, 6000), gen(modEnvToFilterFc, 2400), gen(delayModEnv, k.delay),
                                 gen(attackModEnv, k.attack), gen(holdModEnv, k.hold), gen(decayModEnv, k.decay),
                                 gen(sustainModEnv, k.sustain), gen(releaseModEnv, k.release)})});
    const LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    const double attack = std::stod(textOf(c, local::FilterEnvelope));
    double worstRise = 0.0;
    for (int i = 1; i <= 1000 && k.attackSeconds > 0; ++i) {
      const double t = (k.delaySeconds + k.attackSeconds) * i / 1000;
      const double share = (t - k.delaySeconds) / k.attackSeconds;
      const double convex = share > 0 ? std::max(0.0, 1.0 + 40.0 / 96.0 * std::log10(share)) : 0.0;
      worstRise = std::max(worstRise, std::abs(convex - std::min(t / attack, 1.0)));
    }
    EXPECT_LT(worstRise, 0.31) << k.name << ": attack " << attack << " s";
    const double decay = std::stod(textOf(c, local::FilterEnvelope + 1));
    double worst = 0.0;
    for (int i = 1; i <= 1000; ++i) {
      const double t = 3.0 * (k.holdSeconds + k.fallSeconds) * i / 1000; // from the top
      const double straight = std::clamp((t - k.holdSeconds) / k.fallSeconds, 0.0, 1.0);
      worst = std::max(worst, std::abs(straight - curved(t, decay)));
    }
    EXPECT_LT(worst, k.within) << k.name << ": decay " << decay << " s";
  }
  // A release from the sustain (here half the depth, over half the release time) keeps as near.
  sf2::SoundFont sf = melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127,
                                                                         {gen(initialFilterFc, 6000), gen(modEnvToFilterFc, 2400),
                                                                          gen(sustainModEnv, 500), gen(releaseModEnv, 0)})});
  const LibraryPlan plan = planGmLibrary(sf);
  const double release = std::stod(textOf(program(plan, 0), local::FilterEnvelope + 3));
  double worst = 0.0;
  for (int i = 1; i <= 1000; ++i) {
    const double t = 2.0 * i / 1000;
    worst = std::max(worst, std::abs(std::min(t / 0.5, 1.0) - curved(t, release)));
  }
  EXPECT_LT(worst, 0.12) << "release " << release << " s";
}

// A modulation envelope that bends the pitch (a synth drum's fall from an octave up) is carried
// into the take, which the engine has no envelope for: read through the bend from its start, then
// at its own pitch into one turn of its loop; where the envelope holds goes into the rate.
TEST(GmLibrary, PitchEnvelopesBendTheTake)
{
  using namespace sf2;
  // A sawtooth of 100 values a period, looped over its last two periods.
  std::vector<int16_t> saw(400);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = int16_t(100 * (i % 100));
  const FixtureSample sample{"saw", saw, 200, 400, 44100, 60};
  // An octave up at the start, falling straight to nothing over 0.5 s.
  sf2::SoundFont sf = melodic({sample}, {Sf2Fixture::sampleZone(0, 0, 127,
                                                                {gen(modEnvToPitch, 1200), gen(decayModEnv, -1200),
                                                                 gen(sustainModEnv, 1000), gen(sampleModes, 1)})});
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
  ASSERT_NE(osc, nullptr);
  // Played faster up the keys, each half octave's zone carries the bend as heard in its middle.
  const PlannedZone *middle = nullptr;
  for (const PlannedZone &z : osc->zones)
    if (!middle && z.upperKey >= 60) middle = &z;
  ASSERT_NE(middle, nullptr);
  EXPECT_GE(osc->zones.size(), 12u);
  const Take &take = plan.takes[middle->take];
  EXPECT_EQ(take.rate, 44100);
  ASSERT_GT(take.bendStep, 0u);
  ASSERT_FALSE(take.bendCents.empty());
  EXPECT_EQ(take.bendCents.front(), 1200);
  EXPECT_EQ(take.bendCents.back(), 0);
  EXPECT_NEAR(double(take.bendStep) * double(take.bendCents.size() - 1), 0.5 * 44100, 2.0 * take.bendStep);

  const TakeData data = renderTake(sf, take);
  // The first period is read at twice the pace: 50 values for the saw's 100.
  for (size_t i = 0; i < 45; ++i) EXPECT_NEAR(data.values[i], 200 * i, 300) << i;
  // The loop is one turn of the sawtooth at its own pitch, ending where it starts again.
  ASSERT_GT(data.loopStart, 0);
  const size_t loop = size_t(data.loopStart - 1);
  ASSERT_EQ(data.values.size() - loop, 200u);
  for (size_t i = loop + 1; i < data.values.size(); ++i) {
    const int step = data.values[i] - data.values[i - 1];
    EXPECT_TRUE(step == 100 || step < -4000) << i << ": " << step; // the fall read between two values
  }
  // Between, the saw's pace falls from two values a step to one.
  EXPECT_GT(data.values.size(), size_t(0.5 * 44100));

  // Held half way up after the fall, the take's rate carries the half that stays.
  sf2::SoundFont held = melodic({sample}, {Sf2Fixture::sampleZone(0, 0, 127,
                                                                  {gen(modEnvToPitch, 1200), gen(decayModEnv, -1200),
                                                                   gen(sustainModEnv, 500), gen(sampleModes, 1)})});
  LibraryPlan heldPlan = planGmLibrary(held);
  const PlannedWavetable *heldOsc = oscillator(heldPlan, program(heldPlan, 0), 0);
  ASSERT_NE(heldOsc, nullptr);
  const Take &heldTake = heldPlan.takes[heldOsc->zones[heldOsc->zones.size() / 2].take];
  EXPECT_EQ(heldTake.rate, int(std::lround(44100 * std::sqrt(2.0))));
  EXPECT_EQ(heldTake.bendCents.front(), 600);

  // Without a pitch envelope there is no bend, and one zone.
  sf2::SoundFont plain = melodic({sample}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})});
  LibraryPlan plainPlan = planGmLibrary(plain);
  const PlannedWavetable *plainOsc = oscillator(plainPlan, program(plainPlan, 0), 0);
  ASSERT_NE(plainOsc, nullptr);
  ASSERT_EQ(plainOsc->zones.size(), 1u);
  EXPECT_TRUE(plainPlan.takes[plainOsc->zones[0].take].bendCents.empty());
}

// The engine's decay curve falls fast, then slowly: a sustain within 30 dB is reached when the
// SoundFont's linear fall reaches it; a deeper one so that both have fallen 30 dB at the same
// time, whatever the sustain.
TEST(GmLibrary, DecaysFall30DecibelsWithTheSoundFonts)
{
  using namespace sf2;
  struct Case {
    int sustain;         // centibels down
    const char *decay;   // the engine's, for a SoundFont decay of 2 s for 96 dB
  };
  const Case cases[] = {
      {200, "0.417"}, // 20 dB: reached at 0.417 s
      {400, "0.828"}, // 40 dB: 30 dB down at 0.625 s, three quarters of the engine's decay
      {960, "0.869"}, // silence: 30 dB down at 0.625 s, 0.72 of the engine's decay
  };
  for (const Case &k : cases) {
    sf2::SoundFont sf = melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(decayVolEnv, 1200),
                                                                                          gen(sustainVolEnv, k.sustain)})});
    LibraryPlan plan = planGmLibrary(sf);
    EXPECT_EQ(textOf(program(plan, 0), local::AmpEnvelope + 1), k.decay) << k.sustain;
  }
}

// The engine's envelopes have no hold and their decay falls fast from the start. A decay after a
// hold to a sustain 6 to 30 dB down is timed to keep near the hold and the fall after it: timed
// to reach the sustain when the SoundFont's does, it fell through the hold (a synth bass held
// 0.15 s and 25 dB down at 0.83 s stood 4.9 dB under the SoundFont's). A sustain nearer full
// level (a pad 5 dB down) or a deeper fall is still reached, or 30 dB down, when the SoundFont's.
TEST(GmLibrary, ADecayAfterAHoldKeepsNearTheHoldAndTheFall)
{
  using namespace sf2;
  struct Case {
    const char *what;
    int hold, decay, sustain; // timecents, timecents, centibels
    double most;              // fitted: the largest difference allowed (dB); 0: reached with the SoundFont's
  };
  const Case cases[] = {
      {"synth bass", -3261, 1654, 250, 3.3},
      {"half a second, 20 dB", -1200, 1200, 200, 6.9},
      {"half a second, 10 dB", -1200, 1200, 100, 4.3},
      {"sweep pad, 5 dB", -1527, 5787, 50, 0.0},
      {"a second, to silence", 0, 1200, 960, 0.0},
  };
  constexpr double kTimeTolerance = 0.002; // seconds: the texts' last digit and the curve's
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    sf2::SoundFont sf = melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(holdVolEnv, k.hold),
                                                                                          gen(decayVolEnv, k.decay),
                                                                                          gen(sustainVolEnv, k.sustain)})});
    const LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    const double engine = std::stod(textOf(c, local::AmpEnvelope + 1)), sustain = std::stod(textOf(c, local::AmpEnvelope + 2)) / 100.0;
    const double depth = std::min(k.sustain / 10.0, 96.0), hold = std::exp2(k.hold / 1200.0);
    const double fall = std::exp2(k.decay / 1200.0) * depth / 96.0;
    auto ours = [&](double t) {
      return t >= engine ? depth : -20.0 * std::log10(sustain + (1.0 - sustain) * std::pow(1.0 - t / engine, std::numbers::e));
    };
    if (k.most == 0.0) {
      // Both reach the sustain, or 30 dB down, at once.
      const double seen = std::min(depth, 30.0), share = (std::pow(10.0, -seen / 20.0) - sustain) / (1.0 - sustain);
      const double at = seen < depth ? engine * (1.0 - std::pow(share, 1.0 / std::numbers::e)) : engine;
      EXPECT_NEAR(at, hold + fall * seen / depth, kTimeTolerance);
      continue;
    }
    double most = 0.0;
    for (double t = 0.005; t < 1.5 * std::max(engine, hold + fall); t += 0.005) {
      const double player = t <= hold ? 0.0 : std::min(depth, depth * (t - hold) / fall);
      most = std::max(most, std::abs(ours(t) - player));
    }
    EXPECT_LT(most, k.most) << "decay " << engine << " s";
  }
}

// A preset that lets the louder notes of a sound ring long gives the channel the release of the
// softer ones songs play most (1 s for 96 dB: the engine's 0.435 s reach 30 dB down with it); a
// release that ends within 2 s after the note-off, a quicker one only for notes softer than songs
// mostly play, or a soft layer of another sound, leaves the release at velocity 100 (1.41 s, 4 s).
TEST(GmLibrary, ALongReleaseThatGrowsWithVelocityIsTheSofterNotes)
{
  using namespace sf2;
  struct Case {
    const char *what;
    int softSample, softTop, softRelease, loudRelease;
    const char *release;
  };
  const Case cases[] = {
      {"long, louder rings longer", 0, 80, 0, 2400, "0.499"},
      {"long, softer rings longer", 0, 80, 2400, 0, "0.499"},
      {"short, louder rings longer", 0, 80, -1200, 600, "0.706"},
      {"long, quicker only below 69", 0, 60, 0, 2400, "1.997"},
      {"long, soft layer of its own", 1, 80, 0, 2400, "1.997"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    sf2::SoundFont sf = melodic(
        {{"s", ramp(100)}, {"t", ramp(90)}},
        {Sf2Fixture::sampleZone(k.softSample, 0, 127, {range(velRange, 0, k.softTop), gen(releaseVolEnv, k.softRelease)}),
         Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, k.softTop + 1, 127), gen(releaseVolEnv, k.loudRelease)})});
    EXPECT_EQ(textOf(program(planGmLibrary(sf), 0), local::AmpEnvelope + 3), k.release);
  }
}

// Two sounds laid together: the slower release of one standing near the louder one's level
// after a held note is heard alone soon after the note-off, and the channel takes it; a sound
// far under it lends the channel no release of its own, but its tail, heard on after the louder
// one's, is followed as a player plays both.
TEST(GmLibrary, ASlowerReleaseNearTheLoudestSoundIsTheChannels)
{
  using namespace sf2;
  struct Case {
    int attenuation; // centibels, of the slower sound
    const char *release;
  };
  const Case cases[] = {
      // 2 dB under (players take 0.4 of an attenuation): its 3.06 s (1.528 s on its own), and its
      // tail followed down to -80 dBFS
      {50, "1.694"},
      {250, "1.440"}, // 10 dB under: the louder one's 2 s (1.132 s on its own), and the slower tail
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.attenuation);
    // Looped, so both still sound after a held note; as loud as each other but unlike.
    std::vector<int16_t> square(100);
    for (size_t i = 0; i < square.size(); ++i) square[i] = int16_t(i / 10 % 2 ? -10000 : 10000);
    sf2::SoundFont sf = melodic(
        {{"s", std::vector<int16_t>(100, 10000), 10, 90}, {"t", square, 10, 90}},
        {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(releaseVolEnv, 1200)}),
         Sf2Fixture::sampleZone(1, 0, 127,
                                {gen(sampleModes, 1), gen(initialAttenuation, k.attenuation), gen(releaseVolEnv, 1936)})});
    EXPECT_EQ(textOf(program(planGmLibrary(sf), 0), local::AmpEnvelope + 3), k.release);
  }
}

// A preset's level carries what a player's dry sound, chorus (about 5.68 times its send, as the
// insert effects carry it) and reverb (about 0.89 times) have beyond the engine's dry sound and its default setup's effects
// (no chorus; a reverb adding 0.01 of the dry power), up to a limit; the channel's own sends
// stay as the default setup or the file's controllers leave them.
TEST(GmLibrary, PresetSendsGoIntoTheLevelAndLeaveTheChannelSends)
{
  using namespace sf2;
  auto plan = [](int chorus, int reverb, int layerChorus = -1) {
    std::vector<FixtureZone> zones = {
        Sf2Fixture::sampleZone(0, 0, 127, {gen(chorusEffectsSend, chorus), gen(reverbEffectsSend, reverb)})};
    // A second layer 6 dB (150 cB at 0.4) below the first.
    if (layerChorus >= 0)
      zones.push_back(Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, 150), gen(chorusEffectsSend, layerChorus)}));
    return planGmLibrary(melodic({{"s", ramp(100)}, {"t", ramp(90)}}, zones));
  };
  // Without sends a preset plays below the library level by the engine's default reverb.
  const double plainVolume = std::stod(textOf(program(plan(0, 0), 0), local::Volume));
  EXPECT_NEAR(plainVolume, -13.48 - 0.04, 0.005);
  struct Case {
    int chorus, reverb, layerChorus;
    double levelDb;  // against the same sound without sends; two layers: the first's
    double layerDb;  // two layers: the second's against it without sends
    double insertDb; // what the chorus and the image the chorus makes wide take off, given back
  };
  // Two layers are made up as their one send (the mean of their sends' squares by their power,
  // the quieter a quarter) where a player sends each at its own: a layer is as much louder as its
  // own chorus returns more than that send's, 1 + (5.68 s)^2 in power beside its dry sound.
  const Case cases[] = {
      {50, 0, -1, 0.34, 0.0, 3.52},   // a chorus return of 0.28 adds its power
      {200, 0, -1, 3.59, 0.0, 2.84},  // 1.14: the engine's default setup has no chorus to match it
      {300, 0, -1, 5.91, 0.0, 1.50},  // 1.70
      {400, 0, -1, 7.89, 0.0, 0.58},  // 2.27
      {1000, 0, -1, 10.04, 0.0, -0.65}, // 5.68 would want 15.2 dB: the level made up stops 10 dB above the library level
      {1511, 0, -1, 10.04, 0.0, -0.65}, // beyond full, as full
      {0, 1000, -1, 2.53, 0.0, 0.0},  // a player's reverb at full, 0.89: no width
      // As 224, made up by 1 + 1.62 in power (4.14 dB); then the first as 1 of 1 + 1.61
      // (-4.17 dB), the second as 1 + 8.07 (+5.41).
      {0, 0, 500, -0.01, 9.59, 2.53},
      {500, 0, 500, 9.57, 9.57, 0.15}, // the same send: as one layer
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.chorus << " / " << k.reverb << " / " << k.layerChorus);
    const LibraryPlan p = plan(k.chorus, k.reverb, k.layerChorus);
    const PlannedChannel &c = program(p, 0);
    EXPECT_EQ(textOf(c, local::ChorusSend), "<none>");
    EXPECT_EQ(textOf(c, local::ReverbSend), "<none>");
    if (k.layerChorus < 0) {
      EXPECT_NEAR(std::stod(textOf(c, local::Volume)) - plainVolume, k.levelDb + k.insertDb, 0.05);
      continue;
    }
    const LibraryPlan plain = plan(0, 0, 0);
    EXPECT_NEAR(layerDb(p, 0) - layerDb(plain, 0), k.levelDb + k.insertDb, 0.05);
    EXPECT_NEAR(layerDb(p, 1) - layerDb(plain, 1), k.layerDb + k.insertDb, 0.05);
  }
}

// Every channel names the stereo image in both slots, but for a sound that carries a chorus in its
// first: a song's program change changes an effect's type (which builds one) only between a
// chorused sound and another.
TEST(GmLibrary, EveryChannelNamesTheImageButWhereItCarriesAChorus)
{
  Sf2Fixture f;
  f.addSample({"s", noise(22050, 7), 0, 22050});
  f.addInstrument({"inst", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sf2::sampleModes, 1)})}});
  f.addInstrument({"chorused", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sf2::sampleModes, 1), gen(sf2::chorusEffectsSend, 1000)})}});
  f.addInstrument({"kit", {Sf2Fixture::sampleZone(0, 36, 36)}});
  f.addPreset({"Lead", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Chorused", 1, 0, {Sf2Fixture::instrumentZone(1)}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(2)}});
  const LibraryPlan plan = planGmLibrary(read(f));
  int channels = 0;
  for (const PlannedPatchCategory &category : plan.patchCategories)
    for (const PlannedPatch &patch : category.patches)
      for (const PlannedChannel &c : patch.channels) {
        SCOPED_TRACE(patch.name);
        const Setting *first = c.find(local::InsertType), *second = c.find(local::InsertType + 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Program 1 (the chorused preset); every other program plays program 0.
        const bool chorused = &patch == &plan.patchCategories[0].patches[1];
        EXPECT_EQ(int(std::lround(first->value * 33.0f)), chorused ? 19 : 16); // CHORUS or STEREO IMAGE
        EXPECT_EQ(int(std::lround(second->value * 33.0f)), 16);
        ++channels;
      }
  EXPECT_EQ(channels, 128 + 16 + 16);
}

// A melody channel is one signal until its insert effects, which give a sound the width the
// reference plays it with, dry, over the keys: a stereo recording's halves on their own sides,
// or its own chorus, which a player returns mostly as side. A stereo recording gets two images
// that delay opposite sides by one time, the first mixing a little of each side into the other,
// the second setting the width; a sound a player's chorus makes wide carries that chorus, dry and
// delayed mixed as the player's (5.68 times the send against the dry sound), and the image after
// it sets the width without a delay. A sound the reference plays as one signal gets neither: in
// the centre, one sample panned both ways, one panned (the channel's pan gives it its side), or
// one whose chorus is too little to widen it.
TEST(GmLibrary, ASoundPlayedWideGetsItsWidthInItsInsertEffects)
{
  using namespace sf2;
  enum class First { off, chorus, image };
  struct Case {
    const char *what;
    bool pair;   // two unlike noises panned hard apart, else one noise
    int pan;     // of the one noise: 0 centre, -250 half left, 1000 hard left and right at once
    int chorus;  // the zones' chorus send (permille)
    First first;
    bool imageOn;
  };
  const Case cases[] = {
      {"halves of a stereo recording", true, 0, 0, First::image, true},
      {"one signal in the centre", false, 0, 0, First::off, false},
      {"one sample panned both ways", false, 1000, 0, First::off, false},
      {"one signal panned half left", false, -250, 0, First::off, false},
      {"one signal sent fully to the chorus", false, 0, 1000, First::chorus, true},
      {"one signal sending 1 % to the chorus", false, 0, 10, First::off, false},
      {"halves apart, sending 10 % to the chorus", true, 0, 100, First::image, true},
      {"halves apart, sent fully to the chorus", true, 0, 1000, First::chorus, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<FixtureZone> zones;
    auto zone = [&](int sample, int pan) {
      zones.push_back(Sf2Fixture::sampleZone(sample, 0, 127, {gen(sampleModes, 1), gen(sf2::pan, pan), gen(chorusEffectsSend, k.chorus)}));
    };
    if (k.pair) {
      zone(0, -500);
      zone(1, 500);
    } else if (k.pan == 1000) {
      zone(0, -500);
      zone(0, 500);
    } else {
      zone(0, k.pan);
    }
    const LibraryPlan plan = planGmLibrary(melodic({{"L", noise(22050, 7), 0, 22050, 22050, 60, 0, 0, leftSample},
                                                    {"R", noise(22050, 11), 0, 22050, 22050, 60, 0, 0, rightSample}},
                                                   zones));
    const PlannedChannel &c = program(plan, 0);
    auto valueOf = [&](int local) {
      const Setting *s = c.find(local);
      return s ? s->value : -1.0f;
    };
    EXPECT_EQ(valueOf(local::InsertOn) == 1.0f, k.first != First::off);
    EXPECT_EQ(int(std::lround(valueOf(local::InsertType) * 33.0f)), k.first == First::chorus ? 19 : 16);
    EXPECT_EQ(valueOf(local::InsertOn + 1) == 1.0f, k.imageOn);
    if (k.first == First::chorus) {
      EXPECT_NEAR(CIFXChorus::rateHertz(valueOf(local::InsertParams)), 0.3, 1e-4); // RATE
      EXPECT_NEAR(valueOf(local::InsertParams + 2), 5.68 / 6.68, 0.01);             // DEPTH
    }
    if (!k.imageOn) continue;
    // TIME under the middle delays the right side, over it the left; WIDE under 0.5 narrows,
    // over it widens.
    const float time = valueOf(local::InsertParams + 3), wide = valueOf(local::InsertParams + 5);
    EXPECT_EQ(valueOf(local::InsertParams + 4), 0.5f) << "balanced";
    if (k.first == First::image) {
      const float firstTime = valueOf(local::InsertParams), firstWide = valueOf(local::InsertParams + 2);
      EXPECT_EQ(valueOf(local::InsertParams + 1), 0.5f) << "balanced";
      EXPECT_LT(firstTime, 0.5f);
      EXPECT_GE(firstTime, 0.0f);
      EXPECT_NEAR(time, 1.0f - firstTime, 1e-6f) << "the same delay, of the other side";
      // A little of each side in the other; the width comes from the second.
      EXPECT_LT(firstWide, 0.5f);
      EXPECT_GE(firstWide, 0.25f);
      EXPECT_GT(wide, 0.6f);
    } else {
      EXPECT_EQ(time, 0.5f);
      // The player's chorus plays its side 12 dB above its mid, more than a chorus alone makes.
      EXPECT_GT(wide, 0.6f);
    }
  }
}

// A sound recorded in stereo, as its insert effects play its one signal: heard in the centre and
// whole in mono. Its two sides stand level and their attacks agree (neither side is the other
// delayed), and the mono sum keeps every partial. Harmonic halves, recorded apart (each partial's
// phase and level differ from side to side), at a few pitches, so that a fixed comb in the sum
// or between the sides meets some partial.
TEST(GmLibrary, AStereoRecordingIsHeardInTheCentreAndWholeInMono)
{
  using namespace sf2;
  constexpr int kPeriod = 200, kLength = 22000, kPartials = 40;
  constexpr double kRate = 44100.0;
  auto half = [](uint32_t seed) {
    std::vector<double> amplitude(kPartials), phase(kPartials);
    for (int p = 0; p < kPartials; ++p) {
      seed = seed * 1664525u + 1013904223u;
      amplitude[size_t(p)] = (0.5 + (seed >> 8) / double(1u << 24)) / std::sqrt(p + 1.0);
      seed = seed * 1664525u + 1013904223u;
      phase[size_t(p)] = 2.0 * std::numbers::pi * (seed >> 8) / double(1u << 24);
    }
    std::vector<int16_t> v(kLength);
    for (int n = 0; n < kLength; ++n) {
      double x = 0;
      for (int p = 0; p < kPartials; ++p)
        x += amplitude[size_t(p)] * std::sin(2.0 * std::numbers::pi * (p + 1) * n / kPeriod + phase[size_t(p)]);
      v[size_t(n)] = int16_t(std::lround(1200.0 * x));
    }
    return v;
  };
  const sf2::SoundFont sf = melodic({{"L", half(3), 0, kLength, uint32_t(kRate), 60, 0, 0, leftSample},
                                     {"R", half(5), 0, kLength, uint32_t(kRate), 60, 0, 0, rightSample}},
                                    {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1), gen(pan, -500)}),
                                     Sf2Fixture::sampleZone(1, 0, 127, {gen(sampleModes, 1), gen(pan, 500)})});
  const LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  const PlannedWavetable *table = oscillator(plan, c, 0);
  ASSERT_NE(table, nullptr);
  const std::vector<int16_t> take = renderTake(sf, plan.takes[size_t(table->zones[0].take)]).values;
  ASSERT_GE(take.size(), size_t(kLength));

  // The channel's one signal played at a few rates (the take's period 200, 150 and 122 values),
  // from silence, through the insert effects the channel names, in order.
  auto valueOf = [&](int id) {
    const Setting *s = c.find(id);
    return s ? s->value : 0.0f;
  };
  for (const int period : {kPeriod, 150, 122}) {
    SCOPED_TRACE(period);
    const size_t frames = size_t(kRate);
    std::vector<float> one(frames);
    for (size_t n = 0; n < frames; ++n) {
      const double at = std::fmod(double(n) * kPeriod / period, double(kLength));
      const size_t i = size_t(at);
      one[n] = float((take[i] + (at - i) * (take[(i + 1) % kLength] - take[i])) / 32768.0);
    }
    std::vector<std::unique_ptr<CIFX>> effects;
    std::vector<std::array<float, 3>> params;
    for (int slot = 0; slot < 2; ++slot) {
      if (valueOf(local::InsertOn + slot) != 1.0f) continue;
      effects.emplace_back(newInsertEffect(int(std::lround(valueOf(local::InsertType + slot) * 33.0f))));
      ASSERT_NE(effects.back(), nullptr);
      effects.back()->setSampleRate(float(kRate));
      effects.back()->clear();
      params.push_back({valueOf(local::InsertParams + 3 * slot), valueOf(local::InsertParams + 3 * slot + 1),
                        valueOf(local::InsertParams + 3 * slot + 2)});
    }
    ASSERT_FALSE(effects.empty()) << "the recording is played wide";
    std::vector<float> left(one), right(one);
    for (size_t at = 0; at < frames; at += 16)
      for (size_t e = 0; e < effects.size(); ++e) {
        effects[e]->setParameters(params[e].data());
        effects[e]->process(left.data() + at, right.data() + at, int(std::min<size_t>(16, frames - at)));
      }

    // The held note (its last half second, a whole number of periods): the sides' powers, and
    // each partial of the one signal, of the mono sum and of each side.
    const size_t from = frames - size_t(period) * size_t(kRate / 2 / period), count = frames - from;
    double leftPower = 0, rightPower = 0;
    for (size_t n = from; n < frames; ++n) leftPower += left[n] * left[n], rightPower += right[n] * right[n];
    EXPECT_NEAR(10.0 * std::log10(leftPower / rightPower), 0.0, 0.5) << "the sides stand level";
    auto partial = [&](const std::vector<float> &a, const std::vector<float> &b, int p) {
      std::complex<double> sum = 0;
      for (size_t n = from; n < frames; ++n)
        sum += 0.5 * (double(a[n]) + b[n]) * std::polar(1.0, -2.0 * std::numbers::pi * p * double(n) / period);
      return std::abs(sum) / double(count);
    };
    std::vector<double> lossDb;
    double strongest = 0;
    std::vector<double> ones;
    for (int p = 1; p <= kPartials && p * kRate / period < kRate / 2; ++p) {
      ones.push_back(partial(one, one, p));
      strongest = std::max(strongest, ones.back());
    }
    for (size_t p = 0; p < ones.size(); ++p)
      if (ones[p] > strongest * 0.0316) lossDb.push_back(20.0 * std::log10(partial(left, right, int(p) + 1) / ones[p]));
    std::vector<double> sorted(lossDb);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (size_t p = 0; p < lossDb.size(); ++p)
      EXPECT_GT(lossDb[p] - median, -6.0) << "partial " << p + 1 << " in the mono sum";

    // The attack: the lag at which the sides agree best over their first 5 ms (a side that is
    // the other delayed agrees best at its delay).
    const int window = int(0.005 * kRate), most = int(0.0105 * kRate);
    int best = 0;
    double bestAgreement = -1e300;
    for (int lag = -most; lag <= most; ++lag) {
      double agreement = 0;
      for (int n = 0; n < window; ++n) {
        const int m = n + lag;
        if (m >= 0) agreement += double(left[size_t(n)]) * right[size_t(m)];
      }
      if (agreement > bestAgreement) bestAgreement = agreement, best = lag;
    }
    EXPECT_LE(std::abs(best), int(0.0001 * kRate)) << "the attacks agree within 0.1 ms";
  }
}

// A level above what the channel's volume carries (+6.02 dB) goes into the takes' values, as far
// as their loudest value stays within 16 bits; the layers keep their balance.
TEST(GmLibrary, ALevelAboveTheVolumesHighestGoesIntoTheTakes)
{
  using namespace sf2;
  // Two layers, the second 6 dB under the first and sending all to the chorus, which makes it the
  // louder; quiet samples, or samples reaching full scale.
  auto soundFont = [](bool fullScale, int attenuation, int chorus) {
    std::vector<int16_t> s = ramp(100), t = ramp(90);
    if (fullScale) s.back() = t.back() = 32767;
    const std::vector<FixtureZone> zones = {
        Sf2Fixture::sampleZone(0, 0, 127, {gen(initialAttenuation, attenuation), gen(chorusEffectsSend, chorus)}),
        Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, attenuation + 150), gen(chorusEffectsSend, 1000)})};
    return melodic({{"s", s}, {"t", t}}, zones);
  };
  // The channel's volume, what each layer plays and the takes' loudest value.
  struct Heard {
    double volume = 0, layerDb[2] = {0, 0};
    int peak = 0;
  };
  auto heard = [](const SoundFont &sf) {
    const LibraryPlan p = planGmLibrary(sf);
    Heard h;
    h.volume = std::stod(textOf(program(p, 0), local::Volume));
    for (int osc = 0; osc < 2; ++osc) {
      h.layerDb[osc] = layerDb(p, osc);
      if (const PlannedWavetable *t = oscillator(p, program(p, 0), osc))
        for (int16_t v : renderTake(sf, p.takes[size_t(t->zones[0].take)]).values) h.peak = std::max(h.peak, std::abs(int(v)));
    }
    return h;
  };
  struct Case {
    int attenuation, chorus;
    double raisedDb; // what the quiet samples carry beyond the volume, against those at full scale
  };
  const Case cases[] = {
      {-300, 0, 0.3},    // 0.3 dB above what the volume carries (the second layer's chorus made up to the limit)
      {-300, 1000, 0.0}, // the layers' sends alike: made up as one, within the volume
      {0, 1000, 0.0},    // within the volume
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.attenuation << " / " << k.chorus);
    const Heard quiet = heard(soundFont(false, k.attenuation, k.chorus)), full = heard(soundFont(true, k.attenuation, k.chorus));
    EXPECT_LE(quiet.volume, 6.02);
    // The insert effects' level is measured on the takes, which differ in one value.
    EXPECT_NEAR(quiet.volume, full.volume, 0.015);
    for (int osc = 0; osc < 2; ++osc) EXPECT_NEAR(quiet.layerDb[osc] - full.layerDb[osc], k.raisedDb, 0.05) << osc;
    // A take at full scale is not raised past it, nor cut to make room.
    EXPECT_EQ(full.peak, 32767);
    EXPECT_LT(quiet.peak, 32767);
  }
}

// A player takes a SoundFont resonance 3 dB below its height (none: 3 dB down at the cutoff):
// the engine's two-pole filter, which peaks at (8r + 1) / sqrt(2) at the cutoff for resonance r,
// peaks there as high, up to its own highest peak.
TEST(GmLibrary, AResonancePeaksAtTheCutoffAsPlayersTakeIt)
{
  using namespace sf2;
  struct Case {
    int q;           // centibels
    double peakDb;   // at the cutoff, against the passband
  };
  const Case cases[] = {{0, -3.01}, {60, 2.99}, {140, 10.99}, {180, 14.99}, {300, 16.07}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.q);
    const LibraryPlan plan = planGmLibrary(
        melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(initialFilterFc, 9000), gen(initialFilterQ, k.q)})}));
    const double r = std::stod(textOf(program(plan, 0), local::FilterResonance)) / 100.0;
    EXPECT_NEAR(20.0 * std::log10((8.0 * r + 1.0) / std::sqrt(2.0)), k.peakDb, 0.02);
  }
}

// A player pays for a resonance's peak with half its height in gain, whatever the cutoff; the
// engine's filters keep theirs, so the level carries it, for a melodic preset and a drum key
// alike. A chorus loud enough to reach the limit of the level made up still reaches it.
TEST(GmLibrary, AResonanceTakesHalfItsHeightOffTheLevel)
{
  using namespace sf2;
  auto melodyVolume = [](int q, int chorus) {
    const LibraryPlan plan = planGmLibrary(melodic(
        {{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(initialFilterQ, q), gen(chorusEffectsSend, chorus)})}));
    return std::stod(textOf(program(plan, 0), local::Volume));
  };
  auto drumVolume = [](int q) {
    Sf2Fixture f;
    f.addSample({"hat", ramp(200, 30)});
    f.addInstrument({"kit", {Sf2Fixture::sampleZone(0, 42, 42, {gen(initialFilterQ, q)})}});
    f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
    const LibraryPlan plan = planGmLibrary(read(f));
    return std::stod(textOf(plan.patchCategories[1].patches[0].channels[0], local::DrumVolume + 17 * (42 - 24)));
  };
  struct Case {
    int q, chorus;
    double downDb; // against the same sound without resonance
  };
  const Case cases[] = {
      {100, 0, 5.0},   // the hi-hats' 10 dB
      {250, 0, 12.5},
      {100, 1000, 0.0}, // the chorus a player returns wants 17 dB: still the limit
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.q << " / " << k.chorus);
    EXPECT_NEAR(melodyVolume(0, k.chorus) - melodyVolume(k.q, k.chorus), k.downDb, 0.01);
    if (k.chorus == 0) {
      EXPECT_NEAR(drumVolume(0) - drumVolume(k.q), k.downDb, 0.01);
    }
  }
}

// A preset's attenuation offset may take its zones below 0 (a sweep pad's and a goblin's wind
// -100): a player clips only the sum with what the default volume takes off, so such a sound
// plays louder by 0.4 of the centibels, down to what that volume takes back; a melodic preset
// and a drum key alike.
TEST(GmLibrary, AttenuationBelowZeroPlaysLouder)
{
  using namespace sf2;
  auto presetOver = [](int instrumentCb, int presetCb, int bank) {
    Sf2Fixture f;
    f.addSample({"s", ramp(200, 30)});
    f.addInstrument({"inst", {Sf2Fixture::sampleZone(0, 0, 127, {gen(initialAttenuation, instrumentCb)})}});
    f.addPreset({"p", 0, bank, {Sf2Fixture::instrumentZone(0, {gen(initialAttenuation, presetCb)})}});
    return planGmPrograms(read(f), 1);
  };
  auto melodyVolume = [&](int instrumentCb, int presetCb) {
    return std::stod(textOf(program(presetOver(instrumentCb, presetCb, 0), 0), local::Volume));
  };
  auto drumVolume = [&](int instrumentCb, int presetCb) {
    const LibraryPlan plan = presetOver(instrumentCb, presetCb, 128);
    return std::stod(textOf(plan.patchCategories[1].patches[0].channels[0], local::DrumVolume + 17 * (38 - 24)));
  };
  struct Case {
    int instrumentCb, presetCb;
    double upDb; // against the same sound at 0
  };
  const Case cases[] = {
      {0, -100, 4.0},  // the sweep pad and the goblins' wind
      {0, -20, 0.8},   // the voice lead
      {60, -100, 1.6}, // a zone the offset takes below 0
      {0, -300, 4.16}, // as far as the default volume takes back
      {100, 0, -4.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.instrumentCb << " " << k.presetCb);
    EXPECT_NEAR(melodyVolume(k.instrumentCb, k.presetCb) - melodyVolume(0, 0), k.upDb, 0.01);
    EXPECT_NEAR(drumVolume(k.instrumentCb, k.presetCb) - drumVolume(0, 0), k.upDb, 0.01);
  }
}

// A player's chorus and reverb take the plain sum of a stereo pair's halves, wherever they are
// panned: one signal in both halves sends twice the power the halves play apart, halves out of
// phase send nothing, and halves tuned a few cents apart beat, their powers adding over a note.
TEST(GmLibrary, AStereoPairSendsTheSumOfItsHalves)
{
  using namespace sf2;
  auto volume = [](int rightStep, int rightFine, int chorus) {
    FixtureSample left{"L", ramp(200, 10), 50, 150, 32000, 60, 0, 0, leftSample};
    FixtureSample right{"R", ramp(200, rightStep), 50, 150, 32000, 60, 0, 0, rightSample};
    const std::vector<Gen> sends = {gen(chorusEffectsSend, chorus), gen(sampleModes, 1)};
    std::vector<Gen> l = {gen(pan, -500)}, r = {gen(pan, 500), gen(fineTune, rightFine)};
    l.insert(l.end(), sends.begin(), sends.end());
    r.insert(r.end(), sends.begin(), sends.end());
    const LibraryPlan plan =
        planGmLibrary(melodic({left, right}, {Sf2Fixture::sampleZone(0, 0, 127, l), Sf2Fixture::sampleZone(1, 0, 127, r)}));
    EXPECT_EQ(plan.takes[oscillator(plan, program(plan, 0), 0)->zones[0].take].partner, 1);
    return std::stod(textOf(program(plan, 0), local::Volume));
  };
  struct Case {
    const char *what;
    int rightStep, rightFine;
    double levelDb;  // a chorus send of 200 adds against the same pair without it
    double insertDb; // what the chorus and the image it makes wide take off against the two images
                     // without it, given back
  };
  const Case cases[] = {
      {"one signal", 10, 0, 5.53, 8.33},    // as a single sound sending 283
      {"out of phase", -10, 0, 0.0, 0.0},   // nothing reaches the chorus
      {"4 cents apart", 10, 4, 3.60, 3.61},  // as a single sound sending 200
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_NEAR(volume(k.rightStep, k.rightFine, 200) - volume(k.rightStep, k.rightFine, 0), k.levelDb + k.insertDb, 0.02);
  }
}

// The channel's one filter is the first oscillator's. A preset layering a sample with itself
// through a darker filter would play both bright and in phase, 6 dB above a player's mix: the
// level carries the difference. Other layers add in power and keep their level. A pitch
// envelope on the first leaves it behind its twin for the rest of the note: half a period
// behind, the pair keeps only the sawtooth's even harmonics, twice as loud, as loud as the
// first alone, and the level stays.
TEST(GmLibrary, ASampleLayeredWithItselfDarkenedKeepsThePlayersLevel)
{
  using namespace sf2;
  std::vector<int16_t> saw(100); // 441 Hz at middle C, no offset for a low-pass to keep
  for (int i = 0; i < 100; ++i) saw[size_t(i)] = int16_t((i - 50) * 200);
  // An octave down for 10.1 ms (hold) between the shortest attack and decay: 250 values behind
  // after it, two and a half periods.
  const std::vector<Gen> halfPeriodBehind = {gen(modEnvToPitch, -1200), gen(attackModEnv, -12000),
                                             gen(holdModEnv, -7955), gen(decayModEnv, -12000),
                                             gen(sustainModEnv, 1000)};
  auto volume = [&](bool sameSample, int secondCutoff, bool firstBent) {
    std::vector<Gen> first = {gen(sampleModes, 1)}, second = {gen(sampleModes, 1)};
    if (firstBent) first.insert(first.end(), halfPeriodBehind.begin(), halfPeriodBehind.end());
    if (secondCutoff > 0) second.push_back(gen(initialFilterFc, secondCutoff));
    sf2::SoundFont sf = melodic({{"s", saw, 0, 100}, {"t", saw, 0, 100}},
                                {Sf2Fixture::sampleZone(0, 0, 127, first),
                                 Sf2Fixture::sampleZone(sameSample ? 0 : 1, 0, 127, second)});
    // Middle C's level: the channel's, less its zone's cut (a bend's phase differs by key).
    const LibraryPlan plan = planGmPrograms(sf, 1);
    const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
    EXPECT_NE(osc, nullptr);
    const double cut = osc ? plan.takes[size_t(zoneAt(*osc, 60).take)].cutCentibels / 10.0 : 0.0;
    return std::stod(textOf(program(plan, 0), local::Volume)) - cut;
  };
  struct Case {
    const char *name;
    bool sameSample;
    int secondCutoff; // absolute cents; 0: open
    bool firstBent;
    double levelDb;   // against the same layers both open
    double within;
  };
  const Case cases[] = {
      // 100 Hz: for a player the darkened twin is all but silent (what is left of it, late in
      // phase, takes a little from the first), 6 dB down from both in phase.
      {"twin darkened far", true, 4335, false, -6.3, 0.2},
      {"twin darkened a little", true, 11500, false, -0.22, 0.1}, // 6 kHz keeps most of a sawtooth
      {"another sample darkened", false, 4335, false, 0.0, 0.005},
      {"twin darkened far, the first half a period behind", true, 4335, true, 0.0, 0.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_NEAR(volume(k.sameSample, k.secondCutoff, k.firstBent) - volume(k.sameSample, 0, k.firstBent), k.levelDb,
                k.within);
  }
}

// Under a low note the darkened twin is all but whole, so a player's pair is near both in phase
// there: a low zone keeps that much more of its level against the middle one, and middle C
// plays as before.
TEST(GmLibrary, ATwinsLevelFollowsWhatTheOneFilterTakesAtEachZone)
{
  using namespace sf2;
  auto sawtooth = [](int period) {
    auto v = std::vector<int16_t>(size_t(period));
    for (int i = 0; i < period; ++i) v[size_t(i)] = int16_t((i - period / 2) * 20000 / period);
    return v;
  };
  struct Heard {
    double lowCutDb, middleCutDb, volumeDb;
  };
  auto plan = [&](int twinCutoff) {
    std::vector<Gen> twin = {gen(sampleModes, 1)};
    if (twinCutoff > 0) twin.push_back(gen(initialFilterFc, twinCutoff));
    // 55 Hz below key 48, 441 Hz from there.
    const sf2::SoundFont sf = melodic({{"low", sawtooth(800), 0, 800, 44100, 33}, {"mid", sawtooth(100), 0, 100}},
                                      {Sf2Fixture::sampleZone(0, 0, 47, {gen(sampleModes, 1)}),
                                       Sf2Fixture::sampleZone(1, 48, 127, {gen(sampleModes, 1)}),
                                       Sf2Fixture::sampleZone(0, 0, 47, twin), Sf2Fixture::sampleZone(1, 48, 127, twin)});
    const LibraryPlan p = planGmPrograms(sf, 1);
    const PlannedWavetable *osc = oscillator(p, program(p, 0), 0);
    EXPECT_TRUE(osc && osc->zones.size() == 2);
    if (!osc || osc->zones.size() != 2) return Heard{};
    return Heard{p.takes[size_t(osc->zones[0].take)].cutCentibels / 10.0,
                 p.takes[size_t(osc->zones[1].take)].cutCentibels / 10.0,
                 std::stod(textOf(program(p, 0), local::Volume))};
  };
  const Heard open = plan(0), darkened = plan(4335); // the twin through 100 Hz
  EXPECT_NEAR(open.lowCutDb, open.middleCutDb, 0.05) << "an open twin is the same at every key";
  const double lowGain = darkened.middleCutDb - darkened.lowCutDb;
  EXPECT_GT(lowGain, 2.0) << "the low zone keeps more of the pair";
  EXPECT_LT(lowGain, 6.3) << "never more than both in phase against the twin gone";
  // Middle C: the level the one filter loses there, as a sample with its twin in one zone plays.
  EXPECT_NEAR((darkened.volumeDb - darkened.middleCutDb) - (open.volumeDb - open.middleCutDb), -6.3, 0.3);
}

// A second oscillator's sound with a darker filter of its own plays through the first's, which
// lets its upper harmonics through (a square wave under a celesta): its zones give up what its
// own filter takes, more up the keys, cut where the oscillator has room so that no zone's ends
// differ by much; a brighter filter of its own, or the same one, takes nothing, nor does a
// resonance of its own (the channel's level carries what that takes).
TEST(GmLibrary, ASecondSoundsDarkerFilterTakesItsLevelUpTheKeys)
{
  using namespace sf2;
  std::vector<int16_t> square(100); // 441 Hz at middle C
  for (int i = 0; i < 100; ++i) square[size_t(i)] = int16_t(i < 50 ? 12000 : -12000);
  struct Case {
    const char *name;
    int firstCutoff, secondCutoff; // absolute cents; 13500 is open
    int secondResonance;           // centibels
    double lowDb, highDb;          // the second's cut beyond its attenuation at keys 48 and 84
    double within;
  };
  const Case cases[] = {
      // 1.7 kHz: the square keeps its fundamental and loses its harmonics at key 84 (1.76 kHz).
      {"darker", 13500, 9260, 0, 0.0, 4.0, 0.5},
      {"the same", 9260, 9260, 0, 0.0, 0.0, 0.05},
      {"brighter", 9260, 13500, 0, 0.0, 0.0, 0.05},
      {"a resonance of its own", 9260, 9260, 160, 0.0, 0.0, 0.05},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    sf2::SoundFont sf = melodic({{"s", std::vector<int16_t>(100, 0), 0, 100}, {"sq", square, 0, 100}},
                                {Sf2Fixture::sampleZone(0, 0, 127, {gen(initialFilterFc, k.firstCutoff), gen(sampleModes, 1)}),
                                 Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, 100), gen(initialFilterFc, k.secondCutoff),
                                                                    gen(initialFilterQ, k.secondResonance), gen(sampleModes, 1)})});
    LibraryPlan plan = planGmPrograms(sf, 1);
    const PlannedWavetable *second = oscillator(plan, program(plan, 0), 1);
    ASSERT_NE(second, nullptr);
    auto extraDb = [&](int key) { return plan.takes[zoneAt(*second, key).take].cutCentibels / 10.0 - 4.0; };
    EXPECT_NEAR(extraDb(48), k.lowDb, k.within);
    EXPECT_NEAR(extraDb(84), k.highDb, k.within);
    for (size_t z = 1; z < second->zones.size(); ++z) {
      const int first = second->zones[z - 1].upperKey + 1, last = second->zones[z].upperKey;
      if (first > 108) break;
      EXPECT_LT(std::abs(extraDb(std::max(first, 21)) - extraDb(last)), 1.5) << "keys " << first << ".." << last;
    }
  }
}

// A drum kit with a snare two keys above its root, a closed and an open hi-hat, and three keys
// in two other exclusive classes.
sf2::SoundFont drumKit(bool moreKits = false)
{
  using namespace sf2;
  Sf2Fixture f;
  f.addSample({"snare", ramp(100), 0, 0, 44100, 38, 5});
  f.addSample({"hat", ramp(60)});
  FixtureInstrument kit{"kit", {}};
  kit.zones.push_back(Sf2Fixture::sampleZone(0, 38, 40, {gen(fineTune, 25), gen(pan, 250), gen(initialAttenuation, 60),
                                                         gen(reverbEffectsSend, 300), gen(sustainVolEnv, 1440),
                                                         gen(decayVolEnv, 1200)}));
  kit.zones.push_back(Sf2Fixture::sampleZone(0, 35, 35, {gen(coarseTune, -5), gen(fineTune, -80)}));
  kit.zones.push_back(Sf2Fixture::sampleZone(1, 42, 42, {gen(exclusiveClass, 9), gen(scaleTuning, 0)}));
  kit.zones.push_back(Sf2Fixture::sampleZone(1, 46, 46, {gen(exclusiveClass, 9), gen(scaleTuning, 0)}));
  kit.zones.push_back(Sf2Fixture::sampleZone(1, 71, 72, {gen(exclusiveClass, 3)}));
  kit.zones.push_back(Sf2Fixture::sampleZone(1, 80, 80, {gen(exclusiveClass, 5)}));
  f.addInstrument(kit);
  f.addInstrument({"melody", {Sf2Fixture::sampleZone(1, 0, 127)}});
  f.addPreset({"Piano", 0, 0, {Sf2Fixture::instrumentZone(1)}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Room", 8, 128, {Sf2Fixture::instrumentZone(0)}});
  if (moreKits) {
    f.addPreset({"CM-64/32", 127, 128, {Sf2Fixture::instrumentZone(0)}});
    f.addPreset({"Electronic", 24, 128, {Sf2Fixture::instrumentZone(0)}});
    f.addPreset({"Analog", 25, 128, {Sf2Fixture::instrumentZone(0)}});
  }
  return read(f);
}

TEST(GmLibrary, DrumKeysCarryTheirOwnPitchLevelPanAndSends)
{
  LibraryPlan plan = planGmLibrary(drumKit());
  const PlannedChannel &kit = plan.patchCategories[1].patches[0].channels[0];
  EXPECT_TRUE(kit.drum);
  EXPECT_EQ(kit.find(local::Mode)->value, 1.0f);
  auto at = [](int key, int base) { return base + 17 * (key - 24); };
  auto wave = [&](int key) {
    const Setting *s = kit.find(at(key, local::DrumWave));
    return s ? int(std::lround(s->value * 16384.0)) : 0;
  };

  // Key 40 plays the snare two semitones and 30 cents above its recording.
  EXPECT_EQ(textOf(kit, at(40, local::DrumSemitone)), "+2");
  EXPECT_EQ(textOf(kit, at(40, local::DrumFinetone)), "30.0");
  EXPECT_EQ(textOf(kit, at(38, local::DrumSemitone)), "0");
  // Key 35: three keys below the root, five semitones and 80 cents down, 5 cents up.
  EXPECT_EQ(textOf(kit, at(35, local::DrumSemitone)), "-9");
  EXPECT_EQ(textOf(kit, at(35, local::DrumFinetone)), "25.0");
  EXPECT_EQ(textOf(kit, at(38, local::DrumVolume)), "-16.85"); // 0.97 dB under for its pan
  EXPECT_EQ(textOf(kit, at(38, local::DrumPan)), "50.0");
  // A 30 % reverb send is more than the engine's quiet reverb returns through the kit's 30 %
  // channel send: the key sends all it can.
  EXPECT_EQ(textOf(kit, at(38, local::DrumReverbSend)), "100.0");
  EXPECT_EQ(textOf(kit, local::ReverbSend), "30.0");
  // The snare decays to silence: no hold, the decay becomes the release.
  EXPECT_EQ(kit.find(at(38, local::DrumHold))->value, 0.0f);
  EXPECT_EQ(textOf(kit, at(38, local::DrumRelease)), "0.869");

  // Keys of one sample share one drum wavetable of one zone; keys without a sound stay empty.
  EXPECT_EQ(wave(38), wave(40));
  EXPECT_NE(wave(38), wave(42));
  EXPECT_EQ(wave(36), 0);
  EXPECT_EQ((wave(42) - 1) / 128, kFirstDrumWaveCategory);
  const PlannedWavetableCategory *drums = nullptr;
  for (const auto &c : plan.wavetableCategories)
    if (c.drum) drums = &c;
  ASSERT_NE(drums, nullptr);
  EXPECT_EQ(drums->wavetables.size(), 2u);
  for (const auto &t : drums->wavetables) EXPECT_EQ(t.zones.size(), 1u);
  // Each is named for the sound of the first key that plays it, as the drum page shows the key's wave.
  EXPECT_EQ(drums->wavetables[0].name, "Ac Bass Drum");
  EXPECT_EQ(drums->wavetables[1].name, "Closed Hi-Hat");

  // Mute groups: the hi-hats in A, the larger other class in B, the single key in none.
  struct Group {
    int key;
    float value;
  };
  for (Group g : {Group{42, 0.5f}, Group{46, 0.5f}, Group{71, 1.0f}, Group{72, 1.0f}, Group{80, 0.0f}, Group{38, 0.0f}})
    EXPECT_EQ(kit.find(at(g.key, local::DrumMuteGroup))->value, g.value) << g.key;
}

// A key laid twice with the same sound plays it 6 dB louder (three times, 9.5 dB), as the copies
// play in phase; a second
// sound that differs in anything is no copy and leaves the level alone.
TEST(GmLibrary, DrumKeysLaidTwiceWithOneSoundPlayItTwiceAsLoud)
{
  using namespace sf2;
  struct Case {
    const char *what;
    std::vector<std::vector<Gen>> others; // further zones of key 42 besides the plain one
    int otherSample;
    const char *volume;
  };
  const Case cases[] = {
      {"alone", {}, 0, "-13.48"},
      {"one copy", {{}}, 0, "-7.44"},
      {"two copies", {{}, {}}, 0, "-3.92"},
      {"panned aside", {{gen(pan, 100)}}, 0, "-13.48"},
      {"tuned apart", {{gen(fineTune, 30)}}, 0, "-13.48"},
      {"another sample", {{}}, 1, "-13.48"},
  };
  for (const Case &c : cases) {
    Sf2Fixture f;
    f.addSample({"hat", ramp(200, 30)});
    f.addSample({"shaker", ramp(200, 30)});
    FixtureInstrument kit{"kit", {Sf2Fixture::sampleZone(0, 42, 42, {})}};
    for (const auto &gens : c.others) kit.zones.push_back(Sf2Fixture::sampleZone(c.otherSample, 42, 42, gens));
    f.addInstrument(kit);
    f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
    LibraryPlan plan = planGmLibrary(read(f));
    const PlannedChannel &channel = plan.patchCategories[1].patches[0].channels[0];
    EXPECT_EQ(textOf(channel, local::DrumVolume + 17 * (42 - 24)), c.volume) << c.what;
  }
}

// A drum key's cutoff: where the modulation envelope holds the filter over a hit (its attack
// convex, as the format has it), lowered 510 cents as players lower it at velocity 100 and raised
// 165 cents for the steeper drum filter; open where the SoundFont leaves it open.
TEST(GmLibrary, DrumCutoffsFollowTheModulationEnvelopeOverAHit)
{
  using namespace sf2;
  struct Case {
    std::vector<Gen> gens;
    const char *cutoff;
  };
  const Case cases[] = {
      {{gen(initialFilterFc, 6000)}, "214.4"}, // 5,655 cents
      {{gen(initialFilterFc, 13500)}, "<none>"},
      // Held near the top by the envelope: the hi-hat of a small General MIDI SoundFont.
      {{gen(initialFilterFc, 9381), gen(modEnvToFilterFc, 3375)}, "10615.3"},
      {{gen(initialFilterFc, 9381), gen(modEnvToFilterFc, 4200)}, "<none>"},
      // An envelope that falls at once to nothing leaves the cutoff where it was.
      {{gen(initialFilterFc, 6000), gen(modEnvToFilterFc, 2400), gen(decayModEnv, -12000), gen(sustainModEnv, 1000)},
       "214.4"},
      // Held at half for the whole hit: half the amount.
      {{gen(initialFilterFc, 6000), gen(modEnvToFilterFc, 2400), gen(sustainModEnv, 500), gen(decayModEnv, -12000)},
       "428.7"},
      // A second's convex attack stands at 0.57 on average over the hit (a straight one at 0.125).
      {{gen(initialFilterFc, 6000), gen(modEnvToFilterFc, 2400), gen(attackModEnv, 0)}, "473.2"},
  };
  for (const Case &c : cases) {
    Sf2Fixture f;
    f.addSample({"hat", ramp(200, 30)});
    f.addInstrument({"kit", {Sf2Fixture::sampleZone(0, 42, 42, c.gens)}});
    f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(0)}});
    LibraryPlan plan = planGmLibrary(read(f));
    const PlannedChannel &kit = plan.patchCategories[1].patches[0].channels[0];
    EXPECT_EQ(textOf(kit, local::DrumFilterCutoff + 17 * (42 - 24)), c.cutoff) << c.gens[0].amount << " " << c.gens.size();
  }
}

TEST(GmLibrary, KitSlotsHoldTheKitsRhythmProgramsSelect)
{
  for (bool moreKits : {false, true}) {
    SCOPED_TRACE(moreKits ? "with more kits" : "Standard and Room only");
    LibraryPlan plan = planGmLibrary(drumKit(moreKits));
    const auto &kits = plan.patchCategories[1].patches;
    ASSERT_EQ(kits.size(), 16u);
    EXPECT_EQ(kits[0].name, "Standard");
    EXPECT_EQ(kits[1].name, "Room");
    for (int slot : {2, 7, 8, 9, 14}) EXPECT_EQ(kits[slot].name, "Standard") << slot;
    EXPECT_EQ(kits[15].name, moreKits ? "CM-64/32" : "Standard");
    // Program 25 shares program 24's group of eight: its own kit takes no slot.
    EXPECT_EQ(kits[3].name, moreKits ? "Electronic" : "Standard");
    EXPECT_EQ(plan.patchCategories[2].patches[0].channels[9].name, "Standard");
  }
  // Each program's slot holds that program's kit.
  for (int program : {0, 8, 24, 56, 127})
    EXPECT_EQ(drumProgramOfSlot(engine::drumKitSlotOfProgram(program)), program) << program;
  EXPECT_EQ(drumProgramOfSlot(engine::drumKitSlotOfProgram(25)), 24);
  EXPECT_EQ(drumProgramOfSlot(9), 0);
}

// The whole of the fixture's first sample, looped over its values 2..6.
Take loopedTake(const sf2::SoundFont &sf)
{
  Take take;
  take.sample = 0;
  take.start = sf.samples[0].start;
  take.end = sf.samples[0].end;
  take.looped = true;
  take.loopStart = take.start + 2;
  take.loopEnd = take.start + 6;
  return take;
}

TEST(GmLibrary, RenderedTakeIsCutAfterItsLoopAndLowered)
{
  using namespace sf2;
  std::vector<int16_t> values = {1000, -1000, 32767, -32768, 500, 600, 700, 800, 900, 1000};
  sf2::SoundFont sf = melodic({{"s", values, 2, 6}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})});
  Take take = loopedTake(sf);
  take.cutCentibels = 60; // 6 dB: x 0.50119
  TakeData d = renderTake(sf, take);
  EXPECT_EQ(d.values, (std::vector<int16_t>{501, -501, 16422, -16423, 251, 301}));
  EXPECT_EQ(d.loopStart, 3);
  take.looped = false;
  take.cutCentibels = 0;
  d = renderTake(sf, take);
  EXPECT_EQ(d.values.size(), 10u);
  EXPECT_EQ(d.loopStart, 0);
}

// The channel's volume envelope falls as the slowest of the sounds at the keys songs end on
// (middle C's, and the tails of keys 36..84); a zone that falls faster, by its own decay or by
// its key's share of a key-tracked decay, carries the difference in its take. (Falling as middle
// C's, a piano's low keys fell silent seconds before the reference's.)
TEST(GmLibrary, ZonesThatFallFasterCarryTheirFallInTheirTakes)
{
  using namespace sf2;
  struct Case {
    const char *name;
    std::vector<Gen> high;   // the zone of keys 64..127, besides its sample and root
    double centibelsAtOneSecond; // its fade one second in; 0: no fade
    double lowCentibelsAtOneSecond = 0.0; // the fade of the zone of keys 0..63 a second in
  };
  // The low zone falls 96 dB in 4 s (24 dB a second).
  const Case cases[] = {
      {"same fall", {gen(decayVolEnv, 2400)}, 0.0},
      {"twice as fast", {gen(decayVolEnv, 1200)}, 240.0},
      // Key 84 is 24 keys above 60: 1200 timecents shorter.
      {"key-tracked decay", {gen(decayVolEnv, 2400), gen(keynumToVolEnvDecay, 50)}, 240.0},
      // Twice as slow: the channel falls as the high zone, 12 dB a second, the low one carries the rest.
      {"slower", {gen(decayVolEnv, 3600)}, 0.0, 120.0},
      // Slower by the second it holds: the low zone carries that second's fall.
      {"held for a second first", {gen(decayVolEnv, 2400), gen(holdVolEnv, 0)}, 0.0, 240.0},
  };
  for (const Case &k : cases) {
    std::vector<Gen> high = k.high;
    high.push_back(gen(sustainVolEnv, 1000));
    high.push_back(gen(sampleModes, 1));
    high.push_back(gen(overridingRootKey, 84)); // played at its own rate in its zone of keys 81..86
    sf2::SoundFont sf = melodic({{"low", ramp(100), 10, 90}, {"high", ramp(100), 10, 90}},
                                {Sf2Fixture::sampleZone(0, 0, 63, {gen(decayVolEnv, 2400), gen(sustainVolEnv, 1000),
                                                                   gen(sampleModes, 1)}),
                                 Sf2Fixture::sampleZone(1, 64, 127, high)});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 0);
    ASSERT_NE(osc, nullptr) << k.name;
    const Take &low = plan.takes[zoneAt(*osc, 40).take];
    if (k.lowCentibelsAtOneSecond == 0.0) {
      EXPECT_TRUE(low.fadeCentibels.empty()) << k.name;
    } else {
      ASSERT_GT(low.fadeCentibels.size(), 40u) << k.name;
      EXPECT_NEAR(low.fadeCentibels[40], k.lowCentibelsAtOneSecond, 2.0) << k.name; // 40 points of 25 ms
    }
    const Take &take = plan.takes[zoneAt(*osc, 84).take];
    if (k.centibelsAtOneSecond == 0.0) {
      EXPECT_TRUE(take.fadeCentibels.empty()) << k.name;
      continue;
    }
    ASSERT_EQ(take.fadeStep, 1103u) << k.name; // 25 ms at 44.1 kHz
    ASSERT_GT(take.fadeCentibels.size(), 40u) << k.name;
    EXPECT_EQ(take.fadeCentibels[0], 0) << k.name;
    EXPECT_NEAR(take.fadeCentibels[40], k.centibelsAtOneSecond * 40 * 1103 / 44100.0, 2.0) << k.name;
    EXPECT_EQ(take.fadeCentibels.back(), kFadeSilentCentibels) << k.name; // falls to silence within 4 s
  }
}

// A preset of three sounds at every key: the two loudest go to the oscillators, the third is
// heard through the kept one that falls most like it (its power added to that one's level, its
// fall mixed into that one's take), and the channel falls and releases as the sound that lasts
// longest, dropped or kept.
TEST(GmLibrary, AThirdSoundKeepsItsTailAndItsLoudness)
{
  using namespace sf2;
  struct Layer {
    int attenuation;
    bool quick; // falls 40 dB in 0.4 s and releases in 0.5 s; else held at full, released in 4 s
    bool once = false; // its sample plays once, for 2 ms, instead of looping
  };
  struct Case {
    const char *name;
    Layer layers[3];
    const char *volume, *sustain, *release;
    int cut[2];     // each oscillator's take against the loudest
    int settles[2]; // where each oscillator's fade comes to rest; 0: no fade
  };
  const Case cases[] = {
      // The slow sound is dropped: the first oscillator plays it too (+1.97 dB, 49 cB), and
      // its take settles 4.4 dB down, where the mix of the two holds, not 40 dB down.
      {"the dropped sound carries the tail", {{0, true}, {30, true}, {60, false}}, "-5.54", "100.0", "2.215", {0, 32}, {44, 400}},
      // Two slow sounds alike: the second oscillator plays both, 3 dB up.
      {"a kept sound carries the tail", {{0, true}, {60, false}, {60, false}}, "-6.90", "100.0", "2.215", {6, 0}, {400, 0}},
      {"three sounds alike", {{0, false}, {0, false}, {0, false}}, "-4.50", "100.0", "2.215", {0, 30}, {0, 0}},
      {"three quick sounds", {{0, true}, {30, true}, {60, true}}, "-5.54", "1.0", "0.250", {0, 32}, {0, 0}},
      // A dropped sound that plays out at once adds its power only while it plays: the first
      // oscillator then settles 2 dB below its raised level.
      {"the dropped sound plays out", {{0, true}, {30, true}, {60, false, true}}, "-5.54", "1.0", "0.250", {0, 32}, {20, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<FixtureSample> samples;
    std::vector<FixtureZone> zones;
    for (int i = 0; i < 3; ++i) {
      samples.push_back({"s" + std::to_string(i), std::vector<int16_t>(100, 10000), 10, 90});
      std::vector<Gen> g = {gen(initialAttenuation, k.layers[i].attenuation), gen(sampleModes, k.layers[i].once ? 0 : 1)};
      if (k.layers[i].quick)
        g.insert(g.end(), {gen(decayVolEnv, 0), gen(sustainVolEnv, 400), gen(releaseVolEnv, -1200)});
      else
        g.push_back(gen(releaseVolEnv, 2400));
      zones.push_back(Sf2Fixture::sampleZone(i, 0, 127, g));
    }
    sf2::SoundFont sf = melodic(samples, zones);
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    EXPECT_EQ(textOf(c, local::Volume), k.volume);
    EXPECT_EQ(textOf(c, local::AmpEnvelope + 2), k.sustain);
    EXPECT_EQ(textOf(c, local::AmpEnvelope + 3), k.release);
    for (int osc = 0; osc < 2; ++osc) {
      const PlannedWavetable *table = oscillator(plan, c, osc);
      ASSERT_NE(table, nullptr) << osc;
      const Take &take = plan.takes[zoneAt(*table, 60).take];
      EXPECT_EQ(take.cutCentibels, k.cut[osc]) << osc;
      if (k.settles[osc] == 0) {
        EXPECT_TRUE(take.fadeCentibels.empty()) << osc;
        continue;
      }
      ASSERT_FALSE(take.fadeCentibels.empty()) << osc;
      EXPECT_NEAR(take.fadeCentibels.back(), k.settles[osc], 1) << osc;
    }
  }
}

// A dropped sound is heard through the kept one whose level over the note is nearest its own,
// a delayed sound silent until its delay has passed: the seashore's third wave goes with the
// wave it sounds beside, not into the swell that waits two seconds (it was silent for them).
TEST(GmLibrary, ADroppedSoundGoesWithTheSoundItPlaysBeside)
{
  using namespace sf2;
  struct Case {
    const char *name;
    int swellDelay; // timecents
    int secondCut;  // the second oscillator's take against the loudest
  };
  const Case cases[] = {
      {"the loudest waits a second", 0, 10},   // the third joins the second: 3 dB up
      {"the loudest plays at once", -12000, 54}, // alike: the third joins the loudest, 1.46 dB up
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<FixtureSample> samples;
    for (int i = 0; i < 3; ++i) samples.push_back({"s" + std::to_string(i), std::vector<int16_t>(100, 10000), 10, 90});
    sf2::SoundFont sf = melodic(samples, {Sf2Fixture::sampleZone(0, 0, 127, {gen(delayVolEnv, k.swellDelay), gen(sampleModes, 1)}),
                                          Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, 100), gen(sampleModes, 1)}),
                                          Sf2Fixture::sampleZone(2, 0, 127, {gen(initialAttenuation, 100), gen(sampleModes, 1)})});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *second = oscillator(plan, program(plan, 0), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(plan.takes[zoneAt(*second, 60).take].cutCentibels, k.secondCut);
  }
}

// A wave laid under the first at its pitch and phase (a sine under a saw) adds to it as a wave: where
// it plays louder than the next sound by attenuation (a quiet saw of another period, set less far
// down), it takes the second oscillator, and that one is heard through the first as power. One
// no louder than the next (a synthesiser's saw laid again beside a detuned one) leaves it there.
TEST(GmLibrary, ALouderSoundInPhaseWithTheFirstTakesTheSecondOscillator)
{
  using namespace sf2;
  auto looped = [](int period, bool sine, int amplitude) {
    std::vector<int16_t> v(size_t(100 + 4 * period));
    for (size_t i = 0; i < v.size(); ++i) {
      const int at = int(i) % period;
      v[i] = int16_t(sine ? -amplitude * std::sin(2.0 * std::numbers::pi * at / period) : at * 2 * amplitude / period - amplitude);
    }
    return FixtureSample{"wave", v, 100, uint32_t(v.size())};
  };
  struct Case {
    const char *name;
    int underPeriod;    // of the sound set furthest down, a sine
    int otherAmplitude; // of the saw of another period set between
    int secondSample;
  };
  const Case cases[] = {{"a sine in phase with the saw, louder than the other saw", 100, 3000, 2},
                        {"a sine of another period", 73, 3000, 1},
                        {"a sine in phase with the saw, quieter than the other saw", 100, 15000, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // The sine lies under the keys looked at only: every program plays this preset, and the
    // phase of two sounds is weighed over a note at each key.
    std::vector<FixtureZone> zones = {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)}),
                                      Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, 50), gen(sampleModes, 1)})};
    for (int key : {36, 60, 96})
      zones.push_back(Sf2Fixture::sampleZone(2, key, key, {gen(initialAttenuation, 100), gen(sampleModes, 1)}));
    sf2::SoundFont sf =
        melodic({looped(100, false, 15000), looped(73, false, k.otherAmplitude), looped(k.underPeriod, true, 12000)}, zones);
    LibraryPlan plan = planGmPrograms(sf, 1);
    const PlannedWavetable *first = oscillator(plan, program(plan, 0), 0), *second = oscillator(plan, program(plan, 0), 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (int key : {36, 60, 96}) {
      EXPECT_EQ(plan.takes[zoneAt(*first, key).take].sample, 0) << key;
      EXPECT_EQ(plan.takes[zoneAt(*second, key).take].sample, k.secondSample) << key;
    }
  }
}

// A zone laid again over the top keys of the same sound (a pad's upper octave) plays in phase
// with it, 6 dB up; another sample laid there adds its power, 3 dB up.
TEST(GmLibrary, ASoundLaidTwicePlaysTwiceAsLoudWhereItIsDropped)
{
  using namespace sf2;
  struct Case {
    const char *name;
    int topSample; // the sample of the zone over keys 96..127
    int middleCut; // the first oscillator's take at middle C against the top keys'
  };
  const Case cases[] = {
      {"the same sound", 0, 60},
      {"another sample", 2, 30},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<FixtureSample> samples;
    for (int i = 0; i < 3; ++i) samples.push_back({"s" + std::to_string(i), std::vector<int16_t>(100, 10000), 10, 90});
    const std::vector<Gen> gens = {gen(initialAttenuation, 200), gen(sampleModes, 1)};
    sf2::SoundFont sf = melodic(samples, {Sf2Fixture::sampleZone(0, 0, 127, gens), Sf2Fixture::sampleZone(1, 0, 127, gens),
                                          Sf2Fixture::sampleZone(k.topSample, 96, 127, gens)});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *first = oscillator(plan, program(plan, 0), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plan.takes[zoneAt(*first, 100).take].cutCentibels, 0);
    EXPECT_EQ(plan.takes[zoneAt(*first, 60).take].cutCentibels, k.middleCut);
  }
}

// A sample played once ends in its take whatever its envelope: held at full to its end (a synth
// drum's tom), it keeps the channel held, and the quicker sound under it (the drum's sine, held
// a quarter second, then falling to silence in 0.6 s) carries its own fall in its take.
TEST(GmLibrary, ASoundPlayedOnceKeepsItsLevelToItsEnd)
{
  using namespace sf2;
  const FixtureSample tom{"tom", std::vector<int16_t>(22050, 10000)}; // half a second, played once
  const FixtureSample sine{"sine", std::vector<int16_t>(100, 3000), 10, 90};
  sf2::SoundFont sf =
      melodic({tom, sine}, {Sf2Fixture::sampleZone(0, 0, 127),
                            Sf2Fixture::sampleZone(1, 0, 127, {gen(holdVolEnv, -2400), gen(decayVolEnv, -884),
                                                               gen(sustainVolEnv, 1000), gen(sampleModes, 1),
                                                               gen(overridingRootKey, 60)})}); // its zone's key
  LibraryPlan plan = planGmLibrary(sf);
  const PlannedChannel &c = program(plan, 0);
  EXPECT_EQ(textOf(c, local::AmpEnvelope + 1), "0.000");
  EXPECT_EQ(textOf(c, local::AmpEnvelope + 2), "100.0");
  const PlannedWavetable *under = oscillator(plan, c, 1);
  ASSERT_NE(under, nullptr);
  const Take &take = plan.takes[zoneAt(*under, 60).take];
  EXPECT_TRUE(plan.takes[oscillator(plan, c, 0)->zones[0].take].fadeCentibels.empty());
  ASSERT_EQ(take.fadeStep, 1103u); // 25 ms
  ASSERT_GT(take.fadeCentibels.size(), 12u);
  for (size_t i = 0; i <= 10; ++i) EXPECT_EQ(take.fadeCentibels[i], 0) << i; // the hold
  EXPECT_NEAR(take.fadeCentibels[12], 80, 1); // 160 dB a second after it
  EXPECT_EQ(take.fadeCentibels.back(), kFadeSilentCentibels);
}

// The engine plays a take faster up the keys, and its fade with it: a region that falls faster
// than the channel is laid over zones of a few keys each where the oscillator has room (and
// where a scale tuning other than a semitone a key lays it so anyway), each take's fade timed at
// the pace of its own keys, not at the middle of the region's (a metallic pad's wire held a
// tenth as long two octaves up). A second oscillator's sound with a filter of its own, which it
// plays without, keeps one take: timed right, it would ring louder up the keys than its filter
// lets it.
TEST(GmLibrary, AFadeIsTimedWhereItsZoneIsPlayed)
{
  using namespace sf2;
  struct Case {
    const char *name;
    std::vector<Gen> quick; // besides its fall
    bool banded;
  };
  const Case cases[] = {
      {"half a semitone a key", {gen(scaleTuning, 50)}, true},
      {"a semitone a key", {}, true},
      {"a filter of its own", {gen(initialFilterFc, 6785)}, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Gen> quick = k.quick;
    for (Gen g : {gen(initialAttenuation, 60), gen(decayVolEnv, 0), gen(sustainVolEnv, 1000), gen(sampleModes, 1)})
      quick.push_back(g);
    sf2::SoundFont sf = melodic({{"held", ramp(100), 10, 90}, {"quick", ramp(100), 10, 90}},
                                {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)}), Sf2Fixture::sampleZone(1, 0, 127, quick)});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedWavetable *osc = oscillator(plan, program(plan, 0), 1);
    ASSERT_NE(osc, nullptr);
    if (!k.banded) {
      ASSERT_EQ(osc->zones.size(), 1u);
      const Take &take = plan.takes[osc->zones[0].take];
      ASSERT_FALSE(take.fadeCentibels.empty());
      EXPECT_NEAR(take.fadeStep / (take.rate * std::exp2((64 - osc->zones[0].rootKey) / 12.0)), 0.025, 0.0005); // keys 21..108
      continue;
    }
    int checked = 0;
    for (size_t z = 0; z < osc->zones.size(); ++z) {
      const int low = z == 0 ? 0 : osc->zones[z - 1].upperKey + 1, high = osc->zones[z].upperKey;
      // A half octave's zone, its key in the middle; a zone that stays put is one pitch at every key.
      if (osc->keyCents > 0 && high - low != 5) continue;
      const int band = low + ((60 - low) % 6 + 6) % 6;
      const Take &take = plan.takes[osc->zones[z].take];
      ASSERT_FALSE(take.fadeCentibels.empty()) << band;
      const double valuesPerSecond = take.rate * std::exp2((band - osc->zones[z].rootKey) * osc->keyCents / 1200.0);
      EXPECT_NEAR(take.fadeStep / valuesPerSecond, 0.025, 0.0005) << band;
      ++checked;
    }
    EXPECT_GE(checked, 10);
  }
}

// The channel's envelope has no delay. A sound that waits before its attack (a swell under a
// wave) neither gives the channel its attack nor plays from the note's start: its take stays
// silent through the delay and rises over its own attack.
TEST(GmLibrary, ADelayedSoundStartsWithinItsTake)
{
  using namespace sf2;
  struct Case {
    const char *name;
    int delay;            // of the loudest sound (timecents); its attack is half a second
    const char *attack;   // the channel's
    bool faded;           // the loudest sound's take carries its start
  };
  const Case cases[] = {
      {"no delay", -12000, "0.500", false},
      {"a delay shorter than a fade's step", -7000, "0.500", false},
      {"a second's delay", 0, "0.100", true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<FixtureSample> samples = {{"swell", std::vector<int16_t>(100, 10000), 10, 90},
                                          {"wave", std::vector<int16_t>(100, 10000), 10, 90}};
    // Both play at their own rate at middle C, so a fade step of its zone there is 25 ms.
    std::vector<FixtureZone> zones = {
        Sf2Fixture::sampleZone(0, 0, 127, {gen(delayVolEnv, k.delay), gen(attackVolEnv, -1200), gen(sampleModes, 1),
                                           gen(overridingRootKey, 60)}),
        Sf2Fixture::sampleZone(1, 0, 127, {gen(initialAttenuation, 60), gen(attackVolEnv, -3986),
                                           gen(sampleModes, 1), gen(overridingRootKey, 60)})};
    LibraryPlan plan = planGmLibrary(melodic(samples, zones));
    const PlannedChannel &c = program(plan, 0);
    EXPECT_EQ(textOf(c, local::AmpEnvelope), k.attack);
    const PlannedWavetable *first = oscillator(plan, c, 0), *second = oscillator(plan, c, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(plan.takes[zoneAt(*second, 60).take].fadeCentibels.empty());
    const Take &take = plan.takes[zoneAt(*first, 60).take];
    if (!k.faded) {
      EXPECT_TRUE(take.fadeCentibels.empty());
      continue;
    }
    ASSERT_EQ(take.fadeStep, 1103u);
    ASSERT_GT(take.fadeCentibels.size(), 50u);
    // Silent, but not so deep that the take ends, until the delay has passed (point 40 is 1.0004 s).
    EXPECT_EQ(take.fadeCentibels[0], kFadeSilentCentibels - 1);
    EXPECT_EQ(take.fadeCentibels[39], kFadeSilentCentibels - 1);
    EXPECT_NEAR(take.fadeCentibels[50], 60, 1); // a quarter second into its attack: half the level
    EXPECT_EQ(take.fadeCentibels.back(), 0);    // at full once the attack is over
  }
}

TEST(GmLibrary, AFadedTakePlaysItsLoopOutThroughTheFade)
{
  sf2::SoundFont sf = melodic({{"s", std::vector<int16_t>(10, 10000), 2, 6}}, {Sf2Fixture::sampleZone(0, 0, 127)});
  Take take = loopedTake(sf);
  take.fadeStep = 4;
  take.fadeCentibels = {0, 60, 120}; // 12 dB over 8 values, then held
  TakeData d = renderTake(sf, take);
  // Eight values through the fade (the loop repeated), then one turn of the loop at its last level.
  EXPECT_EQ(d.values, (std::vector<int16_t>{10000, 8414, 7079, 5957, 5012, 4217, 3548, 2985, 2512, 2512, 2512, 2512}));
  EXPECT_EQ(d.loopStart, 9);
  // A fade that reaches silence ends the take there, loop or not.
  take.fadeCentibels = {0, 400, kFadeSilentCentibels};
  d = renderTake(sf, take);
  EXPECT_EQ(d.values.size(), 8u);
  EXPECT_EQ(d.loopStart, 0);
  EXPECT_EQ(d.values[4], 100); // 40 dB down
}

// The velocity amount follows the preset's level against velocity, its velocity layers included:
// their attenuation, and how loud a note of each plays under its envelope and through its
// filter (soft layers are often only shorter or darker).
TEST(GmLibrary, VelocityLayersShapeTheVelocityAmount)
{
  using namespace sf2;
  struct Case {
    const char *name;
    std::vector<Gen> soft; // the layer below velocity 64; the loud layer has none of these
    const char *amount;
  };
  const Case cases[] = {
      {"one level", {}, "90.5"}, // the default (v/127)^2 under the engine's cube
      {"soft layer quieter", {gen(initialAttenuation, 100)}, "94.1"},
      {"soft layer louder", {gen(initialAttenuation, -100)}, "81.2"},
      {"soft layer much louder", {gen(initialAttenuation, -300)}, "57.3"},
      {"... but sustains lower", {gen(initialAttenuation, -300), gen(sustainVolEnv, 100)}, "85.5"},
      {"... but dies sooner", {gen(initialAttenuation, -300), gen(decayVolEnv, 2400), gen(sustainVolEnv, 1000)}, "79.3"},
      // The cutoff that follows the velocity takes the darkness; the amplitude only the rest.
      {"... but darker", {gen(initialAttenuation, -300), gen(initialFilterFc, 11000)}, "44.2"},
  };
  // A looped wave of about 5.5 kHz, so a cutoff below it takes level away.
  std::vector<int16_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(i % 8 < 4 ? 10000 : -10000);
  for (const Case &k : cases) {
    std::vector<Gen> soft = {range(velRange, 0, 63), gen(sampleModes, 1), gen(initialAttenuation, 400)};
    for (const Gen &g : k.soft)
      if (g.oper == initialAttenuation)
        soft[2].amount = uint16_t(400 + int16_t(g.amount));
      else
        soft.push_back(g);
    sf2::SoundFont sf = melodic({{"s", wave, 0, 64}},
                                {Sf2Fixture::sampleZone(0, 0, 127, soft),
                                 Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 64, 127), gen(sampleModes, 1),
                                                                    gen(initialAttenuation, 400)})});
    LibraryPlan plan = planGmPrograms(sf, 1);
    EXPECT_EQ(textOf(program(plan, 0), local::AmpEnvVelocityAmount), k.amount) << k.name;
  }
  // The engine's cube at the fitted amount plays the velocities songs use within 4.5 dB of the
  // default (v/127)^2, the softest ones the furthest off.
  const double amount = std::atof(cases[0].amount) / 100.0;
  for (int velocity : {40, 64, 100}) {
    const double v = velocity / 127.0;
    EXPECT_NEAR(20.0 * std::log10((v * v * v - 1.0) * amount + 1.0), 40.0 * std::log10(v), 4.5) << velocity;
  }
}

// Tests that read one program plan only the first programs: planned alone, a program gets what
// the whole library gives it, settings, wavetables and takes alike. Two velocity layers, the soft
// one louder and darker, and a layer of another sample in the second oscillator.
TEST(GmLibrary, TheFirstProgramsPlannedAlonePlayAsInTheWholeLibrary)
{
  using namespace sf2;
  std::vector<int16_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(i % 8 < 4 ? 10000 : -10000);
  const sf2::SoundFont sf = melodic(
      {{"s", wave, 0, 64}, {"t", ramp(100), 0, 100}},
      {Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 0, 63), gen(sampleModes, 1), gen(initialFilterFc, 11000)}),
       Sf2Fixture::sampleZone(0, 0, 127, {range(velRange, 64, 127), gen(sampleModes, 1), gen(initialAttenuation, 300)}),
       Sf2Fixture::sampleZone(1, 0, 127, {gen(sampleModes, 1), gen(initialAttenuation, 100)})});
  const LibraryPlan whole = planGmLibrary(sf), first = planGmPrograms(sf, 2);
  ASSERT_EQ(first.patchCategories.size(), 3u);
  ASSERT_EQ(first.patchCategories[0].patches.size(), 2u);
  EXPECT_EQ(first.patchCategories[1].patches.size(), whole.patchCategories[1].patches.size());
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const PlannedChannel &alone = program(first, p), &within = program(whole, p);
    ASSERT_EQ(alone.settings.size(), within.settings.size());
    for (size_t i = 0; i < alone.settings.size(); ++i) {
      const Setting &a = alone.settings[i], &w = within.settings[i];
      EXPECT_TRUE(a.kind == w.kind && a.local == w.local && a.value == w.value && a.text == w.text &&
                  a.target == w.target)
          << "setting " << a.local << " " << a.value << " \"" << a.text << "\" against " << w.local << " " << w.value
          << " \"" << w.text << "\"";
    }
    for (int osc = 0; osc < 2; ++osc) {
      const PlannedWavetable *a = oscillator(first, alone, osc), *w = oscillator(whole, within, osc);
      ASSERT_EQ(a == nullptr, w == nullptr) << "oscillator " << osc;
      if (!a) continue;
      ASSERT_EQ(a->zones.size(), w->zones.size());
      for (size_t z = 0; z < a->zones.size(); ++z) {
        EXPECT_EQ(a->zones[z].rootKey, w->zones[z].rootKey);
        EXPECT_EQ(a->zones[z].upperKey, w->zones[z].upperKey);
        EXPECT_TRUE(first.takes[size_t(a->zones[z].take)] == whole.takes[size_t(w->zones[z].take)])
            << "oscillator " << osc << " zone " << z;
      }
    }
  }
}

// The vibrato is a triangle every note starts from zero, in the direction of the SoundFont's depth.
TEST(GmLibrary, VibratoStartsWithEachNoteInItsDirection)
{
  using namespace sf2;
  struct Case {
    int depth;
    float wave; // normalised: 2 rises first, 3 falls first, of 0..9
  };
  for (const Case &k : {Case{30, 2.0f / 9.0f}, Case{-30, 3.0f / 9.0f}}) {
    sf2::SoundFont sf = melodic({{"s", ramp(100)}}, {Sf2Fixture::sampleZone(0, 0, 127, {gen(vibLfoToPitch, k.depth)})});
    LibraryPlan plan = planGmLibrary(sf);
    const PlannedChannel &c = program(plan, 0);
    const Setting *wave = c.find(local::LfoWave), *sync = c.find(local::LfoKeySync);
    ASSERT_NE(wave, nullptr) << k.depth;
    ASSERT_NE(sync, nullptr) << k.depth;
    EXPECT_FLOAT_EQ(wave->value, k.wave) << k.depth;
    EXPECT_EQ(sync->value, 1.0f) << k.depth;
  }
}

} // namespace
