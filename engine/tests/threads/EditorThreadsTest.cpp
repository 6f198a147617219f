// The editor open on the host's interface thread while the audio thread plays: the song's program
// changes recall patches there, the host suspends and resumes the instance from there, as hosts
// do (the project's own host suspends at the end of --play), and automates sequencer steps while the
// user saves and loads patterns. The editor reads what the recalls
// write, and learns of the suspends, only through what guards them; on Linux this binary runs under
// ThreadSanitizer (the toolkit the editor draws with included), which fails it on any unguarded
// access.
#include "banks/tests/BankTestLibrary.h"
#include "editor/PatternFiles.h"
#include "editor/Quorix_Editor.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "engine/tests/threads/AudioThread.h"
#include "foundation/podoDesktop.h"
#include "foundation/tests/portable/PortableTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// The browser's selection, read at the end.
class WatchedEditor : public Quorix_Editor
{
public:
    using Quorix_Editor::Quorix_Editor;
    int32_t selectedCategory() const { return browserCategory; }
    int32_t selectedEntry() const { return browserEntry; }
};

class EditedQuorix : public Quorix
{
public:
    EditedQuorix() : Quorix(qtest::quietHost) {}
    WatchedEditor *editor() { return static_cast<WatchedEditor *>(static_cast<Quorix_Editor *>(instrumentEditor)); }

protected:
    QuorixEditorLink *createEditor() override { return new WatchedEditor(this); }
};

VstMidiEvent message(int status, int first, int second)
{
    VstMidiEvent m{};
    m.type = kVstMidiType;
    m.byteSize = sizeof m;
    m.midiData[0] = char(status);
    m.midiData[1] = char(first);
    m.midiData[2] = char(second);
    return m;
}

char standInWindow[16];

// An instance on the test library (category 50: a single patch and a combination of three) with
// its editor open headless on the browser page; this thread is the host's interface thread, as the
// module entry records it.
class EditorThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        podo::setUserInterfaceThread();
        qtestos::unsetEnv("DISPLAY");
        ASSERT_TRUE(content.write(lib.setup.folder, banks::kLittleEndianMark));
        {
            KestraneVST identity;
            ASSERT_TRUE(identity.writeMachineRegistryString("Path", lib.setup.folder));
        }
        std::error_code error;
        std::filesystem::create_directory_symlink(QUORIX_SKINS_DIR, lib.folder.root / "skins", error);
        ASSERT_FALSE(error) << error.message();
        q = std::make_unique<EditedQuorix>();
        q->setSampleRate(44100.0f);
        q->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        ASSERT_NE(q->editor(), nullptr);
        ASSERT_EQ(q->dispatcher(effEditOpen, 0, 0, standInWindow, 0.0f), 1);
        q->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        q->setParameterValue(engine::master::Page, 0.25f);
        idle(4);
        ASSERT_TRUE(q->editor()->isPageShown(pageBrowser));
    }
    void TearDown() override
    {
        if (q)
            q->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        q.reset();
    }
    void idle(int times)
    {
        for (int i = 0; i < times; ++i)
            q->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    }
    // Renders blocks on an audio thread, each through block(k, host), while this thread does
    // round(r) for r = 0, 1, ... Returns the rounds done meanwhile.
    template <typename Block, typename Round>
    int play(int blocks, Block block, Round round)
    {
        std::atomic<bool> playing{true};
        std::thread audio([&] {
            qtest::AudioBlocks host;
            for (int k = 0; k < blocks; ++k)
                block(k, host);
            playing = false;
        });
        int rounds = 0;
        while (playing.load())
            round(rounds++);
        audio.join();
        idle(4);
        return rounds;
    }

    LibraryFolder lib;
    TestLibrary content;
    std::unique_ptr<EditedQuorix> q;
};

// Every block sends channel 1 a program change (the patch changes every 50 blocks) at about a
// host's pace, while the browser shows the channel's patch again and again (as it does when it is
// shown or hears of a recall) and the user browses, each step loading the patch.
TEST_F(EditorThreads, TheBrowserFollowsTheProgramChangesOfTheAudioThread)
{
    const int rounds = play(
        300,
        [this](int k, qtest::AudioBlocks &host) {
            host.render(*q, k == 0   ? message(0xB0, 0, 127)
                            : k == 1 ? message(0xB0, 32, 50)
                                     : message(0xC0, (k / 50) % 2, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [this](int r) {
            q->editor()->onProgramChanged(-1);
            if (r % 4 == 3)
                q->editor()->moveBrowserSelection(r % 8 == 3 ? 1 : -1, true);
        });
    EXPECT_GT(rounds, 10);
    int32_t category = -1, entry = -1;
    ASSERT_TRUE(q->getChannelPatchSource(0, &category, &entry));
    EXPECT_EQ(q->editor()->selectedCategory(), category);
    EXPECT_EQ(q->editor()->selectedEntry(), entry);
}

// A note on or off every block and a suspend every 20 blocks, resumed but for the last, at about a
// host's pace, so that the editor draws between its drains.
TEST_F(EditorThreads, SuspendsOfTheAudioThreadReachTheEditorOnItsOwnThread)
{
    constexpr int blocks = 400;
    const int idles = play(
        blocks,
        [this](int k, qtest::AudioBlocks &host) {
            host.render(*q, message(k % 2 == 0 ? 0x90 : 0x80, 60, 100));
            if (k % 20 == 19) {
                q->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
                if (k != blocks - 1)
                    q->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [this](int) { idle(1); });
    EXPECT_GT(idles, 10);
}

// Every block the host automates a step of channel 1's pattern, while the user saves the pattern and
// loads it back again and again: the files take and give the program's values whole, under the lock
// the automation writes them under.
TEST_F(EditorThreads, PatternFilesTakeTheValuesTheAudioThreadAutomates)
{
    const podoStr path((lib.folder.root.string() + "/song.ptn").c_str());
    const int32_t step = engine::parameterIndex(0, engine::local::FirstLane + 1);
    const int rounds = play(
        300,
        [&](int k, qtest::AudioBlocks &host) {
            q->setParameterValue(step, float(k % 2));
            host.render(*q, message(0x90, 60, 100));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](int r) {
            EXPECT_EQ(r % 2 == 0 ? patternFiles::writePatternFile(q.get(), path, 0)
                                 : patternFiles::readPatternFile(q.get(), path, 0),
                      0);
        });
    EXPECT_GT(rounds, 10);
}

} // namespace
