// The command-line host against our probe plug-in (which writes down every call) and against an
// independent plug-in from the distribution.
#include "tools/tests/TestSupport.h"
#include "tools/vsthost/MidiFile.h"
#include "tools/vsthost/Renderer.h"
#include "tools/vsthost/VstPlugin.h"
#include "tools/vsthost/WavWriter.h"
#include "tools/vsthost/platform/HostPlatform.h"

#include "foundation/platform/podoPlatformShell.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using qtest::run;
using qtest::TempDir;

namespace {

const std::string hostExe = QUORIX_HOST_EXE;
const std::string probePlugin = QUORIX_PROBE_PLUGIN;
const std::string independentPlugin = "/usr/lib/vst/Kars-vst.so";  // dpf-plugins-vst: a synth exporting only main

struct Note {
  uint64_t tick;
  int key;
  int velocity;
};

// 480 ticks per quarter at 120 bpm: one tick is 1/960 s.
std::string writeNotes(const TempDir& dir, const std::vector<Note>& notes, uint64_t endTick)
{
  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.tempo(0, 120.0);
  for (const auto& n : notes) w.channel(n.tick, 0x90, uint8_t(n.key), uint8_t(n.velocity));
  w.endTrack(endTick);
  std::string path = dir / "notes.mid";
  EXPECT_TRUE(w.save(path));
  return path;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The calls the probe plug-in wrote down while the host rendered `song` with `options` into
// `output` (dir / "out.wav" when none is named); none, with a failure, where the host failed.
std::vector<std::string> probeCalls(const TempDir& dir, const std::vector<std::string>& options, const std::string& song,
                                    const std::string& output = "")
{
  std::string log = dir / "probe.log";
  std::vector<std::string> args = {hostExe, "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {probePlugin, song, output.empty() ? dir / "out.wav" : output});
  auto r = run(args, {"QUORIX_PROBE_LOG=" + log});
  if (r.exitCode != 0) {
    ADD_FAILURE() << "the host failed (" << r.exitCode << "): " << r.err;
    return {};
  }
  return qtest::readLines(log);
}

class MemorySink : public qhost::AudioSink {
public:
  std::vector<float> channels[4];
  bool write(const float* const* c, int32_t frames) override
  {
    for (int i = 0; i < 4; ++i) channels[i].insert(channels[i].end(), c[i], c[i] + frames);
    return true;
  }
};

}  // namespace

TEST(Host, DeliversEveryEventAtItsSampleOffsetForEachRateAndBlockSize)
{
  const std::vector<Note> notes = {{0, 60, 127}, {1, 61, 100}, {9, 62, 90}, {10, 63, 80}, {11, 64, 70}, {479, 65, 60}};
  struct Case {
    int rate;
    int block;
  };
  for (Case c : {Case{44100, 64}, Case{48000, 100}, Case{96000, 7}, Case{48000, 8192}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
    TempDir dir;
    std::string song = writeNotes(dir, notes, 480);
    auto lines = probeCalls(
        dir, {"-r", std::to_string(c.rate), "-b", std::to_string(c.block), "-t", "0.1", "-s", dir / "sub.wav"}, song,
        dir / "main.wav");
    auto events = linesStartingWith(lines, "event ");
    ASSERT_EQ(events.size(), notes.size());
    std::vector<long> expected;
    for (size_t i = 0; i < notes.size(); ++i) {
      long at = std::lround(double(notes[i].tick) / 960.0 * c.rate);
      expected.push_back(at);
      long absolute = -1, delta = -1;
      ASSERT_EQ(std::sscanf(events[i].c_str(), "event %ld %ld", &absolute, &delta), 2) << events[i];
      EXPECT_EQ(absolute, at) << events[i];
      EXPECT_GE(delta, 0);
      EXPECT_LT(delta, c.block);
      EXPECT_EQ((absolute - delta) % c.block, 0) << "the event is not in the block that holds it";
    }
    EXPECT_TRUE(linesStartingWith(lines, "offset ").empty());

    // The probe turns each note into one impulse: velocity on the main pair, key on the sub pair.
    auto main = qtest::readWav(dir / "main.wav");
    auto sub = qtest::readWav(dir / "sub.wav");
    ASSERT_TRUE(main.ok && sub.ok);
    EXPECT_EQ(main.rate, c.rate);
    EXPECT_EQ(long(main.left.size()), std::lround(0.5 * c.rate) + std::lround(0.1 * c.rate));
    EXPECT_EQ(sub.left.size(), main.left.size());
    for (size_t i = 0; i < main.left.size(); ++i) {
      auto hit = std::find(expected.begin(), expected.end(), long(i));
      if (hit == expected.end()) {
        ASSERT_EQ(main.left[i], 0.0f) << "stray sample at " << i;
        ASSERT_EQ(sub.right[i], 0.0f) << "stray sample at " << i;
      } else {
        const Note& n = notes[size_t(hit - expected.begin())];
        EXPECT_FLOAT_EQ(main.left[i], n.velocity / 127.0f);
        EXPECT_FLOAT_EQ(main.right[i], n.velocity / 127.0f);
        EXPECT_FLOAT_EQ(sub.left[i], n.key / 127.0f);
      }
    }
  }
}

// A song that ends with a pedal down has it lifted where it ends, as a player ends a song, so the
// tail holds the release of its last notes; pedals already up and other controllers are left alone.
TEST(Host, LiftsThePedalsASongLeavesDownAtItsEnd)
{
  TempDir dir;
  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.tempo(0, 120.0);
  w.channel(0, 0xB0, 64, 127);  // channel 1: sustain down and left down
  w.channel(0, 0xB2, 66, 100);  // channel 3: sostenuto down and left down
  w.channel(0, 0xB3, 64, 127);  // channel 4: sustain down, then up
  w.channel(0, 0xB0, 60, 127);  // not a pedal
  w.channel(0, 0x90, 60, 100);
  w.channel(240, 0x80, 60, 0);
  w.channel(240, 0xB3, 64, 0);
  w.endTrack(960);  // 1 s
  std::string song = dir / "pedals.mid";
  ASSERT_TRUE(w.save(song));
  auto events = linesStartingWith(probeCalls(dir, {"-r", "48000", "-b", "256", "-t", "0.5"}, song), "event");
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"event 48000 128 b0 40 00", "event 48000 128 b2 42 00"}));
}

TEST(Host, DrivesThePluginThroughItsLifeInOrder)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 960);
  auto lines = probeCalls(dir, {"-r", "48000", "-b", "256"}, song);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> lifecycle;
  for (const auto& l : lines)
    if (l.rfind("process", 0) != 0 && l.rfind("event", 0) != 0) lifecycle.push_back(l);
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"host vendor Quorix Project", "open", "rate 48000", "block 256",
                                                 "resume", "start", "stop", "suspend", "close"}));
  // Every processing call lies between resume and suspend and asks for at most one block.
  auto resume = std::find(lines.begin(), lines.end(), "resume");
  auto suspend = std::find(lines.begin(), lines.end(), "suspend");
  for (auto it = lines.begin(); it != lines.end(); ++it)
    if (it->rfind("process", 0) == 0) {
      EXPECT_TRUE(it > resume && it < suspend);
      long pos;
      int frames;
      ASSERT_EQ(std::sscanf(it->c_str(), "process %ld %d", &pos, &frames), 2);
      EXPECT_LE(frames, 256);
    }
}

TEST(Host, AnswersTimeInfoFollowingTheTempoMapAndMetre)
{
  TempDir dir;
  qhost::MidiFileWriter w(1, 480);
  w.beginTrack();
  w.tempo(0, 120.0);
  w.timeSignature(0, 3, 4);
  w.tempo(480, 60.0);  // after one quarter note (0.5 s)
  w.endTrack(480 * 7);
  w.beginTrack();
  w.channel(0, 0x90, 60, 100);
  w.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  w.channel(100, 0xE0, 0x00, 0x50);
  w.endTrack(480);
  std::string song = dir / "time.mid";
  ASSERT_TRUE(w.save(song));
  auto lines = probeCalls(dir, {"-r", "48000", "-b", "6000", "-t", "0"}, song);
  auto process = linesStartingWith(lines, "process ");
  // 0.5 s at 120 bpm, then 60 bpm: 1 + 6 quarters = 6.5 s = 52 blocks of 0.125 s.
  ASSERT_EQ(process.size(), 52u);
  EXPECT_EQ(process[0], "process 0 6000 tempo=120.000 ppq=0.0000 playing=1 sig=3/4 bar=0.0000");
  EXPECT_EQ(process[2], "process 12000 6000 tempo=120.000 ppq=0.5000 playing=1 sig=3/4 bar=0.0000");
  EXPECT_EQ(process[4], "process 24000 6000 tempo=60.000 ppq=1.0000 playing=1 sig=3/4 bar=0.0000");
  EXPECT_EQ(process[6], "process 36000 6000 tempo=60.000 ppq=1.2500 playing=1 sig=3/4 bar=0.0000");
  EXPECT_EQ(process[20], "process 120000 6000 tempo=60.000 ppq=3.0000 playing=1 sig=3/4 bar=3.0000");

  auto sysex = linesStartingWith(lines, "sysex ");
  ASSERT_EQ(sysex.size(), 1u);
  EXPECT_EQ(sysex[0], "sysex 0 f04110421240007f0041f7");
  auto events = linesStartingWith(lines, "event ");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "event 5000 5000 e0 00 50");  // tick 100 at 120 bpm: 100/960 s
}

TEST(Host, FailsClearlyWithoutLeavingOutputBehind)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 480);
  std::string garbage = dir / "garbage.mid";
  {
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("MThd this is not really a MIDI file", f);
    std::fclose(f);
  }
  std::string notAPlugin = dir / "not-a-plugin.so";
  std::filesystem::copy_file(garbage, notAPlugin);
  std::string out = dir / "out.wav";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no arguments", {hostExe}, 1, "wrong number of arguments"},
      {"unknown option", {hostExe, "--loud", probePlugin, song, out}, 1, "unknown option"},
      {"unsupported rate", {hostExe, "-r", "22050", probePlugin, song, out}, 1, "44100, 48000 or 96000"},
      {"block size zero", {hostExe, "-b", "0", probePlugin, song, out}, 1, "block size"},
      {"missing plug-in", {hostExe, dir / "nothing.so", song, out}, 2, "plug-in not found"},
      {"plug-in is a folder", {hostExe, dir.path(), song, out}, 2, "is a folder; name the plug-in's file in it"},
      {"not a plug-in", {hostExe, notAPlugin, song, out}, 2, "cannot load"},
      {"empty plug-in name", {hostExe, "", song, out}, 1, "the plug-in needs a file name, not an empty one"},
      {"missing song", {hostExe, probePlugin, dir / "nothing.mid", out}, 3, "cannot open"},
      {"song is a folder", {hostExe, probePlugin, dir.path(), out}, 3, "it is a folder; name a MIDI file in it"},
      {"malformed song", {hostExe, probePlugin, garbage, out}, 3, "bad header length"},
      {"unwritable output", {hostExe, probePlugin, song, dir / "no/such/folder/out.wav"}, 4, "cannot write"},
      {"unwritable sub output", {hostExe, "-s", dir / "no/such/sub.wav", probePlugin, song, out}, 4, "cannot write"},
      // An empty name is no name, never "no file".
      {"empty sub output", {hostExe, "-s", "", probePlugin, song, out}, 1, "-s needs a file name, not an empty one"},
      {"empty screenshot", {hostExe, "--editor", "0", "--screenshot", "", probePlugin}, 1,
       "--screenshot needs a file name, not an empty one"},
      {"empty song to play", {hostExe, "--editor", "0", "--play", "", probePlugin}, 1, "--play needs a file name"},
      // Found out before the editor shows (this one has none): a display is never needed to hear it.
      {"screenshot into a folder", {hostExe, "--editor", "0", "--screenshot", dir.path(), probePlugin}, 4,
       "it is a folder; name a file in it"},
      {"screenshot into no folder", {hostExe, "--editor", "0", "--screenshot", dir / "no/such/shot.png", probePlugin}, 4,
       "no such folder: "},
      // One byte or unit more than the folder holds, found out before the render rather than at its end.
      {"output name too long", {hostExe, probePlugin, song, dir / std::string(252, 'n') + ".wav"}, 4,
       " long, and a file name in that folder holds at most 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // A name of 204 letters beyond ASCII: within what Windows takes (255 UTF-16 units), beyond what the
  // file system under Wine holds (255 bytes): found out before the render, with the system's reason.
  std::string accented;
  for (int i = 0; i < 204; ++i) accented += "\xC3\xA9";  // e acute
  const std::string tooLong = dir / accented + ".wav";
  auto refused = run({hostExe, probePlugin, song, tooLong});
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_NE(refused.err.find("cannot write "), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("wrote"), std::string::npos) << "refused before the render: " << refused.err;

  // A render whose file cannot be put in its place once done (something made there meanwhile) says why.
  auto blocked = run({hostExe, "-q", probePlugin, song, out}, {"QUORIX_PROBE_BLOCK=" + out});
  EXPECT_EQ(blocked.exitCode, 4) << blocked.err;
  const size_t said = blocked.err.find("could not be put in place of " + out + ": ");
  ASSERT_NE(said, std::string::npos) << blocked.err;
  EXPECT_GT(blocked.err.find('\n', said), said + ("could not be put in place of " + out + ": ").size())
      << "the system's reason: " << blocked.err;
  EXPECT_TRUE(std::filesystem::is_directory(out + "/inside"));
}

// The usage names an output with --editor only where a song plays, the one case that takes one.
TEST(Host, TheUsageNamesTheEditorsOutputOnlyWithASongToPlay)
{
  const auto help = run({hostExe, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  std::vector<std::string> forms;  // each form of the usage, its continued lines joined
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line) && line.rfind("Renders", 0) != 0;) {
    if (line.find("quorix-host ") != std::string::npos)
      forms.push_back(line);
    else if (!forms.empty())
      forms.back() += line;
  }
  int editorForms = 0;
  for (const std::string& form : forms) {
    if (form.find("--editor") == std::string::npos) continue;
    ++editorForms;
    const bool takesOutput = form.find("OUT.wav") != std::string::npos;
    const bool playsSong = form.find(" --play SONG.mid") != std::string::npos && form.find("[--play") == std::string::npos;
    EXPECT_EQ(takesOutput, playsSong) << form;
  }
  EXPECT_GE(editorForms, 1) << help.out;
}

// The host's verdict and the warnings it shows are its own plug-in instance's, read from that instance's
// debugger output: a line another process logs into the log file every process running the plug-in
// shares is not this render's (it once ended a render "would play only silence", status 5), the
// instance's own word that it has no sound library is (status 5, nothing written), and text a library
// writes on standard error is passed on as it came.
TEST(Host, TheVerdictAndTheWarningsAreTheRunsOwn)
{
  TempDir dir;
  const std::string song = writeNotes(dir, {{0, 60, 100}}, 480);
  const std::string out = dir / "out.wav";
  const std::string config = dir / "config";
  const std::string sharedLog = config + "/Kestrane/Quorix/Quorix.log";
  std::filesystem::create_directories(config + "/Kestrane/Quorix");
  const std::string noLibrary = "Kestrane:Quorix: no sound library in " + (dir / "elsewhere") +
                                ": the instrument plays silence";
  const std::vector<std::string> home = {std::string(qtestos::configFolderVariable) + "=" + config,
                                         "QUORIX_REGISTRY=" + (dir / "registry"),
                                         "QUORIX_REGISTRY_SYSTEM=" + (dir / "system"), "QUORIX_DEBUG="};
  auto render = [&](std::vector<std::string> env) {
    env.insert(env.end(), home.begin(), home.end());
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    return run({hostExe, "-q", probePlugin, song, out}, env);
  };

  const auto other = render({"QUORIX_PROBE_SHARED_LOG=" + sharedLog, "QUORIX_PROBE_SAY=[2024/03/07 14:05:09] (warning) " + noLibrary});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(other.err.find(noLibrary), std::string::npos) << "another process's line: " << other.err;

  const auto own = render({"QUORIX_PROBE_SAY=(warning) " + noLibrary});
  EXPECT_EQ(own.exitCode, 5) << own.err;
  EXPECT_NE(own.err.find("quorix-host: plug-in warning: " + noLibrary + "\n"), std::string::npos) << own.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  const std::string complaint = "libfoo: a complaint of a library the plug-in uses";
  const auto passed = render({"QUORIX_PROBE_COMPLAIN=" + complaint});
  EXPECT_EQ(passed.exitCode, 0) << passed.err;
  EXPECT_NE(passed.err.find(complaint + "\n"), std::string::npos) << passed.err;
}

// Any name a user can type is the file used, and is printed as typed: letters beyond the system's
// code page and beyond its 16-bit units, in the plug-in's, the song's and both outputs' names.
TEST(Host, TakesAndShowsNamesBeyondAscii)
{
  TempDir dir;
  const std::string folder = dir / "Meine Lieder \xC3\xBC";               // ü
  const std::string plugins = dir / "Plug-ins \xE2\x99\xAA \xF0\x9F\x8E\xB9";  // ♪, and a keyboard beyond 16 bits
  ASSERT_TRUE(podo::platform::createFolder(folder));
  ASSERT_TRUE(podo::platform::createFolder(plugins));
  const std::string plugin = plugins + "/Pr\xC3\xB6" "be" + probePlugin.substr(probePlugin.rfind('.'));
  std::filesystem::copy_file(qhost::platform::filesystemPath(probePlugin), qhost::platform::filesystemPath(plugin));
  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.channel(0, 0x90, 60, 100);
  w.endTrack(960);
  const std::string song = dir / "D\xC3\xA4mo \xE2\x99\xAA.mid";  // Dämo ♪.mid
  ASSERT_TRUE(w.save(song));

  const std::string out = folder + "/o2.wav", sub = folder + "/S\xC3\xBC\xC3\x9F.wav";
  auto r = run({hostExe, "-s", sub, plugin, song, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(song + ": 0:01 plus 2.0 s of tail\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("wrote " + out + ": 3.0 s"), std::string::npos) << r.err;
  EXPECT_TRUE(qtest::readWav(out).ok);
  EXPECT_TRUE(qtest::readWav(sub).ok);

  // A mistake names the file as typed too.
  const std::string missing = dir / "F\xC3\xBCnf \xE2\x99\xAA.mid";
  auto refused = run({hostExe, plugin, missing, folder + "/o3.wav"});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_EQ(refused.err.rfind("quorix-host: " + missing + ": cannot open: ", 0), 0u) << refused.err;
}

// Every failure, and every output that names an input, leaves the files already there as they were.
TEST(Host, NeverHarmsTheUsersFiles)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 4800);  // five seconds
  const std::string songBytes = qtest::readFile(song);
  std::string out = dir / "mix.wav", sub = dir / "sub.wav";
  const std::string previous = "the previous mix";
  std::filesystem::copy_file(probePlugin, dir / "probe.so");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing plug-in", {hostExe, dir / "nothing.so", song, out}, 2, "plug-in not found"},
      {"empty plug-in name", {hostExe, "", song, out}, 1, "the plug-in needs a file name, not an empty one"},
      {"missing song", {hostExe, probePlugin, dir / "nothing.mid", out}, 3, "cannot open"},
      {"song is a folder", {hostExe, probePlugin, dir.path(), out}, 3, "it is a folder; name a MIDI file in it"},
      {"unwritable sub output", {hostExe, "-s", dir / "no/such/sub.wav", probePlugin, song, out}, 4, "cannot write"},
      {"output is the song", {hostExe, probePlugin, song, song}, 1, "overwrite the input"},
      {"output is the plug-in", {hostExe, dir / "probe.so", song, dir / "probe.so"}, 1, "overwrite the input"},
      {"sub output is the song", {hostExe, "-s", dir / "../" + std::filesystem::path(dir.path()).filename().string() + "/notes.mid", probePlugin, song, out}, 1, "overwrite the input"},
      {"both outputs the same", {hostExe, "-s", dir / "./mix.wav", probePlugin, song, out}, 1, "must be different"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream f(out, std::ios::binary | std::ios::trunc);
      f << previous;
    }
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(qtest::readFile(out), previous);
    EXPECT_EQ(qtest::readFile(song), songBytes);
    EXPECT_GT(std::filesystem::file_size(dir / "probe.so"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(sub));
  }

#ifndef _WIN32
  // A file size limit (as a full disk) fails the write: the previous file stays and no temporary is left.
  {
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << previous;
  }
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &small);
  auto full = run({hostExe, probePlugin, song, out});
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(full.exitCode, 4) << full.err;
  EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
  EXPECT_EQ(qtest::readFile(out), previous);
#endif

  // A plug-in named without a folder is the file in the working folder; success replaces the output.
  auto relative = run({hostExe, "-q", "probe.so", "notes.mid", "mix.wav"}, {}, dir.path());
  EXPECT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_TRUE(qtest::readWav(out).ok);

  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
  EXPECT_EQ(entries, 3u);  // the song, the plug-in and the mix
}

// A song's length is told before rendering, and a runaway length is refused unless allowed.
TEST(Host, TellsTheSongsLengthAndRefusesARunawayOne)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 57600);  // one minute
  auto r = run({hostExe, probePlugin, song, dir / "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("notes.mid: 1:00 plus 2.0 s of tail"), std::string::npos) << r.err;

  // One delta of 0x0FFFFFFF ticks at 120 beats a minute and 96 ticks a quarter: about 388 hours.
  const unsigned char runaway[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};
  std::string longSong = dir / "long.mid";
  {
    std::ofstream f(longSong, std::ios::binary);
    f.write(reinterpret_cast<const char*>(runaway), sizeof runaway);
  }
  auto refused = run({hostExe, probePlugin, longSong, dir / "long.wav"});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("longer than 60:00; --max-length raises the limit"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "long.wav"));

  auto shortLimit = run({hostExe, "--max-length", "30", probePlugin, song, dir / "out.wav"});
  EXPECT_EQ(shortLimit.exitCode, 3);
  EXPECT_NE(shortLimit.err.find("lasts 1:00, longer than 0:30"), std::string::npos) << shortLimit.err;
}

// Integer formats clip at full scale, and the writer counts what it clipped; float keeps everything.
TEST(WavWriter, CountsSamplesClippedInIntegerFormats)
{
  TempDir dir;
  const float left[4] = {0.5f, 1.5f, -2.0f, 1.0f}, right[4] = {-1.0f, 0.0f, 1.01f, 0.0f};
  for (auto [format, clipped] : {std::pair{qhost::SampleFormat::Pcm16, 3}, std::pair{qhost::SampleFormat::Pcm24, 3},
                                 std::pair{qhost::SampleFormat::Float32, 0}}) {
    qhost::WavWriter w;
    ASSERT_TRUE(w.open(dir / "x.wav", 44100, format));
    ASSERT_TRUE(w.write(left, right, 4));
    EXPECT_EQ(w.clippedSamples(), clipped);
    ASSERT_TRUE(w.close());
    EXPECT_EQ(qtest::readWav(dir / "x.wav").left.size(), 4u);
  }
}

// Writes of any size, gathered into larger ones, reach the file whole and in order, also a last
// part smaller than what the writer gathers; a discarded file leaves nothing behind.
TEST(WavWriter, KeepsEveryFrameInOrderAcrossItsWrites)
{
  TempDir dir;
  const int32_t sizes[] = {1, 511, 512, 8192, 5000, 20000, 3};
  std::vector<float> left, right;
  qhost::WavWriter w;
  ASSERT_TRUE(w.open(dir / "x.wav", 44100, qhost::SampleFormat::Float32));
  for (int32_t n : sizes) {
    std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      l[size_t(i)] = float(left.size() + size_t(i)) * 1e-5f;
      r[size_t(i)] = -l[size_t(i)];
    }
    ASSERT_TRUE(w.write(l.data(), r.data(), n));
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(w.close());
  const auto wav = qtest::readWav(dir / "x.wav");
  EXPECT_EQ(wav.left, left);
  EXPECT_EQ(wav.right, right);

  qhost::WavWriter dropped;
  ASSERT_TRUE(dropped.open(dir / "y.wav", 44100, qhost::SampleFormat::Float32));
  ASSERT_TRUE(dropped.write(left.data(), right.data(), 100));
  dropped.discard();
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "x.wav");
  }
  EXPECT_EQ(entries, 1u);
}

// A plug-in file cut short is refused with what is wrong before the system loader maps it (which
// would end the host with a bus error), in every mode.
TEST(Host, RefusesAPlugInFileCutShortAndSaysWhy)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 480);
  const std::string whole = qtest::readFile(probePlugin);
  ASSERT_GT(whole.size(), 4000u);
  struct Case {
    const char* what;
    size_t length;
    const char* message;
  };
  const Case cases[] = {
      {"cut in its middle", whole.size() / 2, "the file is cut short"},
      {"cut after its header", 100, "the file is cut short"},
#ifdef _WIN32
      {"cut in its header", 20, "not a Windows module"},
#else
      {"cut in its header", 20, "not a shared library"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = dir / "cut.so";
    {
      std::ofstream f(cut, std::ios::binary | std::ios::trunc);
      f.write(whole.data(), std::streamsize(c.length));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{hostExe, cut, song, dir / "out.wav"}, std::vector<std::string>{hostExe, "--info", cut}}) {
      auto r = run(args);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
  // The whole file still loads.
  EXPECT_EQ(run({hostExe, "--info", probePlugin}).exitCode, 0);
}

#ifndef _WIN32
// Ctrl-C, a termination or a hang-up during a render remove the hidden partial output; the file
// already there stays as it was, and the host ends as the signal ends a process.
TEST(Host, AnInterruptedRenderLeavesNoPartialFileBehind)
{
  TempDir dir;
  // Fifty minutes: far longer than the moment it takes to stop it.
  std::string song = writeNotes(dir, {{0, 60, 100}}, 960ull * 60 * 50);
  const std::string out = dir / "mix.wav";
  const std::string previous = "the previous mix";
  auto partialFiles = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".mix.wav.", 0) == 0) found.push_back(e.path());
    return found;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    {
      std::ofstream f(out, std::ios::binary | std::ios::trunc);
      f << previous;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args = {hostExe, "-q", "-f", "16", probePlugin, song, out};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Stopped once the render has written its first megabyte.
    bool rendering = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rendering && std::chrono::steady_clock::now() < deadline) {
      for (const auto& p : partialFiles()) {
        std::error_code ignored;
        rendering = rendering || std::filesystem::file_size(p, ignored) > 1000000;
      }
      if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(rendering);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(partialFiles().empty()) << partialFiles()[0];
    EXPECT_EQ(qtest::readFile(out), previous);
  }
}

// An output the finished render could not be put in place of, or must not replace, is refused before
// the plug-in plays a note, with the reason in words; what carries the name is left as it was.
TEST(Host, RefusesAnOutputItCannotReplaceBeforeRendering)
{
  TempDir dir;
  // Twenty minutes: a refusal that came after the render would be seen as a timeout, not a quick exit.
  std::string song = writeNotes(dir, {{0, 60, 100}}, 960ull * 60 * 20);
  const std::string fifo = dir / "pipe.wav", folder = dir / "renders", locked = dir / "locked.wav",
                    link = dir / "link.wav", kept = dir / "kept.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::ofstream(locked) << "a finished mix";
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::ofstream(kept) << "the file the link leads to";
  std::filesystem::create_symlink(kept, link);
  const std::string nowhere = dir / "nowhere.wav", toFolder = dir / "to-folder.wav";
  std::filesystem::create_symlink(dir / "missing.wav", nowhere);
  std::filesystem::create_directory_symlink(folder, toFolder);

  struct Case {
    const char* name;
    std::string out;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder", folder, "it is a folder; name a file in it"},
      {"a folder named with its separator", folder + "/", "the output names a folder, not a file"},
      {"an empty name", "", "the output has no name"},
      {"a pipe", fifo, "it is a device, a pipe or a socket"},
      {"a read-only file", locked, "the file is read-only"},
      {"a link that leads to no file", nowhere, "it is a link that leads to no file"},
      {"a link to a folder", toFolder, "it is a link that leads to no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run({hostExe, "-q", probePlugin, song, c.out});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write " + c.out + ": " + c.reason), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Compared whole, never printed: a failure would be twenty minutes of WAV.
  EXPECT_TRUE(qtest::readFile(locked) == "a finished mix");
  EXPECT_TRUE(std::filesystem::is_symlink(nowhere));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.wav"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // A link to a file is followed, as the plug-in's saves follow it: the render replaces the file the
  // link names, and the link stays.
  auto followed = run({hostExe, "-q", probePlugin, writeNotes(dir, {{0, 60, 100}}, 480), link});
  EXPECT_EQ(followed.exitCode, 0) << followed.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(qtest::readWav(kept).ok);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // The system's null device is a device too, and standard output a device, a pipe or a link to a file
  // (wherever this test's output goes): refused, never replaced.
  EXPECT_EQ(qhost::WavWriter::refusal("/dev/null").rfind("it is a device", 0), 0u);
  EXPECT_NE(qhost::WavWriter::refusal("/dev/stdout"), "");
}

// The partial file a killed render left behind goes with the next render into that folder; one of a
// render still at work stays, and so does any file that only looks like one.
TEST(Host, TheNextRenderRemovesThePartialFilesOfKilledRenders)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 480);
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  using qhost::WavWriter;
  const std::string dead = WavWriter::partialName("mix.wav", gone, 1);
  const std::vector<std::string> stale = {dead, WavWriter::partialName("other.wav", gone, 12)};
  const std::vector<std::string> keep = {WavWriter::partialName("mix.wav", getpid(), 1), dead.substr(1),
                                         dead.substr(0, dead.size() - 6) + "x.part", dead + "ial"};
  for (const auto& names : {stale, keep})
    for (const std::string& name : names) std::ofstream(dir / name) << "half a render";
  auto r = run({hostExe, "-q", probePlugin, song, dir / "mix.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(qtest::readWav(dir / "mix.wav").ok);
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : keep) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}
#endif

// A partial file whose number names no process here is judged only when its name says the number was
// counted here: a render under Wine, on another machine or by an earlier host counts its own, and that
// render may still be at work. The leftover of a render killed here goes.
TEST(Host, TheNextRenderLeavesThePartialFilesOfRendersCountedElsewhere)
{
  TempDir dir;
  // Fifty minutes: far longer than the moment it takes to stop it.
  std::string song = writeNotes(dir, {{0, 60, 100}}, 960ull * 60 * 50);
  auto partialFiles = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  };
  {
    qtestos::RunningProgram render({hostExe, "-q", probePlugin, song, dir / "mix.wav"});
    ASSERT_TRUE(render.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (partialFiles().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    render.kill();
  }
  ASSERT_EQ(partialFiles().size(), 1u);
  const std::string killed = partialFiles()[0];
  // The killed render's number, as another count would write it.
  const size_t dash = killed.rfind('-'), dot = killed.rfind('.', dash);
  const std::string number = killed.substr(dot + 1, dash - dot - 1);
  const std::vector<std::string> foreign = {
      ".mix.wav." + number + "-1.part",                    // an earlier host's, which named no count
      ".mix.wav.0123456789abcdef." + number + "-1.part",  // another system's or machine's
      ".mix.wav.x" + killed.substr(dot - 16),             // a mark that only ends as this one does
  };
  for (const std::string& name : foreign) std::ofstream(dir / name) << "half a render";

  auto r = run({hostExe, "-q", probePlugin, writeNotes(dir, {{0, 60, 100}}, 480), dir / "other.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / killed)) << killed;
  for (const std::string& name : foreign) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(Host, ShowsProgressAndDescribesAPlugin)
{
  TempDir dir;
  std::string song = writeNotes(dir, {{0, 60, 100}}, 480);
  auto r = run({hostExe, "--progress", probePlugin, song, dir / "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("rendering ["), std::string::npos);
  EXPECT_NE(r.err.find("100%"), std::string::npos);

  auto info = run({hostExe, "--info", probePlugin});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("name: Probe\n"), std::string::npos);
  EXPECT_NE(info.out.find("unique id: Prob\n"), std::string::npos);
  EXPECT_NE(info.out.find("outputs: 4\n"), std::string::npos);
  EXPECT_NE(info.out.find("canDo receiveVstMidiEvent: 1\n"), std::string::npos);
  EXPECT_NE(info.out.find("parameter 1: Param1"), std::string::npos);
}

TEST(Host, PlaysAnIndependentPluginFromTheDistribution)
{
#ifdef _WIN32
  GTEST_SKIP() << "the independent plug-in is the Linux distribution's";
#endif
  ASSERT_TRUE(std::filesystem::exists(independentPlugin)) << "install the package dpf-plugins-vst";
  qhost::VstPlugin plugin;
  ASSERT_TRUE(plugin.load(independentPlugin)) << plugin.error();
  AEffect* e = plugin.effect();
  EXPECT_GE(e->numOutputs, 1);
  EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategSynth);
  EXPECT_FALSE(plugin.effectName().empty());
  for (int32_t i = 0; i < e->numParams; ++i) EXPECT_LT(plugin.parameterDisplay(i).size(), qhost::VstPlugin::textBufferBytes);

  qhost::MidiFileWriter w(0, 480);
  w.beginTrack();
  w.channel(0, 0x90, 57, 110);
  w.channel(480, 0x80, 57, 0);
  w.endTrack(960);
  auto bytes = w.bytes();
  qhost::MidiSong song;
  ASSERT_TRUE(song.parse(bytes.data(), bytes.size()));
  MemorySink sink;
  qhost::RenderOptions options;
  options.sampleRate = 48000;
  options.blockSize = 256;
  options.tailSeconds = 0.5;
  auto report = qhost::renderSong(plugin, song, options, sink);
  EXPECT_EQ(report.frames, 48000 + 24000);
  EXPECT_EQ(report.eventsSent, 2);
  EXPECT_EQ(report.nonFiniteSamples, 0);
  float peak = 0;
  for (float v : sink.channels[0]) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.01f) << "the note made no sound";
  plugin.unload();
  EXPECT_FALSE(plugin.loaded());

  // The same through the program, into a file.
  TempDir dir;
  std::string songPath = dir / "a.mid";
  ASSERT_TRUE(w.save(songPath));
  auto r = run({hostExe, "-q", "-f", "24", independentPlugin, songPath, dir / "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto wav = qtest::readWav(dir / "out.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.format, qtest::WavFormat::pcm24);
  EXPECT_GT(*std::max_element(wav.left.begin(), wav.left.end()), 0.01f);
}

TEST(DemoSong, IsAMinuteOfGeneralMidiWithDrumsBendsControllersAndAReset)
{
  qhost::MidiSong song;
  ASSERT_TRUE(song.load(QUORIX_DEMO_SONG)) << song.error();
  EXPECT_EQ(song.format(), 1);
  double seconds = song.secondsAt(song.lastTick());
  EXPECT_GT(seconds, 50.0);
  EXPECT_LT(seconds, 75.0);
  const std::vector<uint8_t> gsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  bool reset = false;
  int programs = 0, drumNotes = 0, bends = 0, controllers = 0;
  for (const auto& e : song.events()) {
    if (e.sysex) reset = reset || e.dump == gsReset;
    else if ((e.bytes[0] & 0xF0) == 0xC0 && (e.bytes[0] & 0x0F) != 9) ++programs;
    else if (e.bytes[0] == 0x99 && e.bytes[2] > 0) ++drumNotes;
    else if ((e.bytes[0] & 0xF0) == 0xE0) ++bends;
    else if ((e.bytes[0] & 0xF0) == 0xB0) ++controllers;
  }
  EXPECT_TRUE(reset);
  EXPECT_GE(programs, 4);
  EXPECT_GT(drumNotes, 100);
  EXPECT_GT(bends, 10);
  EXPECT_GT(controllers, 50);
}
