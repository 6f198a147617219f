// An engine instance for tests: a recording host callback, an editor that records what reaches
// it, and a temporary home so nothing touches the real user folder or registry.
#pragma once

#include "engine/Quorix.h"
#include "engine/QuorixEditorLink.h"
#include "host/AEffEditor.h"
#ifdef QUORIX_TEST_EDITOR
#include "editor/Quorix_Editor.h"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

// An amplifier envelope time (local ids AmpEnvelope + 0, 1, 3) in seconds for its parameter's
// value, as the render reads it, and the value for a time (held to the parameter's range).
double envelopeSeconds(int32_t localId, float value);
float envelopeValue(int32_t localId, double seconds);

// The temporary home of this test process (set up before the first test).
const std::string &testHome();
// The user folder an instance resolves there, with its trailing separator.
std::string userFolder();
// A whole file's bytes (none when it cannot be read), and a file written whole with its folders.
std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// Every call an instance made to the host since the last clear.
std::vector<HostCall> &hostCalls();
intptr_t recordingHost(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);

struct Message {
    int32_t tag;
    uint64_t payload;
    float value() const;
    uint8_t byte(int i) const { return static_cast<uint8_t>(payload >> (8 * i)); }
};

#ifdef QUORIX_TEST_EDITOR
using TestEditorBase = Quorix_Editor;

class RecordingEditor : public Quorix_Editor
{
public:
    using Quorix_Editor::Quorix_Editor;
    void paramChanged(int32_t tag, uint64_t payload) override { seen.push_back({tag, payload}); }
    // The real editor re-posts the whole program after opening; these tests hear the engine alone.
    void requestRedraw() override {}
    // Drains the queue and hands over what arrived, oldest first.
    std::vector<Message> take();

    std::vector<Message> seen;
};
#else
using TestEditorBase = QuorixEditorLink;

// A build without the editor hears the engine as the editor would, through the frame's editor
// slot and the engine's link: what is posted while its window is open arrives in order.
class RecordingEditor : public AEffEditor, public QuorixEditorLink
{
public:
    explicit RecordingEditor(Quorix *engine);
    bool open(void *window) override
    {
        AEffEditor::open(window);
        return true;
    }
    void postNotification(int32_t tag, uint64_t payload) override { postMessage(tag, payload); }
    void postNotificationValues(int32_t first, const float *values, int32_t count) override;
    void suspendView() override {}
    void resumeView() override {}
    void postMessage(int32_t tag, uint64_t payload)
    {
        if (tag >= 0 && isOpen())
            seen.push_back({tag, payload});
    }
    void clearMessages() override { seen.clear(); }
    void refreshTempoControls() override;
    void setRecalledChannelCount(int32_t count) override { recalledChannelCount = count; }
    bool hasWindow() const override { return systemWindow != nullptr; }
    // Hands over what arrived, oldest first, then does the engine's work of the editor's idle.
    std::vector<Message> take();

    std::vector<Message> seen;
    int32_t recalledChannelCount = 0;

private:
    Quorix *engine;
};
#endif

class TestQuorix : public Quorix
{
public:
    TestQuorix() : Quorix(recordingHost) {}
    using Quorix::programBlock;
    using Quorix::state;
    using Quorix::pendingEvents;
    using Quorix::hostPosition;
    using Quorix::hostPlaying;
    using Quorix::hostTempo;
    using Quorix::hostTimeSignature;
    using Quorix::frameSampleRate;
    using Quorix::recallPatchHere;
    using Quorix::renderState;

    TestEditorBase *createEditor() override { return new RecordingEditor(this); }
    // What reached the controller assignments and the patch recall.
    void applyControllerAssignments(int32_t source, float value, int32_t first, int32_t last) override
    {
        assignments.push_back({source, value, first, last});
        Quorix::applyControllerAssignments(source, value, first, last);
    }
    void recallProgram(int32_t channel, int32_t bankNumber, int32_t program) override
    {
        programs.push_back({channel, bankNumber, program, hostPosition});
    }
    // Every channel message the handler was given, in order.
    void handleMidiMessage(int32_t channel, int32_t type, int32_t data1, int32_t data2) override
    {
        messages.push_back({channel, type, data1, data2});
        Quorix::handleMidiMessage(channel, type, data1, data2);
    }
    struct MidiMessage {
        int32_t channel, type, data1, data2;
    };
    std::vector<MidiMessage> messages;
    struct Assignment {
        int32_t source;
        float value;
        int32_t first, last;
    };
    struct Program {
        int32_t channel, bankNumber, program;
        double position; // the song position, in beats, when it came
    };
    std::vector<Assignment> assignments;
    std::vector<Program> programs;
    RecordingEditor *editor() { return static_cast<RecordingEditor *>(instrumentEditor); }
    // Opens the instance and its editor on a stand-in for the host's window.
    RecordingEditor *openEditor();
};

} // namespace enginetest
