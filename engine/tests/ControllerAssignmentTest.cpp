// Controller assignments as instances use them: the default sets, applying a source's value,
// MIDI learn with its deferred save, the shared tables across instances, the automation file at
// start and the controller report.
#include "engine/tests/EngineTestSupport.h"

#include "engine/AutomationFile.h"
#include "engine/HostAutomationMap.h"
#include "engine/ParameterIndex.h"
#include "foundation/podoWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace engine;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Turns a channel number and a local parameter id into the global parameter index that
// getParameterValue and setParameterValue take; every channel parameter in these tests is
// addressed through it.
int ch(int channel, int localId) { return parameterIndex(channel, localId); }

// Row 0 of instrumentAssignments starts at local id 698, so local id 721 reads element 23. Row 1,
// used further down, holds a block of 64 ids for each drum key.
const ControllerAssignment &melodyEntry(int localId) { return instrumentAssignments[0][localId - 698]; }

// The automation file's full path in the user folder. Each test starts with that folder removed,
// so at first the path does not exist.
std::string automationFile() { return userFolder() + kAutomationFileName; }

// Collects the .bak files in the same folder whose names begin with the file's own name and a dot.
// For X.atm, the name X.atm.1.bak matches, while X.atm itself and X.atm2.bak do not.
std::vector<std::string> backupsOf(const std::string &path)
{
    std::vector<std::string> found;
    const std::string prefix = fs::path(path).filename().string() + ".";
    // directory_iterator without an error_code throws if the folder is missing, so this is only
    // called once the automation file has been written.
    for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.path().extension() == ".bak")
            found.push_back(entry.path().string());
    return found;
}

// Each message box the engine raised, as "caption|text". SetUp clears it, and so does each case
// that restarts the instance.
std::vector<std::string> boxes;
// Installed as the message box hook so no window opens. It records the box and answers idOk.
int32_t recordBox(podoWnd *, const podoStr &caption, const podoStr &text, int32_t)
{
    boxes.push_back(std::string(caption.getNarrow()) + "|" + text.getNarrow());
    return podo::idOk;
}

// The counts must be exactly what the tables hold, in every table.
::testing::AssertionResult countsMatchTables()
{
    // For every table, tallies entries by source and counts the learning ones, then compares both
    // with the engine's cached assignmentCounts.
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        int32_t size = 0;
        const ControllerAssignment *entries = assignmentEntries(static_cast<AssignmentTable>(t), &size);
        // Indexed by the source value itself, so every source must be below kAssignmentSources.
        // Source 0 is tallied but never compared, because the check below starts at 1.
        int32_t sources[kAssignmentSources] = {}, learning = 0;
        for (int32_t i = 0; i < size; ++i) {
            ++sources[entries[i].source];
            // Bit 0 of state marks an entry that is waiting to learn. The learn tests read a
            // cleared bit as learned.
            learning += entries[i].state & 1;
        }
        if (learning != assignmentCounts[t].learningCount)
            return ::testing::AssertionFailure() << "table " << t << " learning count";
        for (int s = 1; s < kAssignmentSources; ++s)
            if (sources[s] != assignmentCounts[t].sourceCounts[s])
                return ::testing::AssertionFailure() << "table " << t << " source " << s;
    }
    return ::testing::AssertionSuccess();
}

// Counts the entries of one table that name a source. After the extra default set, for example, 65
// drum entries name controller 63.
int entriesNaming(AssignmentTable table, int16_t source)
{
    int32_t size = 0;
    const ControllerAssignment *entries = assignmentEntries(table, &size);
    int n = 0;
    for (int32_t i = 0; i < size; ++i)
        n += entries[i].source == source;
    return n;
}

// Each test starts with an empty user folder, so the first instance finds no automation file. The
// hook is installed before the instance is built, so any box raised at start is recorded.
struct Assignments : testing::Test {
    void SetUp() override
    {
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        boxes.clear();
        podo::setMessageBoxHook(recordBox);
        q = std::make_unique<TestQuorix>();
    }
    void TearDown() override
    {
        // The instance is destroyed before the hook is removed, so whatever it does on close still
        // runs with the hook in place.
        q.reset();
        podo::setMessageBoxHook(nullptr);
    }
    // Learning for the entry of a parameter of a melody channel.
    void startLearning(int32_t localId)
    {
        AssignmentTable table;
        int32_t entry;
        ASSERT_TRUE(assignmentEntryOf(ch(0, localId), 0, &table, &entry));
        ASSERT_TRUE(q->setAssignment(table, entry, {1, 0, 0.0f, 1.0f, 0}));
    }

    // The instance under test. Resetting it and building another makes the next instance the first
    // one again, which is when the automation file is read.
    std::unique_ptr<TestQuorix> q;
};

} // namespace

TEST_F(Assignments, FactoryAndExtraSetsAndClearing)
{
    // The first instance starts with the factory set: no file yet, silently.
    EXPECT_TRUE(boxes.empty());
    // In the factory set, controller 74 drives the melody filter cutoff and 91 drives channel
    // element 9, which is local id 26.
    EXPECT_EQ(+melodyEntry(721).source, 74) << "Filter.Cutoff";
    EXPECT_EQ(+channelAssignments[26 - 17].source, 91);
    EXPECT_EQ(entriesNaming(AssignmentTable::master, 59), 0);
    EXPECT_TRUE(countsMatchTables());

    // Adds a second default set on top of the first. The checks below show entries for master,
    // channel, melody and all drum rows, while the factory entry for 74 stays in place.
    q->setDefaultMidiAssignments(1, 1);
    EXPECT_EQ(+masterAssignments[7].source, 59);
    EXPECT_EQ(+channelAssignments[36 - 17].source, 50);
    EXPECT_EQ(+melodyEntry(736).source, 63);
    EXPECT_EQ(entriesNaming(AssignmentTable::drum, 63), 65) << "every drum key's velocity amount";
    // Drum key 17's velocity amount: local id 710 plus 17 blocks of 64, less the row base 698.
    EXPECT_EQ(+instrumentAssignments[1][710 + 17 * 64 - 698].source, 63);
    EXPECT_EQ(+melodyEntry(721).source, 74) << "the factory set stays";
    EXPECT_TRUE(countsMatchTables());

    // These arguments empty every table. After that, a controller sent to channels 0 to 15 changes
    // nothing.
    q->setDefaultMidiAssignments(0, 1);
    for (int s = 1; s < kAssignmentSources; ++s)
        for (int t = 0; t < kAssignmentTableCount; ++t)
            ASSERT_EQ(entriesNaming(static_cast<AssignmentTable>(t), static_cast<int16_t>(s)), 0);
    EXPECT_TRUE(countsMatchTables());
    const float before = q->getParameterValue(ch(0, 721));
    q->applyControllerAssignments(74, 1.0f, 0, 15);
    EXPECT_EQ(q->getParameterValue(ch(0, 721)), before);
}

TEST_F(Assignments, SourceValueMapsIntoTheRangeOptionallyReversed)
{
    struct Case {
        float min, max;
        uint8_t reversed;
        float value, expected;
    };
    // A plain entry maps a value v to min + v*(max-min), so 0.25 gives 0.2 + 0.15 = 0.35. A
    // reversed one gives max - v*(max-min), so 0 gives 0.8 and 1 gives 0.2. With min 0.9 and max
    // 0.1 the bounds are not swapped: a value of 1 still gives max.
    const Case cases[] = {{0.2f, 0.8f, 1, 0.0f, 0.8f}, {0.2f, 0.8f, 1, 0.5f, 0.5f}, {0.2f, 0.8f, 1, 1.0f, 0.2f},
                          {0.2f, 0.8f, 0, 0.25f, 0.35f}, {0.9f, 0.1f, 0, 1.0f, 0.1f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << (c.reversed ? " reversed" : "") << " at "
                                        << c.value);
        // Each case adds source 33 to the master volume again, so the count after the loop shows
        // that a new entry replaces an old one.
        q->addMasterAssignment(33, master::Volume, c.min, c.max, c.reversed);
        q->applyControllerAssignments(33, c.value, 0, 0);
        EXPECT_NEAR(q->getParameterValue(master::Volume), c.expected, 1e-6f);
    }
    EXPECT_EQ(entriesNaming(AssignmentTable::master, 33), 1) << "re-adding replaces the entry";
    EXPECT_TRUE(countsMatchTables());
}

TEST_F(Assignments, ReachTheSpanAndTheRowOfEachChannelsMode)
{
    // Mode 1 makes channel 3 a drum kit, and the ASSERT confirms the engine took it. Channel 2
    // keeps the melody mode.
    q->setParameterValue(ch(3, local::Mode), 1.0f); // channel 3 a drum kit, channel 2 a melody
    ASSERT_EQ(q->state.target.channels[3].mode, 1);
    q->addInstrumentAssignment(1, 74, 710, 0.0f, 1.0f, 0); // drum key 0's velocity amount
    // Values taken before the controller arrives, to show which parameters it leaves alone.
    const float melody710 = q->getParameterValue(ch(2, 710));
    const float drum721 = q->getParameterValue(ch(3, 721));
    const float outside = q->getParameterValue(ch(4, 721));

    // Channels 2 to 3 form the span: each channel takes the instrument row that matches its mode,
    // and channel 4 lies outside.
    q->applyControllerAssignments(74, 1.0f, 2, 3);
    EXPECT_EQ(q->getParameterValue(ch(2, 721)), 1.0f) << "melody row on the melody channel";
    EXPECT_EQ(q->getParameterValue(ch(3, 710)), 1.0f) << "drum row on the drum channel";
    EXPECT_EQ(q->getParameterValue(ch(2, 710)), melody710);
    EXPECT_EQ(q->getParameterValue(ch(3, 721)), drum721);
    EXPECT_EQ(q->getParameterValue(ch(4, 721)), outside) << "outside the span";

    // Channel table entries act on every channel in the span, whatever its mode.
    q->applyControllerAssignments(91, 0.5f, 2, 3);
    EXPECT_EQ(q->getParameterValue(ch(2, local::ReverbSend)), 0.5f) << "channel entries on every channel";
    EXPECT_EQ(q->getParameterValue(ch(3, local::ReverbSend)), 0.5f);
}

// Files send the sound controllers at 64 to mean "as the patch is": in the factory set they move
// their parameter from the channel's own setting, without adding up, the envelope times by a
// ratio as the GS NRPNs do. An assignment with a range of its own stays absolute.
TEST_F(Assignments, SoundControllersOffsetThePatchSettingWhereTheyDriveTheirOwnParameter)
{
    struct Case {
        int16_t source;
        int localId;
    };
    const Case cases[] = {
        {71, local::FilterResonance}, {72, local::AmpEnvelope + 3}, {73, local::AmpEnvelope},
        {74, local::FilterCutoff},    {75, local::AmpEnvelope + 1}, {76, local::LfoRate},
        {77, local::OscLfoAmount},    {78, local::LfoDelayTime},
    };
    // 0.5 stands for the patch's own setting on channel 1. The factory entries move the parameter
    // away from it.
    for (const Case &c : cases)
        q->setParameterValue(ch(1, c.localId), 0.5f);
    // Scales a 7-bit controller value to 0..1 and sends it to channel 1 only.
    auto send = [&](int16_t source, int value) { q->applyControllerAssignments(source, value / 127.0f, 1, 1); };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "controller " << c.source);
        ASSERT_EQ(+melodyEntry(c.localId).source, c.source);
        const bool time = c.localId >= local::AmpEnvelope && c.localId <= local::AmpEnvelope + 3;
        // Plain parameters shift by (v-64)/128 and clamp, so 80 gives 0.625, 0 gives 0 and 127
        // gives about 0.992. The LFO amount at 80 gives sqrt(0.3125), about 0.559. Envelope times
        // scale by 2^((v-64)/16), so 80 doubles them.
        auto expected = [&](int value) {
            if (c.localId == local::OscLfoAmount) // the depth, the value squared, by value / 64
                return std::sqrt(0.25f * value / 64.0f);
            if (!time)
                return std::clamp(0.5f + (value - 64) / 128.0f, 0.0f, 1.0f);
            return enginetest::envelopeValue(
                c.localId, (enginetest::envelopeSeconds(c.localId, 0.5f) + 0.05) * std::exp2((value - 64) / 16.0) - 0.05);
        };
        // At 64 every parameter keeps the patch value.
        send(c.source, 64);
        EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, c.localId)), 0.5f);
        // Sent twice: the second 80 must give the same result as the first, because the offset is
        // taken from the patch setting each time, not from the value already moved.
        send(c.source, 80);
        send(c.source, 80);
        EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, c.localId)), expected(80));
        send(c.source, 0);
        EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, c.localId)), expected(0));
        send(c.source, 127);
        EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, c.localId)), expected(127));
    }

    // The same source and parameter, but with a range other than 0..1, make the entry absolute:
    // 127 gives the top of the range, 0.8.
    q->addInstrumentAssignment(0, 74, local::FilterCutoff, 0.2f, 0.8f, 0);
    send(74, 127);
    EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, local::FilterCutoff)), 0.8f) << "a range of its own";
    // The factory entry for 74 moves only the cutoff. On the LFO rate, source 74 acts as a plain
    // absolute entry, so 64 gives 64/127.
    q->addInstrumentAssignment(0, 74, local::LfoRate, 0.0f, 1.0f, 0);
    send(74, 64);
    EXPECT_FLOAT_EQ(q->getParameterValue(ch(1, local::LfoRate)), 64.0f / 127.0f) << "another parameter";
}

// A release time controller a few steps off the centre lengthens or shortens a short release
// and a long one alike, about 1.6 times for 11 steps: a song that sends 75 keeps its sounds.
TEST_F(Assignments, ReleaseTimeStepsScaleShortAndLongReleasesAlike)
{
    const int release = local::AmpEnvelope + 3;
    const double seconds[] = {0.1, 0.3, 1.0, 3.0};
    for (int i = 0; i < 4; ++i)
        q->setParameterValue(ch(i + 1, release), envelopeValue(release, seconds[i]));
    for (const int value : {75, 53}) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << seconds[i] << " s, controller 72 at " << value);
            q->applyControllerAssignments(72, value / 127.0f, i + 1, i + 1);
            // The ratio is taken against the original seconds even after 75 was applied, which
            // relies on offsets not adding up. By the time formula above, 11 steps give 2^(11/16),
            // about 1.61: 0.1 s becomes about 0.19 s, a ratio of 1.9. At 53, 0.1 s gives a ratio
            // of about 0.43; the bounds leave room for the added 0.05 s.
            const double ratio = envelopeSeconds(release, q->getParameterValue(ch(i + 1, release))) / seconds[i];
            if (value > 64) {
                EXPECT_GT(ratio, 1.5);
                EXPECT_LT(ratio, 2.0);
            } else {
                EXPECT_GT(ratio, 0.4);
                EXPECT_LT(ratio, 0.7);
            }
        }
    }
}

TEST_F(Assignments, ADrivenParameterOnAHostSlotIsReportedToTheHost)
{
    // Maps host slot 3 to channel 0's cutoff. The calls list is cleared so only the calls from
    // this controller are counted.
    assignHostSlot(3, ch(0, 721));
    hostCalls().clear();
    q->applyControllerAssignments(74, 1.0f, 0, 0);
    bool reported = false;
    for (const HostCall &call : hostCalls())
        reported |= call.opcode == audioMasterAutomate && call.index == 3 && call.opt == 1.0f;
    EXPECT_TRUE(reported);
    // Unmaps the slot so later tests start without it.
    assignHostSlot(3, -1);
}

TEST_F(Assignments, LearnTakesTheSourceAndTheFileIsWrittenOffTheAudioThread)
{
    RecordingEditor *editor = q->openEditor();
    ASSERT_NE(editor, nullptr);
    startLearning(local::ChorusSend);
    EXPECT_TRUE(countsMatchTables());
    // Drains the messages queued so far, so the next take sees only what the learn produced.
    editor->take();

    q->applyControllerAssignments(20, 0.6f, 0, 0); // the MIDI handler's call, on the audio thread
    // Channel table entries start at local id 17, so the chorus send's entry sits at its local id
    // minus 17.
    const ControllerAssignment &entry = channelAssignments[local::ChorusSend - 17];
    EXPECT_EQ(+entry.state, 0);
    EXPECT_EQ(+entry.source, 20);
    EXPECT_EQ(+entry.min, 0.0f);
    EXPECT_EQ(+entry.max, 1.0f);
    EXPECT_EQ(q->getParameterValue(ch(0, local::ChorusSend)), 0.6f) << "the learning message drives it at once";
    EXPECT_TRUE(countsMatchTables());
    EXPECT_FALSE(fs::exists(automationFile())) << "no file written on the audio thread";
    EXPECT_TRUE(q->isAutomationSavePending());

    bool learned = false;
    // Taking from the editor drains the queue, finds the MidiLearn message with value -1, and runs
    // the save the audio thread deferred.
    for (const Message &m : editor->take()) // the editor's idle drains the queue, then saves
        learned |= m.tag == tag::MidiLearn && m.value() == -1.0f;
    EXPECT_TRUE(learned);
    EXPECT_FALSE(q->isAutomationSavePending());
    const std::vector<uint8_t> file = readBytes(automationFile());
    // The saved file has the fixed size and parses, and its channel table records source 20 for
    // the chorus send.
    ASSERT_EQ(file.size(), kAutomationFileSize);
    auto image = std::make_unique<AutomationImage>();
    ASSERT_EQ(parseAutomationFile(file.data(), file.size(), *image), fileOk);
    EXPECT_EQ(+image->table(AssignmentTable::channel)[local::ChorusSend - 17].source, 20);

    // The entry left learning when it took 20, so a later controller leaves it alone.
    q->applyControllerAssignments(21, 0.3f, 0, 0);
    EXPECT_EQ(+entry.source, 20) << "learned once only";
}

// Bank select and the channel mode messages other than Local (122) are never learned; every other
// controller is.
TEST_F(Assignments, LearnSkipsBankSelectAndTheChannelModeMessagesButLocal)
{
    // The same entry is put into learning again for each controller. A learn must both clear the
    // learning bit and record the controller, so a source left over from an earlier case does not
    // count.
    const ControllerAssignment &entry = channelAssignments[local::ChorusSend - 17];
    for (int controller : {0, 1, 7, 32, 64, 119, 120, 121, 122, 123, 124, 125, 126, 127}) {
        SCOPED_TRACE(controller);
        startLearning(local::ChorusSend);
        // Status 0xB0 is a MIDI control change on channel 0. The controller number is the source
        // to learn, sent with value 0.
        q->handleMidiMessage(0, 0xB0, controller, 0);
        const bool learnable = controller != 0 && controller != 32 && (controller < 120 || controller == 122);
        const bool learned = (entry.state & 1) == 0 && entry.source == controller;
        EXPECT_EQ(learned, learnable);
    }
}

TEST_F(Assignments, EveryInstanceAppliesTheSharedTables)
{
    // A second instance alongside the first. The tables are shared, so it applies the factory set
    // on channel 5 without reading anything.
    auto later = std::make_unique<TestQuorix>();
    later->applyControllerAssignments(74, 1.0f, 5, 5);
    EXPECT_EQ(later->getParameterValue(ch(5, 721)), 1.0f) << "a later instance applies the factory set";

    startLearning(local::ChorusSend);
    // The first instance learns 20, and the later one then applies it on its own channel 1.
    q->applyControllerAssignments(20, 0.25f, 0, 0); // learned by the first instance
    later->applyControllerAssignments(20, 0.75f, 1, 1);
    EXPECT_EQ(later->getParameterValue(ch(1, local::ChorusSend)), 0.75f) << "and what another instance learned";

    // Clearing through the later instance empties the tables the first instance reads as well.
    later->setDefaultMidiAssignments(0, 0);
    const float before = q->getParameterValue(ch(0, 721));
    q->applyControllerAssignments(74, 0.1f, 0, 0);
    EXPECT_EQ(q->getParameterValue(ch(0, 721)), before) << "cleared by another instance: nothing applies";
    EXPECT_TRUE(countsMatchTables());
    // No editor drained the learn, so the save is still pending. Closing the later instance writes
    // it even though the first instance stays open.
    later.reset();
    EXPECT_FALSE(q->isAutomationSavePending()) << "the closing instance wrote the learn down";
    EXPECT_TRUE(fs::exists(automationFile()));
}

TEST_F(Assignments, ReadingAFileClearsLearningAndRebuildsBothHostMaps)
{
    auto image = std::make_unique<AutomationImage>();
    // Zeroed, so every table entry and host slot starts empty.
    std::memset(static_cast<void *>(image.get()), 0, sizeof *image);
    // Sequencer entry 4: learning, source 44, range 0 to 0.5, reversed. Once read, the learning
    // state must come back cleared.
    image->table(AssignmentTable::sequencer)[4] = {1, 44, 0.0f, 0.5f, 1};
    // The host map stores the parameter plus one. Slot 5 reads back as the channel 1 cutoff, and a
    // zero slot maps to nothing.
    image->hostMap[5] = ch(1, 721) + 1;
    const std::string path = userFolder() + "elsewhere.atm";
    // Written big-endian, so reading it must handle that byte order.
    writeBytes(path, encodeAutomationFile(*image, banks::kBigEndianMark));

    EXPECT_EQ(q->readAutomationFile(path.c_str()), fileOk);
    ControllerAssignment entry{};
    ASSERT_TRUE(q->getAssignment(AssignmentTable::sequencer, 4, &entry));
    EXPECT_EQ(+entry.state, 0);
    EXPECT_EQ(+entry.source, 44);
    EXPECT_EQ(+entry.reversed, 1);
    EXPECT_EQ(+melodyEntry(721).source, 0) << "the file replaces the factory set";
    EXPECT_EQ(parameterOfHostSlot(5), ch(1, 721));
    EXPECT_EQ(hostSlotOf(ch(1, 721)), 5);
    EXPECT_TRUE(countsMatchTables());
    q->applyControllerAssignments(44, 0.0f, 2, 2);
    // Sequencer entries start at local id 37. Reversed, a value of 0 gives the top of the range,
    // 0.5.
    EXPECT_EQ(q->getParameterValue(ch(2, 37 + 4)), 0.5f) << "reversed: value 0 gives the maximum";
    // Clears the host maps the file filled, so later tests start with them empty.
    clearHostAutomationMaps();

    EXPECT_EQ(q->readAutomationFile((userFolder() + "missing.atm").c_str()), fileNotAccessible);
    // A plain file named "a file" makes a path through it unwritable, so the write reports
    // fileNotAccessible.
    writeBytes(userFolder() + "a file", {1});
    EXPECT_EQ(q->writeAutomationFile((userFolder() + "a file/x.atm").c_str()), fileNotAccessible);
}

TEST_F(Assignments, AFileTheFirstInstanceCannotTakeIsShownKeptAndReplaced)
{
    auto good = std::make_unique<AutomationImage>();
    std::memset(static_cast<void *>(good.get()), 0, sizeof *good);
    good->hostMap[0] = 100;
    good->table(AssignmentTable::master)[0] = {0, 12, 0.0f, 1.0f, 0};
    // A valid little-endian file that maps slot 0 and gives master entry 0 source 12. Each case
    // damages one copy of it.
    const std::vector<uint8_t> whole = encodeAutomationFile(*good, banks::kLittleEndianMark);
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *message;
    };
    std::vector<uint8_t> foreign = whole, newer = whole;
    foreign[3] = '!';
    newer[42] = 9;
    const Case cases[] = {
        {"foreign", foreign, "file format doesn't matched."},
        {"newer", newer, "file version doesn't matched."},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 100), "file has invalid data."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a first instance again, so the old one is closed and the folder emptied
        // before the damaged file is laid down.
        q.reset(); // the next instance is the first again
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        writeBytes(automationFile(), c.file);
        boxes.clear();

        q = std::make_unique<TestQuorix>();
        // Exactly one box: the message, a blank line, then the file's name.
        EXPECT_EQ(boxes, (std::vector<std::string>{std::string("Kestrane Quorix|") + c.message + "\n\nQuorix.atm"}));
        EXPECT_EQ(+melodyEntry(721).source, 74) << "the factory set";
        // The tables fall back to the factory set and the host map stays empty. Nothing of the
        // damaged file is taken, not even the parts that were valid.
        EXPECT_EQ(+masterAssignments[0].source, 0) << "nothing of the file";
        EXPECT_EQ(parameterOfHostSlot(0), -1) << "an empty host map";
        EXPECT_TRUE(countsMatchTables());
        // The damaged file is moved to a single .bak holding exactly its bytes, before anything
        // could write over it.
        EXPECT_FALSE(fs::exists(automationFile())) << "moved aside before anything can write over it";
        const std::vector<std::string> backups = backupsOf(automationFile());
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(readBytes(backups[0]), c.file);

        // Closing the last instance writes a full-size file, and the one backup is left as it was.
        q.reset(); // the last instance writes the file anew
        EXPECT_EQ(readBytes(automationFile()).size(), kAutomationFileSize);
        EXPECT_EQ(backupsOf(automationFile()).size(), 1u);
        q = std::make_unique<TestQuorix>();
    }
}

// Bytes after the host map (an editor's save, a copy appended) do not cost the user the assignments:
// the file is read as the file it holds, kept where it is, and its controllers act.
TEST_F(Assignments, AFileWithBytesAfterItsMapIsReadAtTheFirstStart)
{
    auto own = std::make_unique<AutomationImage>();
    std::memset(static_cast<void *>(own.get()), 0, sizeof *own);
    own->hostMap[0] = 100;
    own->table(AssignmentTable::master)[0] = {0, 12, 0.0f, 1.0f, 0};
    const std::vector<uint8_t> whole = encodeAutomationFile(*own, banks::kLittleEndianMark);
    struct Case {
        const char *what;
        std::vector<uint8_t> tail;
    };
    // Trailing bytes: one byte, a whole second copy, and kAutomationFileLimit bytes of 0xFF.
    const Case cases[] = {
        {"one byte", {0}},
        {"the file again", whole},
        {"more than a reader takes", std::vector<uint8_t>(kAutomationFileLimit, 0xFF)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        q.reset(); // the next instance is the first again
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        std::vector<uint8_t> file = whole;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        writeBytes(automationFile(), file);
        boxes.clear();

        q = std::make_unique<TestQuorix>();
        // No box and no backup: the file is read as the file it starts with.
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(+masterAssignments[0].source, 12);
        EXPECT_EQ(+melodyEntry(721).source, 0) << "the file's set, not the factory set";
        // hostMap[0] held 100, so slot 0 maps to parameter 99.
        EXPECT_EQ(parameterOfHostSlot(0), 99);
        EXPECT_TRUE(countsMatchTables());
        EXPECT_TRUE(backupsOf(automationFile()).empty());
        EXPECT_EQ(readBytes(automationFile()).size(), file.size()) << "left where it is";
        q->applyControllerAssignments(12, 0.25f, 0, 15);
        // Master entry 0 for source 12 has range 0 to 1 and is not reversed, so 0.25 sets
        // parameter 0 to 0.25.
        EXPECT_EQ(q->getParameterValue(0), 0.25f) << "controller 12 moves the master volume";
    }
}

#ifndef _WIN32 // the report opens through a stand-in xdg-open script
TEST_F(Assignments, ReportIsWrittenToTheUserFolderAndOpened)
{
    // A stand-in for the desktop's opener records what it was asked to open.
    const std::string bin = testHome() + "/bin";
    fs::create_directories(bin);
    const std::string opened = testHome() + "/opened.txt";
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\necho \"$1\" > '" << opened << "'\n";
    }
    // owner_all makes the script executable.
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);

    EXPECT_EQ(q->writeMidiAssignReport(), fileOk);
    // PATH is restored right after the report is written, so later tests do not find the script.
    setenv("PATH", path.c_str(), 1);
    const std::string report = userFolder() + "Quorix-MIDI.txt";
    const std::vector<uint8_t> bytes = readBytes(report);
    const std::string text(bytes.begin(), bytes.end());
    // A text file: every line ends in CR LF, the header's empty line too.
    EXPECT_EQ(text.rfind(" Kestrane - Quorix - MIDI Contoller Assignments\r\n" + std::string(88, '=') + "\r\n\r\n", 0),
              0u);
    size_t lines = 0, bare = 0;
    // Counts every line feed, and separately those not preceded by a carriage return.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++lines;
            bare += i == 0 || text[i - 1] != '\r';
        }
    EXPECT_GT(lines, 10u);
    EXPECT_EQ(bare, 0u) << "line feeds without a carriage return";
    // The report ends with a rule of 88 dashes and CR LF, 90 characters in all.
    EXPECT_EQ(text.substr(text.size() - 90), std::string(88, '-') + "\r\n");
    // Factory entries listed with their controller number and name, for 74 and 91.
    EXPECT_NE(text.find("  74 (Cutoff)              Melody:Filter.Cutoff"), std::string::npos) << text;
    EXPECT_NE(text.find("  91 (Reverb Depth)        Chan.SFX.Reverb"), std::string::npos) << text;
    std::ifstream asked(opened);
    std::string line;
    // The opener was given exactly the report's path.
    std::getline(asked, line);
    EXPECT_EQ(line, report);
}
#endif
