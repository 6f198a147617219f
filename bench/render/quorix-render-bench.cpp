// Renders General MIDI through our plug-in (with the command-line host and the factory library
// beside the plug-in) and through FluidSynth from the SoundFont that library was made from, and
// compares the two: loudness and peaks of songs, the level, velocity curve, pitch, brightness,
// balance and ring time of every program and drum kit, and the CPU time of each side.
#include "bench/render/Measures.h"
#include "engine/Quorix.h"
#include "tools/vsthost/MidiFile.h"
#include "tools/vsthost/Renderer.h"
#include "tools/vsthost/VstPlugin.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

// The process environment as POSIX provides it. Scratch walks this list once, dropping HOME and
// every XDG_ entry, to build the environment each child render is started with.
extern char **environ;

namespace {

using qbench::Stereo;
namespace fs = std::filesystem;

// Printed by usage(): to stdout for -h or --help, and to stderr after a problem. The default
// SoundFont and plug-in paths are build macros spliced in by string-literal concatenation, so the
// help shows the same defaults that Options::soundFont and pluginPath start from.
const char *usageText =
    "usage: quorix-render-bench [--runs N] [SONG.mid [SOUNDFONT.sf2]]\n"
    "       quorix-render-bench compare [options] [SONG.mid ...]\n"
    "       quorix-render-bench programs [options]\n"
    "       quorix-render-bench speed [options] [SONG.mid ...]\n"
    "       quorix-render-bench sends [options]\n"
    "Renders through the plug-in (quorix-host, factory library beside the plug-in, a scratch HOME)\n"
    "and through FluidSynth at its defaults (gain 0.2, reverb and chorus on, 44.1 kHz, 4-point\n"
    "interpolation) from the same SoundFont.\n"
    "Modes:\n"
    "  (none)     the old timing: wall time and memory of one song on each side (default: demo song)\n"
    "  compare    per song: integrated loudness (EBU R128) of each side and the difference, peaks and\n"
    "             samples above 1.0 (float output), side/mid ratio, FluidSynth's average voice count,\n"
    "             notes still above -60 dB 2 s after their note-off on each side, voices our MIDI program\n"
    "             changes stopped (PC stops); summary of the goals\n"
    "  programs   generated test files for the 128 programs and the drum kits: level at velocity 127,\n"
    "             velocity curve (20..100 against 127, without chorus), level at every key 36..96,\n"
    "             pitch (and its rise from the key below), spectral centroid and width (side/mid) there\n"
    "             without chorus and reverb (FluidSynth's width also with its chorus), width with the\n"
    "             effects, ring time at key 96, releases without effects (a 2 s note at key 60: time to\n"
    "             -30 dB, level 0.1, 0.5 and 1 s after the note-off; notes held 0.5, 2 and 4 s at keys\n"
    "             36..84: the tail every 10 ms 0.1..2 s after the note-off and when it ends), drum\n"
    "             left/right balance; summary and the rows outside the goals\n"
    "  sends      controllers 91 and 93 at 0, 64 and 127 on piano, strings and bells: the rise in level\n"
    "             against each side's own render at 0, the reverb tail 0.5 s after a short note, the\n"
    "             side/mid ratio\n"
    "  speed      CPU time (user+sys) per song, runs alternating between the sides, median per side,\n"
    "             a one-note file's start-up cost, ratios raw and minus start-up\n"
    "Options:\n"
    "  --list FILE        songs, one path a line ('#' starts a comment); adds to songs given\n"
    "  --runs N           speed and old timing: runs per side (default 3)\n"
    "  --soundfont FILE   the SoundFont for FluidSynth (default " QUORIX_SOUNDFONT ")\n"
    "  --plugin FILE      the plug-in, its factory library beside it (default " QUORIX_PLUGIN ")\n"
    "  --rows             programs: also print every program and drum key row\n"
    "  --notes            compare: per song, the notes only one side sounds 2 s after their note-off (channel,\n"
    "                     program, key, velocity, controllers at the note-off, each side's level) and a count\n"
    "                     per channel and program\n"
    "  --programs A-B     programs: only melodic programs A..B (0..127), no drum kits\n"
    "  --kits             programs: only the drum kits\n"
    "  --key-step N       programs: the swept keys N semitones apart (default 3: every octave's C, D#, F#, A)\n"
    "  --keys A-B         programs: the keys swept for level, pitch and centroid (default 36-96)\n"
    "  --pitches          programs: also print every swept key's pitch against FluidSynth and each side's\n"
    "                     rise from the key below\n"
    "  --releases         programs: only the release notes of the melodic programs\n"
    "  --csv              comma-separated tables instead of aligned text\n"
    "  --keep DIR         write the scratch files (test files, HOME) into DIR and keep them\n"
    "  -h, --help         this text\n"
    "Songs for the measured set (bench/render/songs.txt) come from Debian packages:\n"
    "  apt-get install openttd-openmsx simutrans-data planetblupi-music-midi freedink-data\n"
    "The wider set: bench/render/wider-songs.sh FOLDER, then --list FOLDER/songs.txt\n";

// Filled once by main from the command line, then read by whichever mode function runs. Every
// field has a default, so an empty command line gives the old one-song timing of the demo song.
struct Options {
  // "compare", "programs", "speed" or "sends", taken only from argv[1]. When empty, main runs the
  // old timing: timeOneSong with exactly one song.
  std::string mode;
  // For the old form, always one song: the first positional argument or the demo song. For the
  // other modes, the positional arguments plus every --list entry, with the demo song added when
  // none is given, except for programs and sends.
  std::vector<std::string> songs;
  std::string soundFont = QUORIX_SOUNDFONT;
  // Runs per side for speed and the old timing. main clamps it to at least 1, so the medians and
  // minima taken over the runs always have a value.
  int runs = 3;
  bool csv = false;
  bool rows = false;
  bool notes = false;                      // compare: the notes only one side sounds 2 s after their note-off
  // The inclusive range of melodic programs that writeTestFiles loops over. --kits sets
  // lastProgram to -1, so every program loop there runs zero times.
  int firstProgram = 0, lastProgram = 127; // programs: the melodic programs measured
  bool kits = true;                        // programs: the drum kits too
  // main clamps this to 1..12. With the default 36..96 and a step of 3, the sweep plays 21 keys:
  // (96 - 36) / 3 + 1.
  int keyStep = 3;                         // programs: semitones between the keys of the sweeps
  // The sweep range. comparePrograms walks every key in it one by one and finds only the keys
  // writeTestFiles actually played.
  int firstKey = 36, lastKey = 96;         // programs: the keys swept
  bool pitches = false;                    // programs: every swept key's pitch
  bool releasesOnly = false;               // programs: only the release notes
  // Empty means a fresh /tmp folder that is removed at exit. Otherwise Scratch creates this folder
  // if needed and leaves its contents in place.
  std::string keep; // a folder for the scratch files, kept afterwards
};

// ---------------------------------------------------------------------------------------------
// Tables

std::string number(double v, int decimals = 1)
{
  // Missing measures are NaN throughout, so a table cell shows "-" for them. Infinite levels, such
  // as silence, print as "inf" or "-inf" rather than as printf's own spelling.
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char text[64];
  // The precision comes in as the argument to "%.*f": number(-3.14159, 2) gives "-3.14", and
  // number(2.5, 0) rounds as printf does.
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Collects rows of already formatted cells under a title and a header row, then prints them once:
// either as comma-separated values or as columns padded to the widest cell. Rows are kept in
// insertion order and are never sorted.
class Table {
public:
  explicit Table(std::string title, std::vector<std::string> headers)
      : title_(std::move(title)), headers_(std::move(headers)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // The CSV form prints the header row first, then the rows, quoting cells as needed. The aligned
  // form measures each column over the header and all rows, prints the header, a rule, then the
  // rows.
  void print(bool csv) const
  {
    std::printf("\n%s\n", title_.c_str());
    if (csv) {
      for (const auto *row : all()) {
        for (size_t i = 0; i < row->size(); ++i) std::printf("%s%s", i ? "," : "", quoted((*row)[i]).c_str());
        std::printf("\n");
      }
      return;
    }
    // Widths are counted per header column, taking the widest cell of the header and every row in
    // that column.
    std::vector<size_t> width(headers_.size(), 0);
    for (const auto *row : all())
      for (size_t i = 0; i < row->size() && i < width.size(); ++i) width[i] = std::max(width[i], (*row)[i].size());
    auto line = [&](const std::vector<std::string> &row) {
      std::string out;
      for (size_t i = 0; i < row.size(); ++i) {
        const std::string &cell = row[i];
        // The pad is width minus the cell's length, computed through min so the unsigned
        // subtraction never wraps. For example, a 3-character cell in a 7-wide column gets 4
        // spaces.
        const std::string pad(width[i] - std::min(width[i], cell.size()), ' ');
        // The first column reads left to right; numbers line up on the right.
        out += i == 0 ? cell + pad : pad + cell;
        // Two spaces separate columns, and no trailing space follows the last column, so a line's
        // length matches the rule below the header.
        if (i + 1 < row.size()) out += "  ";
      }
      std::printf("%s\n", out.c_str());
    };
    line(headers_);
    // The rule spans every column plus two spaces between each pair. Widths {4, 3} give
    // (4+2)+(3+2) = 11, and 11 - 2 = 9 dashes, which matches "xxxx  yyy".
    size_t total = 0;
    for (size_t w : width) total += w + 2;
    std::printf("%s\n", std::string(total > 2 ? total - 2 : 0, '-').c_str());
    for (const auto &row : rows_) line(row);
  }

private:
  // Pointers to the header followed by every row, so the header is measured and printed by the
  // same loop as the rows without being copied.
  std::vector<const std::vector<std::string> *> all() const
  {
    std::vector<const std::vector<std::string> *> out{&headers_};
    for (const auto &row : rows_) out.push_back(&row);
    return out;
  }
  // A cell holding a comma or a double quote is wrapped in quotes, with each inner quote doubled:
  // a"b becomes "a""b". Any other cell is returned as it is.
  static std::string quoted(const std::string &cell)
  {
    if (cell.find_first_of(",\"") == std::string::npos) return cell;
    std::string out = "\"";
    for (char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  }
  std::string title_;
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// ---------------------------------------------------------------------------------------------
// Processes

// A temporary folder that also serves as the plug-in's HOME, so user files do not interfere.
class Scratch {
public:
  // Into `keep` when given (left in place afterwards), else a new folder under /tmp.
  explicit Scratch(const std::string &keep)
  {
    // This array is the template for mkdtemp, which replaces the trailing XXXXXX in place. That is
    // why the template is a writable array and not a string literal.
    char folder[] = "/tmp/quorix-render-bench-XXXXXX";
    std::error_code ec;
    if (!keep.empty()) {
      // create_directories returns false for a folder that already exists, so is_directory accepts
      // an existing --keep folder as well. The path is stored as an absolute path. If both checks
      // fail, path_ stays empty and ok() reports the failure.
      if (fs::create_directories(keep, ec) || fs::is_directory(keep)) path_ = fs::absolute(keep).string();
      kept_ = true;
    } else if (mkdtemp(folder))
      path_ = folder;
    // The home subfolder is created inside the scratch folder because every child is given HOME
    // pointing there. Without it, the plug-in's user files would have no folder to go to.
    if (!path_.empty()) fs::create_directories(home());
    // The children's environment is a copy of this process's environment without HOME or any XDG_
    // variable. A single HOME entry is then added, pointing into the scratch folder, so nothing
    // the renders read or write touches the user's own folders.
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
      environment_.push_back(entry);
    }
    environment_.push_back("HOME=" + home());
  }
  // Removes the scratch folder and everything in it unless --keep named it. The error_code
  // overload keeps a failed removal from throwing out of a destructor.
  ~Scratch()
  {
    std::error_code ec;
    if (!path_.empty() && !kept_) fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  bool kept() const { return kept_; }
  // Plain path concatenation. The test files, WAV outputs and song list all live flat in the
  // scratch folder.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::string home() const { return path_ + "/home"; }
  const std::vector<std::string> &environment() const { return environment_; }

private:
  std::string path_;
  bool kept_ = false;
  std::vector<std::string> environment_;
};

// The outcome of one child process as Child::wait measures it. The times and memory are meaningful
// only when wait4 succeeded.
struct Run {
  bool ok = false;
  double seconds = 0;    // wall time
  double cpuSeconds = 0; // user + system
  long peakKilobytes = 0;
  std::string failure; // how it ended when not ok
};

// Starts a program when constructed and reaps it in wait(), or in the destructor if wait() was
// never called. The time between the two is the wall time, so callers can do other work, such as
// renderBoth's in-process FluidSynth render, while the child runs.
class Child {
public:
  // Starts a program with its output to /dev/null.
  Child(const std::vector<std::string> &args, const std::vector<std::string> &environment)
  {
    // All three standard streams go to /dev/null, so neither program's chatter mixes into this
    // tool's tables on stdout or its progress lines on stderr.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv, envp;
    // posix_spawn takes non-const char pointers. The strings they point into belong to `args` and
    // `environment`, which outlive the call.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : environment) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    // The clock starts before the spawn, so the wall time includes the program's start-up.
    start_ = std::chrono::steady_clock::now();
    // posix_spawn uses argv[0] as the program's path and does not search PATH, so every command
    // built here names its executable by path. A failed spawn leaves pid_ at -1, and wait() then
    // reports "not started".
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Run wait()
  {
    Run r;
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills `usage` with that child's own resource counts. This is
    // what separates one run's CPU time and peak memory from the next run's.
    if (pid_ > 0 && wait4(pid_, &status, 0, &usage) == pid_) {
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      // CPU time is user time plus system time, each given as seconds and microseconds. For
      // example, 1 s 250000 µs of user time plus 0 s 50000 µs of system time gives 1.3 s.
      r.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
                     double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
      // Linux reports ru_maxrss in kilobytes, and report() divides by 1024 to show megabytes.
      r.peakKilobytes = usage.ru_maxrss;
      // Only a normal exit with status 0 counts as ok. A non-zero exit or a signal leaves its
      // description in `failure` for the error messages.
      r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (WIFEXITED(status)) r.failure = "exit status " + std::to_string(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) r.failure = "signal " + std::to_string(WTERMSIG(status));
    } else
      r.failure = "not started";
    // Clearing the pid marks the child as reaped, so the destructor does not wait a second time.
    pid_ = -1;
    return r;
  }
  // Reaps a child that was never waited for, so no finished process is left behind when a Child
  // goes out of scope early.
  ~Child()
  {
    if (pid_ > 0) wait();
  }

private:
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point start_;
};

// Runs a command to completion: spawn, then wait at once. speed and best use it one run after
// another.
Run run(const std::vector<std::string> &args, const std::vector<std::string> &environment)
{
  return Child(args, environment).wait();
}

// Shared by oursCommand for the child renders and by renderOurs for the in-process one. main
// replaces it with the --plugin value and checks that the file exists before any render.
std::string pluginPath = QUORIX_PLUGIN; // --plugin: another build or library to measure

// The command-line host renders `song` through the plug-in into the WAV file `out`. The "float"
// format keeps samples above 1.0, which peaks() counts.
std::vector<std::string> oursCommand(const std::string &song, const std::string &out)
{
  return {QUORIX_HOST_EXE, "-q", "-f", "float", pluginPath, song, out};
}

// The FluidSynth command line with the gain and rate written out explicitly, rendering the song to
// a float WAV file with the configured SoundFont. speed and the old timing measure this process's
// CPU time.
std::vector<std::string> fluidCommand(const Options &o, const std::string &song, const std::string &out)
{
  return {"/usr/bin/fluidsynth", "-ni", "-q", "-g", "0.2", "-r", "44100", "-T", "wav", "-O", "float",
          "-F", out, o.soundFont, song};
}

// Reads a WAV file into `out` as two channels at the file's own rate. A mono file is copied into
// both sides, and channels past the second are ignored. Returns false only when the file cannot be
// opened.
bool readWav(const std::string &path, Stereo &out)
{
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return false;
  const int channels = info.channels;
  out.rate = info.samplerate;
  // Both channels are sized to the frame count the header announces. The copy loop stops at that
  // count even if more data comes.
  out.left.assign(size_t(info.frames), 0.0f);
  out.right.assign(size_t(info.frames), 0.0f);
  // Data is read 4,096 frames at a time into an interleaved buffer of frames × channels floats.
  // Frame i of channel c sits at index i * channels + c.
  std::vector<float> block(size_t(4096 * channels));
  size_t at = 0;
  for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0; at += size_t(n))
    for (sf_count_t i = 0; i < n && at + size_t(i) < out.left.size(); ++i) {
      out.left[at + size_t(i)] = block[size_t(i * channels)];
      // In a mono file the same sample goes to both channels (index offset 0). In a stereo file
      // the right sample is the second in each frame.
      out.right[at + size_t(i)] = block[size_t(i * channels + (channels > 1 ? 1 : 0))];
    }
  sf_close(file);
  return true;
}

// ---------------------------------------------------------------------------------------------
// FluidSynth in this process: the same player and defaults as its command line renders with.

struct FluidRender {
  bool ok = false;
  Stereo audio;
  // The mean of the synth's active voice count, taken once per 512-frame block while the player
  // plays. The tail blocks after the song are not counted.
  double averageVoices = 0; // while the song plays
  // Filled only when renderFluid is given NoteOffChecks. It copies the checks' count once the tail
  // is rendered.
  long stillSounding = 0;   // notes above -60 dB 2 s after their note-off (see qbench::NoteOffChecks)
};

// FluidSynth's volume envelope of a voice, in decibels of its full level, `seconds` after it
// started; released (key up, no pedal) `released` seconds after its start, or not when negative.
// Levels follow FluidSynth's envelope: linear in decibels over 96 dB for decay and release.
double fluidEnvelopeDb(fluid_voice_t *voice, double seconds, double released)
{
  // Converts SoundFont timecents to seconds as 2^(tc / 1200), clamped first to -12000..8000. For
  // example, 0 gives 1 s, -12000 gives about 0.98 ms, and 8000 gives about 101.6 s.
  auto timeOf = [](double timecents) { return std::exp2(std::clamp(timecents, -12000.0, 8000.0) / 1200.0); };
  const int key = fluid_voice_get_key(voice);
  const double delay = timeOf(fluid_voice_gen_get(voice, GEN_VOLENVDELAY));
  const double attack = timeOf(fluid_voice_gen_get(voice, GEN_VOLENVATTACK));
  // Hold and decay are scaled by key: the key-number generator adds its value in timecents for
  // every key below 60. A value of 100 at key 72 adds -1200 timecents, which halves the time.
  const double hold = timeOf(fluid_voice_gen_get(voice, GEN_VOLENVHOLD) +
                             fluid_voice_gen_get(voice, GEN_KEYTOVOLENVHOLD) * (60 - key));
  const double decay = timeOf(fluid_voice_gen_get(voice, GEN_VOLENVDECAY) +
                              fluid_voice_gen_get(voice, GEN_KEYTOVOLENVDECAY) * (60 - key));
  const double sustain = std::clamp(1.0 - fluid_voice_gen_get(voice, GEN_VOLENVSUSTAIN) / 1000.0, 0.0, 1.0);
  const double release = timeOf(fluid_voice_gen_get(voice, GEN_VOLENVRELEASE));
  // The envelope value 0..1 (96 dB below full .. full) at t seconds from the start, unreleased.
  auto value = [&](double t) {
    if (t < delay) return 0.0;
    if (t < delay + attack) return 1.0;
    if (t < delay + attack + hold) return 1.0;
    return std::max(1.0 - (t - delay - attack - hold) / decay, sustain);
  };
  // For a released voice, the envelope is frozen at its level at the release time. The `min`
  // covers a release time later than the moment asked about.
  double v = value(released >= 0 ? std::min(released, seconds) : seconds);
  // After release, the level falls by the whole 0..1 scale every `release` seconds. A voice
  // released at 0.5 with a release of 1 s reaches 0 half a second later.
  if (released >= 0 && seconds > released) v -= (seconds - released) / release;
  // The 0..1 value maps linearly onto -96..0 dB, so 0.75 gives -24 dB. At or below zero the voice
  // counts as silent (-infinity), which never exceeds NoteOffChecks::floorDb.
  return v > 0 ? -96.0 * (1.0 - v) : -std::numeric_limits<double>::infinity();
}

// Renders a song with FluidSynth inside this process in 512-frame blocks, then renders
// `tailSeconds` more. When `checks` is given, it looks at the voice list after every block and
// answers each due check with the loudest released voice of the note, as worked out from its
// envelope.
FluidRender renderFluid(const Options &o, const std::string &song, bool chorus = true, double tailSeconds = 2.0,
                        qbench::NoteOffChecks *checks = nullptr, bool reverb = true)
{
  FluidRender r;
  // Removing the handlers for these levels keeps FluidSynth's messages out of the tables. Errors
  // are still reported.
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  fluid_settings_t *settings = new_fluid_settings();
  // Drive the player from the rendered samples, as the command line's file renderer does.
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  // Turning off memory locking keeps the synth from trying to lock its sample data into RAM, which
  // can fail under a normal user's limits.
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  if (!chorus) fluid_settings_setint(settings, "synth.chorus.active", 0);
  if (!reverb) fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_synth_t *synth = new_fluid_synth(settings);
  fluid_player_t *player = synth ? new_fluid_player(synth) : nullptr;
  // The SoundFont is loaded with presets reset, then the song is queued and played. If any step
  // fails, r.ok stays false and the render is empty, but the objects already made are still freed
  // below.
  if (player && fluid_synth_sfload(synth, o.soundFont.c_str(), 1) != FLUID_FAILED &&
      fluid_player_add(player, song.c_str()) == FLUID_OK && fluid_player_play(player) == FLUID_OK) {
    // The synth's rate is not read back. 44.1 kHz is assumed, the rate the command line is also
    // given with -r.
    r.audio.rate = 44100.0;
    constexpr int block = 512;
    std::vector<float> left(block), right(block);
    double voices = 0;
    long blocks = 0;
    // Where each voice started, for its envelope.
    qbench::VoiceStarts starts;
    // Room for 1,024 voices per look, and any slot the list call does not fill stays null.
    std::vector<fluid_voice_t *> voiceList(1024);
    std::vector<qbench::VoiceStarts::Voice> listed;
    // Renders one block and appends it to both channels. With checks, it then lists every voice,
    // records in VoiceStarts where each one started and when it was let go, and answers the checks
    // that fall due before the end of this block.
    auto write = [&] {
      fluid_synth_write_float(synth, block, left.data(), 0, 1, right.data(), 0, 1);
      r.audio.left.insert(r.audio.left.end(), left.begin(), left.end());
      r.audio.right.insert(r.audio.right.end(), right.begin(), right.end());
      if (!checks) return;
      const int64_t end = int64_t(r.audio.left.size());
      // Cleared before every call, so slots left unwritten in this block cannot keep pointers to
      // voices from the previous block.
      std::fill(voiceList.begin(), voiceList.end(), nullptr);
      fluid_synth_get_voicelist(synth, voiceList.data(), int(voiceList.size()), -1);
      listed.clear();
      for (fluid_voice_t *v : voiceList)
        if (v)
          listed.push_back({v, fluid_voice_get_id(v), fluid_voice_get_channel(v), fluid_voice_get_key(v),
                            fluid_voice_is_on(v) != 0});
      // The block just written began at end - block. VoiceStarts records that as the start of any
      // voice it has not seen before, so a voice's start is known to within one block.
      starts.look(listed, end - block);
      // Looks only at voices of the check's channel and key that are still playing but no longer
      // held by their key. Each such voice's envelope is evaluated at the end of this block, and
      // the loudest wins; with no such voice the answer is -infinity.
      checks->due(end, [&](const qbench::NoteOffChecks::Check &c) {
        double loudest = -std::numeric_limits<double>::infinity();
        for (fluid_voice_t *v : voiceList) {
          if (!v || !fluid_voice_is_playing(v) || fluid_voice_is_on(v) || fluid_voice_get_channel(v) != c.channel ||
              fluid_voice_get_key(v) != c.key)
            continue;
          const int64_t start = starts.startOf(v);
          // A voice a pedal held still reads as held after the pedal's lift, which released it.
          // The note looked at ends in the block its voice was let go; an older note of the key,
          // still fading, where its own key and pedal let it go.
          const int64_t keyUp = starts.releasedIn(v);
          // The checked note is the voice whose release was first seen after the block containing
          // the note-off. With keyUp at 10240 and 512-frame blocks, a note-off at 10300 is this
          // note. A voice released in another block is an older note of the same key, still
          // fading.
          const bool thisNote = keyUp <= c.noteOff && c.noteOff < keyUp + block;
          const bool sustained = fluid_voice_is_sustained(v), sostenuto = fluid_voice_is_sostenuto(v);
          // The checked note is released at its exact note-off sample. An older note is released
          // at the start of the block after which it was first seen released.
          int64_t releasedAt = thisNote ? c.noteOff : keyUp;
          // A voice held by the sustain or sostenuto pedal is released at the pedal's lift
          // instead. For the checked note, this is the lift the check recorded; for an older note,
          // it is the first lift after its key came up. A lift at or after this block's end has
          // not happened yet, so the voice still counts as unreleased (-1).
          if (sustained || sostenuto) {
            releasedAt = thisNote ? (sostenuto ? c.sostenutoUp : c.sustainUp)
                                  : checks->liftAfter(c.channel, sostenuto, keyUp);
            if (releasedAt >= end) releasedAt = -1;
          }
          // The release time in seconds from the voice's own start, never negative, so
          // fluidEnvelopeDb can place it on the voice's time line. -1 keeps the envelope
          // unreleased.
          const double released =
              releasedAt < 0 ? -1.0 : double(std::max<int64_t>(releasedAt - start, 0)) / r.audio.rate;
          loudest = std::max(loudest, fluidEnvelopeDb(v, double(end - start) / r.audio.rate, released));
        }
        return loudest;
      });
    };
    // Blocks are rendered until the player finishes the file. The voice count is sampled after
    // each block for the average.
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
      write();
      voices += fluid_synth_get_active_voice_count(synth);
      ++blocks;
    }
    // The tail runs on after the player stops, so notes let go near the end can still ring and be
    // checked. For 2 s at 44.1 kHz this is 88200 / 512 = 172 whole blocks, or 88,064 frames.
    for (long n = long(tailSeconds * r.audio.rate / block); n > 0; --n) write();
    // A song that never played gives an average of 0 rather than a division by zero.
    r.averageVoices = blocks ? voices / double(blocks) : 0;
    if (checks) r.stillSounding = checks->count();
    r.ok = true;
  }
  // The player is freed before the synth and the synth before the settings, in the reverse order
  // of creation. The null checks cover the cases where synth or player creation failed.
  if (player) delete_fluid_player(player);
  if (synth) delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return r;
}

// The file name without its folder. It is used in table rows, progress lines and the scratch WAV
// names.
std::string songName(const std::string &path) { return fs::path(path).filename().string(); }

// ---------------------------------------------------------------------------------------------
// Our plug-in in this process, through the host's own renderer, with the engine's voices looked
// at after every block.

// The engine's running state, read through a member pointer taken in a class of its own.
struct EngineView : Quorix {
  // Reaches the engine's `state` member from outside. Naming it through this derived class passes
  // the access check, and the resulting member pointer is applied to a plain engine object. No
  // object of this class is ever made.
  static EngineState &of(AEffect *effect)
  {
    // The plug-in's AEffect keeps the effect object in its `object` field. The cast goes through
    // AudioEffect to reach the engine class.
    Quorix *q = static_cast<Quorix *>(static_cast<AudioEffect *>(effect->object));
    return q->*(&EngineView::state);
  }
  static long programChangeStopsOf(AEffect *effect)
  {
    Quorix *q = static_cast<Quorix *>(static_cast<AudioEffect *>(effect->object));
    // The engine's count of voices that program changes stopped, read after the render the same
    // way as `state` and widened to long.
    return long(q->*(&EngineView::programChangeStops));
  }
};

struct OursRender {
  // True only when the render finished without a sink failure and without any non-finite sample. A
  // song or plug-in that fails to load returns early with `failure` set and ok still false.
  bool ok = false;
  std::string failure;
  Stereo audio;
  // The count of the NoteOffChecks built from this song's events, read once the render is
  // finished.
  long stillSounding = 0; // notes above -60 dB 2 s after their note-off (see qbench::NoteOffChecks)
  long programChangeStops = 0; // sounding voices MIDI program changes stopped
  // One level per check, in the order of NoteOffChecks::checks(). printNoteDetails lines these up
  // with FluidSynth's levels by index.
  std::vector<double> levels;  // each note-off check's level (see qbench::NoteOffChecks::levels)
};

// Receives each block the host renders, appends it to the render, and right after the block
// answers every due note-off check from the engine's voices. At that point the engine state
// matches the audio written so far.
class ProbeSink : public qhost::AudioSink {
public:
  ProbeSink(OursRender &out, AEffect *effect, qbench::NoteOffChecks &checks) : out_(out), effect_(effect), checks_(checks) {}
  bool write(const float *const *channels, int32_t frames) override
  {
    // The host hands over two channel pointers per block: left first, then right.
    out_.audio.left.insert(out_.audio.left.end(), channels[0], channels[0] + frames);
    out_.audio.right.insert(out_.audio.right.end(), channels[1], channels[1] + frames);
    // Read fresh on every block, because the engine's voice records change while it renders.
    const EngineState &state = EngineView::of(effect_);
    checks_.due(int64_t(out_.audio.left.size()), [&](const qbench::NoteOffChecks::Check &c) {
      const ChannelState &channel = state.target.channels[c.channel];
      // The engine's voices carry the key after transposition. The check's key gets the channel's
      // transpose added, plus the master transpose when the channel's mode is 0, before it is
      // compared.
      const int key = c.key + channel.transpose + (channel.mode == 0 ? state.target.master.transpose : 0);
      const ChannelPlayState &play = state.play[c.channel];
      float loudest = 0.0f;
      for (int32_t i = 0; i < play.voiceCount; ++i) {
        const VoiceRecord &v = play.voices[i];
        // A voice of the key counts only when its flags have bits 1, 4 and 8 all clear. The
        // largest amplitude envelope output among such voices is taken.
        if (v.key == key && !(v.flags & 1) && !(v.flags & (4 | 8))) loudest = std::max(loudest, v.ampEnv.output);
      }
      // The envelope output is linear, so 20·log10 turns it into dB: 0.001 gives exactly -60 dB,
      // which does not count because the floor must be exceeded. A zero output, or no matching
      // voice, gives -infinity.
      return loudest > 0.0f ? 20.0 * std::log10(double(loudest)) : -std::numeric_limits<double>::infinity();
    });
    // Always true, so the sink never stops the host's render.
    return true;
  }

private:
  OursRender &out_;
  AEffect *effect_;
  qbench::NoteOffChecks &checks_;
};

// Loads the song, places its events at 44.1 kHz, and builds NoteOffChecks from those same events.
// The plug-in then renders through the host's own renderer into a ProbeSink, which fills the audio
// and answers the checks block by block.
OursRender renderOurs(const std::string &song, const Scratch &scratch)
{
  OursRender r;
  qhost::MidiSong midi;
  if (!midi.load(song)) {
    r.failure = midi.error();
    return r;
  }
  // The checks below need the events placed at sample times, so placement comes first, and at the
  // same rate the renderer uses by default.
  midi.placeEvents(44100.0);
  qbench::NoteOffChecks checks(midi.events(), 44100.0);
  qhost::VstPlugin plugin;
  (void)scratch; // the plug-in's user files go to the scratch HOME set in main
  if (!plugin.load(pluginPath)) {
    r.failure = plugin.error();
    return r;
  }
  ProbeSink sink(r, plugin.effect(), checks);
  qhost::RenderOptions options;
  const qhost::RenderReport report = qhost::renderSong(plugin, midi, options, sink);
  // Read before unload(), while the plug-in's engine object still exists.
  r.programChangeStops = EngineView::programChangeStopsOf(plugin.effect());
  plugin.unload();
  // The rate is taken from the render options, since the audio is only what the sink collected.
  r.audio.rate = options.sampleRate;
  r.stillSounding = checks.count();
  r.levels = checks.levels();
  // A render that produced any NaN or infinity fails, with the number of bad samples as its
  // failure text. Those samples would poison every level and loudness computed from the audio.
  r.ok = !report.sinkFailed && report.nonFiniteSamples == 0;
  if (report.nonFiniteSamples) r.failure = std::to_string(report.nonFiniteSamples) + " non-finite samples";
  return r;
}

// Both renders of one MIDI file: ours in a child process while FluidSynth renders here.
struct Pair {
  // True only when the child render exited cleanly, FluidSynth rendered, and the child's WAV file
  // could be read.
  bool ok = false;
  // Our render, read back from the WAV file the child host wrote.
  Stereo ours;
  // FluidSynth's in-process render. No NoteOffChecks are passed, so its stillSounding stays 0.
  FluidRender theirs;
};

// Without `chorus` (or `reverb`), FluidSynth renders with its chorus (reverb) off; the file keeps
// ours off itself.
Pair renderBoth(const Options &o, const Scratch &scratch, const std::string &song, bool chorus = true, bool reverb = true)
{
  // The child host and the in-process FluidSynth render run at the same time. The child is waited
  // for only after FluidSynth is finished.
  Pair p;
  // Named after the song's file name inside the scratch folder. The file is removed again below
  // unless --keep is given.
  const std::string wav = scratch.file(songName(song) + ".quorix.wav");
  Child child(oursCommand(song, wav), scratch.environment());
  p.theirs = renderFluid(o, song, chorus, 2.0, nullptr, reverb);
  const Run r = child.wait();
  p.ok = r.ok && p.theirs.ok && readWav(wav, p.ours);
  std::error_code ec;
  // The error_code overload of remove keeps a missing file from throwing.
  if (!scratch.kept()) fs::remove(wav, ec);
  // Names which side failed, with the child's failure text when the plug-in side failed.
  if (!p.ok)
    std::fprintf(stderr, "quorix-render-bench: %s: the %s render failed%s%s\n", song.c_str(),
                 !r.ok ? "plug-in" : "FluidSynth", r.ok ? "" : ", ", r.failure.c_str());
  return p;
}

// ---------------------------------------------------------------------------------------------
// compare

// --notes: the notes one side still sounds 2 s after their note-off and the other does not, with
// what the file had set on their channel at the note-off, and per channel and program how many
// notes each side alone (and both) sounded.
void printNoteDetails(const std::string &name, const std::vector<qhost::MidiEvent> &events,
                      const qbench::NoteOffChecks &checks, const std::vector<double> &ours, const std::vector<double> &theirs,
                      double rate)
{
  // The state a note was struck in: its channel's bank, program and velocity, the note-on sample,
  // and the controller values, which the note-off later replaces with those current at the
  // note-off.
  struct Note {
    int bank = 0, program = 0, velocity = 0;
    int64_t on = 0;
    // -1 marks a controller never sent on the channel. printNoteDetails prints it as "-".
    std::array<int, 128> cc{}; // -1: never sent
  };
  struct Channel {
    int bank = 0, program = 0;
    std::array<int, 128> cc{};
    // Every controller 64 value in the order the events come, so pedalAt can look up the pedal's
    // value at any sample by binary search.
    std::vector<std::pair<int64_t, int>> pedal; // sample, controller 64
  };
  std::array<Channel, 16> channels;
  // Every controller starts as "never sent". Only the controllers that reset-all sets, and the
  // ones the file sends, get values.
  for (Channel &c : channels) c.cc.fill(-1);
  // Keyed exactly as a check identifies its note (note-off sample, channel and key), so a check's
  // row can be looked up from its note-off.
  std::map<std::tuple<int64_t, int, int>, Note> offs; // by sample, channel and key of the note-off
  // The last note-on seen for each channel and key, indexed channel × 128 + key. A note-off copies
  // the entry at its index.
  std::array<Note, 16 * 128> struck;
  for (const qhost::MidiEvent &e : events) {
    // System exclusive messages and messages with fewer than two bytes carry no channel data to
    // track.
    if (e.sysex || e.size < 2) continue;
    // The status byte is split into kind (upper 4 bits) and channel (lower 4 bits), and the data
    // bytes are masked to 7 bits.
    const int kind = e.bytes[0] & 0xF0, ch = e.bytes[0] & 0x0F, d1 = e.bytes[1] & 0x7F, d2 = e.bytes[2] & 0x7F;
    Channel &c = channels[size_t(ch)];
    if (kind == 0xB0) {
      if (d1 == 0) c.bank = d2;
      if (d1 == 64) c.pedal.push_back({e.sample, d2});
      // Controller 121 (reset all controllers) sets modulation, the pedals 64, 66 and 68 to 0 and
      // expression (11) to 127, as the rows should show after a reset. The line after it then
      // records 121's own value like any controller.
      if (d1 == 121)
        for (int n : {1, 11, 64, 66, 68}) c.cc[size_t(n)] = n == 11 ? 127 : 0;
      c.cc[size_t(d1)] = d2;
    } else if (kind == 0xC0) {
      c.program = d1;
    } else if (kind == 0x90 && d2 > 0) {
      struck[size_t(ch * 128 + d1)] = {c.bank, c.program, d2, e.sample, c.cc};
    } else if (kind == 0x80 || kind == 0x90) {
      Note n = struck[size_t(ch * 128 + d1)];
      n.cc = c.cc;
      offs[{e.sample, ch, d1}] = n;
    }
  }
  // The pedal's value at `sample`, counting any change at that exact sample. upper_bound with
  // value 128, above any 7-bit value, lands past every entry at that sample. With [(100,127),
  // (200,0)], sample 200 gives 0 and sample 150 gives 127; before any change the value is 0.
  auto pedalAt = [&](int ch, int64_t sample) {
    const auto &p = channels[size_t(ch)].pedal;
    auto it = std::upper_bound(p.begin(), p.end(), std::make_pair(sample, 128));
    return it == p.begin() ? 0 : std::prev(it)->second;
  };
  // A controller cell: "-" where the channel never sent it, otherwise its value at the note-off.
  auto cc = [](const Note &n, int number) { return n.cc[size_t(number)] < 0 ? std::string("-") : std::to_string(n.cc[size_t(number)]); };
  Table table(name + ": notes sounding 2 s after their note-off on one side only (controllers at the note-off; "
                     "'-' never sent)",
              {"off s", "ch", "bank:prog", "key", "vel", "held s", "CC64", "CC64 +2s", "CC72", "CC68", "CC73", "CC75",
               "CC7", "CC11", "ours dB", "FS dB"});
  // Per channel (1-based, as printed) and bank:program, three counts: ours alone, FluidSynth
  // alone, both.
  std::map<std::pair<int, std::string>, std::array<int, 3>> tally; // ours alone, FluidSynth alone, both
  const double floor = qbench::NoteOffChecks::floorDb;
  for (size_t i = 0; i < checks.size(); ++i) {
    const qbench::NoteOffChecks::Check &c = checks.checks()[i];
    // The two sides' levels come from checks built from the same file at the same rate, so index i
    // is the same note on both sides. A level must exceed the -60 dB floor to count, the same test
    // the checks use.
    const bool a = ours[i] > floor, b = theirs[i] > floor;
    // Notes that neither side still sounds are neither counted nor listed.
    if (!a && !b) continue;
    const Note n = offs[{c.noteOff, c.channel, c.key}];
    const std::string program = std::to_string(n.bank) + ":" + std::to_string(n.program);
    // Index 2 when both sides still sound the note, 0 for ours alone, 1 for FluidSynth alone.
    ++tally[{c.channel + 1, program}][a && b ? 2 : a ? 0 : 1];
    // Notes both sides still sound are only counted. A table row is written only for a note one
    // side alone still sounds.
    if (a == b) continue;
    // "held s" is the note-off minus the note-on. "CC64 +2s" is the pedal's value at the check's
    // due sample, 2 s after the note-off.
    table.add({number(double(c.noteOff) / rate, 2), std::to_string(c.channel + 1), program, std::to_string(c.key),
               std::to_string(n.velocity), number(double(c.noteOff - n.on) / rate, 2), cc(n, 64),
               std::to_string(pedalAt(c.channel, c.due)), cc(n, 72), cc(n, 68), cc(n, 73), cc(n, 75), cc(n, 7), cc(n, 11),
               number(ours[i]), number(theirs[i])});
  }
  // Always printed as aligned text, whatever --csv says.
  table.print(false);
  Table sums(name + ": notes sounding 2 s after their note-off by channel and program",
             {"ch", "bank:prog", "ours alone", "FS alone", "both"});
  for (const auto &[key, n] : tally)
    sums.add({std::to_string(key.first), key.second, std::to_string(n[0]), std::to_string(n[1]), std::to_string(n[2])});
  sums.print(false);
  std::printf("\n");
}

// Where a song's last notes are let go: its last note-off, pedal lift or controller 120 or 123.
int64_t lastRelease(const std::vector<qhost::MidiEvent> &events)
{
  // The latest sample of any event that lets notes go. A song without such an event gives 0.
  int64_t last = 0;
  for (const qhost::MidiEvent &e : events) {
    if (e.sysex || e.size < 2) continue;
    const int kind = e.bytes[0] & 0xF0, d1 = e.bytes[1] & 0x7F, d2 = e.bytes[2] & 0x7F;
    const bool off = kind == 0x80 || (kind == 0x90 && d2 == 0) ||
                     (kind == 0xB0 && ((d1 == 64 || d1 == 66) ? d2 < 64 : d1 == 120 || d1 == 123));
    if (off) last = std::max(last, e.sample);
  }
  return last;
}

// For each song: our render on a thread, FluidSynth in this thread with its own note-off checks.
// Then loudness, peaks, width, the level after the last release and the notes still sounding are
// compared against the goals. It prints the song table, the totals and every song outside a goal.
// The exit status reflects only failed renders.
int compareSongs(const Options &o, const Scratch &scratch)
{
  Table table("Songs: ours against FluidSynth (loudness EBU R128 integrated; peaks of float output; notes still "
              "above -60 dB 2 s after their note-off)",
              {"song", "seconds", "FS voices", "LUFS ours", "LUFS FS", "diff dB", "peak ours", ">1.0 ours", "peak FS",
               ">1.0 FS", "S/M ours dB", "S/M FS dB", "2 s ours", "2 s FS", "note-offs", "PC stops", "end ours dB",
               "end FS dB", "end diff"});
  // One line per goal a song misses, printed at the end after the count.
  std::vector<std::string> failing;
  std::vector<double> diffs;
  // Counts of songs per goal. The width counts cover only songs where both sides' side/mid is
  // finite.
  int failed = 0, within = 0, louderPeaks = 0, higherPeaks = 0, moreOver = 0, moreSounding = 0, earlyEnds = 0,
      widthWithin = 0, widthCompared = 0;
  // Totals over all songs: notes still sounding on each side, and the note-offs looked at.
  long soundingOurs = 0, soundingTheirs = 0, checked = 0;
  for (const std::string &song : o.songs) {
    std::fprintf(stderr, "rendering %s\n", song.c_str());
    // Ours on a thread of its own while FluidSynth renders here.
    OursRender ours;
    // renderOurs builds its own MidiSong and NoteOffChecks, so the two renders share nothing but
    // the song's path. `ours` is written only by the thread, which is joined before anything reads
    // it.
    std::thread oursThread([&] { ours = renderOurs(song, scratch); });
    qhost::MidiSong midi;
    // The file is loaded a second time here for FluidSynth's checks. If it fails to load, the
    // checks are empty and FluidSynth is still asked to play the path.
    const bool loaded = midi.load(song);
    if (loaded) midi.placeEvents(44100.0);
    qbench::NoteOffChecks checks(loaded ? midi.events() : std::vector<qhost::MidiEvent>{}, 44100.0);
    const FluidRender theirs = renderFluid(o, song, true, 2.0, &checks);
    // Both renders must be finished before either is compared.
    oursThread.join();
    // A failed render is counted and its song is skipped: it gets no table row and no goal lines.
    if (!ours.ok || !theirs.ok) {
      std::fprintf(stderr, "quorix-render-bench: %s: the %s render failed %s\n", song.c_str(),
                   !ours.ok ? "plug-in" : "FluidSynth", ours.failure.c_str());
      ++failed;
      continue;
    }
    // FluidSynth's levels come from this function's own `checks`, ours from the levels renderOurs
    // copied out. Both lists are in the same order of checks.
    if (o.notes) printNoteDetails(songName(song), midi.events(), checks, ours.levels, checks.levels(), 44100.0);
    const double a = qbench::integratedLoudness(ours.audio), b = qbench::integratedLoudness(theirs.audio);
    const qbench::Peaks pa = qbench::peaks(ours.audio), pb = qbench::peaks(theirs.audio);
    // Positive means ours is louder. Both values are integrated loudness in LUFS, so the
    // difference is in dB.
    const double diff = a - b;
    diffs.push_back(diff);
    const std::string name = songName(song);
    // The song's ending: the level 1 to 2 s after its last notes are let go (both renders go on
    // 2 s past the last event).
    const size_t end = size_t(lastRelease(midi.events()));
    // 1 to 2 s after that release: frames end + 44,100 to end + 88,200 at 44.1 kHz.
    const double endOurs = qbench::levelDb(ours.audio, end + 44100, end + 88200);
    const double endFs = qbench::levelDb(theirs.audio, end + 44100, end + 88200);
    const double widthOurs = qbench::sideMidDb(ours.audio), widthTheirs = qbench::sideMidDb(theirs.audio);
    // End levels are clamped at -150 dB, so a silent ending prints as a number rather than -inf.
    table.add({name, number(double(ours.audio.frames()) / ours.audio.rate, 0), number(theirs.averageVoices, 1),
               number(a), number(b), number(diff), number(pa.peak, 3), std::to_string(pa.overFullScale),
               number(pb.peak, 3), std::to_string(pb.overFullScale), number(widthOurs), number(widthTheirs),
               std::to_string(ours.stillSounding),
               std::to_string(theirs.stillSounding), std::to_string(checks.size()),
               std::to_string(ours.programChangeStops), number(std::max(endOurs, -150.0)),
               number(std::max(endFs, -150.0)), number(std::max(endOurs, -150.0) - endFs)});
    // An ending is judged only where FluidSynth still stands above -80 dBFS. Ours fails when it is
    // more than 12 dB under. The test is written as !(>=), so a NaN level on our side also counts
    // as early. For example, FluidSynth at -40 and ours at -55 is 15 dB under, which counts as
    // early.
    if (endFs > -80.0 && !(endOurs >= endFs - 12.0)) {
      ++earlyEnds;
      failing.push_back(name + ": ends early: 1-2 s after its last note-off " + number(std::max(endOurs, -150.0) - endFs) +
                        " dB under FluidSynth (" + number(endFs) + " dBFS)");
    }
    soundingOurs += ours.stillSounding;
    soundingTheirs += theirs.stillSounding;
    checked += long(checks.size());
    // Within 3 dB either way counts toward the loudness goal. Anything further is listed.
    if (std::fabs(diff) <= 3.0) ++within;
    else failing.push_back(name + ": loudness " + number(diff) + " dB (goal within 3 dB)");
    // A mono render has a side/mid of -infinity. Width is compared only where both sides are
    // finite.
    if (std::isfinite(widthOurs) && std::isfinite(widthTheirs)) {
      ++widthCompared;
      if (std::fabs(widthOurs - widthTheirs) <= 6.0) ++widthWithin;
      else failing.push_back(name + ": side/mid " + number(widthOurs - widthTheirs) + " dB (goal within 6 dB)");
    }
    // Counts samples above 1.0 in either channel. The goal is no more than FluidSynth has.
    if (pa.overFullScale > pb.overFullScale) {
      ++moreOver;
      failing.push_back(name + ": " + std::to_string(pa.overFullScale) + " samples above 1.0, FluidSynth " +
                        std::to_string(pb.overFullScale));
    }
    // higherPeaks counts any song where our peak is higher. louderPeaks counts only those where
    // our peak is also above full scale, and only those are listed as outside the goals.
    if (pa.peak > pb.peak) ++higherPeaks;
    if (pa.peak > pb.peak && pa.peak > 1.0) {
      ++louderPeaks;
      failing.push_back(name + ": peak " + number(pa.peak, 3) + " above full scale, FluidSynth " + number(pb.peak, 3));
    }
    if (ours.programChangeStops > 0)
      failing.push_back(name + ": " + std::to_string(ours.programChangeStops) + " voices stopped by program changes");
    // Listed only when ours still sounds more notes 2 s after their note-off. Fewer is not a miss.
    if (ours.stillSounding > theirs.stillSounding) {
      ++moreSounding;
      failing.push_back(name + ": " + std::to_string(ours.stillSounding) + " notes still sounding 2 s after their note-off, FluidSynth " +
                        std::to_string(theirs.stillSounding));
    }
  }
  table.print(o.csv);
  if (!diffs.empty()) {
    // The median keeps its sign. The worst is the difference with the largest magnitude, also with
    // its sign: with {-4, 2}, max_element under |x| < |y| returns -4.
    std::printf("\nloudness difference: median %s dB, worst %s dB; within 3 dB: %d of %zu songs (%s %%)\n",
                number(qbench::median(diffs)).c_str(),
                number(*std::max_element(diffs.begin(), diffs.end(),
                                         [](double x, double y) { return std::fabs(x) < std::fabs(y); }))
                    .c_str(),
                within, diffs.size(), number(100.0 * within / double(diffs.size())).c_str());
    if (widthCompared > 0)
      std::printf("side/mid within 6 dB: %d of %d songs (%s %%)\n", widthWithin, widthCompared,
                  number(100.0 * widthWithin / double(widthCompared)).c_str());
    std::printf("songs with more samples above 1.0 than FluidSynth: %d; with a peak above full scale and FluidSynth's: %d; "
                "with any peak higher than FluidSynth's: %d\n",
                moreOver, louderPeaks, higherPeaks);
    std::printf("notes still above -60 dB 2 s after their note-off: ours %ld, FluidSynth %ld (of %ld note-offs looked "
                "at); songs where ours has more: %d\n",
                soundingOurs, soundingTheirs, checked, moreSounding);
    std::printf("songs ending early (1-2 s after the last note-off more than 12 dB under FluidSynth, where that stands "
                "above -80 dBFS): %d\n",
                earlyEnds);
  }
  // Printed even when no song rendered, and then the count is 0.
  std::printf("outside the goals (loudness within 3 dB in 95 %% of songs, median within 1 dB; side/mid within 6 dB in "
              "80 %% of songs; no more samples above "
              "1.0 and no higher peak above full scale than FluidSynth; no more notes sounding 2 s after their "
              "note-off; no voice stopped by a program change; no ending more than 12 dB under): %zu\n",
              failing.size());
  for (const std::string &f : failing) std::printf("  %s\n", f.c_str());
  // Only render failures set the exit status. Songs outside the goals are reported but still exit
  // with 0.
  return failed ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// programs: generated test files

const char *const programNames[128] = {
    "Acoustic Grand", "Bright Acoustic", "Electric Grand", "Honky-tonk", "E.Piano 1", "E.Piano 2",
    "Harpsichord", "Clavi", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone",
    "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion", "Nylon Guitar", "Steel Guitar",
    "Jazz Guitar", "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar",
    "Guitar Harmonics", "Acoustic Bass", "Finger Bass", "Pick Bass", "Fretless Bass", "Slap Bass 1",
    "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani", "Strings 1", "Strings 2",
    "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1",
    "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn",
    "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi",
    "Whistle", "Ocarina", "Square Lead", "Saw Lead", "Calliope Lead", "Chiff Lead", "Charang Lead",
    "Voice Lead", "Fifths Lead", "Bass+Lead", "New Age Pad", "Warm Pad", "Polysynth Pad", "Choir Pad",
    "Bowed Pad", "Metallic Pad", "Halo Pad", "Sweep Pad", "Rain", "Soundtrack", "Crystal", "Atmosphere",
    "Brightness", "Goblins", "Echoes", "Sci-fi", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba",
    "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum",
    "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore",
    "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot"};

// Velocity 127 comes first, so each program's or drum key's level note, the only one the effects
// file measures, is its first note.
constexpr std::array<int, 6> velocities = {127, 100, 80, 60, 40, 20};
// The keys whose pitch difference fills the c36..c96 columns of the program rows.
constexpr std::array<int, 6> pitchKeys = {36, 48, 60, 72, 84, 96}; // shown in the program rows
// Drum kits, each sent as a program change on channel 10. One file set is made per kit.
constexpr std::array<int, 9> kits = {0, 8, 16, 24, 25, 32, 40, 48, 56};
// The key whose ring time is measured, on a 4.5 s span after a 2.5 s hold.
constexpr int ringKey = 96;
// Release notes at velocity 100, dry, held 0.5, 2 and 4 s at five keys (songs end on long chords
// and low keys), each followed by 4 s for its tail, and then everything is silenced for the next.
// The note held 2 s at middle C also gives the time to fall 30 dB and the level 0.1, 0.5 and 1 s
// after the note-off; each note's tail is judged every 10 ms from 0.1 to 2 s after it, where
// FluidSynth stands above -80 dBFS, and timed until it stays under -80 dBFS.
constexpr std::array<int, 5> releaseKeys = {36, 48, 60, 72, 84};
// Hold times in milliseconds. Each one is played at every key in releaseKeys.
constexpr std::array<int, 3> releaseHolds = {500, 2000, 4000};
// Key 60 held 2,000 ms is the note behind the releases table. releaseTail is the 4,000 ms each
// note is followed by before all sound is cut.
constexpr int releaseKey = 60, releaseVelocity = 100, releaseHold = 2000, releaseTail = 4000;
// The times after the note-off at which releaseAfter reads the 10 ms level, for the 0.1, 0.5 and 1
// s columns.
const std::vector<double> releaseAfterSeconds = {0.1, 0.5, 1.0};
// The tail is read every 10 ms over a 40 ms window, and judged only from 0.1 s to 2 s after the
// note-off, where FluidSynth stands above -80 dBFS.
constexpr double tailStep = 0.01, tailWindow = 0.04, tailFirst = 0.1, tailLast = 2.0, tailFloorDb = -80.0;
// Held C-E-G chords, dry at velocity 100 as the key sweeps' tone notes: what the sides and their
// mono sum play of several notes at once.
constexpr std::array<int, 3> chordRoots = {48, 60, 72};
// Semitones above the root. Root 60 gives keys 60, 64 and 67, all struck at once.
constexpr std::array<int, 3> chordIntervals = {0, 4, 7};

// One measured note: where it sits in the render (milliseconds; one tick is one millisecond).
// A level note (velocity 127) gives the level and balance as heard, effects and all. The velocity
// notes are played again in files of their own without chorus on either side: its free-running
// modulation moves one note's level from the next by a decibel or more. Every key 36..96 is played
// twice: at velocity 127 with the effects for its level, and at velocity 100 without chorus and
// reverb (whose own spectrum and beating would hide the instrument's) for pitch and brightness.
struct Probe {
  // comparePrograms files level and velocity notes under their key (60 for programs), ring notes
  // under -1, release notes under -3, and key-level, tone and chord notes under -2. Drum notes
  // always keep their own key.
  enum Kind { level, velocity, keyLevel, tone, chord, ring, release } kind;
  // For melodic files, the GM program. For drum files, the kit number the file sends on channel
  // 10.
  int program; // drum kit number for drum files
  int key;
  int velocityValue;
  // Milliseconds from the file's start, which is the same as ticks in these files. measure() turns
  // both into frames at the render's rate.
  int start, length; // the span measured
  // Set only for release notes. measure() adds it to `start` to find the note-off frame.
  int hold = 0;      // release notes: how long the key is held
};

struct TestFile {
  // A path in the scratch folder. Only files that saved make it into the list.
  std::string path;
  // Drum files play on channel 10. Their probes keep their own key when comparePrograms files
  // them.
  bool drums;
  std::vector<Probe> probes;
  // When false, renderBoth has FluidSynth render with its chorus off, while the file itself
  // silences ours with controller 93 and a system exclusive message.
  bool chorus = true;
  // When false, FluidSynth renders with its reverb off, and the file sets controller 91 to 0 for
  // ours.
  bool reverb = true;
};

// A file for a group of programs (channel 1) or one drum kit (channel 10), with its probes.
class TestFileWriter {
public:
  // Writes one track on one channel. Timing is in milliseconds: at_ is the cursor where the next
  // event goes, and note-offs wait in pendingOffs_ until an event or the save passes their time.
  explicit TestFileWriter(int channel) : channel_(channel)
  {
    writer_.beginTrack();
    // At 60 beats a minute one beat lasts a second, so each tick is one millisecond.
    writer_.tempo(0, 60.0);                                 // 1,000 ticks a second
    writer_.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});       // GM System On
    // The first program change comes 500 ms in, after the system message at 0.
    at_ = 500;
  }
  // Each call sends a program change at the cursor. Drum files send bank 0 first. A dry call also
  // silences chorus and/or reverb. Each call then moves the cursor 200 ms on, so the first note
  // comes after the program change has taken effect.
  void program(int number, bool chorus = true, bool reverb = true)
  {
    if (channel_ == 9) control(0, 0); // bank select as the files do
    event(0xC0, number, 0);
    if (!chorus) {
      control(93, 0);
      // A sound's own chorus send plays whatever controller 93 says: the chorus's level goes to
      // nothing (GS chorus level 0; FluidSynth's chorus is off for these files anyway).
      flushOffs(uint64_t(at_));
      writer_.sysex(uint64_t(at_), {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3A, 0x00, 0x05, 0xF7});
    }
    if (!reverb) control(91, 0);
    at_ += 200;
  }
  // The note-on goes at the cursor and its note-off is queued for `hold` ms later. The cursor then
  // moves on by `span`, which may be shorter than the hold: a span of 0 stacks chord notes. With
  // the cursor at 700, note(60, 127, 1000, 2000) sounds from 700 to 1700, and the next event goes
  // at 2700.
  void note(int key, int velocity, int hold, int span)
  {
    event(0x90, key, velocity, at_);
    pendingOffs_.push_back({at_ + hold, key});
    at_ += span;
  }
  int now() const { return at_; }
  void rest(int ms) { at_ += ms; }
  void control(int number, int value) { event(0xB0, number, value); }
  // Every note-off still pending is written first: uint64_t(-1) is the largest time. The track
  // then ends 1 s past the cursor.
  bool save(const std::string &path)
  {
    flushOffs(uint64_t(-1));
    writer_.endTrack(uint64_t(at_ + 1000));
    return writer_.save(path);
  }

private:
  // A negative `when` means "at the cursor". Every note-off due by then is written first, so
  // events reach the writer in time order.
  void event(int kind, int d1, int d2, int when = -1)
  {
    if (when < 0) when = at_;
    flushOffs(uint64_t(when));
    writer_.channel(uint64_t(when), uint8_t(kind | channel_), uint8_t(d1), uint8_t(d2));
  }
  // Pairs sort by time, then by key, so note-offs are written in time order. Those due by `upTo`
  // get release velocity 64 and are dropped from the queue.
  void flushOffs(uint64_t upTo)
  {
    std::stable_sort(pendingOffs_.begin(), pendingOffs_.end());
    size_t done = 0;
    for (; done < pendingOffs_.size() && uint64_t(pendingOffs_[done].first) <= upTo; ++done)
      writer_.channel(uint64_t(pendingOffs_[done].first), uint8_t(0x80 | channel_),
                      uint8_t(pendingOffs_[done].second), 64);
    pendingOffs_.erase(pendingOffs_.begin(), pendingOffs_.begin() + long(done));
  }
  qhost::MidiFileWriter writer_{0, 1000};
  int channel_;
  // The cursor in milliseconds. It starts at 0 until the constructor sets it to 500, and it only
  // moves forward.
  int at_ = 0;
  // Queued note-offs as (time in ms, key).
  std::vector<std::pair<int, int>> pendingOffs_;
};

// Writes every test file the programs mode renders. It makes files of 16 programs with level,
// velocity and ring notes; files of 8 programs with release notes; key sweep files sized to about
// four minutes each; and three files per drum kit. Every probe records where its note sits.
std::vector<TestFile> writeTestFiles(const Options &o, const Scratch &scratch)
{
  std::vector<TestFile> files;
  // A file goes into the list only when it was saved. A file that failed to save is neither
  // rendered nor measured.
  auto save = [&](TestFile &f, TestFileWriter &w) {
    if (w.save(f.path)) files.push_back(std::move(f));
  };
  constexpr int programsPerFile = 16;
  // A velocity note starts once the release and reverb of the louder one before have died away,
  // so how long a sound rings (measured apart) does not read as its soft notes' level.
  constexpr int dryNoteSpan = 4000;
  // With 16 programs a file, the effects file takes about 16.7 s a program: six notes 2 s apart,
  // the 200 ms program change and the 4.5 s ring note, which comes to about 4.5 minutes per file.
  for (int first = o.firstProgram; first <= o.lastProgram && !o.releasesOnly; first += programsPerFile) {
    // With effects: the level note at velocity 127 and the ring note.
    TestFile f{scratch.file("programs-" + std::to_string(first) + ".mid"), false, {}};
    // Chorus off, reverb on: all six velocities at key 60, 4 s apart.
    TestFile dry{scratch.file("velocity-" + std::to_string(first) + ".mid"), false, {}, false};
    TestFileWriter w(0), d(0);
    for (int p = first; p < first + programsPerFile && p <= o.lastProgram; ++p) {
      w.program(p);
      d.program(p, false);
      for (int v : velocities) {
        // Only velocity 127's note is measured in the effects file, over 2 s from its start.
        if (v == 127) f.probes.push_back({Probe::level, p, 60, v, w.now(), 2000});
        dry.probes.push_back({Probe::velocity, p, 60, v, d.now(), 2000});
        w.note(60, v, 1000, 2000);
        d.note(60, v, 1000, dryNoteSpan);
      }
      // The ring note is held 2.5 s, and its span of 4.5 s leaves 2 s for the sound to die away
      // before the next program.
      f.probes.push_back({Probe::ring, p, ringKey, 127, w.now(), 4500});
      w.note(ringKey, 127, 2500, 4500);
    }
    save(f, w);
    save(dry, d);
  }
  // Release notes, dry on both sides: the reverb would hide how the sound itself fades. Fewer
  // programs a file: each plays for a minute and a half.
  constexpr int releaseProgramsPerFile = 8, silence = 100;
  // Release files are written even with --releases. Each program takes 5 keys × (4.5 + 6 + 8 s of
  // notes and tails + 3 × 0.1 s of silence), which is 94 s.
  for (int first = o.firstProgram; first <= o.lastProgram; first += releaseProgramsPerFile) {
    TestFile f{scratch.file("release-" + std::to_string(first) + ".mid"), false, {}, false, false};
    TestFileWriter w(0);
    for (int p = first; p < first + releaseProgramsPerFile && p <= o.lastProgram; ++p) {
      w.program(p, false, false);
      for (int key : releaseKeys)
        for (int hold : releaseHolds) {
          // Each probe covers the hold plus the 4 s tail, and records the hold so measure() can
          // find the note-off.
          f.probes.push_back({Probe::release, p, key, releaseVelocity, w.now(), hold + releaseTail, hold});
          w.note(key, releaseVelocity, hold, hold + releaseTail);
          // Controller 120 comes at the end of the note's span, 4 s after its note-off.
          w.control(120, 0); // all sound off: a tail longer than measured stays out of the next note
          w.rest(silence);
        }
    }
    save(f, w);
  }
  // The key sweeps: about four minutes a file.
  constexpr int sweepHold = 1000, sweepSpan = 1500, sweepSilence = 100;
  // The number of keys swept: with 36..96 and step 3, that is 21.
  const int sweepKeys = (o.lastKey - o.firstKey) / o.keyStep + 1;
  // Sized for about four minutes a file: each program takes (keys + 3 chords) × 1.5 s. With the
  // defaults, 240000 / (24 × 1500) = 6.67, which truncates to 6 programs; at least one program per
  // file in any case.
  const int sweepProgramsPerFile = std::max(1, 240000 / ((sweepKeys + int(chordRoots.size())) * sweepSpan));
  for (int first = o.firstProgram; first <= o.lastProgram && !o.releasesOnly; first += sweepProgramsPerFile) {
    TestFile f{scratch.file("keys-" + std::to_string(first) + ".mid"), false, {}};
    TestFile dry{scratch.file("tone-" + std::to_string(first) + ".mid"), false, {}, false, false};
    TestFileWriter w(0), d(0);
    for (int p = first; p < first + sweepProgramsPerFile && p <= o.lastProgram; ++p) {
      w.program(p);
      d.program(p, false, false);
      // Each dry note starts from silence (all sound off, long enough before it for the insert
      // effects' lines to empty): the last note's tail would tell the sides apart at its start.
      for (int key = o.firstKey; key <= o.lastKey; key += o.keyStep) {
        // The loud sweep note with effects: its level is measured over the whole 1.5 s span.
        f.probes.push_back({Probe::keyLevel, p, key, 127, w.now(), sweepSpan});
        w.note(key, 127, sweepHold, sweepSpan);
        // The dry tone probe covers only the 1 s hold. Pitch, width and centroid are measured
        // while the key is down.
        dry.probes.push_back({Probe::tone, p, key, 100, d.now(), sweepHold});
        // A span of 1.4 s, then all sound off and a 0.1 s rest, keeps the dry file at 1.5 s a key,
        // the same pace as the loud file.
        d.note(key, 100, sweepHold, sweepSpan - sweepSilence);
        d.control(120, 0);
        d.rest(sweepSilence);
      }
      for (int root : chordRoots) {
        dry.probes.push_back({Probe::chord, p, root, 100, d.now(), sweepHold});
        for (int interval : chordIntervals)
          d.note(root + interval, 100, sweepHold, interval == chordIntervals.back() ? sweepSpan - sweepSilence : 0);
        d.control(120, 0);
        d.rest(sweepSilence);
      }
    }
    save(f, w);
    save(dry, d);
  }
  for (int kit : kits) {
    // The --programs and --releases options turn kits off, and then no kit files are written at
    // all.
    if (!o.kits) break;
    TestFile f{scratch.file("kit-" + std::to_string(kit) + ".mid"), true, {}};
    TestFile dry{scratch.file("kit-velocity-" + std::to_string(kit) + ".mid"), true, {}, false};
    TestFile tone{scratch.file("kit-tone-" + std::to_string(kit) + ".mid"), true, {}, false, false};
    TestFileWriter w(9), d(9), t(9);
    w.program(kit);
    d.program(kit, false);
    t.program(kit, false, false);
    // Keys 35..81, the General MIDI percussion range. Each key gets six velocities, 1 s apart,
    // held 200 ms, in both the effects and the dry velocity files.
    for (int key = 35; key <= 81; ++key) {
      for (int v : velocities) {
        if (v == 127) f.probes.push_back({Probe::level, kit, key, v, w.now(), 1000});
        dry.probes.push_back({Probe::velocity, kit, key, v, d.now(), 1000});
        w.note(key, v, 200, 1000);
        d.note(key, v, 200, 1000);
      }
      // The hit's brightness at velocity 100, dry.
      tone.probes.push_back({Probe::tone, kit, key, 100, t.now(), 1000});
      // The dry tone file plays each key once at velocity 100. Its probe covers the full second,
      // the whole hit, for the centroid.
      t.note(key, 100, 200, 1000);
    }
    save(f, w);
    save(dry, d);
    save(tone, t);
  }
  return files;
}

// Everything measured from one side's render for one (drums, program, key) entry. Index 0 holds
// ours and index 1 holds FluidSynth's. Only the fields that entry's probes touch get filled.
struct NoteMeasures {
  double loud = std::nan("");    // level at velocity 127, effects and all
  double balance = std::nan(""); // of that note
  std::map<int, double> level;   // by velocity, without chorus
  // By key over the sweep, in dB. comparePrograms compares it key by key and by median.
  std::map<int, double> keyLevel;           // by key: velocity 127, effects and all
  std::map<int, qbench::StereoPitch> pitch; // by key: velocity 100, dry
  std::map<int, std::vector<float>> spectrum; // by key: velocity 100, dry, on a scale of cents (--pitches)
  std::map<int, double> centroid;           // by key: velocity 100, dry (Hz; NaN when too quiet)
  // Seconds, from the ring probe. It stays NaN where the note stood under -80 dB.
  double ring = std::nan("");
  // Keyed by key and hold in ms, one entry per release note.
  std::map<std::pair<int, int>, qbench::Release> release; // by key and hold (ms)
  // Levels in dB every 10 ms from the note-off, each over a 40 ms window.
  std::map<std::pair<int, int>, std::vector<double>> tail; // levels every tailStep from the note-off
  qbench::SideMid dryWidth;   // over the keys: velocity 100, dry
  qbench::SideMid heardWidth; // over the keys: velocity 127, effects and all
  qbench::SideMid ownChorusWidth; // FluidSynth's dry notes again with its chorus (see comparePrograms)
  // By key (tone notes) and by root (chords): where the sides start and how loud each is, the
  // width and the mono sum of the note; and ours against FluidSynth's partial by partial.
  struct Sides {
    // Milliseconds between the sides' first moments within 30 dB of the note's peak.
    double onsetsApartMs = std::nan("");
    double attackLagMs = std::nan(""); // the right side's attack after the left's
    // The absolute left/right balance, so which side is louder does not matter.
    double apartDb = std::nan(""); // |left - right| over the held note
    // Summed powers, so db() can also be taken over several notes.
    qbench::SideMid width;
    // The mono sum's power against the sides' power, in dB.
    double monoLossDb = std::nan("");
  };
  // Keyed by key for tone notes and by root for chords. For FluidSynth, comparePrograms replaces
  // these with the measures of its render with chorus on.
  std::map<int, Sides> sides, chordSides;
  std::map<int, qbench::PartialLosses> partials, chordPartials; // ours only
};

// Equal temperament with key 69 at 440 Hz: key 60 gives about 261.6 Hz and key 72 about 523.3 Hz.
double keyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// Collects the five stereo measures of one note over frames [begin, end). Both tone notes and
// chords use it.
NoteMeasures::Sides sidesOf(const Stereo &audio, size_t begin, size_t end)
{
  NoteMeasures::Sides s;
  s.onsetsApartMs = qbench::sideOnsets(audio, begin, end).apartMs();
  s.attackLagMs = qbench::attackLagMs(audio, begin, end);
  // The absolute value, so a note leaning left and one leaning right by the same amount count
  // alike.
  s.apartDb = std::fabs(qbench::balanceDb(audio, begin, end));
  s.width = qbench::sideMid(audio, begin, end);
  s.monoLossDb = qbench::monoLossDb(audio, begin, end);
  return s;
}

// Turns a probe's millisecond span into frames and files its measures in `m` by the probe's kind.
// At 44.1 kHz, a start of 2,700 ms becomes frame 119,070. `spectra` adds the cents-scale spectrum
// of tone notes, which only --pitches uses.
void measure(const Stereo &audio, const Probe &p, NoteMeasures &m, bool spectra)
{
  const size_t begin = size_t(p.start * audio.rate / 1000.0), end = size_t((p.start + p.length) * audio.rate / 1000.0);
  switch (p.kind) {
  case Probe::level:
    // The loud note's level and balance, both taken over its whole 2 s (or 1 s for drums) span.
    m.loud = qbench::levelDb(audio, begin, end);
    m.balance = qbench::balanceDb(audio, begin, end);
    break;
  case Probe::velocity:
    m.level[p.velocityValue] = qbench::levelDb(audio, begin, end);
    break;
  case Probe::keyLevel:
    m.keyLevel[p.key] = qbench::levelDb(audio, begin, end);
    // Summed over the sweep's keys, so the program's width is its total side power over its total
    // mid power.
    m.heardWidth.add(qbench::sideMid(audio, begin, end));
    break;
  // The dry velocity-100 note. It gives the pitch after the attack, the centroid of the whole
  // note, the width and the stereo measures.
  case Probe::tone: {
    // The pitch of the held note after the attack, up to the note-off; the brightness of all of it.
    // The pitch of the sides' sum and of each side on its own (see StereoPitch).
    const size_t stop = std::min(end, audio.frames());
    if (begin >= stop) break;
    // Pitch skips the first 0.4 s (17,640 frames at 44.1 kHz) so the attack does not sway it. If
    // the note is shorter than that, nothing is left for pitch.
    const size_t n = stop - begin, settled = std::min(n, size_t(0.4 * audio.rate));
    const double hz = keyHz(p.key);
    // Under -70 dB the note counts as silent: it gets no pitch, no centroid, no spectrum and no
    // stereo measures.
    const bool heard = qbench::levelDb(audio, begin, stop) >= -70.0; // a note too quiet to judge has neither
    // The search spans 2.5 times either way around the key's frequency: key 60 searches
    // 104.7..654.1 Hz. Each window is 0.19 s, which is 8,379 frames at 44.1 kHz.
    qbench::StereoPitch pitch =
        qbench::heldStereoPitch(audio.left.data() + begin + settled, audio.right.data() + begin + settled, n - settled,
                                audio.rate, hz / 2.5, hz * 2.5, size_t(0.19 * audio.rate));
    double weighted = 0, power = 0;
    // The centroid of both sides together: each side's centroid weighted by its power. A left side
    // at 1,000 Hz with power 3 and a right side at 2,000 Hz with power 1 give 1,250 Hz.
    for (const std::vector<float> *side : {&audio.left, &audio.right}) {
      const float *x = side->data() + begin;
      // The centroid of both sides' spectra together: each side's, weighted by its power.
      double sum = 0;
      for (size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
      const double c = qbench::spectralCentroid(x, n, audio.rate);
      if (std::isfinite(c) && sum > 0) weighted += c * sum, power += sum;
    }
    // A note too quiet to judge is marked non-periodic on both readings, so comparedPitches gives
    // NaN and the key drops out of the pitch comparison.
    if (!heard) pitch.sum.periodic = pitch.halves.periodic = false;
    m.pitch[p.key] = pitch;
    if (spectra && heard) {
      std::vector<float> sum(n);
      // The spectrum is taken from the sides' sum over the whole note, attack included.
      for (size_t i = 0; i < n; ++i) sum[i] = audio.left[begin + i] + audio.right[begin + i];
      m.spectrum[p.key] = qbench::centsSpectrum(sum.data(), n, audio.rate);
    }
    // Added even for a quiet note. Its small powers hardly move the program's summed width.
    m.dryWidth.add(qbench::sideMid(audio, begin, stop));
    // NaN marks a quiet note or one with no finite centroid. The comparison skips it, because it
    // needs both centroids above 0.
    m.centroid[p.key] = heard && power > 0 ? weighted / power : std::nan("");
    if (heard) m.sides[p.key] = sidesOf(audio, begin, stop);
    break;
  }
  case Probe::chord: {
    const size_t stop = std::min(end, audio.frames());
    // A chord gets stereo measures only when it sounds at -70 dB or above.
    if (begin < stop && qbench::levelDb(audio, begin, stop) >= -70.0) m.chordSides[p.key] = sidesOf(audio, begin, stop);
    break;
  }
  case Probe::release: {
    // The note-off frame: start plus hold, in milliseconds, turned into frames.
    const size_t off = size_t((p.start + p.hold) * audio.rate / 1000.0);
    m.release[{p.key, p.hold}] = qbench::releaseAfter(audio, off, end, releaseAfterSeconds);
    // The tail's span is the 4 s after the note-off less one window, so the last 40 ms window
    // still ends within the probe.
    m.tail[{p.key, p.hold}] = qbench::tailLevels(audio, off, end, releaseTail / 1000.0 - tailWindow, tailStep, tailWindow);
    break;
  }
  case Probe::ring:
    // A key the preset leaves silent has no ring to compare.
    if (qbench::levelDb(audio, begin, end) >= -80.0) m.ring = qbench::ringSeconds(audio, begin, end);
    break;
  }
}

// The values of one measure over all rows, for a median and a worst. The worst keeps its sign and
// the row it came from. `outside` is counted by the callers, each against its own goal.
struct Summary {
  std::string name;
  std::vector<double> values;
  std::string worstRow;
  double worst = std::nan("");
  int outside = 0; // rows outside the goal
  void add(double v, const std::string &row)
  {
    // Non-finite values are dropped, so a missing measure neither counts as a row nor can become
    // the worst.
    if (!std::isfinite(v)) return;
    values.push_back(v);
    // The first value always replaces the NaN start. After that, a value replaces the worst only
    // when its magnitude is larger.
    if (std::isnan(worst) || std::fabs(v) > std::fabs(worst)) {
      worst = v;
      worstRow = row;
    }
  }
};

// Below this the reference is taken as silent at a note, and that note is not compared.
constexpr double silentDb = -80.0;
constexpr double wideSideMidDb = -20.0; // a program whose side/mid stands above this is played wide
constexpr double attacksApartMs = 0.1;  // the sides' attacks come together within this
constexpr double sidesApartAllowDb = 0.5; // the sides' levels stand apart no more than FS's and this
constexpr double narrowerKeyDb = 12.0;  // no key narrower than FS's by more, where FS's is wide

// Writes the test files and renders each on both sides, measuring every probe. Dry tone files are
// rendered again with FluidSynth's chorus on. The per-program, release and drum comparisons fill
// the summaries, tables and goal lines. Prints the tables that were asked for, the velocity curve
// and the summary. The exit status is 1 only when a render failed.
int comparePrograms(const Options &o, const Scratch &scratch)
{
  const std::vector<TestFile> files = writeTestFiles(o, scratch);
  // ours and FluidSynth, keyed by (drums, program, key)
  std::map<std::tuple<bool, int, int>, std::array<NoteMeasures, 2>> notes;
  // Files whose render failed. Their probes stay unmeasured, so those programs are missing from
  // every table.
  int failed = 0;
  for (const TestFile &f : files) {
    std::fprintf(stderr, "rendering %s\n", songName(f.path).c_str());
    const Pair p = renderBoth(o, scratch, f.path, f.chorus, f.reverb);
    if (!p.ok) {
      ++failed;
      continue;
    }
    for (const Probe &probe : f.probes) {
      // Level and velocity notes are filed at their key, which for melodic programs is key 60. So
      // the velocity entry and the level entry for a program are the same NoteMeasures.
      const bool atKey = f.drums || probe.kind == Probe::velocity || probe.kind == Probe::level;
      const int key = atKey ? probe.key : (probe.kind == Probe::ring ? -1 : probe.kind == Probe::release ? -3 : -2);
      auto &both = notes[{f.drums, probe.program, key}];
      // Ours goes into index 0 and FluidSynth's into index 1, throughout.
      measure(p.ours, probe, both[0], o.pitches);
      measure(p.theirs.audio, probe, both[1], o.pitches);
    }
    // A SoundFont preset's own chorus send plays whatever controller 93 says in FluidSynth, where
    // our patches carry theirs in their insert effects: the dry notes again with FluidSynth's
    // chorus on (reverb still off) give the width each preset is played with, and what its sides
    // and their mono sum play, note by note and partial by partial against ours.
    if (!f.drums && !f.chorus && std::any_of(f.probes.begin(), f.probes.end(), [](const Probe &q) { return q.kind == Probe::tone; })) {
      // The same file again, now with FluidSynth's chorus on. Reverb stays off as the file asks.
      const FluidRender own = renderFluid(o, f.path, true, 2.0, nullptr, f.reverb);
      for (const Probe &probe : f.probes) {
        // If this render failed, FluidSynth's dry stereo measures stay, and no partials are
        // compared for the file.
        if ((probe.kind != Probe::tone && probe.kind != Probe::chord) || !own.ok) continue;
        const size_t begin = size_t(probe.start * own.audio.rate / 1000.0);
        const size_t end = std::min(size_t((probe.start + probe.length) * own.audio.rate / 1000.0), own.audio.frames());
        // Tone and chord notes are filed under -2, the sweep's entry for the program.
        auto &both = notes[{false, probe.program, -2}];
        const bool tone = probe.kind == Probe::tone;
        // Each tone note's side and mid powers with the chorus on are added up for the program's
        // width against FluidSynth's chorus.
        if (tone) both[1].ownChorusWidth.add(qbench::sideMid(own.audio, begin, end));
        auto &sides = tone ? both[1].sides : both[1].chordSides;
        // A note FluidSynth leaves silent with its chorus on loses its dry stereo measures too, so
        // it is not compared at all.
        if (begin >= end || !(qbench::levelDb(own.audio, begin, end) >= -70.0)) {
          sides.erase(probe.key);
          continue;
        }
        // FluidSynth's stereo measures for the note now come from the chorus render. Ours stay
        // dry, since our patches carry their chorus in the patch.
        sides[probe.key] = sidesOf(own.audio, begin, end);
        // Partials are compared only where our note was heard. Our dry render is set against
        // FluidSynth's chorus render, over the same frames.
        if ((tone ? both[0].sides : both[0].chordSides).count(probe.key))
          (tone ? both[0].partials : both[0].chordPartials)[probe.key] = qbench::comparePartialLosses(
              qbench::monoSpectra(p.ours, begin, end), qbench::monoSpectra(own.audio, begin, end));
      }
    }
  }

  // Each summary starts with no values and a NaN worst. add() and the goal checks below fill it
  // row by row.
  Summary level{"program level at velocity 127 (dB, ours - FS)", {}, {}, std::nan("")};
  Summary velocity{"program velocity curve (dB, ours - FS, relative to velocity 127)", {}, {}, std::nan("")};
  const std::string keys = std::to_string(o.firstKey) + ".." + std::to_string(o.lastKey);
  Summary keyLevel{"program level over keys " + keys + ", median (dB, ours - FS)", {}, {}, std::nan("")};
  Summary eachKeyLevel{"program level at each key " + keys + " (dB, ours - FS)", {}, {}, std::nan("")};
  Summary pitch{"program pitch at keys " + keys + ", dry (cents, ours - FS)", {}, {}, std::nan("")};
  Summary falls{"program pitch falling from the key below, dry (cents, where FS's does not)", {}, {}, std::nan("")};
  Summary brightness{"program spectral centroid over keys, median (octaves, ours - FS)", {}, {}, std::nan("")};
  Summary eachBrightness{"program spectral centroid at each key (octaves, ours - FS)", {}, {}, std::nan("")};
  Summary ring{"ring time at key 96 (ours / FS, shown as factor)", {}, {}, std::nan("")};
  Summary fall{"release time to -30 dB, key 60 (ours / FS, shown as factor)", {}, {}, std::nan("")};
  Summary tail{"release level 0.1/0.5/1 s after the note-off (dB, ours - FS, FS above -90 dBFS)", {}, {}, std::nan("")};
  Summary tails{"release tail every 10 ms 0.1..2 s after the note-off, keys 36..84 held 0.5/2/4 s (dB, ours - FS, "
                "FS above -80 dBFS)", {}, {}, std::nan("")};
  Summary tailEnd{"release tail's end (under -80 dBFS for good), the note ringing longest against FS (s, ours - FS)",
                  {}, {}, std::nan("")};
  Summary dryWidth{"program side/mid over keys, dry, where FS plays wide (dB, ours - FS, FS above -20 dB)", {}, {}, std::nan("")};
  Summary madeWide{"program side/mid over keys, dry, where FS plays mono (dB, ours - FS, FS -20 dB or under)", {}, {}, std::nan("")};
  Summary ownWidth{"program side/mid over keys, dry but FS's preset chorus, where FS plays wide (dB, ours - FS)", {}, {}, std::nan("")};
  Summary ownMadeWide{"program side/mid over keys, dry but FS's preset chorus, where FS plays mono (dB, ours - FS)", {}, {}, std::nan("")};
  Summary heardWidth{"program side/mid over keys, with effects (dB, ours - FS)", {}, {}, std::nan("")};
  Summary narrowKey{"program side/mid at its narrowest key against FS, dry, where FS plays the key wide (dB, ours - FS)",
                    {}, {}, std::nan("")};
  Summary onsets{"program sides' onsets apart (30 dB under the note's peak), worst key or chord, dry but FS's preset chorus (ms, ours)",
                 {}, {}, std::nan("")};
  Summary lags{"program sides' attacks apart, worst key or chord, dry but FS's preset chorus (ms, ours)", {}, {}, std::nan("")};
  Summary apartMedian{"program sides' levels apart, median over keys, dry but FS's preset chorus (dB, ours - FS)", {}, {}, std::nan("")};
  Summary apartLargest{"program sides' levels apart, largest over keys, dry but FS's preset chorus (dB, ours - FS)", {}, {}, std::nan("")};
  Summary partialLoss{"program partial losing most in the mono sum beyond FS's, keys and chords, dry but FS's preset chorus (dB, ours - FS)",
                      {}, {}, std::nan("")};
  Summary monoMedian{"program mono sum against the sides, median over keys, dry but FS's preset chorus (dB, ours - FS)", {}, {}, std::nan("")};
  Summary chordMono{"program mono sum against the sides, C-E-G chords, worst, dry but FS's preset chorus (dB, ours - FS)", {}, {}, std::nan("")};
  Summary drumLevel{"drum key level at velocity 127 (dB, ours - FS)", {}, {}, std::nan("")};
  Summary drumVelocity{"drum velocity curve (dB, ours - FS, relative to velocity 127)", {}, {}, std::nan("")};
  Summary drumBalance{"drum left/right balance (dB, ours - FS)", {}, {}, std::nan("")};
  Summary drumBrightness{"drum spectral centroid at velocity 100, dry (octaves, ours - FS)", {}, {}, std::nan("")};
  std::vector<std::string> failing;
  // Each side's level relative to its own velocity 127, listed by velocity for the median curve
  // table.
  std::map<int, std::array<std::vector<double>, 2>> curveMelodic, curveDrums; // by velocity: ours, FS

  // Filled row by row by the loops below. These tables print only with --rows, except pitchRows,
  // which prints with --pitches.
  Table programRows("Programs (key 60 for level and velocity; ring at key 96)",
                    {"program", "level dB", "vel 20", "vel 40", "vel 60", "vel 80", "vel 100", "worst vel",
                     "c36", "c48", "c60", "c72", "c84", "c96", "ring ours s", "ring FS s"});
  Table sweepRows("Programs over keys " + keys + " (level at velocity 127 with effects; pitch and centroid at 100, dry)",
                  {"program", "level median", "level worst", "at key", "centroid median oct", "centroid worst",
                   "at key", "pitch worst c", "at key", "keys FS silent"});
  Table widthRows("Width over keys 36..96 (side/mid power, dB: dry at velocity 100, FS also with its chorus; with "
                  "effects at 127)",
                  {"program", "dry ours", "dry FS", "dry diff", "FS chorus", "diff", "effects ours", "effects FS",
                   "effects diff"});
  Table sidesRows("Sides and their mono sum (keys " + keys + " and C-E-G chords at 48, 60, 72, velocity 100, dry but FS's "
                  "preset chorus, as our patches carry theirs in their insert effects): "
                  "the right side's attack after the left's (where they agree best), onsets apart (within 30 dB of the "
                  "note's peak) and levels of the sides apart, partials (within 30 dB of the "
                  "loudest) losing more in the mono sum than FS's plus 6 dB, the mono sum against the sides, the key "
                  "narrowest against FS's where FS plays it wide",
                  {"program", "attacks ms", "FS ms", "onsets ms", "FS ms", "apart median dB", "FS", "apart largest dB", "FS", "partials",
                   "lost", "worst beyond FS dB", "at key/Hz", "mono median dB", "chords worst dB", "narrowest dB",
                   "at key"});
  Table releaseRows("Releases (a 2 s note at key 60, velocity 100, dry; levels dBFS)",
                    {"program", "held ours", "held FS", "-30 dB ours s", "-30 dB FS s", "ratio", "0.1 s ours",
                     "0.1 s FS", "0.5 s ours", "0.5 s FS", "1 s ours", "1 s FS", "worst under"});
  Table tailRows("Release tails (keys 36..84 held 0.5/2/4 s, velocity 100, dry; every 10 ms 0.1..2 s after the note-off "
                 "where FS stands above -80 dBFS; the end: when each side stays under -80 dBFS, of the note ringing "
                 "longest against FS)",
                 {"program", "notes", "notes under", "points under", "worst under dB", "at key/hold/s", "most over dB",
                  "at key/hold/s", "end ours s", "end FS s", "at key/hold"});
  Table tailNoteRows("Release notes more than 15 dB under FluidSynth's somewhere 0.1..2 s after the note-off (levels dBFS)",
                     {"program", "key", "hold s", "held ours", "held FS", "points under", "worst under dB", "at s",
                      "ours there", "FS there"});
  Table pitchRows("Pitch at each key (velocity 100, dry; cents, and each side's rise from the key below: of their "
                  "periods, and of their spectra)",
                  {"program", "key", "ours - FS c", "rise ours c", "rise FS c", "spectrum c", "rise ours c", "rise FS c"});
  Table drumRows("Drum keys (level and balance at velocity 127; centroid at 100, dry)",
                 {"kit/key", "level dB", "worst vel", "bal ours", "bal FS", "bal diff", "centroid oct"});

  // A program heard where its pan puts it and whole in the mono sum: its sides start together and
  // stand no further apart than FluidSynth's, no partial loses more in the mono sum than
  // FluidSynth's plus 6 dB, and the mono sum stands as far under the sides as FluidSynth's; nor is
  // a key much narrower than FluidSynth's where that is wide.
  auto judgeSides = [&](const std::string &row, const NoteMeasures &sa, const NoteMeasures &sb) {
    // NaN starts, which the first finite figure replaces, because comparisons with NaN are false.
    double onsetOurs = std::nan(""), onsetFs = std::nan(""), narrowest = std::nan(""), chordWorst = std::nan("");
    double lagOurs = std::nan(""), lagFs = std::nan("");
    std::string onsetAt = "-", lagAt = "-", narrowestAt = "-", lossAt = "-";
    std::vector<double> apartOurs, apartFs, monoApart;
    // Summed over every key and chord: how many partials were judged and lost, and the single
    // worst one.
    qbench::PartialLosses losses;
    losses.worst = std::nan("");
    // Adds one note's partial counts. The worst is ours minus FluidSynth's loss, so the most
    // negative figure, ours losing most beyond FluidSynth, replaces it. `lossAt` records the key
    // or chord and the partial's frequency.
    auto partialsOf = [&](const std::map<int, qbench::PartialLosses> &found, int key, const std::string &at) {
      auto l = found.find(key);
      if (l == found.end()) return;
      losses.judged += l->second.judged;
      losses.lost += l->second.lost;
      if (!(l->second.worst >= losses.worst)) {
        losses.worst = l->second.worst, losses.ours = l->second.ours, losses.reference = l->second.reference;
        lossAt = at + "/" + number(l->second.hz, 0);
      }
    };
    // The furthest apart over the notes; a note without a figure (silent, or no attack) leaves it.
    auto further = [](double value, double &worst) {
      if (std::isnan(value) || std::fabs(value) <= std::fabs(worst)) return false;
      worst = value;
      return true;
    };
    // Our figure also records which key or chord holds it. FluidSynth's figure only keeps its own
    // worst, which can come from another note.
    auto onsetOf = [&](const NoteMeasures::Sides &a, const NoteMeasures::Sides &b, const std::string &at) {
      if (further(a.onsetsApartMs, onsetOurs)) onsetAt = at;
      further(b.onsetsApartMs, onsetFs);
      if (further(a.attackLagMs, lagOurs)) lagAt = at;
      further(b.attackLagMs, lagFs);
    };
    // Keys count only where both sides have stereo measures: heard on ours, and heard on
    // FluidSynth's with its chorus.
    for (const auto &[key, a] : sa.sides) {
      auto b = sb.sides.find(key);
      if (b == sb.sides.end()) continue;
      const std::string at = std::to_string(key);
      onsetOf(a, b->second, at);
      apartOurs.push_back(a.apartDb);
      apartFs.push_back(b->second.apartDb);
      // Positive means our mono sum loses less against the sides than FluidSynth's does.
      monoApart.push_back(a.monoLossDb - b->second.monoLossDb);
      const double wb = b->second.width.db();
      // A key is judged for narrowness only where FluidSynth plays it wide, above -20 dB. Ours is
      // clamped at -150 dB, so a mono key gives a finite figure. FluidSynth at -10 dB and ours at
      // -30 dB gives -20, which is past the 12 dB allowed.
      if (wb > wideSideMidDb) {
        const double d = std::max(a.width.db(), -150.0) - wb;
        if (!(d >= narrowest)) narrowest = d, narrowestAt = at;
      }
      partialsOf(sa.partials, key, at);
    }
    for (const auto &[root, a] : sa.chordSides) {
      auto b = sb.chordSides.find(root);
      if (b == sb.chordSides.end()) continue;
      const std::string at = "C" + std::to_string(root);
      onsetOf(a, b->second, at);
      const double d = a.monoLossDb - b->second.monoLossDb;
      // The chord whose mono sum stands furthest from FluidSynth's, either way, with its sign.
      if (!(std::fabs(d) <= std::fabs(chordWorst))) chordWorst = d;
      partialsOf(sa.chordPartials, root, at);
    }
    // A program with no key measured on both sides gets no sides row and no figures in these
    // summaries.
    if (apartOurs.empty()) return;
    const double medianOurs = qbench::median(apartOurs), medianFs = qbench::median(apartFs);
    const double largestOurs = *std::max_element(apartOurs.begin(), apartOurs.end());
    const double largestFs = *std::max_element(apartFs.begin(), apartFs.end());
    const double monoMedianDb = qbench::median(monoApart);
    onsets.add(onsetOurs, row + " at " + onsetAt);
    lags.add(lagOurs, row + " at " + lagAt);
    // The count goes up only when the goal is missed, because && short-circuits and ++ yields at
    // least 1. A NaN lag fails the > test and is not counted.
    if (std::fabs(lagOurs) > attacksApartMs && ++lags.outside)
      failing.push_back(row + ": the right side's attack comes " + number(lagOurs, 2) + " ms after the left's at " + lagAt +
                        " (goal within " + number(attacksApartMs, 1) + " ms)");
    apartMedian.add(medianOurs - medianFs, row);
    // Our sides may stand apart by up to 0.5 dB more than FluidSynth's, both as a median over the
    // keys and at the widest key.
    if (medianOurs > medianFs + sidesApartAllowDb && ++apartMedian.outside)
      failing.push_back(row + ": the sides stand a median " + number(medianOurs) + " dB apart over the keys, FluidSynth's " +
                        number(medianFs) + " dB (goal no further apart)");
    apartLargest.add(largestOurs - largestFs, row);
    if (largestOurs > largestFs + sidesApartAllowDb && ++apartLargest.outside)
      failing.push_back(row + ": the sides stand up to " + number(largestOurs) + " dB apart over the keys, FluidSynth's " +
                        number(largestFs) + " dB (goal no further apart)");
    partialLoss.add(losses.worst, row + " at key/Hz " + lossAt);
    // Any single partial losing more than FluidSynth's loss plus 6 dB puts the program outside
    // this goal.
    if (losses.lost > 0 && ++partialLoss.outside)
      failing.push_back(row + ": " + std::to_string(losses.lost) + " of " + std::to_string(losses.judged) +
                        " partials lose more in the mono sum than FluidSynth's plus 6 dB (worst at key/Hz " + lossAt + ": " +
                        number(losses.ours) + " dB, FluidSynth " + number(losses.reference) + " dB)");
    monoMedian.add(monoMedianDb, row);
    // Written as !(... <= 1.0), so a NaN median also counts as outside.
    if (!(std::fabs(monoMedianDb) <= 1.0) && ++monoMedian.outside)
      failing.push_back(row + ": the mono sum stands a median " + number(monoMedianDb) +
                        " dB from FluidSynth's against the sides over the keys (goal within 1 dB)");
    chordMono.add(chordWorst, row);
    // Chords are judged only where at least one chord gave a figure.
    if (std::isfinite(chordWorst) && !(std::fabs(chordWorst) <= 1.0) && ++chordMono.outside)
      failing.push_back(row + ": the mono sum of a chord stands " + number(chordWorst) +
                        " dB from FluidSynth's against the sides (goal within 1 dB)");
    narrowKey.add(narrowest, row + " key " + narrowestAt);
    // Fails only when the narrowest key is more than 12 dB narrower than FluidSynth's. A NaN
    // figure, with no wide key, is never outside.
    if (narrowest < -narrowerKeyDb && ++narrowKey.outside)
      failing.push_back(row + ": side/mid at key " + narrowestAt + " " + number(narrowest) +
                        " dB against FluidSynth's, which plays it wide (goal no more than " + number(narrowerKeyDb, 0) +
                        " dB narrower)");
    sidesRows.add({row, number(lagOurs, 2), number(lagFs, 2), number(onsetOurs, 2), number(onsetFs, 2), number(medianOurs), number(medianFs), number(largestOurs),
                   number(largestFs), std::to_string(losses.judged), std::to_string(losses.lost), number(losses.worst), lossAt,
                   number(monoMedianDb), number(chordWorst), number(narrowest), narrowestAt});
  };

  // One pass per program, covering level, velocity curve, key sweep, width, stereo measures, pitch
  // columns and ring time. A program is skipped when it has no key-60 entry, when FluidSynth is
  // silent at velocity 127, or when either side lacks velocity levels.
  for (int program = 0; program < 128; ++program) {
    const std::string row = std::to_string(program) + " " + programNames[program];
    auto v = notes.find({false, program, 60});
    if (v == notes.end()) continue;
    const NoteMeasures &a = v->second[0], &b = v->second[1];
    std::vector<std::string> cells{row};
    // Positive means ours is louder at velocity 127, with effects on both sides.
    const double top = a.loud - b.loud;
    if (!(b.loud >= silentDb) || a.level.empty() || b.level.empty()) continue;
    level.add(top, row);
    cells.push_back(number(top));
    // Within 4 dB either way. A NaN difference also counts as outside.
    if (!(std::fabs(top) <= 4.0) && ++level.outside) failing.push_back(row + ": level " + number(top) + " dB (goal within 4 dB)");
    double worstVel = 0;
    // Each side's level is taken relative to its own velocity 127, then the two are compared. Ours
    // at -12 dB and FluidSynth at -16 dB at velocity 60 gives +4, within the 4.5 dB goal.
    for (int vel : {20, 40, 60, 80, 100}) {
      const double ra = a.level.at(vel) - a.level.at(127), rb = b.level.at(vel) - b.level.at(127);
      curveMelodic[vel][0].push_back(ra);
      curveMelodic[vel][1].push_back(rb);
      const double d = ra - rb;
      velocity.add(d, row + " v" + std::to_string(vel));
      cells.push_back(number(d));
      if (std::fabs(d) > std::fabs(worstVel)) worstVel = d;
      if (!(std::fabs(d) <= 4.5) && ++velocity.outside)
        failing.push_back(row + ": velocity " + std::to_string(vel) + " " + number(d) + " dB (goal within 4.5 dB)");
    }
    cells.push_back(number(worstVel));
    // The sweep entry holds the key levels with effects, and the pitches, centroids and stereo
    // measures of the dry notes.
    const auto sweep = notes.find({false, program, -2});
    std::map<int, double> centsAt;
    if (sweep != notes.end()) {
      const NoteMeasures &sa = sweep->second[0], &sb = sweep->second[1];
      std::vector<double> levels, octaves;
      double worstLevel = std::nan(""), worstOctaves = std::nan(""), worstCents = std::nan("");
      int worstLevelKey = 0, worstOctavesKey = 0, worstCentsKey = 0, fsSilent = 0;
      // True when `v` is further from zero than `than`, or when nothing is held yet.
      auto further = [](double v, double than) { return std::isnan(than) || std::fabs(v) > std::fabs(than); };
      // The compared pitches of the previous key that had a pitch entry, so each key's rise can be
      // measured from it. Both start as NaN, so the first key has no rise.
      std::pair<double, double> below{std::nan(""), std::nan("")};
      int belowKey = -1;
      // Every key in the range is visited. Keys the sweep skipped have no entries and are passed
      // over.
      for (int key = o.firstKey; key <= o.lastKey; ++key) {
        const std::string at = row + " key " + std::to_string(key);
        auto la = sa.keyLevel.find(key), lb = sb.keyLevel.find(key);
        if (la != sa.keyLevel.end() && lb != sb.keyLevel.end()) {
          // Keys FluidSynth leaves under -80 dB are only counted, in the "keys FS silent" column.
          if (!(lb->second >= silentDb)) {
            ++fsSilent; // the reference leaves the key silent: nothing to compare
          } else {
            // A key we leave silent counts as far off as it can be shown.
            const double d = std::max(la->second, -150.0) - lb->second;
            levels.push_back(d);
            eachKeyLevel.add(d, at);
            if (further(d, worstLevel)) worstLevel = d, worstLevelKey = key;
            if (!(std::fabs(d) <= 6.0) && ++eachKeyLevel.outside)
              failing.push_back(at + ": level " + number(d) + " dB (goal within 6 dB at each key)");
          }
        }
        auto pa = sa.pitch.find(key), pb = sb.pitch.find(key);
        if (pa != sa.pitch.end() && pb != sb.pitch.end()) {
          // The same pair of pitches, ours and FluidSynth's, that pitchDifference compares. They
          // are NaN where the pitch cannot be compared.
          const std::pair<double, double> hz = qbench::comparedPitches(pa->second, pb->second);
          const double c = qbench::pitchDifference(pa->second, pb->second);
          // How far each side rises from the key measured below: a tom fill on neighbouring keys
          // is scrambled where ours falls and the reference's does not.
          const double riseOurs = qbench::cents(hz.first, below.first), riseFs = qbench::cents(hz.second, below.second);
          // Where a side has no steady period (a drum's hit), the spectra tell how far ours lies
          // from the reference's and how far each rises: one sample played at two pitches.
          double shift = std::nan(""), shiftOurs = std::nan(""), shiftFs = std::nan("");
          // An absent spectrum comes back empty. spectrumShiftCents returns NaN for it.
          auto spectrum = [](const NoteMeasures &m, int k) {
            auto found = m.spectrum.find(k);
            return found == m.spectrum.end() ? std::vector<float>{} : found->second;
          };
          if (o.pitches) {
            shift = qbench::spectrumShiftCents(spectrum(sa, key), spectrum(sb, key));
            // At the first key, belowKey is -1, so the spectrum below is empty and the rise is
            // NaN.
            shiftOurs = qbench::spectrumShiftCents(spectrum(sa, key), spectrum(sa, belowKey));
            shiftFs = qbench::spectrumShiftCents(spectrum(sb, key), spectrum(sb, belowKey));
          }
          // The rise from periods is used where it exists. The rise from spectra only fills in
          // where the period-based rise is NaN.
          const double oursRose = std::isfinite(riseOurs) ? riseOurs : shiftOurs, fsRose = std::isfinite(riseFs) ? riseFs : shiftFs;
          // Counts only where ours falls more than 5 cents while FluidSynth's does not fall that
          // far. For example, ours at -50 cents against FluidSynth's +300 is a fall.
          if (std::isfinite(oursRose) && std::isfinite(fsRose) && oursRose < -5.0 && fsRose >= -5.0) {
            falls.add(oursRose, at);
            ++falls.outside;
            failing.push_back(at + ": pitch falls " + number(-oursRose) + " cents from the key below, FluidSynth's rises " +
                              number(fsRose) + " (goal: never falls)");
          }
          if (o.pitches)
            pitchRows.add({row, std::to_string(key), number(c, 1), number(riseOurs, 1), number(riseFs, 1), number(shift, 1),
                           number(shiftOurs, 1), number(shiftFs, 1)});
          // The reference moves to this key even when its pitches are NaN. The next key's
          // period-based rise is then NaN, and only the spectra can fill it.
          below = hz;
          belowKey = key;
          // Only a finite pitch difference enters the summaries and the program row's columns.
          if (std::isfinite(c)) {
            centsAt[key] = c;
            pitch.add(c, at);
            if (further(c, worstCents)) worstCents = c, worstCentsKey = key;
            // Within 50 cents of a whole octave either way, the goal line adds a note to check by
            // ear.
            if (std::fabs(c) > 5.0 && ++pitch.outside)
              failing.push_back(at + ": pitch " + number(c, 1) + " cents (goal within 5)" +
                                (std::fabs(std::fabs(c) - 1200.0) < 50.0 ? ", an octave: check by ear" : ""));
          }
        }
        auto ca = sa.centroid.find(key), cb = sb.centroid.find(key);
        // Only where both centroids exist and are positive. NaN fails the > 0 test.
        if (ca != sa.centroid.end() && cb != sb.centroid.end() && ca->second > 0 && cb->second > 0) {
          // The ratio in octaves: 2,000 Hz against 1,000 Hz gives +1, and 500 Hz against 1,000 Hz
          // gives -1.
          const double d = std::log2(ca->second / cb->second);
          octaves.push_back(d);
          eachBrightness.add(d, at);
          if (further(d, worstOctaves)) worstOctaves = d, worstOctavesKey = key;
        }
      }
      const double levelMedian = qbench::median(levels), octavesMedian = qbench::median(octaves);
      keyLevel.add(levelMedian, row);
      // The median level over the keys must lie within 3 dB. A program with no compared key has no
      // finite median and is not judged.
      if (std::isfinite(levelMedian) && !(std::fabs(levelMedian) <= 3.0) && ++keyLevel.outside)
        failing.push_back(row + ": level over keys " + keys + " " + number(levelMedian) + " dB (goal median within 3 dB)");
      brightness.add(octavesMedian, row);
      if (std::isfinite(octavesMedian) && !(std::fabs(octavesMedian) <= 0.25) && ++brightness.outside)
        failing.push_back(row + ": spectral centroid " + number(octavesMedian, 2) +
                          " octaves over keys " + keys + " (goal median within 0.25)");
      // Shows the key of a worst figure, or "-" where there is none.
      auto keyText = [](double v, int key) { return std::isnan(v) ? std::string("-") : std::to_string(key); };
      sweepRows.add({row, number(levelMedian), number(worstLevel), keyText(worstLevel, worstLevelKey),
                     number(octavesMedian, 2), number(worstOctaves, 2), keyText(worstOctaves, worstOctavesKey),
                     number(worstCents, 1), keyText(worstCents, worstCentsKey), std::to_string(fsSilent)});
    }
    // Width is judged three ways: dry against dry, dry against FluidSynth with its chorus, and
    // with effects on both sides. Then judgeSides compares the stereo measures note by note.
    if (sweep != notes.end()) {
      // FluidSynth's stereo pairs and panned layers make a program wide; one it plays mono stays so.
      const NoteMeasures &sa = sweep->second[0], &sb = sweep->second[1];
      const double da = sa.dryWidth.db(), db = sb.dryWidth.db(), ha = sa.heardWidth.db(), hb = sb.heardWidth.db();
      const double ob = sb.ownChorusWidth.db();
      // Both widths are clamped at -150 dB, so a mono side compares finitely. Ours at -inf against
      // FluidSynth's -30 dB gives -120.
      auto apart = [](double ours, double theirs) { return std::max(ours, -150.0) - std::max(theirs, -150.0); };
      const double dry = apart(da, db), own = apart(da, ob), heard = apart(ha, hb);
      // Within 6 dB where FluidSynth plays it wide; not wide where it plays it mono.
      auto judge = [&](Summary &wide, Summary &mono, double theirs, double d, const std::string &what) {
        if (theirs > wideSideMidDb) {
          wide.add(d, row);
          if (!(std::fabs(d) <= 6.0) && ++wide.outside)
            failing.push_back(row + ": side/mid " + what + " " + number(da) + " dB, FluidSynth " + number(theirs) +
                              " dB (goal within 6 dB)");
        } else if (theirs <= wideSideMidDb) {
          mono.add(d, row);
          if (da > wideSideMidDb && ++mono.outside)
            failing.push_back(row + ": side/mid " + what + " " + number(da) + " dB where FluidSynth plays it mono, " +
                              number(theirs) + " dB (goal -20 dB or under)");
        }
      };
      judge(dryWidth, madeWide, db, dry, "dry");
      judge(ownWidth, ownMadeWide, ob, own, "dry against FluidSynth with its chorus");
      // The width with effects goes into the summary without a goal.
      heardWidth.add(heard, row);
      widthRows.add({row, number(da), number(db), number(dry), number(ob), number(own), number(ha), number(hb), number(heard)});
      judgeSides(row, sa, sb);
    }
    // The pitch difference at each of the six program-row keys, in whole cents, or "-" where it
    // was not compared.
    for (int key : pitchKeys) {
      auto c = centsAt.find(key);
      cells.push_back(number(c == centsAt.end() ? std::nan("") : c->second, 0));
    }
    // The ring note is filed under -1, once per program.
    const auto rings = notes.find({false, program, -1});
    double ra = std::nan(""), rb = std::nan("");
    if (rings != notes.end()) {
      ra = rings->second[0].ring;
      rb = rings->second[1].ring;
    }
    cells.push_back(number(ra, 2));
    cells.push_back(number(rb, 2));
    // Compared only where both ring times are positive. NaN fails the test.
    if (ra > 0 && rb > 0) {
      const double factor = ra / rb;
      // Kept as a signed log so the worst is the furthest either way.
      ring.add(std::log2(factor), row);
      // Outside a factor of 2 either way: 3 s against 1 s gives a factor of 3, stored as log2 3 =
      // 1.58, and shown again as 3.00 in the summary.
      if ((factor > 2.0 || factor < 0.5) && ++ring.outside)
        failing.push_back(row + ": ring at key 96 " + number(ra, 2) + " s, FluidSynth " + number(rb, 2) +
                          " s (goal within a factor of 2)");
    }
    programRows.add(cells);
  }

  // A second pass over the programs for the release notes, filed under -3: first the 2 s note at
  // key 60, then the tail of every release note.
  for (int program = 0; program < 128; ++program) {
    const std::string row = std::to_string(program) + " " + programNames[program];
    const auto releases = notes.find({false, program, -3});
    if (releases == notes.end()) continue;
    const NoteMeasures &tailOurs = releases->second[0], &tailFs = releases->second[1];
    // Key 60 held 2,000 ms: the note behind the releases table and the 0.1/0.5/1 s levels.
    const auto middle = std::make_pair(releaseKey, releaseHold);
    // Judged only when both sides measured the note and FluidSynth stood at -80 dB or above before
    // its note-off.
    if (tailOurs.release.count(middle) && tailFs.release.count(middle) && tailFs.release.at(middle).heldDb >= silentDb) {
      const qbench::Release &a = tailOurs.release.at(middle), &b = tailFs.release.at(middle);
      // A tail longer than the span measured counts as ending there.
      const double spanSeconds = releaseTail / 1000.0;
      // An infinite fall time, one that never fell 30 dB within the span, prints as ">4".
      auto seconds = [&](double v) { return std::isinf(v) ? ">" + number(spanSeconds, 0) : number(v, 2); };
      // Ours never falling gives NaN and no judgement. FluidSynth's time is capped at 4 s: ours at
      // 1 s against FluidSynth never falling gives 0.25, under the 0.5 goal.
      const double ratio = std::isinf(a.fallSeconds) ? std::nan("")
                                                      : a.fallSeconds / std::min(b.fallSeconds, spanSeconds);
      std::vector<std::string> r{row, number(a.heldDb), number(b.heldDb), seconds(a.fallSeconds),
                                 seconds(b.fallSeconds), number(ratio, 2)};
      if (std::isfinite(ratio) && ratio > 0) {
        fall.add(std::log2(ratio), row);
        if (ratio < 0.5 && ++fall.outside)
          failing.push_back(row + ": release to -30 dB " + seconds(a.fallSeconds) + " s, FluidSynth " +
                            seconds(b.fallSeconds) + " s (goal at least half)");
      }
      double worstUnder = std::nan("");
      // Each point is judged only where FluidSynth stands above -90 dB. Ours is clamped at -150,
      // so silence gives a finite figure. The worst point is the one most under FluidSynth.
      for (size_t k = 0; k < releaseAfterSeconds.size(); ++k) {
        const double ours = a.afterDb[k], theirs = b.afterDb[k];
        r.push_back(number(std::max(ours, -150.0)));
        r.push_back(number(std::max(theirs, -150.0)));
        if (!(theirs > -90.0)) continue;
        const double d = std::max(ours, -150.0) - theirs;
        tail.add(d, row + " at " + number(releaseAfterSeconds[k], 1) + " s");
        if (!(d >= worstUnder)) worstUnder = d;
        // More than 15 dB under FluidSynth is outside the goal. Being louder than FluidSynth is
        // never outside.
        if (d < -15.0 && ++tail.outside)
          failing.push_back(row + ": release " + number(releaseAfterSeconds[k], 1) + " s after the note-off " +
                            number(d) + " dB under FluidSynth (goal within 15 dB)");
      }
      r.push_back(number(worstUnder));
      releaseRows.add(r);
    }

    // Every release note's tail, point by point while the reference's is above the floor; and
    // when each side's tail stays under the floor for good.
    int judgedNotes = 0, notesUnder = 0, pointsUnder = 0;
    // NaN starts, which the first judged point replaces. The end times are 0 until a note is
    // judged.
    double worstUnder = std::nan(""), mostOver = std::nan(""), longest = std::nan(""), endOurs = 0, endFs = 0;
    std::string worstAt = "-", overAt = "-", longestAt = "-";
    // Every release note, keyed by key and hold, that both sides measured.
    for (const auto &[note, ours] : tailOurs.tail) {
      auto found = tailFs.tail.find(note);
      if (found == tailFs.tail.end()) continue;
      const std::vector<double> &theirs = found->second;
      const std::string noteText = std::to_string(note.first) + "/" + number(note.second / 1000.0);
      // When a tail stays under the floor for good: one step past its last point above -80 dB. If
      // the last point above the floor is index 149, the end is 150 × 10 ms = 1.5 s. A tail that
      // is never above the floor ends at 0.
      auto end = [](const std::vector<double> &levels) {
        size_t last = 0;
        for (size_t i = 0; i < levels.size(); ++i)
          if (levels[i] > tailFloorDb) last = i + 1;
        return double(last) * tailStep;
      };
      bool judged = false;
      int under = 0;
      double noteWorst = std::nan("");
      size_t noteWorstAt = 0;
      for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        const double t = double(i) * tailStep;
        // Only points from 0.1 to 2 s are judged, and only where FluidSynth stands above the
        // floor. The 1e-9 margin keeps i × 0.01 at the ends from falling just outside by rounding.
        if (t < tailFirst - 1e-9 || t > tailLast + 1e-9 || !(theirs[i] > tailFloorDb)) continue;
        judged = true;
        const double d = std::max(ours[i], -150.0) - theirs[i];
        tails.add(d, row + " key/hold/s " + noteText + "/" + number(t, 2));
        // Across all of the program's notes: the point furthest under FluidSynth and the point
        // furthest over it.
        if (!(d >= worstUnder)) worstUnder = d, worstAt = noteText + "/" + number(t, 2);
        if (!(d <= mostOver)) mostOver = d, overAt = noteText + "/" + number(t, 2);
        // The worst point of this note alone, for its own row in the under-15-dB table.
        if (!(d >= noteWorst)) noteWorst = d, noteWorstAt = i;
        if (d < -15.0) {
          ++under;
          ++pointsUnder;
          ++tails.outside;
        }
      }
      // A note whose FluidSynth tail never stood above the floor in 0.1..2 s is not counted.
      if (!judged) continue;
      ++judgedNotes;
      if (under > 0) {
        ++notesUnder;
        // The release map holds every release note, since each release probe fills both its
        // release and its tail.
        const auto held = std::make_pair(tailOurs.release.at(note).heldDb, tailFs.release.at(note).heldDb);
        tailNoteRows.add({row, std::to_string(note.first), number(note.second / 1000.0), number(held.first),
                          number(held.second), std::to_string(under), number(noteWorst),
                          number(double(noteWorstAt) * tailStep, 2), number(std::max(ours[noteWorstAt], -150.0)),
                          number(theirs[noteWorstAt])});
      }
      const double a = end(ours), b = end(theirs);
      // The note whose tail ends latest against FluidSynth's. Positive means ours rings longer.
      if (!(a - b <= longest)) longest = a - b, endOurs = a, endFs = b, longestAt = noteText;
    }
    // A program with no judged note gets no tails row and no goal line.
    if (judgedNotes > 0) {
      tailEnd.add(longest, row + " key/hold " + longestAt);
      if (pointsUnder > 0)
        failing.push_back(row + ": " + std::to_string(pointsUnder) + " release points in " + std::to_string(notesUnder) +
                          " of " + std::to_string(judgedNotes) + " notes more than 15 dB under FluidSynth (worst " +
                          number(worstUnder) + " dB at key/hold/s " + worstAt + "; goal within 15 dB)");
      tailRows.add({row, std::to_string(judgedNotes), std::to_string(notesUnder), std::to_string(pointsUnder),
                    number(worstUnder), worstAt, number(mostOver), overAt, number(endOurs, 2), number(endFs, 2),
                    longestAt});
    }
  }

  // A drum key is compared where both kits' files were rendered and FluidSynth's kit sounds the
  // key at velocity 127.
  for (int kit : kits)
    for (int key = 35; key <= 81; ++key) {
      auto n = notes.find({true, kit, key});
      if (n == notes.end()) continue;
      const NoteMeasures &a = n->second[0], &b = n->second[1];
      if (!(b.loud >= silentDb) || a.level.empty() || b.level.empty()) continue; // no sound in the reference's kit
      const std::string row = "kit " + std::to_string(kit) + " key " + std::to_string(key);
      const double top = a.loud - b.loud;
      drumLevel.add(top, row);
      double worstVel = 0;
      for (int vel : {20, 40, 60, 80, 100}) {
        // Velocities FluidSynth leaves under -80 dB are skipped for that key.
        if (b.level.at(vel) < silentDb) continue;
        const double ra = a.level.at(vel) - a.level.at(127), rb = b.level.at(vel) - b.level.at(127);
        curveDrums[vel][0].push_back(ra);
        curveDrums[vel][1].push_back(rb);
        const double d = ra - rb;
        drumVelocity.add(d, row + " v" + std::to_string(vel));
        if (std::fabs(d) > std::fabs(worstVel)) worstVel = d;
        if (!(std::fabs(d) <= 4.5) && ++drumVelocity.outside)
          failing.push_back(row + ": velocity " + std::to_string(vel) + " " + number(d) + " dB (goal within 4.5 dB)");
      }
      // Positive means ours leans further left than FluidSynth's. Within 3 dB either way is the
      // goal.
      const double ba = a.balance, bb = b.balance, bd = ba - bb;
      drumBalance.add(bd, row);
      if (!(std::fabs(bd) <= 3.0) && ++drumBalance.outside)
        failing.push_back(row + ": balance " + number(ba) + " dB, FluidSynth " + number(bb) + " dB (goal within 3 dB)");
      double brighter = std::nan("");
      auto ca = a.centroid.find(key), cb = b.centroid.find(key);
      if (ca != a.centroid.end() && cb != b.centroid.end() && ca->second > 0 && cb->second > 0) {
        brighter = std::log2(ca->second / cb->second);
        drumBrightness.add(brighter, row);
        if (!(std::fabs(brighter) <= 0.25) && ++drumBrightness.outside)
          failing.push_back(row + ": spectral centroid " + number(brighter, 2) + " octave (goal within 0.25)");
      }
      drumRows.add({row, number(top), number(worstVel), number(ba), number(bb), number(bd), number(brighter, 2)});
    }

  // pitchRows prints only with --pitches. The other detail tables need --rows, and the drum table
  // is printed only when it has rows.
  if (o.pitches) pitchRows.print(o.csv);
  if (o.rows) {
    programRows.print(o.csv);
    sweepRows.print(o.csv);
    widthRows.print(o.csv);
    sidesRows.print(o.csv);
    releaseRows.print(o.csv);
    tailRows.print(o.csv);
    tailNoteRows.print(o.csv);
    if (!drumRows.empty()) drumRows.print(o.csv);
  }

  // Medians over all compared programs and drum keys, per velocity, of each side's level against
  // its own velocity 127.
  Table curve("Velocity curve: median level relative to velocity 127 (dB)",
              {"velocity", "programs ours", "programs FS", "drums ours", "drums FS"});
  for (int vel : {20, 40, 60, 80, 100})
    curve.add({std::to_string(vel), number(qbench::median(curveMelodic[vel][0])),
               number(qbench::median(curveMelodic[vel][1])), number(qbench::median(curveDrums[vel][0])),
               number(qbench::median(curveDrums[vel][1]))});
  curve.print(o.csv);

  // One row per measure. The count of rows outside the goal shows "-" for measures without a goal.
  Table summary("Summary (median and worst of each measure)", {"measure", "rows", "outside goal", "median", "worst", "worst row"});
  for (Summary *s : {&level, &velocity, &keyLevel, &eachKeyLevel, &pitch, &falls, &brightness, &eachBrightness, &dryWidth,
                     &madeWide, &ownWidth, &ownMadeWide, &heardWidth, &narrowKey, &onsets, &apartMedian, &apartLargest,
                     &lags, &partialLoss, &monoMedian, &chordMono, &ring, &fall, &tail, &tails, &tailEnd, &drumLevel,
                     &drumVelocity, &drumBalance, &drumBrightness}) {
    // Ring and release times are stored as log2 of a factor and shown as the factor again.
    // Brightness, onsets and lags get two decimals.
    const bool factor = s == &ring || s == &fall,
               fine = s == &brightness || s == &eachBrightness || s == &drumBrightness || s == &onsets || s == &lags;
    // exp2 undoes the stored log2: a worst of -1 shows as 0.50.
    auto show = [&](double v) { return factor ? number(std::exp2(v), 2) : number(v, fine ? 2 : 1); };
    // These five are only reported. Their counts show "-".
    const bool hasGoal = s != &drumLevel && s != &eachBrightness && s != &tailEnd && s != &heardWidth && s != &onsets;
    summary.add({s->name, std::to_string(s->values.size()), hasGoal ? std::to_string(s->outside) : "-", show(qbench::median(s->values)), show(s->worst), s->worstRow});
  }
  summary.print(o.csv);
  // The median over programs of the level at velocity 127 must lie within 1 dB. Its goal line goes
  // first, before the per-row lines.
  const double levelMedian = qbench::median(level.values);
  if (!level.values.empty() && !(std::fabs(levelMedian) <= 1.0))
    failing.insert(failing.begin(), "program level median " + number(levelMedian) + " dB (goal within 1 dB)");
  std::printf("\noutside the goals (level 4 dB, median 1 dB; over keys: median 3 dB, each key 6 dB; velocity 4.5 dB; "
              "balance 3 dB; pitch 5 cents, never falling from the key below; centroid median 0.25 octave, a drum's 0.25 "
              "octave; side/mid dry within 6 dB where FluidSynth plays wide, -20 dB or under where it plays mono, no key "
              "12 dB narrower; the sides' attacks within 0.1 ms, their levels apart no more than FluidSynth's (0.5 dB "
              "allowed), no partial losing more in the mono sum than FluidSynth's plus 6 dB, the mono sum within 1 dB of "
              "FluidSynth's over the keys and in chords; ring "
              "factor 2; release to -30 dB at least half, tail within 15 dB under): %zu\n",
              failing.size());
  for (const std::string &f : failing) std::printf("  %s\n", f.c_str());
  // Only failed renders set the exit status. Rows outside the goals do not.
  return failed ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// sends: what controllers 91 (reverb) and 93 (chorus) add to a note, each side against its own
// render of the note with both at 0

struct SendCase {
  // The values sent for controllers 91 and 93 before the case's notes.
  int reverb, chorus; // controller values
};
// The first case, both controllers at 0, is each side's own baseline. The others raise reverb
// alone, then chorus alone.
constexpr std::array<SendCase, 5> sendCases = {{{0, 0}, {64, 0}, {127, 0}, {0, 64}, {0, 127}}};
// GM programs 0, 48 and 14.
constexpr std::array<int, 3> sendPrograms = {0, 48, 14}; // piano, strings, bells
// The held note lasts 1 s and the short note 0.2 s, each given a 4.5 s span.
constexpr int sendNoteMs = 1000, shortNoteMs = 200, sendSpanMs = 4500;

// One case's measures on one side. level and tail are read from that side's render alone.
struct SendMeasures {
  double level = std::nan("");  // the held note and one second after it (dB)
  double tail = std::nan("");   // 0.5 s after a short note ends, against `level` of the dry case
  double sideMid = std::nan(""); // over the held note and one second after it
};

// Writes one file that plays every program under each controller case, renders it on both sides
// with effects on, and compares what each case adds against each side's own baseline. Prints the
// table and the lines outside the goals. Returns 1 only when the file or its render fails.
int compareSends(const Options &o, const Scratch &scratch)
{
  // One file: for each program and case, the controllers, a held note, then a short one.
  const std::string path = scratch.file("sends.mid");
  // Where each case's two notes begin, so the measures can find them in the render.
  std::map<std::pair<int, size_t>, std::pair<int, int>> starts; // (program, case) -> held, short note start (ms)
  {
    TestFileWriter w(0);
    for (int program : sendPrograms)
      for (size_t c = 0; c < sendCases.size(); ++c) {
        // Each case starts with its own program change. Each case takes 200 + 300 ms before its
        // notes plus 9 s of notes, which makes 9.5 s. The 15 cases take about 2.4 minutes.
        w.program(program);
        w.control(91, sendCases[c].reverb);
        w.control(93, sendCases[c].chorus);
        // 300 ms after the controllers before the held note.
        w.rest(300);
        const int held = w.now();
        w.note(60, 100, sendNoteMs, sendSpanMs);
        const int brief = w.now();
        w.note(60, 100, shortNoteMs, sendSpanMs);
        starts[{program, c}] = {held, brief};
      }
    // Without the file there is nothing to render, so the mode stops with status 1.
    if (!w.save(path)) return 1;
  }
  const Pair p = renderBoth(o, scratch, path);
  if (!p.ok) return 1;
  Table table("Controllers 91 and 93 on a note (key 60, velocity 100): rise against the side's own render with both at 0",
              {"program", "CC 91/93", "rise ours dB", "rise FS dB", "diff dB", "tail ours dB", "tail FS dB", "tail diff",
               "S/M ours dB", "S/M FS dB", "S/M diff"});
  std::vector<std::string> failing;
  for (int program : sendPrograms) {
    // Indexed [side][case]: side 0 is ours, side 1 is FluidSynth's.
    std::array<std::array<SendMeasures, sendCases.size()>, 2> m;
    for (size_t c = 0; c < sendCases.size(); ++c)
      for (int side = 0; side < 2; ++side) {
        const Stereo &audio = side == 0 ? p.ours : p.theirs.audio;
        const auto [held, brief] = starts[{program, c}];
        const auto frame = [&](int ms) { return size_t(double(ms) * audio.rate / 1000.0); };
        SendMeasures &r = m[size_t(side)][c];
        // Over the held note and the second after its note-off: from its start to 2 s later.
        r.level = qbench::levelDb(audio, frame(held), frame(held + sendNoteMs + 1000));
        // A 100 ms window starting 0.5 s after the short note's note-off, where mostly reverb is
        // left.
        const int tailAt = brief + shortNoteMs + 500;
        r.tail = qbench::levelDb(audio, frame(tailAt), frame(tailAt + 100));
        Stereo part;
        part.rate = audio.rate;
        // The held note and the second after it, cut short at the render's end, so sideMidDb sees
        // only that span.
        part.left.assign(audio.left.begin() + long(frame(held)), audio.left.begin() + long(std::min(audio.frames(), frame(held + sendNoteMs + 1000))));
        part.right.assign(audio.right.begin() + long(frame(held)), audio.right.begin() + long(std::min(audio.frames(), frame(held + sendNoteMs + 1000))));
        r.sideMid = qbench::sideMidDb(part);
      }
    for (size_t c = 0; c < sendCases.size(); ++c) {
      const SendMeasures &a = m[0][c], &b = m[1][c];
      // Each case against the side's own baseline (case 0). Ours rising from -20 to -17 dB gives
      // +3; if FluidSynth rises +2, the difference is 1 dB.
      const double riseA = a.level - m[0][0].level, riseB = b.level - m[1][0].level;
      // The tail is taken against the baseline's held level, not the baseline's tail.
      const double tailA = a.tail - m[0][0].level, tailB = b.tail - m[1][0].level;
      const std::string name = std::to_string(program) + " " + programNames[program];
      const std::string cc = std::to_string(sendCases[c].reverb) + "/" + std::to_string(sendCases[c].chorus);
      table.add({name, cc, number(riseA), number(riseB), number(riseA - riseB), number(tailA), number(tailB),
                 number(tailA - tailB), number(a.sideMid), number(b.sideMid), number(a.sideMid - b.sideMid)});
      // The baseline case is shown in the table, but it is its own reference, so it has nothing to
      // judge.
      if (c == 0) continue;
      if (!(std::fabs(riseA - riseB) <= 2.0)) failing.push_back(name + " " + cc + ": rise " + number(riseA - riseB) + " dB from the reference's (goal within 2 dB)");
      // The tail is judged only in the cases that raise the reverb send.
      if (sendCases[c].reverb > 0 && !(std::fabs(tailA - tailB) <= 6.0))
        failing.push_back(name + " " + cc + ": tail " + number(tailA - tailB) + " dB from the reference's (goal within 6 dB)");
      // Both sides of the chorus return in phase: a centred note's side stays under its middle.
      if (sendCases[c].chorus == 127 && !(a.sideMid > -9.0 && a.sideMid < 1.0))
        failing.push_back(name + " " + cc + ": side/mid " + number(a.sideMid) + " dB (goal -9 to +1 dB)");
    }
  }
  table.print(o.csv);
  std::printf("\noutside the goals (rise 2 dB, tail 0.5 s after a short note 6 dB, side/mid at CC 93 127 -9 to +1 dB): %zu\n",
              failing.size());
  for (const std::string &f : failing) std::printf("  %s\n", f.c_str());
  // Rows outside the goals are reported. The status stays 0.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// speed

int speed(const Options &o, const Scratch &scratch)
{
  // A one-note file in the scratch folder, whose cost stands for each side's start-up. It is timed
  // first and taken off every song's time.
  const std::string oneNote = scratch.file("one-note.mid");
  {
    TestFileWriter w(0);
    w.program(0);
    w.note(60, 100, 500, 1000);
    if (!w.save(oneNote)) return 1;
  }
  // The one-note file is always at index 0. The table and the net figures rely on that position.
  std::vector<std::string> songs{oneNote};
  songs.insert(songs.end(), o.songs.begin(), o.songs.end());
  struct Times {
    double ours = 0, theirs = 0, voices = 0, seconds = 0;
  };
  std::vector<Times> times;
  for (const std::string &song : songs) {
    std::fprintf(stderr, "timing %s\n", song.c_str());
    std::vector<double> ours, theirs;
    // Each run overwrites the same two output files.
    const std::string a = scratch.file("quorix.wav"), b = scratch.file("fluidsynth.wav");
    // Alternating run by run, so a change in machine load falls on both sides.
    for (int i = 0; i < o.runs; ++i) {
      const Run ra = run(oursCommand(song, a), scratch.environment());
      const Run rb = run(fluidCommand(o, song, b), scratch.environment());
      // Any failed run stops the whole mode with status 1 and prints the side that failed.
      if (!ra.ok || !rb.ok) {
        std::fprintf(stderr, "quorix-render-bench: %s: the %s render failed, %s\n", song.c_str(),
                     ra.ok ? "FluidSynth" : "plug-in", (ra.ok ? rb : ra).failure.c_str());
        return 1;
      }
      ours.push_back(ra.cpuSeconds);
      theirs.push_back(rb.cpuSeconds);
    }
    // The median CPU time per side over the runs.
    Times t{qbench::median(ours), qbench::median(theirs), 0, 0};
    Stereo audio;
    // The song's length comes from our render's file.
    if (readWav(a, audio)) t.seconds = double(audio.frames()) / audio.rate;
    // A separate in-process FluidSynth render of the song gives the average voice count. The
    // one-note file is left out.
    if (song != oneNote) t.voices = renderFluid(o, song).averageVoices;
    times.push_back(t);
  }
  // The one-note file's times, which are taken off each song's times.
  const Times &start = times[0];
  Table table("CPU time (user+sys), median of " + std::to_string(o.runs) +
                  " alternating runs; 'net' is minus the one-note file's start-up",
              {"song", "seconds", "FS voices", "ours s", "FS s", "ours/FS", "ours net s", "FS net s", "net ours/FS"});
  table.add({"one-note file (start-up)", number(start.seconds, 1), "-", number(start.ours, 3), number(start.theirs, 3),
             number(start.ours / start.theirs, 2), "-", "-", "-"});
  for (size_t i = 1; i < times.size(); ++i) {
    const Times &t = times[i];
    // Net time: a song's CPU time minus the one-note file's. For example, 2.0 s against 0.3 s
    // gives 1.7 s.
    const double netOurs = t.ours - start.ours, netTheirs = t.theirs - start.theirs;
    table.add({songName(songs[i]), number(t.seconds, 0), number(t.voices, 1), number(t.ours, 3), number(t.theirs, 3),
               number(t.ours / t.theirs, 2), number(netOurs, 3), number(netTheirs, 3),
               number(netTheirs > 0 ? netOurs / netTheirs : std::nan(""), 2)});
  }
  table.print(o.csv);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The old timing: wall time and peak memory of one song on each side.

void report(const char *name, const Run &r, double audio)
{
  // The real-time factor is audio seconds over wall seconds, 0 when no time was measured. Peak
  // memory is turned from kilobytes into megabytes.
  std::printf("%-34s %7.2f s  %6.1fx real time  peak memory %6.1f MB\n", name, r.seconds,
              r.seconds > 0 ? audio / r.seconds : 0.0, double(r.peakKilobytes) / 1024.0);
}

// The fastest of `runs` runs (the first warms the file cache), with the largest peak memory.
Run best(const std::vector<std::string> &args, const Scratch &scratch, int runs)
{
  // The fastest wall time and the largest peak memory over the runs. The first failing run is
  // returned as it is, and CPU time is not kept.
  Run out;
  for (int i = 0; i < runs; ++i) {
    Run r = run(args, scratch.environment());
    if (!r.ok) return r;
    // The first successful run sets the time. Each later run can only lower it.
    out.seconds = out.ok ? std::min(out.seconds, r.seconds) : r.seconds;
    out.peakKilobytes = std::max(out.peakKilobytes, r.peakKilobytes);
    out.ok = true;
  }
  return out;
}

int timeOneSong(const Options &o, const Scratch &scratch)
{
  // The old form always puts exactly one song in o.songs.
  const std::string song = o.songs[0];
  const std::string ours = scratch.file("quorix.wav"), theirs = scratch.file("fluidsynth.wav");
  std::printf("song %s\nsoundfont %s\n", song.c_str(), o.soundFont.c_str());
  const Run a = best(oursCommand(song, ours), scratch, o.runs);
  const Run b = best(fluidCommand(o, song, theirs), scratch, o.runs);
  Stereo audio;
  // The song's length comes from our render's file. It is 0 when the file cannot be read.
  const double seconds = readWav(ours, audio) ? double(audio.frames()) / audio.rate : 0.0;
  if (!a.ok || !b.ok) {
    std::fprintf(stderr, "quorix-render-bench: %s: the %s render failed (%s)\n", song.c_str(),
                 a.ok ? "FluidSynth" : "plug-in", (a.ok ? b : a).failure.c_str());
    return 1;
  }
  report("quorix-host with the plug-in", a, seconds);
  report("FluidSynth", b, seconds);
  // Below 1 means ours took less wall time than FluidSynth.
  std::printf("time ratio (ours / FluidSynth) %.2f: %s\n", a.seconds / b.seconds,
              a.seconds < b.seconds ? "faster" : "slower");
  return 0;
}

bool readList(const std::string &path, std::vector<std::string> &songs)
{
  // Appends each song in the file to `songs`. Returns false only when the file cannot be opened.
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    // Everything from '#' on is dropped, then spaces, tabs and carriage returns are trimmed. "
    // a.mid  # demo" gives "a.mid", and an empty or comment-only line adds nothing.
    line = line.substr(0, line.find('#'));
    const size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a != std::string::npos) songs.push_back(line.substr(a, b - a + 1));
  }
  return true;
}

int usage(const char *problem)
{
  // With a problem: its message and the usage text go to stderr, with status 1. For -h or --help:
  // the usage text goes to stdout, with status 0.
  if (problem) std::fprintf(stderr, "quorix-render-bench: %s\n", problem);
  std::fputs(usageText, problem ? stderr : stdout);
  return problem ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
  // The mode is read only from the first argument. Options then follow in any order, and every
  // other argument is a song.
  Options o;
  std::vector<std::string> positional;
  int first = 1;
  if (argc > 1 && (!std::strcmp(argv[1], "compare") || !std::strcmp(argv[1], "programs") || !std::strcmp(argv[1], "speed") ||
                   !std::strcmp(argv[1], "sends"))) {
    o.mode = argv[1];
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves past it. It gives null when there is
    // none.
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") return usage(nullptr);
    if (a == "--csv") o.csv = true;
    else if (a == "--rows") o.rows = true;
    else if (a == "--notes") o.notes = true;
    else if (a == "--pitches") o.pitches = true;
    else if (a == "--releases") o.releasesOnly = true, o.kits = false;
    else if (a == "--kits") {
      o.firstProgram = 0, o.lastProgram = -1; // no melodic program
      o.kits = true;
    }
    else if (a == "--runs" || a == "--list" || a == "--soundfont" || a == "--keep" || a == "--programs" ||
             a == "--key-step" || a == "--keys" || a == "--plugin") {
      const char *v = value();
      if (!v) return usage((a + " needs a value").c_str());
      // At least one run. A value atoi cannot read gives 0, which becomes 1.
      if (a == "--runs") o.runs = std::max(1, std::atoi(v));
      else if (a == "--plugin") pluginPath = v;
      else if (a == "--key-step") o.keyStep = std::clamp(std::atoi(v), 1, 12);
      else if (a == "--keys") {
        // Both numbers are needed, within 0..127, with the first not above the second.
        if (std::sscanf(v, "%d-%d", &o.firstKey, &o.lastKey) != 2 || o.firstKey < 0 || o.lastKey > 127 ||
            o.firstKey > o.lastKey)
          return usage("--keys needs A-B within 0-127");
      }
      else if (a == "--programs") {
        // "5" alone means programs 5..5. This option also turns the drum kits off.
        int first = -1, last = -1;
        const int n = std::sscanf(v, "%d-%d", &first, &last);
        if (n == 1) last = first;
        if (n < 1 || first < 0 || last > 127 || first > last) return usage("--programs needs A-B within 0-127");
        o.firstProgram = first;
        o.lastProgram = last;
        o.kits = false;
      }
      else if (a == "--soundfont") o.soundFont = v;
      else if (a == "--keep") o.keep = v;
      else if (!readList(v, positional)) return usage(("cannot read " + std::string(v)).c_str());
    } else if (!a.empty() && a[0] == '-')
      return usage(("unknown option " + a).c_str());
    else
      positional.push_back(a);
  }
  // The old form takes a song and, optionally, a SoundFont as positional arguments. Any further
  // positional arguments are ignored.
  if (o.mode.empty()) {
    // The old form: [SONG.mid [SOUNDFONT.sf2]]
    if (positional.size() > 1) o.soundFont = positional[1];
    // The demo song when none is named, checked as a named one is (it is made by the render command).
    o.songs.push_back(positional.empty() ? std::string(QUORIX_DEMO_SONG) : positional[0]);
  } else {
    o.songs = positional;
    // programs and sends write their own files and need no song.
    if (o.songs.empty() && o.mode != "programs" && o.mode != "sends") o.songs.push_back(QUORIX_DEMO_SONG);
  }
  // Everything must exist before any scratch folder is made or any render starts. The first
  // missing file stops the run with the usage text.
  for (const std::string &need : {o.soundFont, std::string("/usr/bin/fluidsynth"), pluginPath})
    if (!fs::exists(need)) return usage((need + " is missing").c_str());
  for (const std::string &song : o.songs)
    if (!fs::exists(song)) return usage((song + " is missing").c_str());

  // Made after the checks, so a run stopped by a missing file leaves no folder behind.
  Scratch scratch(o.keep);
  if (!scratch.ok()) {
    std::perror("quorix-render-bench");
    return 1;
  }
  // Only compare loads the plug-in into this process. The other modes render ours in child
  // processes, which already get the scratch HOME from Scratch.
  if (o.mode == "compare") {
    // The plug-in rendered in this process keeps its user files in the scratch HOME too.
    setenv("HOME", scratch.home().c_str(), 1);
    // The XDG variables are removed from this process, so none of them points the plug-in at the
    // user's folders.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    return compareSongs(o, scratch);
  }
  if (o.mode == "programs") return comparePrograms(o, scratch);
  if (o.mode == "speed") return speed(o, scratch);
  if (o.mode == "sends") return compareSends(o, scratch);
  // With no mode given: the wall time and memory of one song on each side.
  return timeOneSong(o, scratch);
}
