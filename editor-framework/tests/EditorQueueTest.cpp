// The editor's notification queue: delivery order, the open-window gate, drops, growth and its ceiling.
#include "editor-framework/podoVSTEditor.h"
#include "foundation/podoLog.h"
#include "host/podoVST.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace editor_queue_test {

namespace {

intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

class Instrument : public podoVSTInstrument
{
public:
    Instrument() : podoVSTInstrument(quietHost, 1, 128) {}
};

class RecordingEditor : public podoVSTEditor
{
public:
    explicit RecordingEditor(AudioEffect *effect) : podoVSTEditor(effect) {}
    bool onOpen(void *) override { return true; }
    void onSuspend() override { ++suspends; }
    void onResume() override { ++resumes; }
    void paramChanged(int32_t tag, uint64_t payload) override
    {
        received.push_back({tag, payload});
        if (clearAt >= 0 && int32_t(received.size()) == clearAt)
            clearMessages();
        if (repostFirst && received.size() == 1)
            postMessage(999, 1); // posted during the drain: applied in the same idle
        podoVSTEditorBase::paramChanged(tag, payload);
    }
    void setParameter(int32_t tag, float value) override { lastValue[tag] = value; }
    void onMessagesDropped() override { ++refreshes; }
    // Tags below 100 only move displays.
    bool followsPlaying(int32_t tag, uint64_t) const override { return tag < 100; }

    std::vector<EditorMessage> received;
    std::map<int32_t, float> lastValue;
    int32_t clearAt = -1;
    bool repostFirst = false;
    int suspends = 0, resumes = 0;
    int refreshes = 0;
};

std::vector<std::string> lines;
void captureLine(const char16_t *piece) { lines.emplace_back(podoStr(piece).getNarrow()); }

} // namespace

TEST(EditorQueue, DeliversOpenWindowPostsInOrderAndDropsTheRest)
{
    Instrument effect;
    RecordingEditor editor(&effect);
    editor.postFloat(1, 0.5f); // closed: never delivered, not even after opening
    ASSERT_TRUE(editor.open(nullptr));
    editor.postMessage(-1, 5);
    for (float v : {0.1f, 0.2f, 0.3f})
        editor.postFloat(100, v);
    editor.repostFirst = true;
    editor.idle();
    ASSERT_EQ(editor.received.size(), 4u);
    EXPECT_EQ(editor.received[0].tag, 100);
    EXPECT_EQ(editor.received[3].tag, 999);
    EXPECT_FLOAT_EQ(editor.lastValue[100], 0.3f) << "the last value stays";
    EXPECT_EQ(editor.queuePending(), 0);

    editor.close();
    editor.postFloat(2, 1.0f);
    ASSERT_TRUE(editor.open(nullptr));
    editor.idle();
    EXPECT_EQ(editor.received.size(), 4u);
}

TEST(EditorQueue, ClearingFromAHandlerEndsTheDrain)
{
    Instrument effect;
    RecordingEditor editor(&effect);
    ASSERT_TRUE(editor.open(nullptr));
    for (int i = 0; i < 5; ++i)
        editor.postMessage(i, uint64_t(i));
    editor.clearAt = 2;
    editor.idle();
    EXPECT_EQ(editor.received.size(), 2u);
    EXPECT_EQ(editor.queuePending(), 0);
}

std::vector<int32_t> tagsOf(const std::vector<EditorMessage> &messages)
{
    std::vector<int32_t> tags;
    for (const EditorMessage &m : messages)
        tags.push_back(m.tag);
    return tags;
}

// While a dialog waits, what moves displays is applied and the rest held; the next idle applies the held
// entries before what came later. A clear from another thread (a program installed on the audio
// thread) forgets the held ones with the queue, and a clear from a held entry's handler ends the drain.
TEST(EditorQueue, WhileADialogWaitsTheRestIsHeldInOrderUntilTheNextIdleOrAClear)
{
    Instrument effect;
    RecordingEditor editor(&effect);
    ASSERT_TRUE(editor.open(nullptr));
    for (int32_t tag : {200, 1, 201, 2})
        editor.postMessage(tag, 0);
    editor.drainWhileWaiting();
    EXPECT_EQ(tagsOf(editor.received), (std::vector<int32_t>{1, 2}));
    editor.postMessage(3, 0);
    editor.idle();
    EXPECT_EQ(tagsOf(editor.received), (std::vector<int32_t>{1, 2, 200, 201, 3}));

    editor.received.clear();
    editor.postMessage(202, 0);
    editor.drainWhileWaiting();
    std::thread([&] { editor.clearMessages(); }).join();
    editor.postMessage(4, 0);
    editor.idle();
    EXPECT_EQ(tagsOf(editor.received), (std::vector<int32_t>{4}));

    editor.received.clear();
    for (int32_t tag : {203, 204, 205})
        editor.postMessage(tag, 0);
    editor.drainWhileWaiting();
    editor.clearAt = 2;
    editor.idle();
    EXPECT_EQ(tagsOf(editor.received), (std::vector<int32_t>{203, 204}));
    editor.clearAt = -1;
    editor.postMessage(5, 0);
    editor.idle();
    EXPECT_EQ(tagsOf(editor.received), (std::vector<int32_t>{203, 204, 5}));
}

// A full ring drops a post and counts it: the poster (the audio thread) neither allocates nor
// logs. The next idle delivers what was queued, in order, then logs the drop, doubles the ring
// and asks for a full refresh, once; at the ceiling the ring stays as it is.
TEST(EditorQueue, AFullRingDropsAndTheIdleLogsGrowsAndRefreshes)
{
    auto previous = podo::setDebugSink(captureLine);
    lines.clear();
    Instrument effect;
    RecordingEditor editor(&effect);
    ASSERT_TRUE(editor.open(nullptr));
    const int32_t first = podoVSTEditorBase::initialCapacity;
    auto logged = [](const std::string &text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    // Wrap the ring first: post 10, drain them, then fill it to the brim and beyond.
    for (int i = 0; i < 10; ++i)
        editor.postMessage(0, 0);
    editor.idle();
    editor.received.clear();
    lines.clear();
    for (int32_t i = 0; i < first + 7; ++i)
        editor.postMessage(1, uint64_t(i));
    EXPECT_EQ(editor.queueCapacity(), first);
    EXPECT_EQ(editor.queuePending(), first);
    EXPECT_EQ(editor.queueDropped(), 7);
    EXPECT_TRUE(lines.empty()) << "the poster wrote a log line: " << lines.front();
    EXPECT_EQ(editor.refreshes, 0);

    editor.idle();
    ASSERT_EQ(int32_t(editor.received.size()), first);
    bool inOrder = true;
    for (int32_t i = 0; i < first; ++i)
        inOrder &= editor.received[size_t(i)].payload == uint64_t(i);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(logged("param changes UI : 7 dropped, the ring of 114564 was full"));
    EXPECT_TRUE(logged("realloc param changes UI : 114564 -> 229128"));
    EXPECT_EQ(editor.queueCapacity(), 2 * first);
    EXPECT_EQ(editor.queueDropped(), 0);
    EXPECT_EQ(editor.refreshes, 1);
    editor.postMessage(2, 5);
    editor.idle();
    EXPECT_EQ(editor.refreshes, 1) << "a refresh without a drop";
    EXPECT_EQ(editor.received.back().tag, 2);

    // Each overflow doubles it, up to the ceiling, where it stays; every overflow still refreshes.
    for (int round = 0; round < 4; ++round) {
        const int32_t capacity = editor.queueCapacity();
        for (int32_t i = 0; i <= capacity; ++i)
            editor.postMessage(3, uint64_t(i));
        editor.idle();
    }
    EXPECT_EQ(editor.queueCapacity(), 16 * first);
    EXPECT_EQ(editor.refreshes, 5);
    podo::setDebugSink(previous);
}

TEST(EditorBinding, AttachesToTheEffectAndForwardsSuspendAndEdits)
{
    Instrument effect;
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
    {
        RecordingEditor editor(&effect);
        EXPECT_EQ(effect.getEditor(), static_cast<AEffEditor *>(&editor));
        EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);
        editor.suspendView();
        editor.resumeView();
        EXPECT_EQ(editor.suspends, 1);
        EXPECT_EQ(editor.resumes, 1);
        editor.endEdit();
        EXPECT_EQ(editor.getEditCount(), 0) << "never below zero";
        editor.beginEdit();
        EXPECT_EQ(editor.getEditCount(), 1);
        EXPECT_FALSE(editor.isOpen());
        EXPECT_EQ(effect.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f), 1);
        EXPECT_TRUE(editor.isOpen());
    }
    EXPECT_EQ(effect.getEditor(), nullptr) << "a deleted editor detaches itself";
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
}

} // namespace editor_queue_test
