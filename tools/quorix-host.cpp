// quorix-host: renders a Standard MIDI File through a VST 2.4 plug-in into WAV files.
#include "tools/vsthost/EditorSession.h"
#include "tools/vsthost/MidiFile.h"
#include "tools/vsthost/PluginLog.h"
#include "tools/vsthost/Renderer.h"
#include "tools/vsthost/VstPlugin.h"
#include "tools/vsthost/WavWriter.h"
#include "tools/vsthost/platform/HostPlatform.h"

#include "foundation/platform/podoPlatformShell.h"
#include "foundation/platform/podoPlatformDebug.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The exit status by cause: 1 for command-line mistakes, 2 the plug-in or its editor, 3 the song,
// 4 an output, 5 a sound library that is missing or plays nothing of the song.
enum ExitCode { exitOk = 0, exitUsage = 1, exitPlugin = 2, exitMidi = 3, exitOutput = 4, exitNoLibrary = 5 };

const char* usageText =
    "usage: quorix-host [options] PLUGIN.so SONG.mid OUT.wav\n"
    "       quorix-host --info PLUGIN.so\n"
    "       quorix-host --editor SECONDS [--page NAME] [--screenshot FILE.png] [--own-keys] PLUGIN.so\n"
    "       quorix-host --editor SECONDS --play SONG.mid [--page NAME] [--screenshot FILE.png] [--own-keys]\n"
    "                   PLUGIN.so [OUT.wav]\n"
    "Renders SONG.mid through the VST 2.4 plug-in into OUT.wav (outputs 1 and 2). An output is written\n"
    "beside its file and put in its place once the render is whole; a link to a file names that file.\n"
    "  -r, --rate HZ          sample rate: 44100, 48000 or 96000 (default 44100)\n"
    "  -b, --block FRAMES     frames per processing call, 1..8192 (default 512)\n"
    "  -s, --sub FILE         also write outputs 3 and 4 to FILE\n"
    "  -t, --tail SECONDS     keep rendering this long after the last event (default 2)\n"
    "  -l, --max-length SECONDS  refuse songs longer than this (default 3600)\n"
    "  -f, --format FMT       16, 24 or float (default float)\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "  -p, --progress         show the progress bar even when stderr is not a terminal\n"
    "      --info             print the plug-in's identity, pins and parameters, then exit\n"
    "      --editor SECONDS   show the plug-in's editor in a window for this long (needs a display)\n"
    "      --screenshot FILE  with --editor: write the window as a PNG before closing the editor\n"
    "      --page NAME        with --editor: the page to show: mixer, melody, drum, sequencer, browser, setup\n"
    "                         (melody and drum show the edited channel, or else the first, of that mode;\n"
    "                         an error when no channel has it)\n"
    "      --play SONG.mid    with --editor: play the song in real time while the editor shows (its audio\n"
    "                         goes to OUT.wav when one is named, else nowhere; the screenshot is taken\n"
    "                         while it plays, and closing the editor ends it)\n"
    "      --own-keys         with --editor: keys that reach the host's window stay there, as in hosts\n"
    "                         that pass none on to the plug-in (by default they go to it, effEditKeyDown)\n"
    "  -h, --help             this text\n";

// A line (or the progress bar) on standard error, names in it as the user typed them.
void tell(const char* format, ...)
{
  va_list args, measure;
  va_start(args, format);
  va_copy(measure, args);
  // The first pass only measures; it uses a copy of the arguments because vsnprintf consumes a
  // va_list and the second pass needs them again.
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // One byte more for the NUL vsnprintf writes, removed again by pop_back; a failed measurement
  // leaves an empty line.
  std::string text(size_t(std::max(n, 0)) + 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  qhost::platform::writeError(text);
}

int usage(const char* problem)
{
  // Without a problem, as for --help, the text goes to standard output and the exit is success;
  // with one, the problem and the text go to standard error and the exit is exitUsage.
  if (!problem) {
    std::fputs(usageText, stdout);
    return exitOk;
  }
  tell("quorix-host: %s\n%s", problem, usageText);
  return exitUsage;
}

// What the plug-in has logged as a warning or an error since the last look; true when it said it has
// no sound library at all.
bool showPluginMessages(qhost::PluginLog& log)
{
  bool noLibrary = false;
  // Every message is shown, even after one has told of a missing library.
  for (const qhost::PluginMessage& m : log.read()) {
    tell("quorix-host: plug-in %s: %s\n", m.error ? "error" : "warning", m.text.c_str());
    noLibrary = noLibrary || qhost::saysNoSoundLibrary(m);
  }
  return noLibrary;
}

// A render below this level (about -180 dBFS) has sounded nothing: a note that sounds at all, however
// softly, stands far above it, and the plug-in's silence keeps far below it (its effects' rounding).
constexpr float silence = 1e-9f;

bool playsNotes(const qhost::MidiSong& song)
{
  for (const qhost::MidiEvent& e : song.events())
    if (!e.sysex && e.size == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) return true;
  return false;
}

// A box the host answered for the plug-in (Windows; on Linux the plug-in's boxes answer by themselves).
void boxAnswered(const std::string& caption, const std::string& text)
{
  std::string oneLine = text;
  // Blank lines become " - " and any other line break a space, so "A\n\nB\nC" prints as "A - B C".
  for (size_t at; (at = oneLine.find("\n\n")) != std::string::npos;) oneLine.replace(at, 2, " - ");
  for (char& c : oneLine)
    if (c == '\n' || c == '\r') c = ' ';
  tell("quorix-host: the plug-in's message box \"%s\" was answered as its default button would be: %s\n",
       caption.c_str(), oneLine.c_str());
}

std::string fourCC(int32_t code)
{
  std::string s;
  // The most significant byte comes first, so 0x41424344 reads "ABCD"; unprintable bytes show as
  // '?'.
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((uint32_t(code) >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

void printInfo(qhost::VstPlugin& plugin)
{
  AEffect* e = plugin.effect();
  std::printf("name: %s\n", plugin.effectName().c_str());
  std::printf("vendor: %s\n", plugin.vendorString().c_str());
  std::printf("product: %s\n", plugin.productString().c_str());
  std::printf("vendor version: %ld\n", long(plugin.dispatch(effGetVendorVersion)));
  std::printf("vst version: %ld\n", long(plugin.dispatch(effGetVstVersion)));
  std::printf("unique id: %s\n", fourCC(e->uniqueID).c_str());
  std::printf("version: %d\n", e->version);
  std::printf("category: %ld\n", long(plugin.dispatch(effGetPlugCategory)));
  std::printf("flags: 0x%x\n", unsigned(e->flags));
  std::printf("inputs: %d\noutputs: %d\nprograms: %d\nparameters: %d\n", e->numInputs, e->numOutputs,
              e->numPrograms, e->numParams);
  for (const char* what : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo"})
    std::printf("canDo %s: %ld\n", what, long(plugin.canDo(what)));
  for (int32_t i = 0; i < e->numOutputs; ++i) {
    VstPinProperties pin{};
    // Only pins the plug-in answers for with a nonzero result are printed.
    if (plugin.dispatch(effGetOutputProperties, i, 0, &pin)) {
      // The last byte of each label is forced to NUL in case the plug-in filled the whole array.
      pin.label[sizeof pin.label - 1] = 0;
      pin.shortLabel[sizeof pin.shortLabel - 1] = 0;
      if (pin.shortLabel[0])
        std::printf("output %d: %s (%s) flags 0x%x\n", i, pin.label, pin.shortLabel, unsigned(pin.flags));
      else
        std::printf("output %d: %s flags 0x%x\n", i, pin.label, unsigned(pin.flags));
    }
  }
  int32_t unassigned = 0;
  for (int32_t i = 0; i < e->numParams; ++i) {
    std::string name = plugin.parameterName(i);
    // Counts parameter names containing the placeholder text; only the closing note depends on it.
    unassigned += name.find("<not assigned>") != std::string::npos;
    std::printf("parameter %d: %s = %s %s\n", i, name.c_str(), plugin.parameterDisplay(i).c_str(),
                plugin.parameterLabel(i).c_str());
  }
  if (unassigned > 0)
    std::printf("(%d of the %d parameters are automation slots that no plug-in setting is assigned to yet; the\n"
                " plug-in's own editor assigns them)\n",
                int(unassigned), int(e->numParams));
}

// Receives each rendered block: outputs 1 and 2 go to main and, with withSub, 3 and 4 to sub.
class FileSink : public qhost::AudioSink {
public:
  qhost::WavWriter main, sub;
  bool withMain = true, withSub = false;
  float loudest = 0.0f;  // the largest magnitude of any sample written
  bool write(const float* const* c, int32_t frames) override
  {
    // The loudest sample is measured over every pin in use even when no main file is written, as
    // while the editor plays a song without OUT.wav.
    for (int pin = 0; pin < (withSub ? 4 : 2); ++pin)
      for (int32_t i = 0; i < frames; ++i) loudest = std::max(loudest, std::fabs(c[pin][i]));
    // A file that is off counts as written; a failure of either file fails the block.
    return (!withMain || main.write(c[0], c[1], frames)) && (!withSub || sub.write(c[2], c[3], frames));
  }
  bool flush() { return main.flush() && (!withSub || sub.flush()); }
  void discard()
  {
    main.discard();
    sub.discard();
  }
};

// The same file, whether or not it exists yet (names are compared once made absolute and normal).
bool sameFile(const std::string& a, const std::string& b)
{
  const std::filesystem::path pa = qhost::platform::filesystemPath(a), pb = qhost::platform::filesystemPath(b);
  std::error_code error;
  // equivalent needs both files to exist; when one does not, it reports an error and the
  // comparison falls back to the normalised names.
  if (std::filesystem::equivalent(pa, pb, error)) return true;
  // weakly_canonical resolves the part of the path that exists and normalises the rest, so
  // "out/../song.mid" and "song.mid" compare equal before the output exists.
  auto ca = std::filesystem::weakly_canonical(pa, error);
  if (error) return false;
  auto cb = std::filesystem::weakly_canonical(pb, error);
  return !error && ca == cb;
}

std::string minutesAndSeconds(double seconds)
{
  char text[64];
  // Rounded up to whole seconds: 61.2 s shows as 1:02, 3600 s as 60:00.
  long long whole = (long long)std::ceil(seconds);
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

void drawProgress(int64_t done, int64_t total)
{
  // The last percentage drawn is kept across calls, so the bar is redrawn only when it changes.
  static int shown = -1;
  int percent = total > 0 ? int(done * 100 / total) : 100;
  if (percent == shown) return;
  shown = percent;
  char bar[41];
  // 40 cells: at 37 %, 37 × 40 / 100 = 14 are filled. The \r returns to the line's start and the
  // line ends once done reaches total; with a total of zero the bar shows 100 %.
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  tell("\rrendering [%s] %3d%%%s", bar, percent, done >= total ? "\n" : "");
}

bool parseNumber(const char* text, double& out)
{
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  // The whole text must be a number and errno catches a value out of range; strtod also takes
  // "inf" and "nan", which the callers' range checks must turn away.
  return end != text && *end == 0 && errno == 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::vector<std::string> args = qhost::platform::commandLineArguments(argc, argv);
  qhost::RenderOptions options;
  std::string subPath;
  qhost::SampleFormat format = qhost::SampleFormat::Float32;
  bool quiet = false, forceProgress = false, info = false;
  double editorSeconds = -1;
  double maxSongSeconds = 3600;
  std::string screenshotPath, playPath;
  qhost::EditorView view;
  std::vector<std::string> positional;

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the option's value and moves i past it; on nullptr the missing value has been told
    // already, so callers return exitUsage without the usage text.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= args.size()) {
        tell("quorix-host: %s needs a value\n", name);
        return nullptr;
      }
      return args[++i].c_str();
    };
    // An empty name would be taken for no file at all.
    auto fileName = [&](const char* name) -> const char* {
      const char* v = value(name);
      if (v && !*v) {
        tell("quorix-host: %s needs a file name, not an empty one\n", name);
        return nullptr;
      }
      return v;
    };
    if (a == "-h" || a == "--help") return usage(nullptr);
    if (a == "-q" || a == "--quiet") { quiet = true; continue; }
    if (a == "-p" || a == "--progress") { forceProgress = true; continue; }
    if (a == "--info") { info = true; continue; }
    if (a == "--editor") {
      const char* v = value(a.c_str());
      double number;
      if (!v) return exitUsage;
      // Written as !(in range) so a NaN, for which every comparison is false, is refused too.
      if (!parseNumber(v, number) || !(number >= 0 && number <= 3600))
        return usage("the editor time must be 0 to 3600 seconds");
      editorSeconds = number;
      continue;
    }
    if (a == "--own-keys") {
      view.passKeys = false;
      continue;
    }
    if (a == "--page") {
      const char* v = value(a.c_str());
      if (!v) return exitUsage;
      view.page = qhost::editorPageNumber(v);
      if (view.page < 0) return usage("the page must be mixer, melody, drum, sequencer, browser or setup");
      continue;
    }
    if (a == "--play") {
      const char* v = fileName(a.c_str());
      if (!v) return exitUsage;
      playPath = v;
      continue;
    }
    if (a == "--screenshot") {
      const char* v = fileName(a.c_str());
      if (!v) return exitUsage;
      screenshotPath = v;
      continue;
    }
    if (a == "-r" || a == "--rate" || a == "-b" || a == "--block" || a == "-t" || a == "--tail") {
      const char* v = value(a.c_str());
      double number;
      if (!v) return exitUsage;
      if (!parseNumber(v, number)) return usage(("not a number: " + std::string(v)).c_str());
      if (a == "-r" || a == "--rate") {
        if (!qhost::isSupportedSampleRate(number)) return usage("the sample rate must be 44100, 48000 or 96000");
        options.sampleRate = number;
      } else if (a == "-b" || a == "--block") {
        // A fractional block size differs from its truncation to int32_t and is refused.
        if (number != double(int32_t(number)) || number < qhost::minBlockSize || number > qhost::maxBlockSize)
          return usage("the block size must be a whole number from 1 to 8192");
        options.blockSize = int32_t(number);
      } else {
        if (!(number >= 0 && number <= 600)) return usage("the tail must be 0 to 600 seconds");
        options.tailSeconds = number;
      }
      continue;
    }
    if (a == "-l" || a == "--max-length") {
      const char* v = value(a.c_str());
      double number;
      if (!v) return exitUsage;
      if (!parseNumber(v, number) || !(number > 0)) return usage("the maximum length must be a positive number of seconds");
      maxSongSeconds = number;
      continue;
    }
    if (a == "-s" || a == "--sub") {
      const char* v = fileName(a.c_str());
      if (!v) return exitUsage;
      subPath = v;
      continue;
    }
    if (a == "-f" || a == "--format") {
      const char* v = value(a.c_str());
      if (!v) return exitUsage;
      std::string f = v;
      if (f == "16") format = qhost::SampleFormat::Pcm16;
      else if (f == "24") format = qhost::SampleFormat::Pcm24;
      else if (f == "float" || f == "32") format = qhost::SampleFormat::Float32;
      else return usage("the format must be 16, 24 or float");
      continue;
    }
    // A lone "-" is not taken for an option and joins the positional arguments.
    if (a.size() > 1 && a[0] == '-') return usage(("unknown option: " + a).c_str());
    positional.push_back(a);
  }
  bool editor = editorSeconds >= 0;
  if (!screenshotPath.empty() && !editor) return usage("--screenshot needs --editor");
  if (view.page >= 0 && !editor) return usage("--page needs --editor");
  if (!view.passKeys && !editor) return usage("--own-keys needs --editor");
  if (!playPath.empty() && !editor) return usage("--play needs --editor");
  const bool playing = !playPath.empty();
  // While the editor plays a song, the song comes from --play and the output is optional.
  if (playing) positional.insert(positional.begin() + std::min<size_t>(1, positional.size()), playPath);
  // --info and the editor alone want only the plug-in; playing wants the plug-in and the song, and
  // optionally an output; a plain render wants all three.
  const bool wellCounted = info || (editor && !playing) ? positional.size() == 1
                           : playing                    ? positional.size() == 2 || positional.size() == 3
                                                        : positional.size() == 3;
  if (!wellCounted) return usage("wrong number of arguments");
  if (info && editor) return usage("--info and --editor do not go together");
  // Three positional arguments are the only case with an output file.
  const bool writing = positional.size() == 3;
  if (!subPath.empty() && !writing) return usage("--sub needs an output file");

  // An empty name is no name, never the working folder.
  if (positional[0].empty()) return usage("the plug-in needs a file name, not an empty one");
  // The system searches its library path for a name without a folder; a plug-in named on the command
  // line is a file, wherever it lies.
  std::string pluginPath = positional[0];
  // "quorix.so" becomes "./quorix.so"; a name with either kind of slash is left as it is.
  if (pluginPath.find_first_of("/\\") == std::string::npos) pluginPath = "./" + pluginPath;
  switch (podo::platform::pathTargetKind(pluginPath)) {
    case podo::platform::PathKind::file: break;
    case podo::platform::PathKind::folder:
      tell("quorix-host: the plug-in %s is a folder; name the plug-in's file in it\n", positional[0].c_str());
      return exitPlugin;
    // Anything but a file or a folder, a missing path among them, counts as not found.
    default: tell("quorix-host: plug-in not found: %s\n", positional[0].c_str()); return exitPlugin;
  }

  // The song is loaded only for a render or for an editor that plays it.
  const bool rendering = !info && (!editor || playing);
  if (writing) {
    const std::string& out = positional[2];
    // Both outputs are checked against the plug-in and the song, then against each other, before
    // anything is opened.
    for (const std::string* input : {&positional[0], &positional[1]}) {
      if (sameFile(out, *input) || (!subPath.empty() && sameFile(subPath, *input)))
        return usage(("the output would overwrite the input " + *input).c_str());
    }
    if (!subPath.empty() && sameFile(out, subPath)) return usage("the two outputs must be different files");
  }
  // Found out now rather than after the editor has shown for its time.
  if (!screenshotPath.empty()) {
    if (std::string why = qhost::fileRefusal(screenshotPath); !why.empty()) {
      tell("quorix-host: cannot write %s: %s\n", screenshotPath.c_str(), why.c_str());
      return exitOutput;
    }
  }

  qhost::MidiSong song;
  if (rendering && !song.load(positional[1])) {
    tell("quorix-host: %s: %s\n", positional[1].c_str(), song.error().c_str());
    return exitMidi;
  }
  if (rendering) {
    // The length runs to the song's last event; the tail is not counted against the limit.
    double seconds = song.secondsAt(song.lastTick());
    if (seconds > maxSongSeconds) {
      tell("quorix-host: %s lasts %s, longer than %s; --max-length raises the limit\n", positional[1].c_str(),
           minutesAndSeconds(seconds).c_str(), minutesAndSeconds(maxSongSeconds).c_str());
      return exitMidi;
    }
    if (!quiet && !editor)
      tell("%s: %s plus %.1f s of tail\n", positional[1].c_str(), minutesAndSeconds(seconds).c_str(),
           options.tailSeconds);
  }

  // The outputs are opened (as temporary files beside them) before the plug-in is loaded, so an
  // unwritable folder fails fast; the files themselves are replaced only after a complete render.
  FileSink sink;
  sink.withMain = writing;
  if (writing) {
    // A full disk or a file size limit fails the write instead of ending the process.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // A failure here ends the run before the plug-in is loaded.
    if (!sink.main.open(positional[2], int(options.sampleRate), format)) {
      tell("quorix-host: cannot write %s: %s\n", positional[2].c_str(), sink.main.error().c_str());
      return exitOutput;
    }
    if (!subPath.empty()) {
      if (!sink.sub.open(subPath, int(options.sampleRate), format)) {
        tell("quorix-host: cannot write %s: %s\n", subPath.c_str(), sink.sub.error().c_str());
        // The main output is already open, so it is discarded as well.
        sink.discard();
        return exitOutput;
      }
      sink.withSub = true;
    }
  }

  // The plug-in's lines are read from its own debugger output, taken before it is loaded.
  qhost::PluginLog log;
  // listen must come before load, or what the plug-in logs while loading is lost.
  log.listen();
  // Nobody is there to answer a box during a render or --info: it must not wait for one.
  struct BoxAnswers {
    bool on;
    // Once answering has started, it is stopped on every return from main below.
    ~BoxAnswers()
    {
      if (on) qhost::platform::stopAnsweringMessageBoxes();
    }
  } boxAnswers{!editor};
  // Boxes are answered only without the editor, when no one is there to click.
  if (boxAnswers.on) qhost::platform::answerMessageBoxes(boxAnswered);
  qhost::VstPlugin plugin;
  if (!plugin.load(pluginPath)) {
    // The plug-in's own messages come before the host's reason for the failure.
    showPluginMessages(log);
    tell("quorix-host: cannot load %s: %s\n", positional[0].c_str(), plugin.error().c_str());
    sink.discard();
    return exitPlugin;
  }
  // Without any sound library the plug-in plays silence: no render is worth writing.
  if (showPluginMessages(log) && writing) {
    plugin.unload();
    // Read again after unload, for anything the plug-in logs while shutting down.
    showPluginMessages(log);
    sink.discard();
    tell("quorix-host: the plug-in has no sound library and would play only silence; %s was not written\n",
         positional[2].c_str());
    return exitNoLibrary;
  }
  if (info) {
    printInfo(plugin);
    plugin.unload();
    showPluginMessages(log);
    return exitOk;
  }
  qhost::RenderReport report;
  if (editor) {
    // As a host does: the audio runs on a thread of its own while the editor idles on this one.
    std::atomic<bool> stop{false};
    std::thread player;
    // The editor session is handed this only with --play; calling it starts renderSong in real
    // time on its own thread, which watches stop.
    auto play = [&] {
      options.realTime = true;
      options.stop = &stop;
      player = std::thread([&] { report = qhost::renderSong(plugin, song, options, sink); });
    };
    std::string why;
    bool shown = qhost::runEditorSession(plugin, editorSeconds, screenshotPath, why, view,
                                         playing ? std::function<void()>(play) : std::function<void()>());
    // stop is set and the thread joined before report or sink are read, whether or not the editor
    // showed.
    stop = true;
    if (player.joinable()) player.join();
    if (!shown) {
      plugin.unload();
      showPluginMessages(log);
      sink.discard();
      tell("quorix-host: editor: %s\n", why.c_str());
      return exitPlugin;
    }
    // With no output named, the played audio went nowhere and nothing is left to finish.
    if (!writing) {
      plugin.unload();
      showPluginMessages(log);
      return exitOk;
    }
  } else {
    // Descriptor 2 is standard error; the bar is drawn only when it is a terminal, unless
    // --progress forces it.
    bool showProgress = !quiet && (forceProgress || podo::platform::isTerminal(2));
    if (showProgress) options.progress = drawProgress;
    report = qhost::renderSong(plugin, song, options, sink);
  }
  plugin.unload();
  showPluginMessages(log);

  // Not a note sounded, where the plug-in said what it lacks: its library could play nothing of this song.
  if (writing && !report.sinkFailed && log.warned() && sink.loudest < silence && playsNotes(song)) {
    sink.discard();
    tell("quorix-host: not one note of %s sounded: the plug-in's sound library lacks what it plays (its warnings "
         "are above); %s was not written\n",
         positional[1].c_str(), positional[2].c_str());
    return exitNoLibrary;
  }

  // A failed flush is handled like a failed write during the render.
  if (!report.sinkFailed && !sink.flush()) report.sinkFailed = true;
  if (report.sinkFailed) {
    // The main file's error is reported first, else the sub file's.
    const std::string& why = !sink.main.error().empty() ? sink.main.error() : sink.sub.error();
    tell("\nquorix-host: cannot write the output (nothing was replaced): %s\n", why.c_str());
    sink.discard();
    return exitOutput;
  }
  // Closing is where each file replaces its target, so it comes only after every check has passed;
  // the sub file is closed first.
  bool closed = sink.sub.close() && sink.main.close();
  if (!closed) {
    tell("quorix-host: cannot finish the output: %s\n",
         (!sink.main.error().empty() ? sink.main.error() : sink.sub.error()).c_str());
    sink.discard();
    return exitOutput;
  }
  // The counts of both writers are summed into one warning.
  int64_t clipped = sink.main.clippedSamples() + sink.sub.clippedSamples();
  if (clipped > 0)
    tell("quorix-host: warning: %lld samples clipped at full scale (a float output keeps them)\n", (long long)clipped);
  if (report.nonFiniteSamples > 0)
    tell("quorix-host: warning: the plug-in produced %lld non-finite samples (written as 0)\n",
         (long long)report.nonFiniteSamples);
  // The length is frames over the rate: 96000 frames at 48000 Hz print as 2.0 s.
  if (!quiet)
    tell("wrote %s: %.1f s at %d Hz, %lld events\n", positional[2].c_str(), double(report.frames) / options.sampleRate,
         int(options.sampleRate), (long long)report.eventsSent);
  return exitOk;
}
