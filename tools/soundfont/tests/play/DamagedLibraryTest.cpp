// A library with a file missing, cut short or replaced by a folder, played through the plug-in in
// our host: only what that file held goes silent, the rest plays as with the whole library, and
// the log says which file.
#include "engine/EngineLimits.h"
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "host/KestraneVST.h"
#include "host/tests/TestHome.h"
#include "tools/soundfont/EngineText.h"
#include "tools/soundfont/GmLibrary.h"
#include "tools/soundfont/LibraryWriter.h"
#include "tools/soundfont/tests/Sf2Fixture.h"
#include "tools/soundfont/tests/play/PlayInstrument.h"
#include "tools/vsthost/VstPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: this file is compiled in one unit with the other play tests.
namespace damaged_library_test {

namespace {

namespace fs = std::filesystem;
namespace local = engine::local;
using namespace sftest;
using playtest::Instrument;

constexpr double kRate = 44100.0;

// A piano (program 1, the piano family's wavetables), a guitar (program 25, the guitar family's)
// and a kit with a snare: each its own looped tone or noise.
Sf2Fixture twoFamilies()
{
  using namespace sf2;
  Sf2Fixture f;
  auto tone = [](double period) {
    std::vector<int16_t> v(2200);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * double(i) / period)));
    return v;
  };
  std::vector<int16_t> noise(8000);
  uint32_t seed = 1;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise[i] = int16_t(double(int32_t(seed) >> 17) * (1.0 - double(i) / double(noise.size())));
  }
  f.addSample({"piano", tone(50.0), 200, 250, 22000, 69});
  f.addSample({"guitar", tone(25.0), 200, 225, 22000, 81});
  f.addSample({"snare", noise, 0, 0, 32000, 60});
  f.addInstrument({"piano", {Sf2Fixture::sampleZone(0, 0, 127, {gen(sampleModes, 1)})}});
  f.addInstrument({"guitar", {Sf2Fixture::sampleZone(1, 0, 127, {gen(sampleModes, 1)})}});
  f.addInstrument({"kit", {Sf2Fixture::sampleZone(2, 38, 38)}});
  f.addPreset({"Piano", 0, 0, {Sf2Fixture::instrumentZone(0)}});
  f.addPreset({"Guitar", 24, 0, {Sf2Fixture::instrumentZone(1)}});
  f.addPreset({"Standard", 0, 128, {Sf2Fixture::instrumentZone(2)}});
  return f;
}

// The library converted into a fresh folder the plug-in is pointed at.
std::string makeLibrary(const std::string &name)
{
  const std::string folder = qtest::testHome() + "/" + name + "/";
  std::vector<uint8_t> bytes = twoFamilies().bytes();
  sf2::SoundFont sf;
  std::string error;
  EXPECT_TRUE(sf2::readSoundFont(bytes.data(), bytes.size(), sf, error)) << error;
  sfconv::LibraryPlan plan = sfconv::planGmLibrary(sf);
  sfconv::WriteSummary summary;
  EXPECT_TRUE(sfconv::writeLibrary(sf, plan, folder, sfconv::engineValueFromText, "", summary, error)) << error;
  KestraneVST registry;
  EXPECT_TRUE(registry.writeMachineRegistryString(podoStr("Path"), podoStr(folder.c_str())));
  return folder;
}

// The plug-in's log file, found under the test's home; the lines a test waits for are appended.
std::string logText()
{
  for (const auto &entry : fs::recursive_directory_iterator(qtest::testHome()))
    if (entry.path().filename() == "Quorix.log") {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
  return {};
}

// The RMS of a dry note held 0.3 s on a channel, after a program change when one is given.
double heldNote(Instrument &instrument, int channel, int key, int program = -1)
{
  if (program >= 0) instrument.send(0xC0 | channel, program);
  instrument.send(0xB0 | channel, 91, 0);
  instrument.send(0xB0 | channel, 93, 0);
  instrument.play(0.02);
  instrument.send(0x90 | channel, key, 100);
  const std::vector<float> sound = instrument.play(0.3);
  instrument.send(0x80 | channel, key, 0);
  instrument.send(0xB0 | channel, 120, 0);
  instrument.play(0.05);
  double sum = 0;
  for (float v : sound) sum += double(v) * v;
  return std::sqrt(sum / double(sound.size()));
}

// How a test damages one file of a whole library.
struct Fault {
  const char *what;
  std::function<void(const fs::path &)> apply;
};
const Fault kFaults[] = {
    {"missing", [](const fs::path &file) { fs::remove(file); }},
    {"cut to 16 bytes", [](const fs::path &file) { fs::resize_file(file, 16); }},
    {"a folder in its place",
     [](const fs::path &file) {
       fs::remove(file);
       fs::create_directory(file);
     }},
};

}  // namespace

// Without the piano family's wavetables the piano is silent (never the guitar's waves, which stand
// first in the folder then), the guitar and the kit play as loud as with the whole library, and
// the log names the file.
TEST(DamagedLibrary, AWavetablesFileCostsOnlyItsOwnFamily)
{
  makeLibrary("whole");
  double piano = 0, guitar = 0, snare = 0;
  {
    Instrument whole(kRate);
    ASSERT_TRUE(whole.loaded) << whole.plugin.error();
    piano = heldNote(whole, 0, 69, 0);
    guitar = heldNote(whole, 0, 69, 24);
    snare = heldNote(whole, 9, 38);
  }
  ASSERT_GT(piano, 0.01);
  ASSERT_GT(guitar, 0.01);
  ASSERT_GT(snare, 0.01);

  int n = 0;
  for (const Fault &fault : kFaults) {
    SCOPED_TRACE(fault.what);
    const std::string folder = makeLibrary("wavetables-" + std::to_string(n++));
    const fs::path file = fs::path(folder) / "000 Piano.wvt";
    ASSERT_TRUE(fs::exists(file));
    fault.apply(file);
    const size_t logged = logText().size();
    Instrument instrument(kRate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    EXPECT_LT(heldNote(instrument, 0, 69, 0), 1e-4) << "the piano plays another family's waves";
    EXPECT_NEAR(heldNote(instrument, 0, 69, 24), guitar, guitar * 0.01);
    EXPECT_NEAR(heldNote(instrument, 9, 38), snare, snare * 0.01);
    const std::string said = logText().substr(logged);
    EXPECT_NE(said.find("000 "), std::string::npos) << said;
    EXPECT_TRUE(said.find(folder + "000 Piano.wvt") != std::string::npos || said.find("\"000 *.wvt\"") != std::string::npos)
        << said;
  }
}

// Without the set-up file the plug-in opens with what the General MIDI reset sets up, so a song
// that sends no reset plays: a piano on the first channel, the kit on the tenth.
TEST(DamagedLibrary, WithoutItsSetUpFileThePlugInOpensAsAResetLeavesIt)
{
  int n = 0;
  for (const Fault &fault : kFaults) {
    SCOPED_TRACE(fault.what);
    const std::string folder = makeLibrary("setup-" + std::to_string(n++));
    const fs::path file = fs::path(folder) / "050 GM Setup.pth";
    ASSERT_TRUE(fs::exists(file));
    fault.apply(file);
    const size_t logged = logText().size();
    Instrument instrument(kRate);
    ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    EXPECT_GT(heldNote(instrument, 0, 69), 0.01) << "the first channel is silent before any reset";
    EXPECT_GT(heldNote(instrument, 9, 38), 0.01) << "the drum channel is silent before any reset";
    const float wave = instrument.parameter(0, local::OscWave);
    const float kit = instrument.parameter(9, local::DrumWave + engine::kDrumKeyValues * (38 - 24));
    instrument.sendSysex({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    instrument.play(0.02);
    EXPECT_EQ(instrument.parameter(0, local::OscWave), wave);
    EXPECT_EQ(instrument.parameter(9, local::DrumWave + engine::kDrumKeyValues * (38 - 24)), kit);
    EXPECT_EQ(instrument.parameter(9, local::Mode), 1.0f);
    const std::string said = logText().substr(logged);
    EXPECT_NE(said.find("initial preset 050/000 not found"), std::string::npos) << said;
  }
}

// A samples file or the melodic patches missing, or a folder where one should be, is said in the
// log: the number of the file and what goes silent for it.
TEST(DamagedLibrary, AMissingFileOrAFolderInItsPlaceIsSaidInTheLog)
{
  struct Case {
    const char *file;
    const Fault &fault;
    std::vector<std::string> said;
  } cases[] = {
      {"000 GM Samples.smp", kFaults[0], {"no samples file \"000 *.smp\"", "key zones of the wavetables play nothing (the first in \"", ".wvt\", wavetable "}},
      {"000 GM Samples.smp", kFaults[2], {"000 GM Samples.smp is a folder, not a file", "no samples file \"000 *.smp\""}},
      {"000 General MIDI.pth", kFaults[0], {"no patches file \"000 *.pth\"", "find no melodic sounds"}},
      {"001 GM Drum Kits.pth", kFaults[2], {"001 GM Drum Kits.pth is a folder, not a file", "find no drum kits"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.fault.what);
    const std::string folder = makeLibrary("missing-" + std::to_string(n++));
    ASSERT_TRUE(fs::exists(fs::path(folder) / c.file));
    c.fault.apply(fs::path(folder) / c.file);
    const size_t logged = logText().size();
    {
      Instrument instrument(kRate);
      ASSERT_TRUE(instrument.loaded) << instrument.plugin.error();
    }
    const std::string said = logText().substr(logged);
    for (const std::string &text : c.said) EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
  }
}

}  // namespace damaged_library_test
