// A sound library of one looped sine, written where a test's plug-in will look for it.
#pragma once

#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "engine/EngineLimits.h"
#include "engine/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace qtest {

// A looped sine of 100 values at 44,000 Hz (440 Hz at its root key 69) in sample bank 0, played
// by wavetable 1 of melody category 0.
inline void writeSineLibrary(const std::string &folder)
{
    std::filesystem::create_directories(folder);
    std::vector<int16_t> sine(2000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * double(i) / 100.0)));
    const banks::SampleSource sample{44000, 1, sine.data(), int32_t(sine.size())};
    ASSERT_TRUE(banks::writeSampleBank(podoStr(folder.c_str()), 0, "Test", &sample, 1, 76));
    const KeyZone zone{0, 0, 69, 127};
    const banks::WavetableSource wavetable{"Sine", true, &zone, 1};
    ASSERT_TRUE(banks::writeWavetableCategory(podoStr(folder.c_str()), 0, "Test", false, &wavetable, 1, 76));
}

// A plain melody channel playing the sine at unity gain, through set(localId, value).
template <typename Set> void sineChannel(Set set, int voiceLimit)
{
    set(engine::local::On, 1.0f);
    set(engine::local::Volume, 0.70710678f);
    set(engine::local::Pan, 0.5f);
    set(engine::local::VoiceLimit, float(voiceLimit) / 64.0f);
    set(engine::local::Transpose, 0.5f);
    set(engine::local::KeyRangeHigh, 1.0f);
    set(engine::local::VelocityRangeHigh, 1.0f);
    set(engine::local::PitchBendRange, 2.0f / 24.0f);
    set(engine::local::OscWave, 1.0f / 16384.0f);
    set(engine::local::OscSemitone, 0.5f);
    set(engine::local::OscFinetone, 0.5f);
    set(engine::local::OscSemitone + 1, 0.5f);
    set(engine::local::OscFinetone + 1, 0.5f);
    set(engine::local::FilterCutoff, 1.0f);
    set(engine::local::FilterEnvAmount, 0.5f);
    set(engine::local::FilterKeyTracking, 0.5f);
    set(engine::local::AmpEnvelope + 2, 1.0f);
}

// The sine library and one patch of it, "Sine", in melodic category 0: what the General MIDI reset
// and program 0 play.
inline void writeSineLibraryWithOnePatch(const std::string &folder)
{
    writeSineLibrary(folder);
    if (testing::Test::HasFatalFailure())
        return;
    ChannelProgram channel{};
    banks::copyNameField(channel.name, "Sine");
    channel.numValues = engine::kChannelParameterCount;
    sineChannel([&](int localId, float value) { channel.values[localId - engine::kFirstLocalId] = value; }, 16);
    PatchRecord patch{};
    banks::copyNameField(patch.name, channel.name);
    patch.numChannels = 1;
    patch.channels = &channel;
    PatchCategory category{};
    category.number = 0;
    banks::copyNameField(category.name, "Test");
    category.numPatches = 1;
    category.patches = &patch;
    ASSERT_TRUE(banks::writePatchFile(podoStr(folder.c_str()), category, 76));
}

} // namespace qtest
