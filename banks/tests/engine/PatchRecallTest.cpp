// The instance's side of the sound library: the load at construction and the free by the last
// instance, patch store and recall into the program, and the locked accessors.
#include "banks/tests/BankTestLibrary.h"
#include "engine/DefaultProgram.h"
#include "engine/ParameterIndex.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/FailingAllocation.h"
#include "foundation/podoLog.h"
#include "foundation/podoWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace patch_recall_test {

using namespace engine;
using namespace enginetest;

namespace {

// Shorthand for parameterIndex: the parameter of a local id on a channel.
int ch(int channel, int localId) { return parameterIndex(channel, localId); }

// Writes the test library into a folder and makes it the application folder of every instance
// made afterwards.
class LibraryInstance : public ::testing::Test
{
protected:
    // The folder is named before the instance is made, because the first instance loads the
    // library from it when it is constructed.
    void SetUp() override
    {
        ASSERT_TRUE(content.write(lib.setup.folder, banks::kBigEndianMark));
        setApplicationFolder(lib.setup.folder);
        q = std::make_unique<TestQuorix>();
    }
    // The instance goes first, so the last close frees the library before Path is cleared.
    void TearDown() override
    {
        q.reset();
        setApplicationFolder("");
    }

    static void setApplicationFolder(const podoStr &folder)
    {
        KestraneVST identity;
        ASSERT_TRUE(identity.writeMachineRegistryString("Path", folder));
    }

    // Reads count local values of a channel, starting at kFirstLocalId; 727 is the length of a
    // stored melody record.
    std::vector<float> channelValues(int channel, int count = 727)
    {
        std::vector<float> values;
        for (int v = 0; v < count; ++v) {
            const float value = q->programBlock.values[ch(channel, kFirstLocalId + v)]; // unaligned: copy first
            values.push_back(value);
        }
        return values;
    }
    // Distinct values on a melody channel, chosen to survive the apply unchanged.
    void shapeChannel(int channel, float base)
    {
        q->setParameterValue(ch(channel, local::On), 1.0f);
        q->setParameterValue(ch(channel, local::Volume), base);
        q->setParameterValue(ch(channel, local::Pan), 1.0f - base);
        q->setParameterValue(ch(channel, local::ChorusSend), base / 2);
        q->setParameterValue(ch(channel, local::OscMix), base / 3);
        q->setParameterValue(ch(channel, local::OscLfoAmount), base / 4);
        // The running bend range a recall may keep must be the one the program holds.
        q->setParameterValue(ch(channel, local::PitchBendRange), 2.0f / 24.0f);
    }
    // Table index of a category number; leads, number 50, is looked up this way throughout.
    int32_t categoryIndexOf(int32_t number) { return patchCategoryIndex[number]; }

    LibraryFolder lib;
    TestLibrary content;
    std::unique_ptr<TestQuorix> q;
};

// One instance is up from SetUp: two sample banks, two wavetable categories, one factory category
// and then the minimum count of user banks. A sample bank file is deleted before the second
// instance starts, yet the counts and data stay unchanged, so that instance neither reloaded nor
// freed anything. Only closing q empties every table.
TEST_F(LibraryInstance, TheFirstInstanceLoadsTheLibraryAndTheLastFreesIt)
{
    ASSERT_EQ(numSampleBanks, 2);
    ASSERT_EQ(numWavetableCategories, 2);
    ASSERT_EQ(firstUserCategory, 1) << "the factory category, then the user banks";
    ASSERT_EQ(numPatchCategories, 1 + banks::kMinUserBanks);
    // The sines wave at category 2, position 1 finds a zone at key 60 whose sample holds data.
    EXPECT_NE(banks::findSample(*q->findZone(WaveLocation{2, 1}, 60)).data, nullptr);

    // A second instance shares what is loaded: it neither reloads nor frees it.
    std::filesystem::remove_all(lib.folder.root / "003 Tones.smp");
    auto second = std::make_unique<TestQuorix>();
    EXPECT_EQ(numSampleBanks, 2);
    second.reset();
    EXPECT_EQ(numSampleBanks, 2);
    EXPECT_NE(sampleBanks[0].samples[0].data, nullptr);

    q.reset();
    EXPECT_EQ(numSampleBanks, 0);
    EXPECT_EQ(numWavetableCategories, 0);
    EXPECT_EQ(numPatchCategories, 0);
    EXPECT_EQ(sampleBanks, nullptr);
}

TEST_F(LibraryInstance, WaveParametersFindTheLoadedWavetables)
{
    // Wave number 257: category 2, position 1.
    const float sines = (2 * 128 + 1) / 16384.0f;
    q->setParameterValue(ch(4, local::OscWave), sines);
    EXPECT_EQ(q->getParameterValue(ch(4, local::OscWave)), sines);
    WaveLocation location{};
    q->getOscillatorWave(4, 0, &location);
    EXPECT_EQ(location.category, 2);
    EXPECT_EQ(location.index, 1);
    // Position 5 of category 2 does not exist (a file cut short, say): nothing plays, but the
    // program keeps the number.
    const float beyond = (2 * 128 + 6) / 16384.0f;
    q->setParameterValue(ch(4, local::OscWave + 1), beyond);
    EXPECT_EQ(q->getParameterValue(ch(4, local::OscWave + 1)), beyond);
    q->getOscillatorWave(4, 1, &location);
    // Index 0 is the none location, even though the parameter kept 2 * 128 + 6.
    EXPECT_EQ(location.index, 0);
}

// storePatch returns the first channel it stored, or -1. With -1 as the patch it appends, so leads
// grows from 2 patches to 3, the new one sits at index 2 with colour 1, and channel 3's
// sourcePatch names it.
TEST_F(LibraryInstance, StoreThenRecallGivesTheSameChannelValues)
{
    const int32_t leads = categoryIndexOf(50);
    shapeChannel(3, 0.4f);
    q->setCurrentChannel(3);
    const std::vector<float> single = channelValues(3);
    ASSERT_EQ(q->storePatch(leads, -1, false), 3);
    ASSERT_EQ(patchCategories[leads].numPatches, 3);
    const PatchRecord &stored = patchCategories[leads].patches[2];
    EXPECT_EQ(stored.numChannels, 1);
    EXPECT_EQ(stored.channels[0].numValues, 727);
    EXPECT_EQ(stored.colour, 1);
    const int16_t source = q->programBlock.channels[3].sourcePatch; // packed: copy first
    EXPECT_EQ(source, 2);

    shapeChannel(2, 0.1f);
    shapeChannel(4, 0.9f);
    q->setChannelName(2, "Two");
    const std::vector<float> two = channelValues(2), three = channelValues(3), four = channelValues(4);
    // A combination store takes the run of channels that are on (2, 3 and 4 here), returns 2, and
    // replaces patch 0.
    ASSERT_EQ(q->storePatch(leads, 0, true), 2) << "channels 2..4 are the ones in use";
    EXPECT_EQ(patchCategories[leads].numPatches, 3) << "stored in place";

    // Overwrite everything, then recall.
    shapeChannel(3, 0.75f);
    // A recall after the channel was changed restores exactly the stored values and links the
    // channel back to leads, patch 2.
    q->recallPatch(3, leads, 2);
    EXPECT_EQ(channelValues(3), single);
    int32_t category = -1, patch = -1;
    ASSERT_TRUE(q->getChannelPatchSource(3, &category, &patch));
    EXPECT_EQ(category, leads);
    EXPECT_EQ(patch, 2);

    // The combination onto channels 8..10: the values of 2..4, but the first keeps its own link.
    q->recallPatch(8, leads, 0);
    EXPECT_EQ(channelValues(8), two);
    EXPECT_EQ(channelValues(9), three);
    EXPECT_EQ(channelValues(10), four);
    EXPECT_EQ(q->getChannelName(8), podoStr("Two"));
    EXPECT_EQ(q->state.target.channels[9].volume, 0.4f) << "the running state follows";
}

// A melody record of any length is copied whole and no further (728 and 729 values came from an
// earlier release): what lies beyond it keeps what the channel held.
TEST_F(LibraryInstance, RecallCopiesAMelodyRecordWholeAndNoFurther)
{
    const int32_t leads = categoryIndexOf(50);
    shapeChannel(3, 0.4f);
    q->setCurrentChannel(3);
    ASSERT_EQ(q->storePatch(leads, -1, false), 3);
    ChannelProgram &stored = patchCategories[leads].patches[2].channels[0];
    ASSERT_EQ(stored.numValues, 727);
    const int beyond[2] = {local::ArpOctave + 1, local::ArpOctave + 2};
    stored.values[beyond[0] - kFirstLocalId] = 0.95f;
    stored.values[beyond[1] - kFirstLocalId] = 0.5f;
    for (const int32_t count : {727, 728, 729}) {
        SCOPED_TRACE(count);
        stored.numValues = count;
        for (const int id : beyond)
            q->setParameterValue(ch(3, id), 0.25f);
        q->recallPatch(3, leads, 2);
        EXPECT_EQ(q->getParameterValue(ch(3, beyond[0])), count >= 728 ? 0.95f : 0.25f);
        EXPECT_EQ(q->getParameterValue(ch(3, beyond[1])), count >= 729 ? 0.5f : 0.25f);
        EXPECT_EQ(q->getParameterValue(ch(3, local::Volume)), 0.4f);
    }
}

// A stored patch keeps the system chorus and reverb values and the instance's own tempo (none
// while the host's tempo leads), and a recall brings them back.
TEST_F(LibraryInstance, StoreKeepsTheSystemEffectValuesAndTheOwnTempo)
{
    const int32_t leads = categoryIndexOf(50);
    shapeChannel(0, 0.3f);
    q->setCurrentChannel(0);
    float effects[8];
    for (int g = 0; g < 8; ++g) {
        // 0.05, 0.15 ... 0.75: a distinct value for each global.
        effects[g] = 0.05f + 0.1f * float(g);
        q->setParameterValue(master::ChorusFirst + g, effects[g]);
    }
    struct Case {
        bool hostTempo;
        float tempo, stored;
    } cases[] = {{false, 97.0f, 97.0f}, {true, 133.0f, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hostTempo ? "the host's tempo" : "its own tempo");
        q->setTempo(c.tempo);
        q->setUseHostTempo(c.hostTempo);
        // Each store appends, so the new record sits at the old count.
        const int32_t index = patchCategories[leads].numPatches;
        ASSERT_EQ(q->storePatch(leads, -1, false), 0);
        const PatchRecord &stored = patchCategories[leads].patches[index];
        ASSERT_EQ(stored.numGlobalValues, banks::kPatchGlobalValues);
        ASSERT_NE(stored.globals, nullptr);
        for (int g = 0; g < 8; ++g)
            EXPECT_FLOAT_EQ(stored.globals[g], effects[g]) << g;
        EXPECT_EQ(stored.globals[8], c.stored);
    }
    // What a recall of the first brings back.
    for (int g = 0; g < 8; ++g)
        q->setParameterValue(master::ChorusFirst + g, 1.0f);
    q->setTempo(120.0f);
    // numPatches - 2 is the first record the loop added, the one holding tempo 97.
    q->recallPatch(0, leads, patchCategories[leads].numPatches - 2);
    for (int g = 0; g < 8; ++g)
        EXPECT_FLOAT_EQ(q->getParameterValue(master::ChorusFirst + g), effects[g]) << g;
    EXPECT_EQ(q->getTempo(), 97.0f);
}

// A category index of -1, numPatchCategories or 127, a patch of -1 and an empty category all
// return 0 and leave the program block byte for byte as it was. A patch past the end recalls the
// last one.
TEST_F(LibraryInstance, RecallOfNothingLeavesTheProgramAsItIs)
{
    const int32_t leads = categoryIndexOf(50);
    shapeChannel(0, 0.3f);
    // A raw copy of the whole block, compared with memcmp after each refused recall.
    std::vector<uint8_t> before(sizeof(ProgramBlock));
    std::memcpy(before.data(), &q->programBlock, before.size());
    struct Case {
        int32_t category, patch;
    };
    for (const Case &c : {Case{-1, 0}, Case{numPatchCategories, 0}, Case{127, 0}, Case{leads, -1}}) {
        SCOPED_TRACE(testing::Message() << c.category << "/" << c.patch);
        EXPECT_EQ(q->recallPatch(0, c.category, c.patch), 0);
        EXPECT_EQ(0, std::memcmp(before.data(), &q->programBlock, before.size()));
    }
    patchCategories[leads].numPatches = 0; // a category with no patches
    q->recallPatch(0, leads, 0);
    EXPECT_EQ(0, std::memcmp(before.data(), &q->programBlock, before.size()));
    // Back to the two patches the library holds, so the recall below has a last patch to fall back
    // on.
    patchCategories[leads].numPatches = 2;

    q->recallPatch(0, leads, 200);
    EXPECT_STREQ(q->programBlock.name, "Trio") << "past the end recalls the last patch";
}

// Patch 0's tempo global is 0, so the tempo and the host-tempo flag stay. Patch 1 holds 98, so the
// tempo takes it and the host's tempo stops leading.
TEST_F(LibraryInstance, RecallTakesGlobalsAndTempoOnlyAsFarAsThePatchHasThem)
{
    const int32_t leads = categoryIndexOf(50);
    q->setTempo(120.0f);
    q->setUseHostTempo(true);
    q->recallPatch(0, leads, 0); // tempo global 0
    EXPECT_EQ(q->getTempo(), 120.0f);
    EXPECT_TRUE(q->getUseHostTempo());
    EXPECT_EQ(q->getParameterValue(master::ReverbFirst + 3), 0.8f);

    q->recallPatch(0, leads, 1); // 98 BPM
    EXPECT_EQ(q->getTempo(), 98.0f);
    EXPECT_FALSE(q->getUseHostTempo());
    EXPECT_EQ(q->getParameterValue(master::ChorusFirst), 0.9f);

    PatchRecord &trio = patchCategories[leads].patches[1];
    struct Case {
        const char *what;
        int32_t globals;
        float tempo;
        float expectedTempo;
        float expectedReverbLast;
    };
    // In each case the tempo stays at the 98 of the previous recall: a tempo global that is
    // missing, NaN or negative is not taken. Chorus reads 0.9 whenever the patch has any globals,
    // and 0.2 when it has none.
    const Case cases[] = {
        {"five globals", 5, 140.0f, 98.0f, 0.2f}, // values 9..13 only; no tempo at index 4
        {"NaN tempo", 9, std::numeric_limits<float>::quiet_NaN(), 98.0f, 0.2f},
        {"negative tempo", 9, -60.0f, 98.0f, 0.2f},
        {"no globals", 0, 140.0f, 98.0f, 0.2f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Chorus and reverb are reset to 0.2 before each recall.
        for (int i = master::ChorusFirst; i <= master::ReverbFirst + 3; ++i)
            q->setParameterValue(i, 0.2f);
        trio.numGlobalValues = c.globals;
        trio.globals[8] = c.tempo;
        q->recallPatch(0, leads, 1);
        EXPECT_EQ(q->getTempo(), c.expectedTempo);
        EXPECT_EQ(q->getParameterValue(master::ReverbFirst + 3), c.expectedReverbLast);
        EXPECT_EQ(q->getParameterValue(master::ChorusFirst), c.globals > 0 ? 0.9f : 0.2f);
    }
    // Restored so the recall below sees a full patch.
    trio.numGlobalValues = 9;
    trio.globals[8] = 98.0f;

    q->setTempo(120.0f);
    ConfigurationBlock configuration;
    q->getConfiguration(&configuration);
    // With keepTempoOnRecall set, even a patch holding 98 leaves the tempo at 120.
    configuration.keepTempoOnRecall = 1;
    q->setConfiguration(&configuration);
    q->recallPatch(0, leads, 1);
    EXPECT_EQ(q->getTempo(), 120.0f);
    configuration.keepTempoOnRecall = 0;
    q->setConfiguration(&configuration);
}

// Channel 15 is linked first. A three-channel patch recalled at 14 fills only 14 and 15, since 15
// is the last channel, and Pad's SeqOn of 0.6 lands on 15.
TEST_F(LibraryInstance, RecallRunStopsAtTheLastChannel)
{
    const int32_t leads = categoryIndexOf(50);
    q->setParameterValue(ch(15, local::Link), 1.0f);
    q->recallPatch(14, leads, 1); // three channels from 14
    EXPECT_EQ(q->getChannelName(14), podoStr("Bass"));
    EXPECT_EQ(q->getChannelName(15), podoStr("Pad"));
    EXPECT_EQ(q->getParameterValue(ch(15, local::SeqOn)), 0.6f);
    // No editor is open, so the recall must run without one.
    EXPECT_EQ(q->editor(), nullptr);

    q->recallPatch(3, leads, 0);
    // Channel 4 follows patch 0's run and gets Link 0.
    EXPECT_EQ(q->getParameterValue(ch(4, local::Link)), 0.0f) << "the channel after the run is unlinked";
}

TEST_F(LibraryInstance, RecallFromTheFirstCategoriesKeepsTransposeAndSends)
{
    // Category number 0 holds the same patches as "Leads".
    patchCategoryIndex[0] = categoryIndexOf(50);
    // Both the index entry and the category's own number now point at 0, so the recall treats
    // leads as category 0.
    patchCategories[categoryIndexOf(50)].number = 0;
    // (5 + 48) / 96 reads as transpose 5 in the running state.
    q->setParameterValue(ch(5, local::Transpose), (5 + 48) / 96.0f);
    q->setParameterValue(ch(5, local::ReverbSend), 0.33f);
    q->setParameterValue(ch(5, local::PitchBendRange), 12.0f / 24.0f); // kept: melody stays melody
    ConfigurationBlock configuration;
    q->getConfiguration(&configuration);
    configuration.keepBendRangeOnRecall = 1;
    q->setConfiguration(&configuration);
    // Transpose and reverb send stay as set, the bend range stays 12 because keepBendRangeOnRecall
    // is on, and everything else comes from the patch.
    q->recallPatch(5, categoryIndexOf(0), 0);
    EXPECT_EQ(q->state.target.channels[5].melody.pitchBendRange, 12);
    EXPECT_EQ(q->state.target.channels[5].transpose, 5);
    EXPECT_EQ(q->getParameterValue(ch(5, local::ReverbSend)), 0.33f);
    EXPECT_EQ(q->getParameterValue(ch(5, local::Volume)), 0.003f) << "the rest comes from the patch";
}

// A General MIDI or kit recall keeps the channel's sends whatever the patch holds, the default
// setup's as much as a moved one; a patch of another category brings its own.
TEST_F(LibraryInstance, RecallFromTheFirstCategoriesNeverTakesThePatchSends)
{
    // The sends start at chorus 0 and the default reverb. Recalling patches 0, 1 and 0 in turn
    // leaves them so; the return to patch 0 shows that patch 1's zeros were not taken either. A
    // chorus moved to 0.25 survives as well, but renumbering the category to 50 makes its patch 0
    // bring 0.008 and 0.009.
    patchCategoryIndex[0] = categoryIndexOf(50);
    patchCategories[categoryIndexOf(50)].number = 0;
    const int gm = categoryIndexOf(0);
    const float defaultReverb = defaultProgram.values[ch(5, local::ReverbSend)];
    auto sends = [&] {
        return std::pair{q->getParameterValue(ch(5, local::ChorusSend)), q->getParameterValue(ch(5, local::ReverbSend))};
    };
    using Sends = std::pair<float, float>;
    q->setParameterValue(ch(5, local::ChorusSend), 0.0f);
    q->setParameterValue(ch(5, local::ReverbSend), defaultReverb);
    for (int patch : {0, 1, 0}) {
        SCOPED_TRACE(patch);
        q->recallPatch(5, gm, patch); // "Solo" holds 0.008 and 0.009 there, the next 0 everywhere
        EXPECT_EQ(sends(), Sends(0.0f, defaultReverb));
        // The running state keeps the send too, not only the parameter.
        EXPECT_EQ(q->state.target.channels[5].reverbSend, defaultReverb);
    }
    q->setParameterValue(ch(5, local::ChorusSend), 0.25f); // as controller 93 moves it
    q->recallPatch(5, gm, 1);
    EXPECT_EQ(sends(), Sends(0.25f, defaultReverb));

    patchCategories[gm].number = 50;
    q->recallPatch(5, gm, 0);
    EXPECT_EQ(sends(), Sends(0.008f, 0.009f)) << "another category's patch brings its sends";
}

TEST_F(LibraryInstance, RecallTellsTheEditorWhichPatchItWas)
{
    RecordingEditor *editor = q->openEditor();
    ASSERT_NE(editor, nullptr);
    // The editor's messages are drained before the recall, so the ones seen afterwards are the
    // recall's own; recalling a three-channel patch reports three channels.
    editor->take();
    q->recallPatch(2, categoryIndexOf(50), 1);
    const std::vector<Message> seen = editor->take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(editor->recalledChannelCount, 3);
    bool recalledPatch = false, bulkDone = false;
    for (const Message &m : seen) {
        if (m.tag == tag::RecalledPatch) {
            recalledPatch = true;
            // The payload packs channel * 65536 + category index * 256 + patch: channel 2 and
            // patch 1 give 131073, plus 256 for each step of the index.
            EXPECT_EQ(static_cast<int32_t>(m.payload), 2 * 65536 + categoryIndexOf(50) * 256 + 1);
        }
        // A bulk-loading message with value -1 marks the end of the recall.
        if (m.tag == tag::BulkLoading && m.value() == -1.0f)
            bulkDone = true;
    }
    EXPECT_TRUE(recalledPatch);
    EXPECT_TRUE(bulkDone);
}

TEST_F(LibraryInstance, StoreAppendsUntilTheCategoryIsFull)
{
    const int32_t leads = categoryIndexOf(50);
    q->setCurrentChannel(1);
    // Leads starts with 2 patches; 126 appends from channel 1 bring it to 128, the limit.
    for (int32_t n = 2; n < 128; ++n)
        ASSERT_EQ(q->storePatch(leads, -1, false), 1) << n;
    EXPECT_EQ(patchCategories[leads].numPatches, 128);
    q->setCurrentChannel(2);
    const int16_t before = q->programBlock.channels[2].sourcePatch; // packed: copy first
    // The 129th store is refused with -1 and changes nothing.
    EXPECT_EQ(q->storePatch(leads, -1, false), -1);
    EXPECT_EQ(patchCategories[leads].numPatches, 128);
    const int16_t after = q->programBlock.channels[2].sourcePatch;
    EXPECT_EQ(after, before) << "a refused store names no patch";
    q->setCurrentChannel(1);
    EXPECT_EQ(q->storePatch(leads, 127, false), 1) << "replacing stays possible";
    EXPECT_EQ(q->storePatch(5, 0, false), -1) << "no such category";
}

// Log output as the debug sink hands it over, with each char16_t above ASCII kept as '?'.
std::string heardLog;
void hearLog(const char16_t *piece)
{
    for (; *piece; ++piece)
        heardLog += *piece < 0x80 ? static_cast<char>(*piece) : '?';
}
// The text of each error box shown while recordErrorBox is the hook.
std::vector<std::string> errorBoxes;
int32_t recordErrorBox(podoWnd *, const podoStr &, const podoStr &text, int32_t)
{
    errorBoxes.push_back(text.getNarrow());
    return podo::idOk;
}

// A combination of one channel names the channel after the program it stores; a store refused
// after that (no memory for the patch's copy or for a grown table) leaves the name and the
// patch it names as they were. Each refusal says in the log which patch of which category it
// was, and in a box what ran out.
TEST_F(LibraryInstance, RefusedCombinationStoreKeepsTheChannelsName)
{
    const int32_t leads = categoryIndexOf(50);
    shapeChannel(0, 0.3f);
    q->setChannelName(0, "Mine");
    q->assignProgramName("Whole song", -1, -1);
    q->setCurrentChannel(0);
    // The number of records an append adds to leads's table, so the byte size of the grown table
    // can be made to fail.
    const int32_t growth = banks::patchTableGrowth(patchCategories[leads], -1);
    ASSERT_GT(growth, 0) << "an appended patch must grow the table";
    const char *channels = "Memory allocation is failed for channel programs";
    const char *globals = "Memory allocation is failed for global values";
    // For each refusal: the patch index stored (-1 appends), the exact allocation size made to
    // fail, the box text, and what the log must say after the category label.
    const struct {
        const char *what;
        int32_t patchIndex;
        size_t failingSize;
        const char *box;
        const char *logged; // after the category's number and name
    } refusals[] = {
        {"the channels taken out", -1, sizeof(ChannelProgram) * kChannelCount, channels, " 002 Whole song - 01"},
        {"the globals", 0, sizeof(float) * banks::kPatchGlobalValues, globals, " 000 Whole song - 0"},
        {"the patch's copy, appended", -1, sizeof(ChannelProgram), channels, " 002 Whole song - 01"},
        {"the patch's copy, in place", 1, sizeof(ChannelProgram), channels, " 001 Whole song - 01"},
        {"the grown table", -1, sizeof(PatchRecord) * static_cast<size_t>(growth), channels, " 002 Whole song - 01"},
    };
    char category[64];
    // The label as logged: the number in three digits (50 prints as 050) and at most 24 characters
    // of the name.
    std::snprintf(category, sizeof category, "[%03d %.24s]", 50, patchCategories[leads].name);
    podo::setMessageBoxHook(recordErrorBox);
    // Both hooks are restored after the loop, so the final store runs with real allocation and no
    // recording.
    const podo::DebugSink previousSink = podo::setDebugSink(hearLog);
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        heardLog.clear();
        errorBoxes.clear();
        const int16_t sourceBefore = q->programBlock.channels[0].sourcePatch; // packed: copy first
        // Set to the size whose allocation must fail; the check after the store, reading 0, is
        // what shows that this size was asked for.
        qtest::failAllocationOfSize = refusal.failingSize;
        EXPECT_EQ(q->storePatch(leads, refusal.patchIndex, true), -1);
        EXPECT_EQ(qtest::failAllocationOfSize, 0u) << "the store never asked for that memory";
        qtest::failAllocationOfSize = 0;
        EXPECT_NE(heardLog.find(std::string(category) + refusal.logged), std::string::npos) << heardLog;
        EXPECT_EQ(errorBoxes, std::vector<std::string>{std::string(refusal.box) + "\n\non save a patch"});
        EXPECT_STREQ(q->getChannelName(0).getNarrow(), "Mine");
        const int16_t sourceAfter = q->programBlock.channels[0].sourcePatch;
        EXPECT_EQ(sourceAfter, sourceBefore);
        // Still 2: no refusal appends a record.
        EXPECT_EQ(patchCategories[leads].numPatches, 2);
    }
    podo::setDebugSink(previousSink);
    podo::setMessageBoxHook(nullptr);
    // With nothing failing, the combination store is taken and returns channel 0.
    ASSERT_EQ(q->storePatch(leads, -1, true), 0);
    EXPECT_STREQ(q->getChannelName(0).getNarrow(), "Whole song") << "a store that is taken renames";
}

// A store may grow the table a recall on another instance reads: both hold the shared lock.
TEST_F(LibraryInstance, StoreAndRecallOnTwoInstancesNeverMeetHalfWay)
{
    // Another instance keeps recalling patch 1000, which is past the end and so reads the last
    // record, while q appends 60 patches; the count ends at 2 + 60 = 62.
    const int32_t leads = categoryIndexOf(50);
    auto other = std::make_unique<TestQuorix>();
    std::atomic<bool> done{false};
    std::thread recaller([&] {
        while (!done)
            other->recallPatch(0, leads, 1000);
    });
    q->setCurrentChannel(0);
    for (int n = 0; n < 60; ++n)
        q->storePatch(leads, -1, false);
    done = true;
    recaller.join();
    EXPECT_EQ(patchCategories[leads].numPatches, 62);
    other.reset();
}

TEST_F(LibraryInstance, AccessorsReadAndWriteSingleFields)
{
    // The tempo goes straight into the program block: the chunk, kProgramBlockSize long, holds 90
    // at the tempo offset.
    q->setTempo(90.0f);
    EXPECT_EQ(q->getTempo(), 90.0f);
    void *data = nullptr;
    ASSERT_EQ(q->dispatcher(effGetChunk, 0, 0, &data, 0.0f), kProgramBlockSize);
    float inChunk = 0;
    // Copied with memcpy because the field may sit unaligned in the chunk.
    std::memcpy(&inChunk, static_cast<uint8_t *>(data) + offsetof(ProgramBlock, tempo), sizeof inChunk);
    EXPECT_EQ(inChunk, 90.0f);

    // resetOutputClips sets every meter to 1 and clears both clip flags.
    q->state.runtime.outputClipped[1] = 1;
    q->resetOutputClips();
    for (float meter : q->state.runtime.outputMeters)
        EXPECT_EQ(meter, 1.0f);
    EXPECT_EQ(q->state.runtime.outputClipped[0] + q->state.runtime.outputClipped[1], 0);

    // Set to 5 first, so the check shows that a false return also writes -1 to both.
    int32_t category = 5, patch = 5;
    EXPECT_FALSE(q->getChannelPatchSource(6, &category, &patch)) << "never loaded from a patch";
    EXPECT_EQ(category, -1);
    EXPECT_EQ(patch, -1);

    q->setSelectedDrumSlot(2, 40);
    EXPECT_EQ(q->getSelectedDrumSlot(2), 40);
    // 65 is no drum key of channel 2, so this call leaves 40 selected.
    q->setSelectedDrumSlot(2, 65);
    EXPECT_EQ(q->getSelectedDrumSlot(2), 40) << "no such drum key";
    // A full SeqLength gives 64 steps; channel 16 is past the channels and reads 0.
    q->setParameterValue(ch(7, local::SeqLength), 1.0f);
    EXPECT_EQ(q->getSeqLength(7), 64);
    EXPECT_EQ(q->getSeqLength(16), 0);
    // Lookups with arguments past their range read 0, and the drum wave of key -1 gives the none
    // index.
    EXPECT_EQ(q->getStepNote(0, 5, 0), 0);
    EXPECT_EQ(q->getStepVelocity(0, 0, 64), 0.0f);
    WaveLocation location{3, 3};
    q->getDrumKeyWave(0, -1, &location);
    EXPECT_EQ(location.index, 0);
}

} // namespace

} // namespace patch_recall_test
