// The factory library's names are ours: the General MIDI program names and the kits' names, whatever
// the SoundFont calls its presets.
#include "tools/soundfont/GmLibrary.h"

#include "tools/soundfont/tests/Sf2FixtureRead.h"

#include <gtest/gtest.h>

namespace {

using namespace sftest;
using namespace sfconv;

TEST(FactoryNames, ProgramsAndKitsCarryTheGeneralMidiNamesNotTheSoundFonts)
{
  Sf2Fixture f;
  f.addSample({"s", ramp(100)});
  f.addInstrument({"inst", {Sf2Fixture::sampleZone(0, 0, 127)}});
  f.addPreset({"A Maker's Concert Grand Piano", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Fretless Bass Deluxe Long", 35, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Standard Kit of a Maker", 0, 128, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Orchestra Kit", 48, 128, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Box 808", 25, 128, {Sf2Fixture::instrumentZone(0)}});
  const LibraryPlan plan = planGmLibrary(read(f));

  const auto &programs = plan.patchCategories[0].patches;
  ASSERT_EQ(programs.size(), 128u);
  const struct {
    int program;
    const char *name;
  } named[] = {{0, "Grand Piano"}, {35, "Fretless Bass"}, {43, "Contrabass"}, {127, "Gunshot"}};
  for (const auto &n : named) EXPECT_EQ(programs[size_t(n.program)].name, n.name) << n.program;
  for (int p = 0; p < 128; ++p) {
    EXPECT_EQ(programs[size_t(p)].name, gmProgramName(p)) << p;
    EXPECT_EQ(programs[size_t(p)].channels[0].name, programs[size_t(p)].name) << "the channel list shows the same";
  }

  // Each kit is named by the kit that plays: a program the SoundFont lacks plays the standard one.
  const auto &kits = plan.patchCategories[1].patches;
  ASSERT_EQ(kits.size(), 16u);
  EXPECT_EQ(kits[0].name, "Standard");
  EXPECT_EQ(kits[6].name, "Orchestra");
  EXPECT_EQ(kits[8].name, "Standard") << "programs 64..71 have no kit here";
  EXPECT_EQ(kits[1].name, "Standard") << "no room kit in this SoundFont";
  for (const auto &kit : kits) EXPECT_EQ(kit.channels[0].name, kit.name);
  EXPECT_EQ(plan.patchCategories[2].patches[0].channels[0].name, "Grand Piano");
  EXPECT_EQ(plan.patchCategories[2].patches[0].channels[9].name, "Standard");
}

} // namespace
