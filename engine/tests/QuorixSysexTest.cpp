// System Exclusive messages as the render hands them over: what each one changes, and that
// nothing is read past a message's length.
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/PlaySupport.h"

#include "engine/DefaultProgram.h"
#include "engine/HostAutomationMap.h"
#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace quorix_sysex_test {

using namespace engine;
using namespace enginetest;

namespace {

// Maps a channel and a channel-local parameter id to the flat parameter index; the test uses it
// only to address channel 3's volume.
int ch(int channel, int localId) { return parameterIndex(channel, localId); }

// Picks which check runs after the message: nothing changed, a program reset, one parameter
// written, or one channel's rhythm flag set.
enum class Effect { none, reset, parameter, rhythm };

// One message, the bytes the event reports, and the single change it must cause.
struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int length; // bytes the event reports; -1: all of them. Bytes beyond it would complete a message.
    Effect effect;
    int target; // parameter index or channel index
    float value; // parameter value, or the rhythm flag
};

// Builds a VST System Exclusive event that points into the vector's own bytes. The vector is taken
// by value, so the pointer stays valid until handleSysEx returns. For example, a length of 5 on
// the six-byte GM System On leaves the F7 in memory but outside dumpBytes, so any reading past the
// reported length would show up as a wrong effect.
void send(Quorix &q, std::vector<uint8_t> bytes, int length)
{
    // Value-initialised, so every field not set below is zero.
    VstMidiSysexEvent event{};
    event.type = kVstSysExType;
    event.byteSize = sizeof event;
    event.dumpBytes = length < 0 ? static_cast<int32_t>(bytes.size()) : length;
    event.sysexDump = reinterpret_cast<char *>(bytes.data());
    q.handleSysEx(&event);
}

} // namespace

// Each case runs on a fresh instance. The program block and the controller state are compared byte
// for byte before and after the message, so any side effect beyond the listed one fails the case.
TEST(Sysex, EachMessageDoesWhatItSaysAndNoMore)
{
    // A value away from the defaults, so a reset that restores a parameter, or a message that
    // writes one, shows up as a difference.
    const float kChanged = 0.123f;
    // The volume cases scale linearly so that 127 maps to 0.7071068: 0x40 expects 0.7071068 × 64 /
    // 127 ≈ 0.3564. The GS part bytes 0x11, 0x19, 0x10, 0x1A and 0x1F map to channel indices 0, 8,
    // 9, 10 and 15. Data values 1 and 2 both give rhythm flag 1, and 0 gives 0.
    const Case cases[] = {
        {"GM System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1, Effect::reset, 0, 0},
        {"GM System On to device 10", {0xF0, 0x7E, 0x10, 0x09, 0x01, 0xF7}, -1, Effect::none, 0, 0},
        {"GM System On cut before F7", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 5, Effect::none, 0, 0},
        {"universal volume", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, -1, Effect::parameter, master::Volume, 0.7071068f * 64 / 127.0f},
        {"universal volume without F7", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F}, -1, Effect::parameter, master::Volume, 0.7071068f},
        {"universal volume with an LSB", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x01, 0x40, 0xF7}, -1, Effect::none, 0, 0},
        {"universal volume to device 10", {0xF0, 0x7F, 0x10, 0x04, 0x01, 0x00, 0x40, 0xF7}, -1, Effect::none, 0, 0},
        {"universal volume cut before its value", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 6, Effect::none, 0, 0},
        {"GS reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, -1, Effect::reset, 0, 0},
        {"GS reset, any device, wrong checksum", {0xF0, 0x41, 0x7F, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}, -1, Effect::reset, 0, 0},
        {"GS reset cut short", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 8, Effect::none, 0, 0},
        {"GS master volume", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x00, 0xF7}, -1, Effect::parameter, master::Volume, 0.7071068f * 100 / 127.0f},
        {"GS master volume from device 1F", {0xF0, 0x41, 0x1F, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64}, -1, Effect::parameter, master::Volume, 0.7071068f * 100 / 127.0f},
        {"GS master volume cut before its value", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7}, 8, Effect::none, 0, 0},
        {"GS master volume ending where its value should be", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0xF7}, -1, Effect::none, 0, 0},
        {"GS request, not a data set", {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x04, 0x64, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"another model", {0xF0, 0x41, 0x10, 0x45, 0x12, 0x40, 0x00, 0x04, 0x64, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        // The part block follows the GS address map: part 10 first, then parts 1..9, then 11..16.
        {"part 1 becomes a rhythm part", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x00, 0xF7}, -1, Effect::rhythm, 0, 1},
        {"part 9 becomes a rhythm part", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x19, 0x15, 0x01, 0x00, 0xF7}, -1, Effect::rhythm, 8, 1},
        {"part 10 is a rhythm part no more", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x00, 0x00, 0xF7}, -1, Effect::rhythm, 9, 0},
        {"part 11 becomes a rhythm part", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x00, 0xF7}, -1, Effect::rhythm, 10, 1},
        {"part 16 becomes a rhythm part", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1F, 0x15, 0x01}, -1, Effect::rhythm, 15, 1},
        {"rhythm part cut before its value", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02}, 8, Effect::none, 0, 0},
        {"another part parameter", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x16, 0x02, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"reverb character", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x31, 0x7F, 0x00, 0xF7}, -1, Effect::parameter, master::ReverbFirst + 2, 1.0f},
        {"reverb level", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x7F, 0x00, 0xF7}, -1, Effect::parameter, master::ReverbFirst + 3, 1.0f},
        {"reverb time", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, 0x40, 0x00, 0xF7}, -1, Effect::parameter, master::ReverbFirst + 1, 64 / 127.0f},
        {"chorus level", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3A, 0x00, 0x00, 0xF7}, -1, Effect::parameter, master::ChorusFirst + 3, 0.0f},
        {"chorus rate", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3D, 0x20, 0x00, 0xF7}, -1, Effect::parameter, master::ChorusFirst, 32 / 127.0f},
        {"chorus depth", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3E, 0x10, 0x00, 0xF7}, -1, Effect::parameter, master::ChorusFirst + 1, 16 / 127.0f},
        {"reverb macro", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"reverb pre-delay", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x32, 0x04, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"chorus feedback", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3B, 0x04, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"chorus send to reverb", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3F, 0x04, 0x00, 0xF7}, -1, Effect::none, 0, 0},
        {"system effect cut before its value", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x7F}, 8, Effect::none, 0, 0},
        {"not a System Exclusive start", {0xF7, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1, Effect::none, 0, 0},
        {"nothing at all", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, Effect::none, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each instance, so every case starts from the same automation state.
        clearHostAutomationMaps();
        auto q = std::make_unique<TestQuorix>();
        // Opened before any parameter is set.
        q->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        // Master volume and every master parameter from the chorus onward start at kChanged. A
        // message that writes one of them, or a reset that restores it, then differs from this
        // state.
        q->setParameterValue(master::Volume, kChanged);
        for (int i = master::ChorusFirst; i < kMasterParameterCount; ++i)
            q->setParameterValue(i, kChanged);
        // Moved away so the reset case can see it return to 0.7071068.
        q->setParameterValue(ch(3, local::Volume), kChanged);
        // A name that a reset must replace with "GM Default".
        q->onSetProgramName("Song");
        // A heap copy of the whole block, taken before the message for the byte comparison.
        const auto before = std::make_unique<ProgramBlock>(*q->getProgramBlock());
        ControllerState controllers[kChannelCount];
        // A snapshot of every channel's controller state, including the rhythm flags the rhythm
        // cases check.
        std::memcpy(controllers, q->state.controllers, sizeof controllers);

        send(*q, c.bytes, c.length);

        ProgramBlock &after = *q->getProgramBlock();
        switch (c.effect) {
        case Effect::none:
        case Effect::parameter:
            // For a parameter case, the expected value is checked first. The old value is then put
            // back, so the memcmp below still catches any other parameter or the name changing.
            if (c.effect == Effect::parameter) {
                EXPECT_FLOAT_EQ(q->getParameterValue(c.target), c.value);
                after.values[c.target] = before->values[c.target];
            }
            EXPECT_EQ(std::memcmp(&after, before.get(), sizeof after), 0) << "the program changed";
            // No message in these cases may touch any channel's controller state.
            EXPECT_EQ(std::memcmp(controllers, q->state.controllers, sizeof controllers), 0);
            break;
        // A reset loads the default program: the name, channel 3's volume and the chorus level
        // come from it. The master volume is the exception and stays at kChanged.
        case Effect::reset: {
            EXPECT_STREQ(after.name, "GM Default");
            EXPECT_EQ(q->getParameterValue(ch(3, local::Volume)), 0.7071068f);
            const float chorusLevel = defaultProgram.values[master::ChorusFirst + 3]; // a packed field: copied
            EXPECT_EQ(q->getParameterValue(master::ChorusFirst + 3), chorusLevel);
            EXPECT_EQ(q->getParameterValue(master::Volume), kChanged) << "the running master volume stays";
            break;
        }
        // The program must stay byte-identical. Only the target channel's rhythmPart takes the
        // case's flag, and every other channel keeps its snapshot value.
        case Effect::rhythm:
            EXPECT_EQ(std::memcmp(&after, before.get(), sizeof after), 0) << "the program changed";
            for (int channel = 0; channel < kChannelCount; ++channel) {
                const int expected = channel == c.target ? static_cast<int>(c.value) : controllers[channel].rhythmPart;
                // Unary plus promotes rhythmPart to an arithmetic type, so it compares and prints
                // as a number.
                EXPECT_EQ(+q->state.controllers[channel].rhythmPart, expected) << channel;
            }
            break;
        }
    }
}

namespace {

// Renders one note on a fresh engine after an optional message and reports its energy in dB.
// Differences between two calls then give the level change the message caused.
class MasterVolumeSysex : public Player
{
protected:
    // dB of a sine note rendered after a message (none when empty).
    double levelAfter(const std::vector<uint8_t> &message)
    {
        // The same rate, channel, key, velocity and frame window on every call, so the only
        // difference between renders is the message.
        start(44100.0f);
        melody(0);
        if (!message.empty())
            send(*q, message, -1);
        settle();
        midi(0x90, 69, 127);
        const Audio a = render(8192);
        double sum = 0.0;
        // Skips the first 2048 frames of the onset. The power is summed over both sides, so 10
        // log10 of the sum is a level whose differences are dB.
        for (size_t i = 2048; i < a.size(); ++i)
            sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
        // An all-silent render gives log10(0), which is minus infinity; the assertion after the
        // reference render catches that.
        return 10.0 * std::log10(sum);
    }
};

} // namespace

// Both master volume messages take 127, their default, as the power-up level, and scale down
// from there by the master volume's square law.
TEST_F(MasterVolumeSysex, TheDefaultValuePlaysAtThePowerUpLevel)
{
    // One master volume message and the level change it must cause.
    struct Level {
        const char *what;
        std::vector<uint8_t> bytes;
        double decibels; // against the render without the message
    };
    // A square law in amplitude is 40 log10 of the value ratio: 40 × log10(64 / 127) ≈ 40 ×
    // −0.2976 ≈ −11.9 dB.
    const double half = 40.0 * std::log10(64.0 / 127.0);
    // At 127 both message kinds must leave the level exactly as at power-up, which is why 0.0 dB
    // is expected.
    const Level cases[] = {
        {"universal 127", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}, 0.0},
        {"universal 64", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, half},
        {"GS 127", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, 0.0},
        {"GS 64", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x40, 0x7C, 0xF7}, half},
    };
    // The reference render, with no message at all.
    const double without = levelAfter({});
    ASSERT_GT(without, -40.0) << "the note sounds";
    for (const Level &c : cases) {
        SCOPED_TRACE(c.what);
        // Each render starts a fresh engine, so the cases don't affect one another. The tolerance
        // is 0.1 dB.
        EXPECT_NEAR(levelAfter(c.bytes) - without, c.decibels, 0.1);
    }
}

} // namespace quorix_sysex_test
