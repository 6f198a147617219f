// What a melody voice sounds like: its pitch, its envelope, its filter and its layers, measured
// on the rendered output.
#include "engine/tests/PlaySupport.h"

#include "engine/ParameterIndex.h"
#include "engine/render/VoiceRender.h"
#include "dsp/voicePrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace melody_render_test {

using namespace engine;
using namespace enginetest;

namespace {

double cents(double measured, double wanted) { return 1200.0 * std::log2(measured / wanted); }

double keyFrequency(double key) { return 440.0 * std::exp2((key - 69.0) / 12.0); }

class MelodyRender : public Player
{
};

TEST_F(MelodyRender, NotesSoundAtTheirEqualTemperedPitchIncludingBend)
{
    struct Case {
        float rate;
        int key;
        int bend;      // 14-bit, 8192 centre
        int rpnRange;  // -1: the channel's range of 2 semitones; else set through RPN 0
        double semitonesOff;
    };
    const Case cases[] = {
        {44100.0f, 69, 8192, -1, 0.0},
        {44100.0f, 60, 8192, -1, 0.0},
        {44100.0f, 100, 8192, -1, 0.0},  // oversampled: more than one sample step per output sample
        {44100.0f, 33, 8192, -1, 0.0},
        {96000.0f, 69, 8192, -1, 0.0},
        {96000.0f, 108, 8192, -1, 0.0},
        {44100.0f, 69, 16383, -1, 2.0 * 8191.0 / 8192.0},
        {44100.0f, 69, 0, -1, -2.0},
        {96000.0f, 64, 12288, -1, 1.0},
        {44100.0f, 60, 16383, 12, 12.0 * 8191.0 / 8192.0},
        {96000.0f, 72, 4096, 7, -3.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, key " << c.key << ", bend " << c.bend << ", range "
                                        << c.rpnRange);
        start(c.rate);
        melody(0);
        if (c.rpnRange >= 0) {
            midi(0xB0, 101, 0);
            midi(0xB0, 100, 0);
            midi(0xB0, 6, c.rpnRange);
            EXPECT_EQ(q->state.target.channels[0].melody.pitchBendRange, c.rpnRange);
        }
        midi(0xE0, c.bend & 0x7F, c.bend >> 7);
        midi(0x90, c.key, 100);
        const Audio a = render(int32_t(c.rate));
        const double wanted = keyFrequency(c.key + c.semitonesOff);
        EXPECT_NEAR(cents(measureFrequency(a.left, c.rate, size_t(c.rate) / 10), wanted), 0.0, 1.0);
        EXPECT_TRUE(cleanSignal(a.left));
    }
}

// The pitch of each period of a sine from frame `from` on: its rising zero crossings, interpolated.
std::vector<double> periodPitches(const std::vector<float> &signal, double rate, size_t from, size_t periods)
{
    std::vector<double> crossings, pitches;
    for (size_t i = from + 1; i < signal.size() && crossings.size() <= periods; ++i)
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            crossings.push_back(double(i - 1) + double(-signal[i - 1]) / double(signal[i] - signal[i - 1]));
    for (size_t k = 1; k < crossings.size(); ++k)
        pitches.push_back(rate / (crossings[k] - crossings[k - 1]));
    return pitches;
}

// With key sync every note starts the channel's vibrato from the start of its cycle, also while
// another note holds it; without it a note joins the cycle where it is, also with the LFO on the
// song's beat. Heard as the pitch, period by period, of a note struck while another is held (one
// voice: the new note alone sounds), against the same note struck first in a fresh instance.
// Both are heard from the same frame after the strike: the held note is stolen and fades out
// under the new note's first 16 frames, where its own zero crossings would count as a period of
// the new note and set the two lists one period apart.
TEST_F(MelodyRender, KeySyncStartsTheLfoCycleAtEveryNote)
{
    MelodySetup mono;
    mono.voiceLimit = 1;
    constexpr size_t kAfterTheFade = 64;
    for (const bool beat : {false, true})
        for (const bool sync : {true, false}) {
            SCOPED_TRACE(testing::Message() << (sync ? "key sync" : "free") << (beat ? ", on the beat" : ""));
            auto setUp = [&] {
                start(44100.0f);
                melody(0, mono);
                setLocal(0, local::LfoRate, 0.5f);
                setLocal(0, local::LfoDelayTime, 0.0f);
                setLocal(0, local::LfoAttackTime, 0.0f);
                setLocal(0, local::LfoLevel, 1.0f);
                setLocal(0, local::OscLfoAmount, 0.5f);
                setLocal(0, local::LfoBpmSync, beat ? 1.0f : 0.0f);
                setLocal(0, local::LfoKeySync, sync ? 1.0f : 0.0f);
                settle();
            };
            setUp();
            midi(0x90, 69, 100);
            const std::vector<double> first = periodPitches(render(8820).left, 44100.0, kAfterTheFade, 60);
            setUp();
            midi(0x90, 64, 100);
            render(3000 + (beat ? 0 : 2000)); // the cycle moves on meanwhile
            midi(0x90, 69, 100);              // the first note still holds the LFO
            const std::vector<double> later = periodPitches(render(8820).left, 44100.0, kAfterTheFade, 60);
            ASSERT_EQ(first.size(), 60u);
            ASSERT_EQ(later.size(), 60u);
            double widest = 0.0, apart = 0.0;
            for (size_t k = 0; k < first.size(); ++k) {
                widest = std::max(widest, std::fabs(cents(first[k], 440.0)));
                apart = std::max(apart, std::fabs(cents(later[k], first[k])));
            }
            ASSERT_GT(widest, 10.0) << "the vibrato is heard";
            if (sync)
                EXPECT_LT(apart, 2.0) << "the vibrato starts as the first note's did";
            else
                EXPECT_GT(apart, 10.0) << "the vibrato goes on where the cycle is";
        }
}

// A bright sound played three octaves above its root steps eight samples at a time: oversampled,
// the voice's filter takes away what lies above its cutoff before the output keeps one value in
// eight; without, everything above the output's band folds back below the cutoff. Noise shows it
// as level: folded back, all of its band remains, some 9 dB more than the filter lets through.
TEST_F(MelodyRender, OversamplingKeepsAHighBrightNoteFromFoldingBack)
{
    // About 4 kHz, and fully open: 20 kHz at the oversampled rate still takes away most of the
    // noise's band of 8 x 22 kHz before one step in eight is kept.
    for (const float cutoff : {0.84f, 1.0f}) {
        SCOPED_TRACE(cutoff);
        start(44100.0f);
        MelodySetup bright;
        bright.wave1 = waveNoiseBurst;
        bright.cutoff = cutoff;
        melody(0, bright);
        const uint8_t configured = sharedConfiguration().maxOversampling;
        float level[2] = {};
        for (const int most : {1, 8}) {
            sharedConfiguration().maxOversampling = uint8_t(most);
            midi(0x90, 69 + 36, 100);
            const Audio a = render(256);
            double energy = 0.0;
            for (size_t i = 32; i < 224; ++i) // the burst lasts 2,000 / 8 samples
                energy += double(a.left[i]) * a.left[i];
            level[most == 8] = float(std::sqrt(energy / 192.0));
            midi(0x80, 69 + 36, 0);
            q->resetChannel(0, 0);
        }
        sharedConfiguration().maxOversampling = configured;
        ASSERT_GT(level[0], 0.01f);
        EXPECT_LT(20.0f * std::log10(level[1] / level[0]), -6.0f) << level[1] << " against " << level[0];
    }
}

TEST_F(MelodyRender, AnOscillatorThatDoesNotFollowTheKeyPlaysAtItsRootWhateverTheKey)
{
    melody(0, MelodySetup{.wave1 = waveFixedSine});
    midi(0x90, 40, 100);
    const Audio a = render(44100);
    EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 4410), 440.0), 0.0, 1.0);
}

// Any key follow but 0 follows the key a semitone a key, up and down from the zone's root.
TEST_F(MelodyRender, AnyKeyFollowButZeroMovesThePitchASemitoneAKey)
{
    wavetableCategories[0].wavetables[2].keyFollow = 50; // the fixed sine, rooted at key 69
    melody(0, MelodySetup{.wave1 = waveFixedSine});
    struct Case {
        int key;
        double cents;
    };
    for (const Case c : {Case{45, -2400.0}, Case{68, -100.0}, Case{69, 0.0}, Case{70, 100.0}, Case{93, 2400.0}}) {
        SCOPED_TRACE(c.key);
        midi(0x90, c.key, 100);
        const Audio a = render(8820);
        EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 4410), 440.0), c.cents, 1.0);
        midi(0x80, c.key, 0);
        q->resetChannel(0, 0);
    }
}

TEST_F(MelodyRender, TheTemperamentMovesEachPitchClassByItsCents)
{
    melody(0);
    q->setTuningOffset(9, -30); // A
    midi(0x90, 69, 100);
    const Audio a = render(44100);
    EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 4410), 440.0), -30.0, 1.0);
}

TEST_F(MelodyRender, TuningOffsetsBeyondTheCentTableStayInIt)
{
    melody(0);
    q->programBlock.tuning.offsets[9] = 5000; // as if written behind the setter's back
    midi(0x90, 69, 100);
    const Audio a = render(22050);
    EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 4410), 440.0), 99.0, 1.0);
}

// Level of the output in windows of one sub-block, from its peak.
std::vector<float> envelopeOf(const std::vector<float> &s, size_t window)
{
    std::vector<float> e;
    for (size_t i = 0; i + window <= s.size(); i += window)
        e.push_back(peak(s, i, i + window));
    return e;
}

TEST_F(MelodyRender, AttackDecaySustainAndReleaseTakeTheirTimes)
{
    // attack = A^3 x 10 s, decay = (D^3 x 29.99 + 0.01) s, release = (R^3 x 19.99 + 0.01) s.
    const float attack = std::cbrt(0.1f / 10.0f);            // 100 ms
    const float decay = std::cbrt((0.2f - 0.01f) / 29.99f);  // 200 ms
    const float release = std::cbrt((0.3f - 0.01f) / 19.99f); // 300 ms
    melody(0, MelodySetup{.attack = attack, .decay = decay, .sustain = 0.5f, .release = release});
    midi(0x90, 69, 127);
    const Audio held = render(44100);
    const float full = 0.25f; // sine 0.5 of full scale, half of it on each side at the centre
    const std::vector<float> e = envelopeOf(held.left, 441);  // 10 ms windows
    EXPECT_NEAR(e[4], full * 0.5f, 0.02f);   // half-way up at 50 ms
    EXPECT_NEAR(e[9], full, 0.01f);          // the top at 100 ms
    EXPECT_LT(e[19], full * 0.95f);          // falling along the curve
    EXPECT_GT(e[19], full * 0.5f);
    EXPECT_NEAR(e[32], full * 0.5f, 0.01f);  // sustained after 300 ms
    EXPECT_NEAR(e[90], full * 0.5f, 0.01f);

    midi(0x80, 69, 0);
    EXPECT_EQ(play(0).voiceCount, 1);
    const Audio after = render(44100);
    const std::vector<float> r = envelopeOf(after.left, 441);
    EXPECT_GT(r[10], 0.01f);
    EXPECT_LT(r[10], full * 0.5f);
    EXPECT_LT(r[31], 0.001f);
    // The voice is gone once its release has ended.
    EXPECT_EQ(play(0).voiceCount, 0);
}

// The voice ends once its output has reached silence itself, not some level above it.
TEST_F(MelodyRender, ASustainOfZeroEndsTheVoiceAfterItsDecayWhileTheKeyIsHeld)
{
    melody(0, MelodySetup{.decay = 0.3f, .sustain = 0.0f}); // 0.82 s
    midi(0x90, 69, 100);
    render(4410);
    EXPECT_EQ(play(0).voiceCount, 1);
    float last = 1.0f; // the envelope's output before the step that removed the voice
    int32_t samples = 4410;
    while (play(0).voiceCount > 0 && samples < 88200) {
        last = play(0).voices[0].ampEnv.output;
        render(16, 16);
        samples += 16;
    }
    EXPECT_EQ(play(0).voiceCount, 0);
    EXPECT_EQ(last, 0.0f);
    EXPECT_LT(samples, 44100);
    EXPECT_EQ(q->state.heldNotes.count, 0);
}

TEST_F(MelodyRender, TheFilterIsThreeDecibelsDownAtItsCutoffAndMorphsToHighPass)
{
    // A sine of 440 Hz through a low-pass set to 440 Hz: 2^(14.28634 x) + 19 = 440.
    const float atPitch = float(std::log2(421.0) / 14.28634);
    struct Case {
        float cutoff;
        bool fourPole;
        float filterMix;
        float wantDb;
    };
    const Case cases[] = {
        {1.0f, false, 0.0f, 0.0f},
        {atPitch, false, 0.0f, -3.0f},
        {atPitch, true, 0.0f, -3.0f},
        {0.3f, true, 0.0f, -84.6f},     // 4-pole at 38.5 Hz, 3.5 octaves below: 1 / (1 + (f / fc)^8)
        {atPitch, false, 0.5f, -6.02f}, // half the unfiltered signal, nothing of the filtered
        {0.3f, false, 1.0f, 0.0f},      // high-pass: unfiltered minus low-pass
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << (c.fourPole ? " 4-pole" : " 2-pole") << " mix "
                                        << c.filterMix);
        start(44100.0f);
        melody(0, MelodySetup{.cutoff = c.cutoff, .fourPole = c.fourPole, .filterMix = c.filterMix});
        midi(0x90, 69, 100);
        const Audio a = render(22050);
        const float level = peak(a.left, 11025, 22050);
        EXPECT_NEAR(20.0f * std::log10(level / 0.25f), c.wantDb, c.wantDb < -20.0f ? 3.0f : 0.15f);
    }
}

// Cutoff 1.0 is a low-pass too: at 22,050 Hz the design holds it at 0.46 of the rate, 10,143 Hz,
// and a note above it loses what the filter takes, as every other cutoff would.
TEST_F(MelodyRender, AtFullCutoffTheLowPassStillShapesTheTopOfTheBand)
{
    struct Case {
        bool fourPole;
        float wantDb; // of the filter design at 10,548 Hz (key 124)
    };
    const Case cases[] = {{false, -11.1f}, {true, -21.5f}};
    const uint8_t configured = sharedConfiguration().maxOversampling;
    sharedConfiguration().maxOversampling = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fourPole ? "4-pole" : "2-pole");
        start(22050.0f);
        melody(0, MelodySetup{.cutoff = 1.0f, .fourPole = c.fourPole});
        midi(0x90, 124, 100);
        const Audio a = render(22050);
        double energy = 0.0;
        for (size_t i = 11025; i < 22050; ++i)
            energy += double(a.left[i]) * a.left[i];
        const double level = std::sqrt(2.0 * energy / 11025.0);
        EXPECT_NEAR(20.0 * std::log10(level / 0.25), c.wantDb, 1.0);
    }
    sharedConfiguration().maxOversampling = configured;
}

TEST_F(MelodyRender, AOneShotLayerEndsAndTheOtherLayerKeepsSounding)
{
    // Layer 1 is the 2,000-value noise burst, layer 2 the looped sine, half of each.
    melody(0, MelodySetup{.wave1 = waveNoiseBurst, .wave2 = waveSine, .oscMix = 0.5f});
    midi(0x90, 69, 100);
    const Audio a = render(8820);
    ASSERT_EQ(play(0).voiceCount, 1);
    const VoiceRecord &v = play(0).voices[0];
    EXPECT_EQ(v.layerGains[0], 0.0f);
    EXPECT_NE(v.layerGains[1], 0.0f);
    // Once the burst has ended only half of the sine sounds, at its own pitch.
    EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 4410), 440.0), 0.0, 1.0);

    // The burst alone ends the voice.
    melody(1, MelodySetup{.wave1 = waveNoiseBurst});
    midi(0x91, 69, 100);
    render(4410);
    EXPECT_EQ(play(1).voiceCount, 0);
}

TEST_F(MelodyRender, ASplitWavetablePlaysTheZoneOfTheKey)
{
    melody(0, MelodySetup{.wave1 = waveSplit});
    midi(0x90, 50, 100);
    midi(0x90, 64, 100);
    ASSERT_EQ(play(0).voiceCount, 2);
    EXPECT_EQ(play(0).voices[0].layerSamples[0], &library->noiseBurst());
    EXPECT_EQ(play(0).voices[0].layerRootKeys[0], 48);
    EXPECT_EQ(play(0).voices[1].layerSamples[0], &library->sine());
    EXPECT_EQ(play(0).voices[1].layerRootKeys[0], 69);
    // The shared record is not written: its root key is the voice's.
    EXPECT_EQ(library->sine().rate, kSineRate);
}

TEST_F(MelodyRender, AVoiceWithoutSamplesIsSilentAndEnds)
{
    melody(0, MelodySetup{.wave1 = waveNone});
    midi(0x90, 60, 100);
    EXPECT_EQ(play(0).voiceCount, 1);
    const Audio a = render(512);
    EXPECT_LT(peak(a.left, 0, 512), 1e-9f);
    EXPECT_EQ(play(0).voiceCount, 0);
}

TEST_F(MelodyRender, AGlideMovesThePitchFromThePreviousKey)
{
    // Mono legato with a glide of about 0.6 s from key 57 to key 69 (one octave).
    melody(0, MelodySetup{.voiceLimit = 0, .glide = 0.5f});
    midi(0x90, 57, 100);
    render(4410);
    midi(0x90, 69, 100);
    ASSERT_EQ(play(0).voiceCount, 1);
    const Audio a = render(44100);
    const double early = measureFrequency(std::vector<float>(a.left.begin(), a.left.begin() + 8820), 44100.0);
    EXPECT_GT(early, 220.0 * 1.02);
    EXPECT_LT(early, 440.0 * 0.9);
    EXPECT_NEAR(cents(measureFrequency(a.left, 44100.0, 35280), 440.0), 0.0, 1.0);
    EXPECT_EQ(play(0).voices[0].flags & 2, 0);
}

TEST_F(MelodyRender, FreedSampleDataSilencesTheVoicesThatReadIt)
{
    melody(0);
    midi(0x90, 69, 100);
    render(1024);
    // The host's "free" releases the shared data while the voice sounds.
    q->vendorSpecific(vstFourCC("host"), vstFourCC("free"), nullptr, 0.0f);
    EXPECT_EQ(library->sine().data, nullptr);
    const Audio a = render(1024);
    EXPECT_LT(peak(a.left, 16, 1024), 1e-9f);
    EXPECT_EQ(play(0).voiceCount, 0);
}

// A channel's voices filter side by side grouped by their steps per output sample, and more than
// the waiting voices fit run in several goes: a chord of many keys at one step and then of keys
// taking turns at one and at several steps (the high keys oversample) sounds as its notes played
// one by one, summed, through a moving filter and a held one. Each key is let go under the pedal,
// so that no note glides from the one held before it (which would also set its steps).
TEST_F(MelodyRender, AChordAtSeveralOversamplingsSoundsAsItsNotesOneByOne)
{
    std::vector<int> keys;
    for (int key = 30; key < 48; ++key) // more in a row than one vector takes
        keys.push_back(key);
    for (int i = 0; i < 10; ++i) {
        keys.push_back(48 + i);
        keys.push_back(100 + i);
    }
    for (const float attack : {0.0f, 0.3f}) {
        SCOPED_TRACE(testing::Message() << "attack " << attack);
        const MelodySetup setup{.voiceLimit = 64, .attack = attack, .cutoff = 0.7f, .resonance = 0.2f};
        auto strike = [&](const std::vector<int> &chord) {
            start(44100.0f);
            melody(0, setup);
            setLocal(0, local::FilterEnvAmount, 0.8f);
            settle();
            midi(0xB0, 64, 127);
            for (int key : chord) {
                midi(0x90, key, 100);
                midi(0x80, key, 0);
            }
            EXPECT_EQ(play(0).voiceCount, int32_t(chord.size()));
            return render(1024);
        };
        const Audio chord = strike(keys);
        std::vector<double> sum(chord.size(), 0.0);
        for (int key : keys) {
            const Audio alone = strike({key});
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += alone.left[i];
        }
        double peak = 0.0, worst = 0.0;
        for (size_t i = 0; i < sum.size(); ++i) {
            peak = std::max(peak, std::fabs(sum[i]));
            worst = std::max(worst, std::fabs(sum[i] - double(chord.left[i])));
        }
        ASSERT_GT(peak, 0.1);
        EXPECT_LT(worst, 1e-5 * peak); // float rounding of 38 voices' sum
    }
}

TEST_F(MelodyRender, EveryVectorPathPlaysWhatTheWidestPlays)
{
    // The machine's widest reads and filters against each narrower path: slow and oversampled
    // reads, a one-shot layer that runs out inside a block, and enough voices at one step rate
    // through a closed filter to need the widest vector of filters.
    struct Restore {
        ~Restore() { limitVoiceVectors(widestVoiceVectors()); }
    } restore;
    const float cutoffs[] = {1.0f, 0.6f};
    for (const float cutoff : cutoffs) {
        auto scene = [&] {
            start(44100.0f);
            melody(0, MelodySetup{.wave1 = waveSine, .wave2 = waveNoiseBurst, .cutoff = cutoff, .resonance = 0.3f,
                                  .oscMix = 0.5f});
            for (int key : {33, 36, 40, 43, 45, 48, 52, 55, 57, 60, 64, 69, 76, 88, 100, 112})
                midi(0x90, key, 100);
            return render(8192, 200);
        };
        limitVoiceVectors(widestVoiceVectors());
        const Audio widest = scene();
        ASSERT_GT(peak(widest.left, 0, widest.size()), 0.1f);
        for (const VoiceVectors narrower : {VoiceVectors::Sse2, VoiceVectors::Avx2}) {
            if (narrower >= widestVoiceVectors())
                continue;
            SCOPED_TRACE(testing::Message() << "cutoff " << cutoff << ", vectors " << int(narrower));
            limitVoiceVectors(narrower);
            const Audio a = scene();
            float worst = 0.0f;
            for (size_t i = 0; i < a.size(); ++i)
                worst = std::max({worst, std::fabs(a.left[i] - widest.left[i]), std::fabs(a.right[i] - widest.right[i])});
            EXPECT_LT(worst, 1e-4f);
        }
    }
}

} // namespace

} // namespace melody_render_test
