// The instrument as a host meets it: loaded from the module through our host, its program
// chunk saved and restored, its host commands sent, a note played on a sound library written
// to disk, with every allocation of the process counted while it renders.
#include "banks/PatchBanks.h"
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "engine/tests/plugin/HostRun.h"
#include "engine/tests/plugin/SineLibrary.h"
#include "host/KestraneVST.h"
#include "host/tests/TestHome.h"
#include "tools/tests/TestSupport.h"
#include "tools/vsthost/MidiFile.h"
#include "tools/vsthost/VstPlugin.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "foundation/tests/portable/ModuleAllocations.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

namespace {

// Counted on the thread that renders: the plug-in's own threads (the one that makes insert effects
// ready) allocate meanwhile, as they may.
std::atomic<std::thread::id> counting{};
std::atomic<long> allocations{0};

void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed) == std::this_thread::get_id())
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void *allocate(std::size_t size)
{
    noteAllocation();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *allocateNothrow(std::size_t size) noexcept
{
    noteAllocation();
    return std::malloc(size ? size : 1);
}

} // namespace

// Every allocation of the process comes through here; the plug-in's too where it shares the
// program's runtime (Linux). A DLL keeps its own: there its C runtime allocations are routed to
// the same count (SetUp).
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocateNothrow(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocateNothrow(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

using namespace engine;

namespace {

using qtest::HostRun;
const char *pluginPath = QUORIX_PLUGIN;

class CountAllocations
{
public:
    CountAllocations()
    {
        allocations = 0;
        counting = std::this_thread::get_id();
    }
    ~CountAllocations() { counting = std::thread::id(); }
    long count() const { return allocations.load(); }
};

using qtest::sineChannel;

// A program with two plain melody channels playing the sine at unity gain; the second holds
// two voices.
void sineProgram(ProgramBlock &b)
{
    b.values[master::Volume] = 0.70710678f;
    b.values[master::Tune] = 0.5f;
    b.values[master::Transpose] = 0.5f;
    b.values[master::VoiceLimit] = 1.0f;
    b.tempo = 120.0f;
    // Whatever the default program holds: no channel, no modulation, equal temperament.
    for (int i = kMasterParameterCount; i < kParameterCount; ++i)
        b.values[i] = 0.0f;
    b.tuning.temperament = 0;
    for (int p = 0; p < 12; ++p)
        b.tuning.offsets[p] = 0;
    for (int c = 0; c < 2; ++c)
        sineChannel([&b, c](int localId, float value) { b.values[parameterIndex(c, localId)] = value; }, c == 0 ? 16 : 2);
}

// A looped sine of 100 values at 44,000 Hz (440 Hz at its root key 69) in bank 0, wavetable 1
// of melody category 0, written where the plug-in's registry value "Path" points.
class PluginRoad : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = qtest::testHome() + "/library/";
        writeSineLibraryWithPatches(folder);
        if (HasFatalFailure())
            return;
        KestraneVST registry;
        ASSERT_TRUE(registry.writeMachineRegistryString(podoStr("Path"), podoStr(folder.c_str())));
    }

    // The sine library and six one-channel patches of the sine in melodic category 0, which
    // program changes and the General MIDI reset recall; the second plays an octave up, and its
    // sequencer steps' velocities differ, so that a change between them changes hundreds of values;
    // the third plays through a hall reverb and a delay in its insert slots; the next two through
    // a stereo image that holds the right side back 5 ms, the second of them an octave up; the
    // last through the reverb and delay of the third, an octave up.
    static void writeSineLibraryWithPatches(const std::string &folder)
    {
        qtest::writeSineLibrary(folder);
        if (HasFatalFailure())
            return;
        constexpr int kPatches = 6;
        const char *const names[kPatches] = {"Sine A", "Sine B", "Sine FX", "Sine Wide", "Sine Wide B", "Sine FX B"};
        ChannelProgram channels[kPatches] = {};
        PatchRecord patches[kPatches] = {};
        for (int i = 0; i < kPatches; ++i) {
            banks::copyNameField(channels[i].name, names[i]);
            channels[i].numValues = kChannelParameterCount;
            sineChannel([&](int localId, float value) { channels[i].values[localId - kFirstLocalId] = value; }, 16);
            if (i == 1) { // "Sine B" plays an octave up
                channels[i].values[local::OscSemitone - kFirstLocalId] = 60.0f / 96.0f;
                for (int lane = 0; lane < kSequencerLanes; ++lane)
                    for (int step = 0; step < kSequencerSteps; ++step)
                        channels[i].values[local::FirstLane + lane * local::LaneSpan + 2 * step + 1 - kFirstLocalId] = 0.25f;
            }
            if (i == 2 || i == 5) { // "Sine FX": HALL REVERB, then DELAY
                for (int slot = 0; slot < 2; ++slot) {
                    channels[i].values[local::InsertOn + slot - kFirstLocalId] = 1.0f;
                    channels[i].values[local::InsertType + slot - kFirstLocalId] = (slot == 0 ? 32.0f : 26.0f) / 33.0f;
                    for (int p = 0; p < 3; ++p)
                        channels[i].values[local::InsertParams + 3 * slot + p - kFirstLocalId] = 0.6f;
                }
            }
            if (i == 3 || i == 4) { // "Sine Wide": STEREO IMAGE, the right side 5 ms late
                channels[i].values[local::InsertOn - kFirstLocalId] = 1.0f;
                channels[i].values[local::InsertType - kFirstLocalId] = 16.0f / 33.0f;
                channels[i].values[local::InsertParams - kFirstLocalId] = 0.25f;
                channels[i].values[local::InsertParams + 1 - kFirstLocalId] = 0.5f;
                channels[i].values[local::InsertParams + 2 - kFirstLocalId] = 0.5f;
            }
            if (i == 4 || i == 5)
                channels[i].values[local::OscSemitone - kFirstLocalId] = 60.0f / 96.0f;
            banks::copyNameField(patches[i].name, channels[i].name);
            patches[i].numChannels = 1;
            patches[i].channels = &channels[i];
        }
        PatchCategory category{};
        category.number = 0;
        banks::copyNameField(category.name, "Test");
        category.numPatches = kPatches;
        category.patches = patches;
        ASSERT_TRUE(banks::writePatchFile(podoStr(folder.c_str()), category, 76));
    }

    void SetUp() override
    {
        ASSERT_TRUE(plugin.load(pluginPath)) << plugin.error();
#ifdef _WIN32
        ASSERT_TRUE(qtestos::routeModuleAllocations(pluginPath, &noteAllocation));
#endif
    }

    std::vector<uint8_t> chunk()
    {
        void *data = nullptr;
        const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
        const auto *bytes = static_cast<const uint8_t *>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    intptr_t setChunk(std::vector<uint8_t> &bytes)
    {
        return plugin.dispatch(effSetChunk, 0, intptr_t(bytes.size()), bytes.data());
    }
    static ProgramBlock &blockOf(std::vector<uint8_t> &bytes) { return *reinterpret_cast<ProgramBlock *>(bytes.data()); }
    // The sine program, restored through the chunk as a host restores a project.
    void restoreSineProgram()
    {
        std::vector<uint8_t> bytes = chunk();
        sineProgram(blockOf(bytes));
        ASSERT_EQ(setChunk(bytes), 1);
    }
    // The sine program with every channel's insert effects switched on, resumed at 44.1 kHz.
    void startSineWithInsertEffects()
    {
        std::vector<uint8_t> bytes = chunk();
        sineProgram(blockOf(bytes));
        blockOf(bytes).values[master::InsertEffectsOn] = 1.0f;
        ASSERT_EQ(setChunk(bytes), 1);
        resume(44100.0);
    }
    // The buffers of blocks of 256 frames, and up to two MIDI events queued for the next one.
    struct Blocks {
        std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256),
                           subLeft = std::vector<float>(256), subRight = std::vector<float>(256);
        float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
        VstMidiEvent events[2] = {};
        alignas(VstEvents) char listBytes[sizeof(VstEvents) + 2 * sizeof(VstEvent *)] = {};
        VstEvents *list = reinterpret_cast<VstEvents *>(listBytes);
        void event(int32_t offset, uint8_t status, uint8_t d1, uint8_t d2)
        {
            events[list->numEvents] =
                VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), offset, 0, 0, 0, {char(status), char(d1), char(d2), 0}, 0, 0, 0, 0};
            list->events[list->numEvents] = reinterpret_cast<VstEvent *>(&events[list->numEvents]);
            ++list->numEvents;
        }
    };
    // One block as a host renders it, its events handed over first; the allocations made meanwhile
    // on this thread.
    long renderCounting(VstEvents *list, float **outputs, int32_t frames)
    {
        AEffect *e = plugin.effect();
        CountAllocations scope;
        if (list->numEvents)
            plugin.dispatch(effProcessEvents, 0, 0, list);
        e->processReplacing(e, nullptr, outputs, frames);
        return scope.count();
    }
    // Resumed at the rate for blocks of 256, as a host starts playing.
    AEffect *resume(double rate)
    {
        plugin.setSampleRate(rate);
        plugin.setBlockSize(256);
        plugin.dispatch(effMainsChanged, 0, 1);
        return plugin.effect();
    }
    intptr_t command(const char (&what)[5], float opt, void *ptr = nullptr)
    {
        return plugin.dispatch(effVendorSpecific, vstFourCC("host"), vstFourCC(what), ptr, opt);
    }

    qhost::VstPlugin plugin;
};

// Frequency of a sine from its rising zero crossings, interpolated.
double measureRate(const std::vector<float> &signal, float rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i)
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f) {
            const double t = double(i - 1) + double(-signal[i - 1]) / double(signal[i] - signal[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0.0;
}

TEST_F(PluginRoad, TheChunkGoesOutAndComesBackUnchangedInEitherByteOrder)
{
    std::vector<uint8_t> bytes = chunk();
    ASSERT_EQ(bytes.size(), size_t(kProgramBlockSize));
    EXPECT_EQ(bytes[0], 76);
    sineProgram(blockOf(bytes));
    ASSERT_EQ(setChunk(bytes), 1);
    const std::vector<uint8_t> saved = chunk();
    EXPECT_EQ(saved, bytes);

    std::vector<uint8_t> swapped = saved;
    swapped[0] = 66;
    swapProgramByteOrder(&blockOf(swapped), 1);
    swapped[0] = 66;
    command("SetV", 0.1f);
    ASSERT_EQ(setChunk(swapped), 1);
    EXPECT_EQ(chunk(), saved);

    std::vector<uint8_t> unknown = saved;
    unknown[0] = 'X';
    EXPECT_EQ(setChunk(unknown), 0);
    std::vector<uint8_t> shorter(saved.begin(), saved.end() - 4);
    EXPECT_EQ(setChunk(shorter), 0);
    EXPECT_EQ(chunk(), saved);
}

TEST_F(PluginRoad, HostCommandsChangeWhatTheChunkHolds)
{
    EXPECT_EQ(command("poly", 64.0f), 0);
    std::vector<uint8_t> bytes = chunk();
    EXPECT_FLOAT_EQ(+blockOf(bytes).values[master::VoiceLimit], 63.0f / 1023.0f);
    command("poly", 5000.0f);
    command("SetV", 0.3f);
    bytes = chunk();
    EXPECT_FLOAT_EQ(+blockOf(bytes).values[master::VoiceLimit], 1.0f);
    EXPECT_FLOAT_EQ(+blockOf(bytes).values[master::Volume], 0.3f);
    const char others[][5] = {"Dtct", "RAMs", "anof", "bMtO", "load", "free", "what"};
    for (const auto &other : others)
        EXPECT_EQ(command(other, 1.0f), 0) << other;
}

// The host's program, pin and suspend calls, through the dispatcher.
TEST_F(PluginRoad, TheHostNamesTheProgramReadsThePinsAndASuspendSilences)
{
    std::vector<uint8_t> bytes = chunk();
    sineProgram(blockOf(bytes));
    std::memcpy(blockOf(bytes).name, "Road", 5);
    ASSERT_EQ(setChunk(bytes), 1);
    char name[256] = "?";
    plugin.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Road");
    std::strcpy(name, "?");
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ(name, "Road");
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_STREQ(name, "");

    struct Pin {
        int32_t index;
        intptr_t answer;
        const char *label;
    };
    for (const Pin &pin : {Pin{0, 1, "Quorix main"}, Pin{1, 1, "Quorix main"}, Pin{2, 1, "Quorix sub"},
                           Pin{3, 1, "Quorix sub"}, Pin{4, 0, ""}}) {
        VstPinProperties properties{};
        EXPECT_EQ(plugin.dispatch(effGetOutputProperties, pin.index, 0, &properties), pin.answer) << pin.index;
        EXPECT_STREQ(properties.label, pin.label) << pin.index;
        EXPECT_EQ(properties.flags, pin.answer ? kVstPinIsActive | kVstPinIsStereo : 0) << pin.index;
    }

    // A held note sounds; suspending and resuming ends it, with no note-off.
    AEffect *e = resume(44100.0);
    std::vector<float> left(256), right(256), subLeft(256), subRight(256);
    float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
    auto loudest = [&] { return std::max(*std::max_element(left.begin(), left.end()), -*std::min_element(left.begin(), left.end())); };
    VstMidiEvent note{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0x90), 69, 100, 0}, 0, 0, 0, 0};
    char listBytes[sizeof(VstEvents) + sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    list->numEvents = 1;
    list->events[0] = reinterpret_cast<VstEvent *>(&note);
    plugin.dispatch(effProcessEvents, 0, 0, list);
    for (int block = 0; block < 20; ++block) // past the volumes' ramps from silence
        e->processReplacing(e, nullptr, outputs, 256);
    EXPECT_GT(loudest(), 0.1f);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    e->processReplacing(e, nullptr, outputs, 256);
    EXPECT_LT(loudest(), 1e-6f);
}

// The host's "free" releases every sample; a note started before they are back is silent, and the
// next resume reads them back from the library's files.
TEST_F(PluginRoad, SamplesFreedByTheHostComeBackAtTheNextResume)
{
    ASSERT_NO_FATAL_FAILURE(restoreSineProgram());
    AEffect *e = resume(44100.0);
    std::vector<float> left(256), right(256), subLeft(256), subRight(256);
    float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
    // The loudest value of 20 blocks after a note-on (past the volumes' ramps), the note then let go.
    auto playNote = [&] {
        VstMidiEvent note{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0x90), 69, 100, 0}, 0, 0, 0, 0};
        char listBytes[sizeof(VstEvents) + sizeof(VstEvent *)] = {};
        auto *list = reinterpret_cast<VstEvents *>(listBytes);
        list->numEvents = 1;
        list->events[0] = reinterpret_cast<VstEvent *>(&note);
        plugin.dispatch(effProcessEvents, 0, 0, list);
        float loudest = 0.0f;
        for (int block = 0; block < 20; ++block) {
            e->processReplacing(e, nullptr, outputs, 256);
            for (float v : left)
                loudest = std::max(loudest, std::fabs(v));
        }
        note.midiData[0] = char(0x80);
        plugin.dispatch(effProcessEvents, 0, 0, list);
        e->processReplacing(e, nullptr, outputs, 256);
        return loudest;
    };
    EXPECT_GT(playNote(), 0.1f);
    command("free", 0.0f);
    EXPECT_LT(playNote(), 1e-6f) << "a note of the gap reads no freed data and stays silent";
    EXPECT_LT(playNote(), 1e-6f);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    EXPECT_GT(playNote(), 0.1f) << "the resume read the samples back";
    // A second "free" and resume do the same again.
    command("free", 0.0f);
    EXPECT_LT(playNote(), 1e-6f);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
    EXPECT_GT(playNote(), 0.1f);
}

#ifndef _WIN32 // names are bytes here; Windows names files in UTF-16
// Folders the system names with bytes that are not UTF-8 (Latin-1 here) are the folders used: the
// library beside the plug-in plays, and the user's files go into the home, not into a folder of
// another name beside it.
TEST_F(PluginRoad, APluginFolderAndAHomeNamedInLatin1AreTheFoldersUsed)
{
    qtest::TempDir dir;
    const std::string plugins = dir / "caf\xE9 plug-ins";
    const std::string home = dir / "h\xF4me";
    writeSineLibraryWithPatches(plugins + "/");
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::copy_file(pluginPath, plugins + "/Quorix.so");
    std::filesystem::create_directories(home);
    qhost::MidiFileWriter song(1, 480);
    song.beginTrack();
    song.tempo(0, 120.0);
    song.channel(0, 0xC0, 0);
    song.channel(0, 0x90, 69, 100);
    song.channel(960, 0x80, 69, 0);
    song.endTrack(960);
    ASSERT_TRUE(song.save(dir / "song.mid"));

    // No registry value names a folder: the plug-in's own folder holds the library, the home the rest.
    const auto r = qtest::run({QUORIX_HOST_EXE, "-q", plugins + "/Quorix.so", dir / "song.mid", dir / "out.wav"},
                              {"HOME=" + home, "XDG_CONFIG_HOME=", "XDG_DOCUMENTS_DIR=", "QUORIX_REGISTRY=",
                               "QUORIX_REGISTRY_SYSTEM=" + (dir / "system")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const qtest::Wav out = qtest::readWav(dir / "out.wav");
    ASSERT_TRUE(out.ok);
    float loudest = 0.0f;
    for (float v : out.left)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.1f) << "the library beside the plug-in plays";

    bool configuration = false;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string path = entry.path().string();
        EXPECT_TRUE(path.rfind(plugins, 0) == 0 || path.rfind(home, 0) == 0 || path == dir / "song.mid" ||
                    path == dir / "out.wav")
            << "outside the folders given: " << path;
        configuration |= path.rfind(home, 0) == 0 && entry.path().filename() == "Quorix.con";
    }
    EXPECT_TRUE(configuration) << "the configuration is saved inside the home";
}
#endif

// The command-line host shows what the plug-in logs as a warning or an error: a render without any
// sound library is refused, the folder the plug-in looked in named, and nothing is written; one with a
// library file damaged, the rest playing, is written, the file named; once it is gone, the lines logged
// about it before (still in the log) are not shown again.
TEST_F(PluginRoad, TheHostShowsWhatThePluginLogsAndRefusesARenderWithoutALibrary)
{
    const HostRun host;
    const std::string &plugins = host.plugins, &out = host.out;
    const std::string song = host.song(0);
    auto render = [&] { return host.render(song); };

    const auto none = render();
    EXPECT_EQ(none.exitCode, 5) << none.err;
    const size_t said = none.err.find("quorix-host: plug-in warning: Kestrane:Quorix: no sound library in ");
    ASSERT_NE(said, std::string::npos) << none.err;
    EXPECT_NE(none.err.find("plug-ins", said), std::string::npos) << "the folder it looked in: " << none.err;
    EXPECT_NE(none.err.find("quorix-host: the plug-in has no sound library and would play only silence; " + out +
                            " was not written\n"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(host.hiddenFiles(), std::vector<std::string>{});

    writeSineLibraryWithPatches(plugins + "/");
    ASSERT_FALSE(HasFatalFailure());
    const std::string samples = plugins + "/001 Cut.smp";
    std::filesystem::copy_file(plugins + "/000 Test.smp", samples);
    std::filesystem::resize_file(samples, std::filesystem::file_size(samples) / 2);
    const auto damaged = render();
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err;
    EXPECT_TRUE(qtest::readWav(out).ok);
    const size_t named = damaged.err.find("quorix-host: plug-in error: ");
    ASSERT_NE(named, std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("001 Cut", named), std::string::npos) << damaged.err;

    std::filesystem::remove(samples);
    const auto mended = render();
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    EXPECT_EQ(mended.err.find("001 Cut"), std::string::npos) << mended.err;
}


// A library whose files are all there but play nothing is no library either: every file empty (a copy
// cut off), every file random bytes, the sample banks alone, no patches file, no wavetables file. The
// plug-in says so, and the host refuses the render (status 5, nothing written), where each wrote a silent
// file and ended well. A library that plays, but not what the song plays (a program whose wavetables file
// is missing), is refused once the render has not sounded a single note; the program that plays renders.
TEST_F(PluginRoad, TheHostRefusesARenderOfALibraryThatPlaysNothing)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &folder)> spoil;
    } cases[] = {
        {"every file empty",
         [](const std::string &folder) {
             for (const auto &entry : std::filesystem::directory_iterator(folder))
                 if (entry.path().extension() != ".so" && entry.path().extension() != ".dll")
                     std::filesystem::resize_file(entry.path(), 0);
         }},
        {"every file random bytes",
         [](const std::string &folder) {
             uint32_t seed = 12345;
             for (const auto &entry : std::filesystem::directory_iterator(folder)) {
                 if (entry.path().extension() == ".so" || entry.path().extension() == ".dll")
                     continue;
                 std::string bytes(4096, '\0');
                 for (char &b : bytes)
                     b = char((seed = seed * 1664525u + 1013904223u) >> 24);
                 std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
             }
         }},
        {"the sample banks alone",
         [](const std::string &folder) {
             std::filesystem::remove(folder + "/000 Test.wvt");
             std::filesystem::remove(folder + "/000 Test.pth");
         }},
        {"no patches file", [](const std::string &folder) { std::filesystem::remove(folder + "/000 Test.pth"); }},
        {"no wavetables file", [](const std::string &folder) { std::filesystem::remove(folder + "/000 Test.wvt"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostRun host;
        writeSineLibraryWithPatches(host.plugins + "/");
        ASSERT_FALSE(HasFatalFailure());
        c.spoil(host.plugins);
        const auto r = host.render(host.song(0));
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("quorix-host: plug-in warning: Kestrane:Quorix: no sound library in "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(host.out + " was not written\n"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(host.out));
        EXPECT_EQ(host.hiddenFiles(), std::vector<std::string>{});
    }

    // Program 1 plays a wave of wavetables file 1, which is not there; program 0 the sine.
    HostRun host;
    qtest::writeSineLibrary(host.plugins + "/");
    ASSERT_FALSE(HasFatalFailure());
    ChannelProgram channels[2] = {};
    PatchRecord patches[2] = {};
    for (int i = 0; i < 2; ++i) {
        banks::copyNameField(channels[i].name, i == 0 ? "Sine" : "Lost");
        channels[i].numValues = kChannelParameterCount;
        sineChannel([&](int localId, float value) { channels[i].values[localId - kFirstLocalId] = value; }, 16);
        banks::copyNameField(patches[i].name, channels[i].name);
        patches[i].numChannels = 1;
        patches[i].channels = &channels[i];
    }
    channels[1].values[local::OscWave - kFirstLocalId] = float(banks::kMaxWavetablesPerCategory + 1) / 16384.0f;
    PatchCategory category{};
    category.number = 0;
    banks::copyNameField(category.name, "Test");
    category.numPatches = 2;
    category.patches = patches;
    ASSERT_TRUE(banks::writePatchFile(podoStr((host.plugins + "/").c_str()), category, 76));

    const auto lost = host.render(host.song(1));
    EXPECT_EQ(lost.exitCode, 5) << lost.err;
    EXPECT_NE(lost.err.find("quorix-host: plug-in error: Kestrane:Quorix: no wavetables file \"001 *.wvt\""),
              std::string::npos)
        << lost.err;
    EXPECT_NE(lost.err.find("quorix-host: not one note of " + host.song(1) + " sounded"), std::string::npos) << lost.err;
    EXPECT_FALSE(std::filesystem::exists(host.out));
    EXPECT_EQ(host.hiddenFiles(), std::vector<std::string>{});
    const auto plays = host.render(host.song(0));
    EXPECT_EQ(plays.exitCode, 0) << plays.err;
    EXPECT_TRUE(qtest::readWav(host.out).ok);
}

// Where the user folder cannot be made at all (its place is a file's, which not even the system's
// administrator can make a folder in), the plug-in has no log file: the host still hears its own
// instance say it has no sound library, where it wrote a minute of silence and ended well, without a word.
TEST_F(PluginRoad, TheHostHearsThePluginWhereNoUserFolderCanBeMade)
{
    HostRun host;
    std::ofstream(host.dir / "a file") << "x";
    const std::string nowhere = host.dir / "a file/home";
    for (std::string &entry : host.env)
        if (entry.rfind(std::string(qtestos::configFolderVariable) + "=", 0) == 0)
            entry = std::string(qtestos::configFolderVariable) + "=" + nowhere + "/config";
#ifdef _WIN32
    host.env.push_back("USERPROFILE=" + nowhere);
#else
    host.env.push_back("HOME=" + nowhere);
    host.env.push_back("XDG_DOCUMENTS_DIR=" + nowhere + "/Documents");
#endif
    const auto r = host.render(host.song(0));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("quorix-host: plug-in warning: Kestrane:Quorix: no sound library in "), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(host.out));
}

#ifndef _WIN32 // a render held still with SIGSTOP
// Two renders at once, sharing the user folder and its log file: one with its library (a damaged extra
// file beside it, which it warns of), held still once it renders while one without a library runs
// whole. Each shows only its own plug-in's lines and ends with its own verdict, where the first showed
// the other's "no sound library" as its own warning.
TEST_F(PluginRoad, TwoRendersAtOnceEachHearOnlyTheirOwnPlugin)
{
    HostRun first, other;
    other.env = first.env; // one user folder, one log file
    writeSineLibraryWithPatches(first.plugins + "/");
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::copy_file(first.plugins + "/000 Test.smp", first.plugins + "/001 Cut.smp");
    std::filesystem::resize_file(first.plugins + "/001 Cut.smp", 100);

    // The first renders long enough to be held still while rendering (its progress bar shows).
    const std::string errors = first.dir / "first.err";
    std::vector<std::string> args = {QUORIX_HOST_EXE, "-p", "-t", "300", first.plugin, first.song(0), first.out};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = first.env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(first.env.begin(), first.env.end(), [&](const std::string &x) { return x.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    auto said = [&] {
        std::ifstream in(errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    bool rendering = false;
    for (int i = 0; i < 6000 && !rendering; ++i) {
        rendering = said().find("rendering [") != std::string::npos;
        if (!rendering)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGSTOP);
    const auto second = other.render(other.song(0));
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(rendering) << said();

    EXPECT_EQ(second.exitCode, 5) << second.err;
    EXPECT_NE(second.err.find("no sound library in " + other.plugins), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("001 Cut"), std::string::npos) << second.err;
    const std::string firstSaid = said();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << firstSaid;
    EXPECT_NE(firstSaid.find("001 Cut"), std::string::npos) << firstSaid;
    EXPECT_EQ(firstSaid.find("no sound library"), std::string::npos) << "the other's line: " << firstSaid;
    EXPECT_TRUE(qtest::readWav(first.out).ok);
}
#endif

// A note through the host's own calls: events, then processing; measured and counted.
TEST_F(PluginRoad, ANoteSoundsAtItsPitchAndTheRenderNeverAllocates)
{
    ASSERT_NO_FATAL_FAILURE(restoreSineProgram());
    const float rate = 48000.0f;
    AEffect *e = resume(rate);

    const size_t frames = 48000;
    std::vector<float> left(frames), right(frames), subLeft(256), subRight(256);
    VstMidiEvent notes[40] = {};
    char listBytes[sizeof(VstEvents) + 40 * sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    static const uint8_t others[][3] = {
        {0xE1, 0, 100},   {0xB1, 64, 127}, {0xB1, 66, 127}, {0xB1, 64, 0},   {0xB1, 66, 0},  {0xA1, 50, 60},
        {0xD1, 70, 0},    {0xB1, 101, 0},  {0xB1, 100, 0},  {0xB1, 6, 12},   {0xB1, 38, 0},  {0xB1, 99, 1},
        {0xB1, 98, 32},   {0xB1, 6, 64},   {0xB1, 1, 100},  {0xB1, 10, 20},  {0xB1, 11, 90}, {0xB1, 121, 0},
        {0xB1, 126, 0},   {0xB1, 127, 0},  {0xB1, 120, 0},  {0xB1, 123, 0},  {0xF8, 0, 0},   {0x21, 5, 5},
    };
    long counted = 0;
    for (size_t done = 0; done < left.size(); done += 256) {
        const int32_t n = int32_t(std::min<size_t>(256, left.size() - done));
        // The note at the start; then, in the first blocks, chords that steal voices and
        // controllers, at offsets inside the block.
        list->numEvents = 0;
        if (done == 0) {
            notes[0] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0x90), 69, 100, 0}, 0, 0, 0, 0};
            list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&notes[0]);
        } else if (done < 256 * 20) {
            for (int i = 0; i < 8; ++i) {
                const char status = char(i < 6 ? 0x91 : 0xB1);
                notes[i] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), int32_t(i * 30), 0, 0, 0,
                                        {status, char(i < 6 ? 40 + (done / 256 + i) % 40 : 7), char(90), 0}, 0, 0, 0, 0};
                list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&notes[i]);
            }
        } else if (done < 256 * (20 + std::size(others))) {
            // Then every other kind of channel message, one a block, between notes of channel 2.
            const uint8_t *m = others[done / 256 - 20];
            notes[0] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 10, 0, 0, 0, {char(0x91), 50, 90, 0}, 0, 0, 0, 0};
            notes[1] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 100, 0, 0, 0, {char(m[0]), char(m[1]), char(m[2]), 0}, 0, 0, 0, 0};
            notes[2] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 200, 0, 0, 0, {char(0x81), 50, 0, 0}, 0, 0, 0, 0};
            for (int i = 0; i < 3; ++i)
                list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&notes[i]);
        }
        float *outputs[4] = {left.data() + done, right.data() + done, subLeft.data(), subRight.data()};
        counted += renderCounting(list, outputs, n);
    }
    EXPECT_EQ(counted, 0);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = size_t(rate / 2); i < left.size(); ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
            const double t = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    ASSERT_GT(crossings, 100);
    const double frequency = (crossings - 1) * rate / (last - first);
    EXPECT_NEAR(1200.0 * std::log2(frequency / 440.0), 0.0, 1.0);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL);

    // Program changes and the General MIDI and GS resets recall patches and name the program and
    // the channels inside the render, and still allocate nothing.
    static char gmOn[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    static char gsReset[] = {char(0xF0), 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, char(0xF7)};
    for (char *message : {gmOn, gsReset}) {
        SCOPED_TRACE(message == gmOn ? "GM System On" : "GS reset");
        const int32_t length = message == gmOn ? int32_t(sizeof gmOn) : int32_t(sizeof gsReset);
        VstMidiSysexEvent reset{kVstSysExType, sizeof(VstMidiSysexEvent), 30, 0, length, 0, message, 0};
        notes[0] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 10, 0, 0, 0, {char(0xC1), 1, 0, 0}, 0, 0, 0, 0};
        notes[1] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 20, 0, 0, 0, {char(0xC2), 0, 0, 0}, 0, 0, 0, 0};
        notes[2] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 40, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
        VstEvent *batch[] = {reinterpret_cast<VstEvent *>(&notes[0]), reinterpret_cast<VstEvent *>(&notes[1]),
                             reinterpret_cast<VstEvent *>(&reset), reinterpret_cast<VstEvent *>(&notes[2])};
        plugin.dispatch(effSetProgramName, 0, 0, const_cast<char *>("Before"));
        list->numEvents = int32_t(std::size(batch));
        std::memcpy(list->events, batch, sizeof batch);
        {
            CountAllocations scope;
            plugin.dispatch(effProcessEvents, 0, 0, list);
            float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
            for (int block = 0; block < 4; ++block)
                e->processReplacing(e, nullptr, outputs, 256);
            EXPECT_EQ(scope.count(), 0);
        }
        char name[256] = {};
        plugin.dispatch(effGetProgramName, 0, 0, name);
        EXPECT_STREQ(name, "GM Default");
        void *data = nullptr;
        plugin.dispatch(effGetChunk, 0, 0, &data);
        EXPECT_STREQ(static_cast<const ProgramBlock *>(data)->channels[1].name, "Sine A") << "the reset recalled patch 0";
    }

    // The counter sees the plug-in's own allocations: taking a chunk decodes it into a copy the
    // plug-in allocates (the call itself allocates nothing on the test's side).
    {
        std::vector<uint8_t> bytes = chunk();
        CountAllocations scope;
        ASSERT_EQ(setChunk(bytes), 1);
        EXPECT_GT(scope.count(), 0);
    }
}

// Channel 10 (index 9) as a kit: every key plays the sine; keys spread over the three buses
// (a delay on insert 1, a reverb on insert 2), the sends, reversed reads, held and mute-grouped
// keys; both system effects on.
void drumProgram(ProgramBlock &b)
{
    sineProgram(b);
    auto at = [&b](int localId, float value) { b.values[parameterIndex(9, localId)] = value; };
    b.values[master::InsertEffectsOn] = 1.0f;
    b.values[master::ChorusOn] = 1.0f;
    b.values[master::ReverbOn] = 1.0f;
    at(local::Mode, 1.0f);
    at(local::On, 1.0f);
    at(local::Volume, 0.70710678f);
    at(local::Pan, 0.5f);
    at(local::VoiceLimit, 0.25f);
    at(local::Transpose, 0.5f);
    at(local::ChorusSend, 0.5f);
    at(local::ReverbSend, 0.5f);
    at(local::InsertType, 26.0f / 33.0f);
    at(local::InsertOn, 1.0f);
    at(local::InsertType + 1, 31.0f / 33.0f);
    at(local::InsertOn + 1, 1.0f);
    at(local::KitKeyRangeHigh, 1.0f);
    for (int k = 0; k < kDrumKeys; ++k) {
        auto key = [&](int base, float value) { at(base + 17 * k, value); };
        key(local::DrumWave, 1.0f / 16384.0f);
        key(local::DrumReverse, k % 5 == 0 ? 1.0f : 0.0f);
        key(local::DrumSemitone, float(48 + k % 13 - 6) / 96.0f);
        key(local::DrumFinetone, 0.5f);
        key(local::DrumFilterCutoff, 0.4f + 0.6f * float(k % 4) / 3.0f);
        key(local::DrumFilterResonance, float(k % 3) / 2.0f);
        key(local::DrumFilterVelocityAmount, 0.5f);
        key(local::DrumVolume, 0.7f);
        key(local::DrumPan, float(k % 7) / 6.0f);
        key(local::DrumAttack, k % 2 ? 0.0f : 0.1f);
        key(local::DrumRelease, 0.3f);
        key(local::DrumHold, k % 3 == 0 ? 1.0f : 0.0f);
        key(local::DrumAmpEnvVelocityAmount, 0.5f);
        key(local::DrumMuteGroup, k >= 18 && k <= 22 ? 0.5f : 0.0f); // the hi-hats
        key(local::DrumInsertBus, float(k % 3) / 2.0f);
        key(local::DrumChorusSend, 0.5f);
        key(local::DrumReverbSend, 0.7f);
    }
}

TEST_F(PluginRoad, ADrumKitPlaysThroughItsEffectsAndTheRenderNeverAllocates)
{
    std::vector<uint8_t> bytes = chunk();
    drumProgram(blockOf(bytes));
    ASSERT_EQ(setChunk(bytes), 1);
    resume(44100.0);

    const size_t frames = 44100;
    std::vector<float> left(frames), right(frames), subLeft(256), subRight(256);
    VstMidiEvent events[8] = {};
    char listBytes[sizeof(VstEvents) + 8 * sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    long counted = 0;
    for (size_t done = 0, block = 0; done < frames; done += 256, ++block) {
        const int32_t n = int32_t(std::min<size_t>(256, frames - done));
        // Through the first 0.7 s a pattern of hits over the whole kit, with releases and pan
        // moves, at offsets inside the block.
        list->numEvents = 0;
        if (done < 30000) {
            for (int i = 0; i < 4; ++i) {
                const char key = char(24 + (block * 7 + size_t(i) * 17) % 65);
                const char status = char(i == 3 ? 0x89 : 0x99);
                events[i] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), i * 60, 0, 0, 0,
                                         {status, key, char(40 + i * 25), 0}, 0, 0, 0, 0};
                list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&events[i]);
            }
            events[4] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 200, 0, 0, 0,
                                     {char(0xB9), 10, char(block * 13 % 128), 0}, 0, 0, 0, 0};
            list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&events[4]);
        }
        float *outputs[4] = {left.data() + done, right.data() + done, subLeft.data(), subRight.data()};
        const long allocated = renderCounting(list, outputs, n);
        // New insert effects take their buffers with the rate at their first sub-block.
        if (block > 0)
            counted += allocated;
    }
    EXPECT_EQ(counted, 0);
    float loudest = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::fpclassify(left[i]) != FP_SUBNORMAL) << i;
        ASSERT_TRUE(std::isfinite(right[i]) && std::fpclassify(right[i]) != FP_SUBNORMAL) << i;
        loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
    }
    EXPECT_GT(loudest, 0.05f);
}

// The pattern players inside the render: an arpeggiator over six octaves in random order on
// channel 0 and a sequencer lane of 64 steps on channel 1, first with the host playing, then with
// its transport stopped. Nothing is allocated, and what comes out is clean and not silent.
TEST_F(PluginRoad, PatternPlayersRenderWithoutAllocating)
{
    std::vector<uint8_t> bytes = chunk();
    ProgramBlock &b = blockOf(bytes);
    sineProgram(b);
    b.useHostTempo = 1;
    auto at = [&b](int channel, int localId, float value) { b.values[parameterIndex(channel, localId)] = value; };
    at(0, local::ArpOn, 1.0f);
    at(0, local::ArpRate, 11.0f / 17.0f);
    at(0, local::ArpGateTime, 0.5f);
    at(0, local::ArpPattern, 1.0f);
    at(0, local::ArpOctave, 1.0f);
    at(1, local::SeqOn, 1.0f);
    at(1, local::SeqRate, 5.0f / 7.0f);
    at(1, local::SeqLength, 1.0f);
    at(1, local::SeqSwing, 0.5f);
    at(1, local::SeqRootPitch, 1.0f);
    at(1, local::LaneOn, 1.0f);
    at(1, local::LaneBase, 128.0f / 132.0f);
    for (int s = 0; s < 64; ++s) {
        at(1, local::FirstLane + 2 * s, (s % 12 + 48) / 100.0f);
        at(1, local::FirstLane + 2 * s + 1, 1.0f);
    }
    ASSERT_EQ(setChunk(bytes), 1);
    const float rate = 44100.0f;
    resume(rate);

    const size_t frames = 44100, half = frames / 2;
    std::vector<float> left(frames), right(frames), subLeft(256), subRight(256);
    VstMidiEvent notes[4] = {};
    char listBytes[sizeof(VstEvents) + 4 * sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    long counted = 0;
    for (size_t done = 0; done < frames; done += 256) {
        const int32_t n = int32_t(std::min<size_t>(256, frames - done));
        VstTimeInfo &t = plugin.timeInfo();
        t.tempo = 132.0;
        t.ppqPos = done * 132.0 / 60.0 / rate;
        t.flags = kVstTempoValid | kVstPpqPosValid | (done < half ? kVstTransportPlaying : 0);
        list->numEvents = 0;
        if (done == 0)
            for (int i = 0; i < 4; ++i) {
                notes[i] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 10 * i, 0, 0, 0,
                                        {char(i < 3 ? 0x90 : 0x91), char(60 + 4 * i), 100, 0}, 0, 0, 0, 0};
                list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&notes[i]);
            }
        float *outputs[4] = {left.data() + done, right.data() + done, subLeft.data(), subRight.data()};
        counted += renderCounting(list, outputs, n);
    }
    EXPECT_EQ(counted, 0);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL);
    float early = 0.0f, late = 0.0f;
    for (size_t i = 0; i < frames; ++i)
        (i < half ? early : late) = std::max(i < half ? early : late, std::fabs(left[i]));
    EXPECT_GT(early, 0.05f);
    EXPECT_GT(late, 0.05f);
}

// A program change in the middle of a block takes effect at its sample offset: a note started at
// the block's start sounds from there with the program it started with, and a note started after
// the change takes the new program (here an octave up).
TEST_F(PluginRoad, AProgramChangeTakesEffectAtItsSampleOffset)
{
    ASSERT_NO_FATAL_FAILURE(restoreSineProgram());
    const float rate = 44100.0f;
    AEffect *e = resume(rate);
    const size_t frames = 256 * 40;
    std::vector<float> left(frames), right(frames), subLeft(256), subRight(256);
    VstMidiEvent events[3] = {};
    char listBytes[sizeof(VstEvents) + 3 * sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    auto block = [&](size_t at) {
        float *outputs[4] = {left.data() + at, right.data() + at, subLeft.data(), subRight.data()};
        if (list->numEvents)
            plugin.dispatch(effProcessEvents, 0, 0, list);
        e->processReplacing(e, nullptr, outputs, 256);
        list->numEvents = 0;
    };
    // First the program both channels hold, and the volumes' ramps from silence.
    for (int b = 0; b < 20; ++b)
        block(0);
    const size_t start = 0;
    events[0] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0x90), 69, 100, 0}, 0, 0, 0, 0};
    events[1] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 128, 0, 0, 0, {char(0xC0), 1, 0, 0}, 0, 0, 0, 0};
    events[2] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 250, 0, 0, 0, {char(0x90), 64, 100, 0}, 0, 0, 0, 0};
    list->numEvents = 3;
    for (int i = 0; i < 3; ++i)
        list->events[i] = reinterpret_cast<VstEvent *>(&events[i]);
    block(start);
    // The first note alone until the second starts: from the block's first samples, at 440 Hz.
    const float early = *std::max_element(left.begin(), left.begin() + 128, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(std::fabs(early), 0.05f) << "the note started before the change sounds from the block's start";
    const std::vector<float> first(left.begin(), left.begin() + 250);
    EXPECT_NEAR(1200.0 * std::log2(measureRate(first, rate) / 440.0), 0.0, 50.0) << "with the program it started with";
    // Then the first let go: the second alone, an octave up from its key 64 (329.6 Hz).
    events[0] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0x80), 69, 0, 0}, 0, 0, 0, 0};
    list->numEvents = 1;
    list->events[0] = reinterpret_cast<VstEvent *>(&events[0]);
    for (size_t at = 256; at < frames; at += 256)
        block(at);
    const std::vector<float> second(left.begin() + 256 * 20, left.end());
    EXPECT_NEAR(1200.0 * std::log2(measureRate(second, rate) / 659.26), 0.0, 10.0) << "the new program";
}

// A program change that switches a channel's insert effects to other types, inside the render: the
// effects it takes were made ready beforehand, so the render allocates nothing, not even at their
// first sub-block. What the listener hears: the reverb's tail after the note, which rings out
// through the change to the bypass effects, and a new reverb that starts silent rather than
// playing the old one's tail again.
TEST_F(PluginRoad, ProgramChangesThatSwitchInsertEffectsRenderWithoutAllocating)
{
    ASSERT_NO_FATAL_FAILURE(startSineWithInsertEffects());
    Blocks blocks;
    std::vector<float> &left = blocks.left, &right = blocks.right;
    float **outputs = blocks.outputs;
    VstEvents *list = blocks.list;
    auto event = [&](int32_t offset, uint8_t status, uint8_t d1, uint8_t d2) { blocks.event(offset, status, d1, d2); };
    long allocated = 0;
    // The loudest sample of `blocks` blocks, the events given going with the first.
    auto play = [&](int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            allocated += renderCounting(list, outputs, 256);
            list->numEvents = 0;
            for (size_t i = 0; i < 256; ++i) {
                EXPECT_TRUE(std::isfinite(left[i]) && std::fpclassify(left[i]) != FP_SUBNORMAL);
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        return peak;
    };
    // A host plays in real time: the stock's thread makes again what a switch took long before the next.
    auto meanwhile = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };

    play(20);
    event(0, 0xC0, 2, 0); // to "Sine FX"
    event(64, 0x90, 69, 100);
    EXPECT_GT(play(10), 0.05f) << "the note through the effects";
    event(0, 0x80, 69, 0);
    play(2);
    EXPECT_GT(play(10), 0.01f) << "the reverb's tail after the note";
    meanwhile();
    event(0, 0xC0, 0, 0); // to "Sine A": both slots bypass
    play(2);
    EXPECT_GT(play(10), 1e-3f) << "the tail rings on through the change";
    play(800);
    EXPECT_LT(play(10), 1e-4f) << "and dies away";
    meanwhile();
    event(0, 0xC0, 2, 0); // a new reverb and delay
    EXPECT_LT(play(20), 1e-4f) << "the new effects start cleared";
    EXPECT_EQ(allocated, 0);
}

// A program change while a note sounds through its insert effects leaves the note its effects for
// as long as it plays, holding what they held of it: through the change a held note stays as wide
// as the stereo image made it, while the next note plays the new program through effects of its
// own, an octave up and as wide. Nothing is allocated.
TEST_F(PluginRoad, ANoteKeepsItsInsertEffectsThroughAProgramChange)
{
    ASSERT_NO_FATAL_FAILURE(startSineWithInsertEffects());
    Blocks blocks;
    std::vector<float> &left = blocks.left, &right = blocks.right;
    float **outputs = blocks.outputs;
    VstEvents *list = blocks.list;
    auto event = [&](uint8_t status, uint8_t d1, uint8_t d2) { blocks.event(0, status, d1, d2); };
    long allocated = 0;
    // Side over mid (dB) of `blocks` blocks, the events given going with the first; NaN for silence.
    auto width = [&](int blocks) {
        double side = 0, mid = 0;
        for (int b = 0; b < blocks; ++b) {
            allocated += renderCounting(list, outputs, 256);
            list->numEvents = 0;
            for (size_t i = 0; i < 256; ++i) {
                side += 0.25 * double(left[i] - right[i]) * double(left[i] - right[i]);
                mid += 0.25 * double(left[i] + right[i]) * double(left[i] + right[i]);
            }
        }
        return mid > 1e-3 ? 10.0 * std::log10(std::max(side, 1e-30) / mid) : std::nan("");
    };
    event(0xC0, 3, 0); // "Sine Wide"
    width(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // as a host plays: the stock refills
    event(0x90, 69, 100);
    width(2);
    // A 440 Hz sine beside itself 5 ms (2.2 periods) late.
    const double before = width(10);
    EXPECT_NEAR(before, -2.8, 0.5);
    event(0xC0, 4, 0); // "Sine Wide B": the same effect type
    EXPECT_NEAR(width(10), before, 0.3) << "the held note keeps its image";
    event(0x80, 69, 0);
    width(4);
    event(0x90, 57, 100); // 440 Hz an octave up: the same image
    width(2);
    EXPECT_NEAR(width(10), before, 0.5) << "the new program's own image";
    EXPECT_EQ(allocated, 0);
}

// A song as a host plays it: MIDI events at their frames, in blocks of 256.
struct SongEvent {
    size_t frame;
    uint8_t status, d1, d2;
};
struct Rendered {
    std::vector<float> left, right;
    long allocations = 0;
};
enum class Pace { Offline, RealTime, Loaded };

// The channels a program change reaches in the sine library: every one but the rhythm channel,
// whose program changes look for a kit.
constexpr int kMelodyChannels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};

// The sine program with every channel but the rhythm one set up with the stereo image of
// "Sine Wide", switched off until a patch switches it on, as a host restores a project that uses
// it: the channels hold the effect type before the first block.
void wideProgram(ProgramBlock &b)
{
    sineProgram(b);
    b.values[master::InsertEffectsOn] = 1.0f;
    for (int c : kMelodyChannels) {
        auto set = [&b, c](int localId, float value) { b.values[parameterIndex(c, localId)] = value; };
        sineChannel(set, 16);
        set(local::Volume, 0.2f);
        set(local::InsertOn, 0.0f);
        set(local::InsertType, 16.0f / 33.0f);
        set(local::InsertParams, 0.25f);
        set(local::InsertParams + 1, 0.5f);
        set(local::InsertParams + 2, 0.5f);
    }
}

// Loads the plug-in anew, restores the program, resumes at 44.1 kHz and plays the song, counting
// what the rendering thread allocates from the first block on.
Rendered renderSong(void (*program)(ProgramBlock &), std::vector<SongEvent> song, size_t frames,
                    Pace pace = Pace::Offline)
{
    // In the order of their frames, those of one frame as listed.
    std::stable_sort(song.begin(), song.end(), [](const SongEvent &a, const SongEvent &b) { return a.frame < b.frame; });
    Rendered out;
    qhost::VstPlugin plugin;
    if (!plugin.load(pluginPath)) {
        ADD_FAILURE() << plugin.error();
        return out;
    }
#ifdef _WIN32
    EXPECT_TRUE(qtestos::routeModuleAllocations(pluginPath, &noteAllocation));
#endif
    void *data = nullptr;
    const intptr_t size = plugin.dispatch(effGetChunk, 0, 0, &data);
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    program(*reinterpret_cast<ProgramBlock *>(bytes.data()));
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, intptr_t(bytes.size()), bytes.data()), 1);
    plugin.setSampleRate(44100.0);
    plugin.setBlockSize(256);
    plugin.dispatch(effMainsChanged, 0, 1);
    AEffect *e = plugin.effect();

    // Other work on every core while it renders, as on a loaded machine.
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (pace == Pace::Loaded)
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            load.emplace_back([&stop] {
                volatile double x = 1.0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x * 1.0000001 + 1e-9;
            });
    out.left.resize(frames);
    out.right.resize(frames);
    std::vector<float> subLeft(256), subRight(256);
    std::vector<VstMidiEvent> events;
    std::vector<char> listBytes;
    size_t next = 0;
    for (size_t at = 0; at < frames; at += 256) {
        const int32_t n = int32_t(std::min<size_t>(256, frames - at));
        events.clear();
        while (next < song.size() && song[next].frame < at + size_t(n)) {
            const SongEvent &s = song[next++];
            events.push_back(VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), int32_t(s.frame - at), 0, 0, 0,
                                          {char(s.status), char(s.d1), char(s.d2), 0}, 0, 0, 0, 0});
        }
        listBytes.assign(sizeof(VstEvents) + events.size() * sizeof(VstEvent *), 0);
        auto *list = reinterpret_cast<VstEvents *>(listBytes.data());
        list->numEvents = int32_t(events.size());
        for (size_t i = 0; i < events.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent *>(&events[i]);
        float *outputs[4] = {out.left.data() + at, out.right.data() + at, subLeft.data(), subRight.data()};
        {
            CountAllocations scope;
            if (list->numEvents)
                plugin.dispatch(effProcessEvents, 0, 0, list);
            e->processReplacing(e, nullptr, outputs, n);
            out.allocations += scope.count();
        }
        if (pace == Pace::RealTime)
            std::this_thread::sleep_for(std::chrono::microseconds(5805)); // a block of 256 at 44.1 kHz
    }
    stop = true;
    for (std::thread &t : load)
        t.join();
    return out;
}

// Side over mid in dB of frames from..to.
double sideOverMid(const Rendered &r, size_t from, size_t to)
{
    double side = 0, mid = 0;
    for (size_t i = from; i < to; ++i) {
        side += double(r.left[i] - r.right[i]) * double(r.left[i] - r.right[i]);
        mid += double(r.left[i] + r.right[i]) * double(r.left[i] + r.right[i]);
    }
    return 10.0 * std::log10(std::max(side, 1e-30) / std::max(mid, 1e-30));
}

// The largest step from one sample to the next, on either side, over frames from..to.
float largestStep(const Rendered &r, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        step = std::max({step, std::fabs(r.left[i] - r.left[i - 1]), std::fabs(r.right[i] - r.right[i - 1])});
    return step;
}

// Fifteen channels hold a note through the stereo image, and all of them change program in one
// block to a patch of the same effect: every held note keeps its image and what it holds, so the
// song stays as wide as without the change and steps no more at it; nothing is allocated from
// the first block on, since every channel holds effects of its type for the notes it keeps.
TEST_F(PluginRoad, ManyChannelsChangingProgramAtOnceKeepTheirHeldNotesEffects)
{
    plugin.unload();
    const size_t change = 44100, frames = 2 * 44100;
    std::vector<SongEvent> song, changed;
    for (int c : kMelodyChannels) {
        song.push_back({0, uint8_t(0xC0 | c), 3, 0}); // "Sine Wide"
        song.push_back({1000, uint8_t(0x90 | c), uint8_t(57 + c), 100});
    }
    changed = song;
    for (int c : kMelodyChannels)
        changed.push_back({change + 100, uint8_t(0xC0 | c), 4, 0}); // "Sine Wide B": the same image
    const Rendered held = renderSong(wideProgram, song, frames);
    const Rendered kept = renderSong(wideProgram, changed, frames);
    const double before = sideOverMid(held, change, frames);
    EXPECT_GT(before, -10.0) << "the image makes the notes wide";
    EXPECT_NEAR(sideOverMid(kept, change, frames), before, 1.0) << "the held notes keep their width";
    EXPECT_LE(largestStep(kept, change, change + 512), largestStep(held, change, change + 512) * 1.01f);
    EXPECT_EQ(kept.allocations, 0);
    EXPECT_EQ(held.allocations, 0);
}

// A program sent again while a note sounds leaves everything the note plays as it was, its
// effects and what they hold included; so does a program change to a patch of the same effect
// settings, but for the rounding of the sum it is added in.
TEST_F(PluginRoad, AProgramSentAgainChangesNothingAHeldNotePlays)
{
    plugin.unload();
    const size_t frames = 44100;
    // Each render has an event at the same frames (a note-off of a key nobody plays where nothing
    // else is sent), so that they all start their sub-blocks there.
    std::vector<SongEvent> song = {{0, 0xC0, 3, 0}, {500, 0x90, 69, 100}}, again = song, other = song;
    for (size_t at = 5000; at < frames; at += 7000) {
        song.push_back({at, 0x80, 20, 0});
        again.push_back({at, 0xC0, 3, 0});
        other.push_back(at == 19000 ? SongEvent{at, 0xC0, 4, 0} : SongEvent{at, 0x80, 20, 0}); // "Sine Wide B": the same image
    }
    const Rendered plain = renderSong(wideProgram, song, frames);
    const Rendered resent = renderSong(wideProgram, again, frames);
    const Rendered changed = renderSong(wideProgram, other, frames);
    float peak = 0.0f, resentOff = 0.0f, changedOff = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        peak = std::max(peak, std::fabs(plain.left[i]));
        resentOff = std::max({resentOff, std::fabs(resent.left[i] - plain.left[i]), std::fabs(resent.right[i] - plain.right[i])});
        changedOff = std::max({changedOff, std::fabs(changed.left[i] - plain.left[i]), std::fabs(changed.right[i] - plain.right[i])});
    }
    ASSERT_GT(peak, 0.01f);
    EXPECT_EQ(resentOff, 0.0f);
    EXPECT_LT(changedOff, peak * 1e-6f); // 120 dB under the note
}

// A note held through a change to another patch and back to its own plays on through its own
// effects with what they hold, whatever the patch between plays through: the same image, none,
// or a reverb and a delay.
TEST_F(PluginRoad, ANoteWhosePatchComesBackWhileItSoundsKeepsItsEffects)
{
    plugin.unload();
    const size_t frames = 44100, away = 8000, back = 11000;
    // Events at the same frames in every render (a note-off of a key nobody plays), so that all
    // start their sub-blocks there.
    const std::vector<SongEvent> song = {
        {0, 0xC0, 3, 0}, {500, 0x90, 69, 100}, {away, 0x80, 20, 0}, {back, 0x80, 20, 0}}; // "Sine Wide"
    const Rendered plain = renderSong(wideProgram, song, frames);
    float peak = 0.0f;
    for (float v : plain.left)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.01f);
    for (uint8_t between : {4, 0, 2}) { // "Sine Wide B", "Sine A", "Sine FX"
        SCOPED_TRACE(int(between));
        std::vector<SongEvent> changed = song;
        changed[2] = {away, 0xC0, between, 0};
        changed[3] = {back, 0xC0, 3, 0};
        const Rendered returned = renderSong(wideProgram, changed, frames);
        float off = 0.0f;
        size_t first = frames;
        for (size_t i = 0; i < frames; ++i) {
            const float d = std::max(std::fabs(returned.left[i] - plain.left[i]), std::fabs(returned.right[i] - plain.right[i]));
            if (d >= peak * 1e-6f && first == frames)
                first = i;
            off = std::max(off, d);
        }
        EXPECT_LT(off, peak * 1e-6f) << "from frame " << first; // 120 dB under the note
    }
}

// The level (dB) at a frequency of frames from..to, both sides, through a Hann window.
double toneLevel(const Rendered &r, double frequency, size_t from, size_t to)
{
    const double w = 2.0 * M_PI * frequency / 44100.0;
    const size_t n = to - from;
    double power = 0;
    for (const std::vector<float> *side : {&r.left, &r.right}) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1))) * (*side)[from + i];
            re += x * std::cos(w * double(i));
            im -= x * std::sin(w * double(i));
        }
        power += re * re + im * im;
    }
    return 10.0 * std::log10(std::max(power, 1e-30));
}

// With the four places a channel keeps notes in all taken, a fifth program change over a held
// note takes the place whose notes have ended and only their effects' tail rings, else the oldest
// place, whose notes end: every other kept note plays on as it did.
TEST_F(PluginRoad, AFifthKeptInstrumentTakesATailsPlaceBeforeTheOldestNotes)
{
    plugin.unload();
    const size_t frames = 44100, fifth = 22050, from = fifth + 2048, to = from + 8192;
    // A note held under each of five patches, each at its own pitch ("Sine B" and "Sine Wide B"
    // play an octave up), with a change to the next patch before each new note.
    struct Held {
        uint8_t program, key;
        double frequency;
    };
    const Held held[] = {{3, 57, 220.0}, {4, 50, 293.66}, {2, 71, 493.88}, {1, 52, 329.63}, {0, 74, 587.33}};
    std::vector<SongEvent> song;
    for (size_t i = 0; i < std::size(held); ++i) {
        song.push_back({i * 4410, 0xC0, held[i].program, 0});
        song.push_back({i * 4410 + 200, 0x90, held[i].key, 100});
    }
    for (bool tail : {false, true}) {
        SCOPED_TRACE(tail ? "the reverb's place holds only its tail" : "every place holds a note");
        std::vector<SongEvent> plain = song;
        if (tail)
            plain.push_back({18000, 0x80, 71, 0}); // the note through the reverb and delay ends
        std::vector<SongEvent> changed = plain;
        plain.push_back({fifth, 0x80, 20, 0});   // an event where the change comes: the same sub-blocks
        changed.push_back({fifth, 0xC0, 5, 0}); // "Sine FX B"
        const Rendered before = renderSong(wideProgram, plain, frames);
        const Rendered after = renderSong(wideProgram, changed, frames);
        for (const Held &h : held) {
            const double was = toneLevel(before, h.frequency, from, to), is = toneLevel(after, h.frequency, from, to);
            SCOPED_TRACE(h.frequency);
            if (h.key == 57 && !tail)
                EXPECT_LT(is, was - 40.0) << "the oldest place's note ends";
            else if (h.key == 71 && tail)
                EXPECT_LT(is, was - 20.0) << "the tail taken over stops";
            else
                EXPECT_NEAR(is, was, 0.5) << "a kept note plays on";
        }
    }
}

// Program changes on fifteen channels every few milliseconds, between patches of every effect
// type the library has, over held notes: the song renders the same, sample for sample, whether
// it is rendered as fast as the machine goes, in real time or with every core busy.
TEST_F(PluginRoad, ProgramChangesOnEveryChannelRenderTheSameEveryTime)
{
    plugin.unload();
    const size_t frames = 44100;
    std::vector<SongEvent> song;
    for (size_t at = 0, step = 0; at + 200 < frames; at += 177, ++step)
        for (int c : kMelodyChannels) {
            const uint8_t key = uint8_t(50 + (step / 8 + size_t(c)) % 30);
            song.push_back({at + size_t(c), uint8_t(0xC0 | c), uint8_t((step + size_t(c)) % 5), 0});
            if (step % 8 == 0)
                song.push_back({at + size_t(c), uint8_t(0x90 | c), key, 100});
            if (step % 8 == 6)
                song.push_back({at + size_t(c), uint8_t(0x80 | c), key, 0});
        }
    const Rendered offline = renderSong(wideProgram, song, frames, Pace::Offline);
    for (Pace pace : {Pace::RealTime, Pace::Loaded, Pace::Offline}) {
        const Rendered again = renderSong(wideProgram, song, frames, pace);
        size_t differing = 0;
        for (size_t i = 0; i < frames; ++i)
            differing += (again.left[i] != offline.left[i] || again.right[i] != offline.right[i]) ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "pace " << int(pace);
    }
}

// A note handed over with its delay and reverb rings out everything they hold after its last
// voice has ended, as it would have without the change.
TEST_F(PluginRoad, AKeptNoteRingsOutItsEffectsAfterItsLastVoice)
{
    plugin.unload();
    const size_t frames = 3 * 44100;
    const std::vector<SongEvent> song = {{0, 0xC0, 2, 0}, {500, 0x90, 69, 100}, {11025, 0x80, 69, 0}};
    std::vector<SongEvent> changed = song;
    changed.insert(changed.begin() + 2, SongEvent{8000, 0xC0, 0, 0}); // "Sine A": no effects
    const Rendered plain = renderSong(wideProgram, song, frames);
    const Rendered kept = renderSong(wideProgram, changed, frames);
    auto power = [](const Rendered &r, size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
        return 10.0 * std::log10(std::max(sum, 1e-30));
    };
    // Echoes and the reverb's tail from half a second after the note to the end.
    const double tail = power(plain, 11025 + 22050, frames);
    EXPECT_GT(tail, power(plain, 500, 11025) - 40.0) << "the delay echoes";
    EXPECT_NEAR(power(kept, 11025 + 22050, frames), tail, 0.5) << "the kept note's effects ring out";
}

// The sine library with two kits of the drum program's channel 10 as category 1: the rhythm
// channel's programs 0 to 7 choose the first, 8 to 15 the second, whose keys play softer. Both
// hold key 69 on insert 1, a delay of long echoes.
class PluginRoadKits : public PluginRoad
{
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = qtest::testHome() + "/kits/";
        writeSineLibraryWithPatches(folder);
        if (HasFatalFailure())
            return;
        const auto block = std::make_unique<ProgramBlock>();
        drumProgram(*block);
        constexpr int kKits = 2;
        const auto kits = std::make_unique<ChannelProgram[]>(kKits);
        PatchRecord patches[kKits] = {};
        for (int i = 0; i < kKits; ++i) {
            ChannelProgram &kit = kits[i];
            banks::copyNameField(kit.name, i == 0 ? "Kit" : "Kit Soft");
            kit.numValues = kChannelParameterCount;
            for (int id = kFirstLocalId; id < kFirstLocalId + kChannelParameterCount; ++id)
                kit.values[id - kFirstLocalId] = block->values[parameterIndex(9, id)];
            auto at = [&kit](int localId, float value) { kit.values[localId - kFirstLocalId] = value; };
            for (int p = 0; p < 3; ++p)
                at(local::InsertParams + p, 0.6f);
            constexpr int held = 69 - 24;
            at(local::DrumReverse + 17 * held, 0.0f);
            at(local::DrumInsertBus + 17 * held, 0.5f);
            if (i == 1)
                for (int k = 0; k < kDrumKeys; ++k)
                    at(local::DrumVolume + 17 * k, 0.5f);
            banks::copyNameField(patches[i].name, kit.name);
            patches[i].numChannels = 1;
            patches[i].channels = &kit;
        }
        PatchCategory category{};
        category.number = 1;
        banks::copyNameField(category.name, "Kits");
        category.numPatches = kKits;
        category.patches = patches;
        ASSERT_TRUE(banks::writePatchFile(podoStr(folder.c_str()), category, 76));
        KestraneVST registry;
        ASSERT_TRUE(registry.writeMachineRegistryString(podoStr("Path"), podoStr(folder.c_str())));
    }
};

// A kit's note held through a change to another kit of the same effects plays on through its
// effects with what they hold, as if the change had not come; nothing is allocated from the first
// block on, the channel holding effects of its kit's types for the notes it keeps.
TEST_F(PluginRoadKits, AKitsHeldNoteKeepsItsEffectsThroughAProgramChange)
{
    plugin.unload();
    const size_t frames = 44100, change = 15000;
    const std::vector<SongEvent> song = {{0, 0xC9, 0, 0}, {500, 0x99, 69, 100}, {change, 0x89, 20, 0}};
    std::vector<SongEvent> changed = song;
    changed[2] = {change, 0xC9, 8, 0}; // "Kit Soft"
    const Rendered plain = renderSong(drumProgram, song, frames);
    const Rendered kept = renderSong(drumProgram, changed, frames);
    float peak = 0.0f, off = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(plain.left[i]), std::fabs(plain.right[i])});
        off = std::max({off, std::fabs(kept.left[i] - plain.left[i]), std::fabs(kept.right[i] - plain.right[i])});
    }
    ASSERT_GT(peak, 0.01f);
    EXPECT_LT(off, peak * 1e-6f); // 120 dB under the note
    EXPECT_EQ(kept.allocations, 0);
}

#ifdef QUORIX_PLUGIN_EDITOR
// The log file the plug-in writes in the test's home.
std::string logText()
{
    for (const auto &entry : std::filesystem::recursive_directory_iterator(qtest::testHome()))
        if (entry.path().filename() == "Quorix.log")
            return qtest::readFile(entry.path().string());
    return std::string();
}

// With the editor open and its idle far behind, blocks of notes, program changes and both resets
// fill the editor's notification ring past its end: the render still allocates nothing and
// writes no log line. The idle that comes at last logs the drop and reads everything again.
TEST_F(PluginRoad, WithTheEditorOpenAndBehindTheRenderNeverAllocatesNorLogs)
{
    ASSERT_NO_FATAL_FAILURE(restoreSineProgram());
    AEffect *e = resume(44100.0);
    qtestos::unsetEnv("DISPLAY"); // the editor draws offscreen
    static char standInWindow[16];
    ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, standInWindow), 1);
    plugin.dispatch(effEditIdle);
    std::vector<float> left(256), right(256), subLeft(256), subRight(256);
    float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
    static char gmOn[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    static char gsReset[] = {char(0xF0), 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, char(0xF7)};
    VstMidiEvent midi[40] = {};
    VstMidiSysexEvent reset{kVstSysExType, sizeof(VstMidiSysexEvent), 200, 0, 0, 0, nullptr, 0};
    char listBytes[sizeof(VstEvents) + 41 * sizeof(VstEvent *)] = {};
    auto *list = reinterpret_cast<VstEvents *>(listBytes);
    const size_t logBefore = logText().size();
    long counted = 0;
    for (int block = 0; block < 40; ++block) {
        // Sixteen program changes and notes on two channels; every tenth block a reset.
        list->numEvents = 0;
        for (int c = 0; c < 16; ++c) {
            midi[c] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), c * 8, 0, 0, 0, {char(0xC0 | c), char((block + c) % 2), 0, 0}, 0, 0, 0, 0};
            list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&midi[c]);
        }
        for (int k = 0; k < 4; ++k) {
            midi[16 + k] = VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 150 + k, 0, 0, 0,
                                        {char(0x90 | (k % 2)), char(50 + block % 20 + k), 100, 0}, 0, 0, 0, 0};
            list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&midi[16 + k]);
        }
        if (block % 10 == 9) {
            reset.sysexDump = block % 20 == 9 ? gmOn : gsReset;
            reset.dumpBytes = block % 20 == 9 ? int32_t(sizeof gmOn) : int32_t(sizeof gsReset);
            list->events[list->numEvents++] = reinterpret_cast<VstEvent *>(&reset);
        }
        CountAllocations scope;
        plugin.dispatch(effProcessEvents, 0, 0, list);
        e->processReplacing(e, nullptr, outputs, 256);
        counted += scope.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(logText().size(), logBefore) << "the render wrote the log: " << logText().substr(logBefore);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL);

    plugin.dispatch(effEditIdle);
    const std::string added = logText().substr(logBefore);
    EXPECT_NE(added.find("dropped, the ring of"), std::string::npos) << "the ring never filled: " << added;
    EXPECT_NE(added.find("realloc param changes UI"), std::string::npos) << added;
    plugin.dispatch(effEditClose);
}
#endif

} // namespace
