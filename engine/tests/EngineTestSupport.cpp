/*
 * Backs the engine test helpers: a temporary home registered as a global gtest environment,
 * whole-file read and write, conversion between amplifier envelope parameter values and seconds, a
 * host callback that records its calls, and the recording editor that collects posted messages.
 * Host calls pile up in one process-wide list that tests reach through hostCalls(). Without
 * QUORIX_TEST_EDITOR, the editor records only while its window is open, and take() also runs the
 * engine's idle work.
 */
#include "engine/tests/EngineTestSupport.h"
#include "engine/ParameterIndex.h"
#include "tools/tests/TemporaryHomeEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace enginetest {

namespace {

std::string home;

// Registered during static initialisation, so gtest sets this environment up before any test runs.
const auto *registered = ::testing::AddGlobalTestEnvironment(new qtest::TemporaryHomeEnvironment("quorix-engine", home));

std::vector<HostCall> calls;

// Only its address is used, as the window pointer handed to effEditOpen.
char standInWindow[16];

} // namespace

namespace {

// Span and floor of each amplifier envelope time: seconds = value^3 x span + floor.
std::pair<double, double> envelopeScale(int32_t localId)
{
    // AmpEnvelope + 0 spans 0 to 10 s, + 1 spans 0.01 to 30 s, and any other id 0.01 to 20 s. For
    // example, attack value 0.5 gives 0.125 x 10 = 1.25 s.
    if (localId == engine::local::AmpEnvelope)
        return {10.0, 0.0};
    if (localId == engine::local::AmpEnvelope + 1)
        return {29.99, 0.01};
    return {19.99, 0.01};
}

} // namespace

double envelopeSeconds(int32_t localId, float value)
{
    const auto [span, floor] = envelopeScale(localId);
    return std::pow(static_cast<double>(value), 3.0) * span + floor;
}

float envelopeValue(int32_t localId, double seconds)
{
    const auto [span, floor] = envelopeScale(localId);
    // Clamping keeps the value in 0..1, so a time below the floor gives 0. For example, a release
    // of 0.3 s gives cbrt(0.29 / 19.99), about 0.244.
    return static_cast<float>(std::cbrt(std::clamp((seconds - floor) / span, 0.0, 1.0)));
}

const std::string &testHome() { return home; }

std::string userFolder() { return home + "/config/Kestrane/Quorix/"; }

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, because the stream iterator starts at
    // its end.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Creates any missing parent folders first; trunc replaces any earlier content.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<HostCall> &hostCalls() { return calls; }

intptr_t recordingHost(AEffect *, int32_t opcode, int32_t index, intptr_t value, void *, float opt)
{
    calls.push_back({opcode, index, value, opt});
    // Answers audioMasterVersion with 2400 and every other opcode with 0.
    return opcode == audioMasterVersion ? 2400 : 0;
}

float Message::value() const
{
    // The float's bits sit in the low 32 bits of payload, as postNotificationValues packs them.
    const uint32_t bits = static_cast<uint32_t>(payload);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

RecordingEditor *TestQuorix::openEditor()
{
    dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    RecordingEditor *e = editor();
    // Sends effEditOpen only when the editor is not already open.
    if (e && !e->isOpen())
        dispatcher(effEditOpen, 0, 0, standInWindow, 0.0f);
    return e;
}

#ifdef QUORIX_TEST_EDITOR
std::vector<Message> RecordingEditor::take()
{
    // Clears first, so only what idle() posts is returned.
    seen.clear();
    idle();
    std::vector<Message> out;
    out.swap(seen);
    return out;
}

#else
RecordingEditor::RecordingEditor(Quorix *engine) : AEffEditor(engine), engine(engine) { engine->setEditor(this); }

// The editor reads these three again from the engine.
void RecordingEditor::refreshTempoControls()
{
    postMessage(tag::Tempo, 0);
    postMessage(tag::HostTempoSync, 0);
    postMessage(tag::ChannelStrip, 0);
}

void RecordingEditor::postNotificationValues(int32_t first, const float *values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        postMessage(first + i, uint64_t(bits));
    }
}

std::vector<Message> RecordingEditor::take()
{
    std::vector<Message> out;
    out.swap(seen);
    // The idle work runs after the swap, so anything it posts waits for the next take().
    engine->onEditorIdle();
    // A MIDI learn on the audio thread leaves its file to the editor's idle.
    engine->savePendingAutomation();
    return out;
}
#endif

} // namespace enginetest
