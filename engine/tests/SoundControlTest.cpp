// What each control does to the sound, measured on the output: level, pitch, brightness and
// balance. Every case plays the same note twice, with the control at rest and moved, and the
// measured change must be there and go the right way; an engine that ignores the control
// renders the two alike.
#include "engine/tests/PlaySupport.h"

#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace sound_control_test {

using namespace engine;
using namespace enginetest;

namespace {

constexpr int kMelody = 0;
constexpr int kKit = 9;
constexpr int kSnare = 38;
constexpr double kRate = 44100.0;
// A sine of 440 Hz through a low-pass set to 440 Hz: 2^(14.28634 x) + 19 = 440.
const float kCutoffAtA = float(std::log2(421.0) / 14.28634);

enum class Measure {
    level,       // dB of the left and right together
    balance,     // dB of left over right
    pitchSpread, // cents between the highest and the lowest pitch of 50 ms windows
    levelSpread, // dB between the loudest and the quietest 20 ms window
    difference,  // dB of the difference to the render at rest, against that render
};

double rmsOf(const std::vector<float> &s, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

double dB(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

double measure(Measure m, const Audio &a, size_t from, size_t to)
{
    switch (m) {
    case Measure::level: {
        std::vector<float> sum(a.left.size());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = a.left[i] + a.right[i];
        return dB(rmsOf(sum, from, to));
    }
    case Measure::balance:
        return dB(rmsOf(a.left, from, to)) - dB(rmsOf(a.right, from, to));
    case Measure::pitchSpread: {
        double low = 1e9, high = 0.0;
        const size_t window = 2205;
        for (size_t at = from; at + window <= to; at += window) {
            std::vector<float> part(a.left.begin() + long(at), a.left.begin() + long(at + window));
            const double f = measureFrequency(part, kRate);
            low = std::min(low, f);
            high = std::max(high, f);
        }
        return low > 0.0 ? 1200.0 * std::log2(high / low) : 0.0;
    }
    case Measure::levelSpread: {
        double low = 1e9, high = 0.0;
        const size_t window = 882;
        for (size_t at = from; at + window <= to; at += window) {
            const double r = rmsOf(a.left, at, at + window);
            low = std::min(low, r);
            high = std::max(high, r);
        }
        return dB(high) - dB(low);
    }
    case Measure::difference:
        break;
    }
    return 0.0;
}

class SoundControls : public Player
{
public:
    using Player::midi;
    using Player::setLocal;

    // A plain sine voice with the LFO at full level, 2.5 Hz, sending nowhere yet.
    void melodyVoice()
    {
        melody(kMelody);
        setLocal(kMelody, local::LfoWave, 0.0f);
        setLocal(kMelody, local::LfoRate, 0.36817f);
        setLocal(kMelody, local::LfoLevel, 1.0f);
        setLocal(kMelody, local::LfoDelayTime, 0.0f);
        setLocal(kMelody, local::LfoAttackTime, 0.0f);
        setLocal(kMelody, local::OscLfoAmount, 0.0f);
        setLocal(kMelody, local::FilterLfoAmount, 0.0f);
        setLocal(kMelody, local::FilterEnvVelocityAmount, 0.0f);
        setLocal(kMelody, local::ChorusSend, 0.0f);
        setLocal(kMelody, local::ReverbSend, 0.0f);
    }
    // A kit whose snare plays the looped sine, held, centred, without sends.
    void kitVoice()
    {
        setLocal(kKit, local::Mode, 1.0f);
        setLocal(kKit, local::On, 1.0f);
        setLocal(kKit, local::Volume, 0.70710678f);
        setLocal(kKit, local::Pan, 0.5f);
        setLocal(kKit, local::VoiceLimit, 16.0f / 64.0f);
        setLocal(kKit, local::Transpose, 0.5f);
        setLocal(kKit, local::KitKeyRangeLow, 0.0f);
        setLocal(kKit, local::KitKeyRangeHigh, 1.0f);
        setLocal(kKit, local::ChorusSend, 0.0f);
        setLocal(kKit, local::ReverbSend, 0.0f);
        snare(local::DrumWave, float(waveSine) / 16384.0f);
        snare(local::DrumSemitone, 0.5f);
        snare(local::DrumFinetone, 0.5f);
        snare(local::DrumFilterCutoff, 1.0f);
        snare(local::DrumVolume, 0.70710678f);
        snare(local::DrumPan, 0.5f);
        snare(local::DrumHold, 1.0f);
        snare(local::DrumAmpEnvVelocityAmount, 0.0f);
        snare(local::DrumChorusSend, 0.0f);
        snare(local::DrumReverbSend, 0.0f);
    }
    void snare(int base, float value) { setLocal(kKit, base + kDrumKeyValues * (kSnare - 24), value); }

};

struct Case {
    const char *name;
    bool drum;
    // Sets the control: at rest (false) or moved (true), before the note.
    std::function<void(SoundControls &, bool moved)> control;
    int key, velocity;
    Measure what;
    double from, to;   // seconds of the render measured
    double lowest;     // the moved render's value minus the resting one's is at least this
    double highest;    // and at most this
};

} // namespace

// Each control moves what it acts on by a clear amount in its own direction.
TEST_F(SoundControls, EachControlChangesTheSoundItActsOn)
{
    auto local = [](int id, float rest, float moved) {
        return [=](SoundControls &t, bool m) { t.setLocal(kMelody, id, m ? moved : rest); };
    };
    auto drumKey = [](int base, float rest, float moved) {
        return [=](SoundControls &t, bool m) { t.snare(base, m ? moved : rest); };
    };
    auto controller = [](int channel, int number, int rest, int moved) {
        return [=](SoundControls &t, bool m) { t.midi(0xB0 | channel, number, m ? moved : rest); };
    };
    const Case cases[] = {
        // Velocity 40, the amplitude velocity amount from none to full: the cube of 40/127,
        // 60 log10(40/127) = -30 dB; half the amount, 20 log10((0.031 - 1) / 2 + 1) = -5.7 dB.
        {"melody velocity to loudness", false, local(local::AmpEnvVelocityAmount, 0.0f, 1.0f), 69, 40,
         Measure::level, 0.1, 0.5, -30.6, -29.6},
        {"drum velocity to loudness", true, drumKey(local::DrumAmpEnvVelocityAmount, 0.0f, 1.0f), kSnare, 40,
         Measure::level, 0.1, 0.5, -30.6, -29.6},
        {"melody velocity to loudness, half the amount", false, local(local::AmpEnvVelocityAmount, 0.0f, 0.5f), 69, 40,
         Measure::level, 0.1, 0.5, -6.0, -5.4},
        {"drum velocity to loudness, half the amount", true, drumKey(local::DrumAmpEnvVelocityAmount, 0.0f, 0.5f), kSnare,
         40, Measure::level, 0.1, 0.5, -6.0, -5.4},
        // Vibrato: the LFO bends the pitch by about a semitone and back.
        {"LFO to pitch", false, local(local::OscLfoAmount, 0.0f, 0.2f), 69, 100, Measure::pitchSpread, 0.0, 1.0,
         50.0, 400.0},
        // The LFO moves the cutoff about the sine's pitch, so the level swings.
        {"LFO to filter", false,
         [](SoundControls &t, bool m) {
             t.setLocal(kMelody, local::FilterCutoff, kCutoffAtA);
             t.setLocal(kMelody, local::FilterLfoAmount, m ? 0.6f : 0.0f);
         },
         69, 100, Measure::levelSpread, 0.1, 1.0, 6.0, 100.0},
        // With a delay of over a second the vibrato has not begun within the first second.
        {"LFO delay", false,
         [](SoundControls &t, bool m) {
             t.setLocal(kMelody, local::OscLfoAmount, 0.2f);
             t.setLocal(kMelody, local::LfoDelayTime, m ? 0.5f : 0.0f);
         },
         69, 100, Measure::pitchSpread, 0.0, 1.0, -400.0, -50.0},
        // Key 93 (1,760 Hz) under a cutoff at 440 Hz: tracking the key opens the filter.
        {"filter key tracking", false,
         [](SoundControls &t, bool m) {
             t.setLocal(kMelody, local::FilterCutoff, kCutoffAtA);
             t.setLocal(kMelody, local::FilterKeyTracking, m ? 1.0f : 0.5f);
         },
         93, 100, Measure::level, 0.1, 0.5, 6.0, 60.0},
        // A closed filter that the (sustained) filter envelope opens.
        {"filter envelope amount", false,
         [](SoundControls &t, bool m) {
             t.setLocal(kMelody, local::FilterCutoff, 0.3f);
             t.setLocal(kMelody, local::FilterEnvAmount, m ? 1.0f : 0.5f);
         },
         69, 100, Measure::level, 0.1, 0.5, 20.0, 200.0},
        // Resonance at the sine's pitch lifts it.
        {"resonance", false,
         [](SoundControls &t, bool m) {
             t.setLocal(kMelody, local::FilterCutoff, kCutoffAtA);
             t.setLocal(kMelody, local::FilterResonance, m ? 0.8f : 0.0f);
         },
         69, 100, Measure::level, 0.1, 0.5, 3.0, 60.0},
        // Volume and expression follow the square of their value: 32 of 127 is -24 dB.
        {"CC 7 on a melody channel", false, controller(kMelody, 7, 127, 32), 69, 100, Measure::level, 0.1, 0.5, -25.0, -23.0},
        {"CC 7 on a drum channel", true, controller(kKit, 7, 127, 32), kSnare, 100, Measure::level, 0.1, 0.5, -25.0, -23.0},
        {"CC 11 on a melody channel", false, controller(kMelody, 11, 127, 32), 69, 100, Measure::level, 0.1, 0.5, -25.0, -23.0},
        {"CC 11 on a drum channel", true, controller(kKit, 11, 127, 32), kSnare, 100, Measure::level, 0.1, 0.5, -25.0, -23.0},
        // Pan to the left: the right side falls away.
        {"CC 10 on a melody channel", false, controller(kMelody, 10, 64, 0), 69, 100, Measure::balance, 0.1, 0.5, 20.0, 400.0},
        {"CC 10 on a drum channel", true, controller(kKit, 10, 64, 0), kSnare, 100, Measure::balance, 0.1, 0.5, 20.0, 400.0},
        // The channel's chorus send adds the chorus to what is heard.
        {"melody chorus send", false, local(local::ChorusSend, 0.0f, 1.0f), 69, 100, Measure::difference, 0.1, 1.0, -20.0,
         20.0},
        // What a melody channel holds beyond its instrument's values (a kit's keys once there)
        // changes nothing heard: not the chorus, dry at controller 93 = 0, nor a moved pan.
        {"values beyond the melody's", false,
         [](SoundControls &t, bool m) {
             t.midi(0xB0 | kMelody, 10, 20);
             t.setLocal(kMelody, local::ArpOctave + 1, m ? 0.95f : 0.0f);
             t.setLocal(kMelody, local::ArpOctave + 2, m ? 0.5f : 0.0f);
             t.setLocal(kMelody, local::ArpOctave + 3, m ? 1.0f : 0.0f);
         },
         69, 100, Measure::difference, 0.1, 1.0, -1000.0, -120.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Audio renders[2];
        for (const bool moved : {false, true}) {
            start(float(kRate));
            sharedConfiguration().volumeOn = 1;
            sharedConfiguration().panOn = 1;
            sharedConfiguration().expressionOn = 1;
            set(master::ChorusOn, 1.0f);
            for (int i = 0; i < 4; ++i)
                set(master::ChorusFirst + i, 0.5f);
            if (c.drum)
                kitVoice();
            else
                melodyVoice();
            c.control(*this, moved);
            settle();
            midi(0x90 | (c.drum ? kKit : kMelody), c.key, c.velocity);
            renders[moved] = render(int(kRate * c.to));
        }
        const size_t from = size_t(c.from * kRate), to = size_t(c.to * kRate);
        double change = 0.0;
        if (c.what == Measure::difference) {
            std::vector<float> d(renders[0].size());
            for (size_t i = 0; i < d.size(); ++i)
                d[i] = renders[1].left[i] - renders[0].left[i];
            change = dB(rmsOf(d, from, to)) - dB(rmsOf(renders[0].left, from, to));
        } else {
            change = measure(c.what, renders[1], from, to) - measure(c.what, renders[0], from, to);
        }
        EXPECT_GE(change, c.lowest);
        EXPECT_LE(change, c.highest);
        EXPECT_TRUE(cleanSignal(renders[1].left));
    }
}

// The GS vibrato depth (NRPN 01 09) and controller 77 scale the sound's vibrato by their data / 64:
// about twice as deep at 127, half at 32, as it is at 64.
TEST_F(SoundControls, TheVibratoDepthControlsScaleTheSoundsVibrato)
{
    auto spread = [&](int nrpn, int controller77) {
        start(float(kRate));
        sharedConfiguration().nrpnOn = 1;
        melodyVoice();
        setLocal(kMelody, local::OscLfoAmount, 0.15f);
        if (nrpn >= 0) {
            midi(0xB0 | kMelody, 99, 1);
            midi(0xB0 | kMelody, 98, 9);
            midi(0xB0 | kMelody, 6, nrpn);
        }
        if (controller77 >= 0)
            midi(0xB0 | kMelody, 77, controller77);
        settle();
        midi(0x90 | kMelody, 69, 100);
        const Audio a = render(int(kRate * 1.2));
        EXPECT_TRUE(cleanSignal(a.left));
        return measure(Measure::pitchSpread, a, 0, a.size());
    };
    const double patch = spread(-1, -1);
    ASSERT_GT(patch, 10.0);
    struct Case {
        int nrpn, controller77;
        double ratio; // of the pitch's swing to the patch's
    };
    const Case cases[] = {{64, -1, 1.0}, {127, -1, 127.0 / 64.0}, {32, -1, 0.5}, {-1, 127, 127.0 / 64.0}, {-1, 32, 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "NRPN " << c.nrpn << ", controller 77 " << c.controller77);
        EXPECT_NEAR(spread(c.nrpn, c.controller77) / patch, c.ratio, 0.12 * c.ratio);
    }
}

// Volume and expression follow the curve General MIDI files are written for, 40 log10(v / 127)
// dB, on melody and drum channels alike; at their reset values (volume 100, expression 127) a
// channel plays as loud as with both controllers ignored.
TEST_F(SoundControls, VolumeAndExpressionFollowTheGeneralMidiCurve)
{
    auto level = [&](bool drum, bool controllersOn, int number, int value) {
        start(float(kRate));
        sharedConfiguration().volumeOn = controllersOn;
        sharedConfiguration().expressionOn = controllersOn;
        if (drum)
            kitVoice();
        else
            melodyVoice();
        const int channel = drum ? kKit : kMelody;
        midi(0xB0 | channel, number, value);
        settle();
        midi(0x90 | channel, drum ? kSnare : 69, 100);
        const Audio a = render(int(kRate * 0.5));
        EXPECT_TRUE(cleanSignal(a.left));
        return measure(Measure::level, a, size_t(0.1 * kRate), size_t(0.5 * kRate));
    };
    for (const bool drum : {false, true}) {
        SCOPED_TRACE(drum ? "drum channel" : "melody channel");
        EXPECT_NEAR(level(drum, true, 7, 100), level(drum, false, 7, 100), 0.01) << "the reset volume";
        for (const int number : {7, 11}) {
            SCOPED_TRACE(testing::Message() << "CC " << number); // the other at its reset value
            const double full = level(drum, true, number, 127);
            for (const int value : {120, 100, 80, 64, 40, 32, 16, 8, 1})
                EXPECT_NEAR(level(drum, true, number, value) - full, 40.0 * std::log10(value / 127.0), 0.05)
                    << "value " << value;
        }
    }
}

// The pan controller moves a melody channel along a straight line: what one side loses the
// other gains, so a sound panned hard plays 6 dB above each side's share at the centre.
TEST_F(SoundControls, PanMovesTheSoundFromOneSideToTheOther)
{
    auto sides = [&](int value) {
        start(float(kRate));
        sharedConfiguration().panOn = 1;
        melodyVoice();
        midi(0xB0 | kMelody, 10, value);
        settle();
        midi(0x90 | kMelody, 69, 100);
        const Audio a = render(int(kRate * 0.5));
        const size_t from = size_t(0.1 * kRate), to = size_t(0.5 * kRate);
        return std::pair<double, double>{rmsOf(a.left, from, to), rmsOf(a.right, from, to)};
    };
    const auto [centreLeft, centreRight] = sides(64);
    ASSERT_GT(centreLeft, 0.01);
    EXPECT_NEAR(dB(centreLeft), dB(centreRight), 0.01);
    for (const int value : {0, 16, 32, 48, 80, 96, 127}) {
        SCOPED_TRACE(testing::Message() << "CC 10 " << value);
        const double p = value < 64 ? 0.5 * value / 64.0 : 0.5 + 0.5 * (value - 64) / 64.0;
        const auto [left, right] = sides(value);
        EXPECT_NEAR(left / centreLeft, 2.0 * (1.0 - std::min(p, 1.0)), 0.002);
        EXPECT_NEAR(right / centreRight, 2.0 * std::min(p, 1.0), 0.002);
    }
}

} // namespace sound_control_test
