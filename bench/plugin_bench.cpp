// What a block that carries a reset or a burst of program changes costs the host's audio thread,
// measured as a host meets it: the built plug-in loaded through our host with the factory library
// beside it, events handed over and the block processed through the effect record, with the
// editor closed (never opened, as a host that shows no window) and open (drained by the host's
// idle between blocks, untimed, as a user-interface thread does).
// - pluginBlock/gsReset, gmSystemOn: one System Exclusive reset while 64 notes sound;
// - pluginBlock/programChanges: 16 program changes, one per channel;
// each timed block alternates with a plain one of the same sounding notes. Reported: the best and
// the median of the blocks with the event and of the plain ones, and their differences (the
// event's own cost), in microseconds. QUORIX_BENCH_PLUGIN names another build's plug-in (with its
// library beside it) to compare with.
#include "host/vst24abi.h"
#include "tools/tests/TemporaryHome.h"
#include "tools/vsthost/VstPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Load { gsReset, gmSystemOn, programChanges };

constexpr int32_t kFrames = 256;
constexpr double kRate = 48000.0;

// A scratch home for the plug-in's user files, removed at the end.
struct ScratchHome {
    std::string path;
    ScratchHome()
    {
        std::string pattern = (fs::temp_directory_path() / "quorix-plugin-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
        if (!path.empty())
            qtest::pointFoldersAt(path);
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

// Up to 64 events handed over as a host does, System Exclusive included.
class HostEvents
{
public:
    void clear() { list.head.numEvents = 0; }
    void midi(int32_t offset, uint8_t status, uint8_t d1, uint8_t d2)
    {
        VstMidiEvent &m = midis[list.head.numEvents];
        m = VstMidiEvent{};
        m.type = kVstMidiType;
        m.byteSize = sizeof m;
        m.deltaFrames = offset;
        m.midiData[0] = char(status);
        m.midiData[1] = char(d1);
        m.midiData[2] = char(d2);
        slot() = reinterpret_cast<VstEvent *>(&m);
    }
    template <size_t N> void sysex(int32_t offset, const unsigned char (&bytes)[N])
    {
        VstMidiSysexEvent &s = sysexes[list.head.numEvents];
        s = VstMidiSysexEvent{};
        s.type = kVstSysExType;
        s.byteSize = sizeof s;
        s.deltaFrames = offset;
        s.dumpBytes = int32_t(N);
        s.sysexDump = reinterpret_cast<char *>(const_cast<unsigned char *>(bytes));
        slot() = reinterpret_cast<VstEvent *>(&s);
    }
    VstEvents *events() { return &list.head; }

private:
    // The declared two entries, then the room after them.
    VstEvent *&slot()
    {
        VstEvent **slots = list.head.events;
        return slots[list.head.numEvents++];
    }
    VstMidiEvent midis[64];
    VstMidiSysexEvent sysexes[64];
    struct {
        VstEvents head;
        VstEvent *more[64];
    } list{};
};

const unsigned char kGsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const unsigned char kGmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void pluginBlock(benchmark::State &st, Load load)
{
    const bool editor = st.range(0) != 0;
    static ScratchHome home;
    unsetenv("DISPLAY"); // the editor draws offscreen
    const char *other = std::getenv("QUORIX_BENCH_PLUGIN");
    const fs::path plugin = other && *other ? other : QUORIX_PLUGIN;
    if (!fs::exists(plugin.parent_path() / "000 General MIDI.pth")) {
        st.SkipWithError("no factory library beside the plug-in");
        return;
    }
    qhost::VstPlugin host;
    if (!host.load(plugin.string())) {
        st.SkipWithError(host.error().c_str());
        return;
    }
    host.setSampleRate(kRate);
    host.setBlockSize(kFrames);
    host.dispatch(effMainsChanged, 0, 1);
    static char standInWindow[16];
    if (editor && host.dispatch(effEditOpen, 0, 0, standInWindow) != 1) {
        st.SkipWithError("the editor did not open");
        return;
    }
    AEffect *e = host.effect();
    std::vector<float> buffer(4 * kFrames);
    float *outputs[4] = {&buffer[0], &buffer[kFrames], &buffer[2 * kFrames], &buffer[3 * kFrames]};
    HostEvents events;
    auto block = [&](bool withEvents) {
        if (withEvents)
            host.dispatch(effProcessEvents, 0, 0, events.events());
        e->processReplacing(e, nullptr, outputs, kFrames);
    };
    auto idle = [&] {
        if (editor)
            host.dispatch(effEditIdle);
    };
    // 64 sounding notes: sixteen keys on each of four channels, the kit on the fifth.
    auto strike = [&] {
        events.clear();
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 15; ++k)
                events.midi(0, uint8_t(0x90 | c), uint8_t(40 + 2 * k + c), 90);
        for (int k = 0; k < 4; ++k)
            events.midi(0, 0x99, uint8_t(36 + 2 * k), 90);
        block(true);
        block(false);
        idle();
    };
    using clock = std::chrono::steady_clock;
    auto timed = [&](bool withEvents) {
        const auto t0 = clock::now();
        block(withEvents);
        return std::chrono::duration<double, std::micro>(clock::now() - t0).count();
    };
    strike();
    std::vector<double> carrying, plain;
    int round = 0;
    for (auto _ : st) {
        strike();
        plain.push_back(timed(false));
        idle();
        events.clear();
        if (load == Load::gsReset) {
            events.sysex(0, kGsReset);
        } else if (load == Load::gmSystemOn) {
            events.sysex(0, kGmSystemOn);
        } else {
            for (int c = 0; c < 16; ++c)
                events.midi(c * 8, uint8_t(0xC0 | c), uint8_t((c * 7 + round) % 128), 0);
        }
        ++round;
        const double us = timed(true);
        carrying.push_back(us);
        st.SetIterationTime(us * 1e-6);
        idle();
    }
    const double best = percentile(carrying, 0.0), median = percentile(carrying, 0.5);
    const double plainBest = percentile(plain, 0.0), plainMedian = percentile(plain, 0.5);
    st.counters["best us"] = best;
    st.counters["median us"] = median;
    st.counters["plain best us"] = plainBest;
    st.counters["plain median us"] = plainMedian;
    st.counters["extra best us"] = best - plainBest;
    st.counters["extra median us"] = median - plainMedian;
    st.counters["worst us"] = percentile(carrying, 1.0);
}

} // namespace

BENCHMARK_CAPTURE(pluginBlock, gsReset, Load::gsReset)
    ->ArgName("editor")->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pluginBlock, gmSystemOn, Load::gmSystemOn)
    ->ArgName("editor")->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pluginBlock, programChanges, Load::programChanges)
    ->ArgName("editor")->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
