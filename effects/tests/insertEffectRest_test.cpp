// An insert effect that rests while its input is silent plays afterwards what it would have
// played had it processed the silence: two copies of each type take the same sound, the same
// silence (the engine's denormal guard) and a setting changed during it, then a second sound;
// one processes every sub-block, the other rests wherever it says it can, as the engine lets it:
// asked at the start of every block of 512 frames and at the setting, then resting until the
// next time, without any call while it rests still. Settings that hold the longest (lowest
// corners, slowest LFOs, longest releases and echoes) and, for the types that hold a sound
// indefinitely at those, settings that let them rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dspTables.h"
#include "insertEffectDriver.h"

namespace insert_effect_rest_test {

namespace {

constexpr float kRate = 44100.0f;
constexpr double kTempo = 120.0;
constexpr int kSubBlock = 16;

// The rested copy may differ by what its memory held under kInsertRestLevel: -140 dBFS at most,
// and 120 dB under the loudest output.
constexpr float kLargestDifference = 1e-7f;
constexpr float kDifferenceUnderPeak = 1e-6f;

struct Row {
  int type;
  float before[3];  // the settings of the first sound
  float during[3];  // set while the effect rests, and kept for the second sound
  bool rests;       // at these settings its memory falls quiet after the first sound
};

const Row kRows[] = {
    {0, {0.5f, 0.5f, 0.5f}, {0.1f, 0.9f, 0.3f}, true},
    {2, {0.0f, 1.0f, 0.0f}, {0.6f, 0.3f, 1.0f}, true},
    {3, {0.0f, 1.0f, 0.0f}, {0.6f, 0.3f, 1.0f}, true},
    {4, {1.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 0.0f}, true},
    {6, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.2f}, true},
    {7, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.2f}, true},
    {9, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},
    {10, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},
    {11, {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.1f}, true},
    // The slowest capture holds what it caught; a faster one lets it go.
    {13, {0.0f, 1.0f, 0.0f}, {0.6f, 0.2f, 1.0f}, false},
    {13, {0.3f, 0.5f, 0.5f}, {0.6f, 1.0f, 0.0f}, true},
    {14, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.5f}, false},
    {16, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, true},
    {17, {0.0f, 1.0f, 0.0f}, {0.5f, 0.2f, 1.0f}, true},
    {19, {0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.5f}, true},
    {20, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.0f}, true},
    // Feedback keeps an offset of the phaser's own in its stages; without it the stages fall
    // quiet.
    {21, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.0f}, false},
    {21, {0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f}, true},
    {23, {0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.3f}, true},
    {24, {0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.3f}, true},
    {26, {0.3f, 1.0f, 1.0f}, {0.9f, 0.3f, 0.2f}, true},
    {27, {0.3f, 1.0f, 1.0f}, {0.9f, 0.3f, 0.2f}, true},
    {28, {0.3f, 1.0f, 1.0f}, {0.9f, 0.3f, 0.2f}, true},
    {30, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},
    {31, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},
    {32, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},
    {33, {1.0f, 1.0f, 1.0f}, {0.2f, 0.0f, 0.5f}, true},
};

// The two copies side by side, in sub-blocks as the engine calls them.
struct Pair {
  std::unique_ptr<CIFX> processed = nullptr, rested = nullptr;
  double position = 0.0;
  float params[3] = {};
  std::vector<float> outProcessed, outRested;  // left then right of each sub-block
  size_t restedFrames = 0;
  int64_t blocks = 0;
  bool asked = false;  // the rested copy is to be asked again, as at an event
  bool resting = false, still = false;

  void tell(CIFX& fx) {
    fx.setSampleRate(kRate);
    fx.setTempo(kTempo);
    fx.setSongPosition(position);
    fx.setParameters(params);
  }

  // rest: rests instead of processing; skip: no call at all.
  void call(CIFX& fx, bool rest, bool skip, const float* input, std::vector<float>& out) {
    float left[kSubBlock], right[kSubBlock];
    std::copy(input, input + kSubBlock, left);
    std::copy(input, input + kSubBlock, right);
    if (!skip) {
      tell(fx);
      if (rest)
        fx.rest(kSubBlock);
      else
        fx.process(left, right, kSubBlock);
    }
    out.insert(out.end(), left, left + kSubBlock);
    out.insert(out.end(), right, right + kSubBlock);
  }

  // A sub-block of input; during silence the rested copy rests where it can.
  void block(const float* input, bool silent) {
    if (asked || blocks % 32 == 0) {
      asked = false;
      resting = silent && rested->canRest();
      if (resting) {
        tell(*rested);
        still = rested->restsStill();
      }
    }
    if (!silent) resting = false;
    call(*processed, false, false, input, outProcessed);
    call(*rested, resting, resting && still, input, outRested);
    if (resting) restedFrames += kSubBlock;
    position += kSubBlock * kTempo / (60.0 * kRate);
    ++blocks;
  }
};

class InsertEffectRest : public testing::TestWithParam<Row> {};

TEST_P(InsertEffectRest, PlaysOnAsIfItHadProcessedTheSilence) {
  const Row row = GetParam();
  Pair pair;
  pair.processed = fx_test::buildEffect(row.type);
  pair.rested = fx_test::buildEffect(row.type);
  ASSERT_TRUE(pair.processed && pair.rested);
  std::copy(row.before, row.before + 3, pair.params);

  // A tenth of a second of a loud chord in noise, then silence as the engine's channel gives it.
  fx_test::Noise noise(static_cast<uint32_t>(row.type) + 5);
  auto sound = [&](size_t frames) {
    for (size_t at = 0; at < frames; at += kSubBlock) {
      float input[kSubBlock];
      for (int i = 0; i < kSubBlock; ++i) {
        const double t = double(at + i) / kRate;
        input[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 1375 * t)) +
                   0.1f * noise.next();
      }
      pair.block(input, false);
    }
  };
  auto silence = [&](size_t frames) {
    for (size_t at = 0; at < frames; at += kSubBlock) pair.block(denormalNoise, true);
  };
  sound(4410);
  // Until it rests (within 15 minutes: a quarter-note echo at full feedback fades for 200 s),
  // or 20 s for a setting that holds its sound.
  const size_t limit = size_t(kRate) * (row.rests ? 900 : 20);
  for (size_t at = 0; at < limit && pair.restedFrames == 0; at += kSubBlock) silence(kSubBlock);
  ASSERT_EQ(pair.restedFrames > 0, row.rests);
  silence(22050);
  std::copy(row.during, row.during + 3, pair.params);
  pair.asked = true;
  silence(22050);
  if (row.rests) {
    EXPECT_GE(pair.restedFrames, 44100u) << "rests on after the setting";
  }
  sound(8820);
  silence(22050);

  ASSERT_EQ(pair.outProcessed.size(), pair.outRested.size());
  float loudest = 0.0f, largest = 0.0f;
  size_t at = 0;
  for (size_t i = 0; i < pair.outProcessed.size(); ++i) {
    loudest = std::max(loudest, std::fabs(pair.outProcessed[i]));
    const float d = std::fabs(pair.outProcessed[i] - pair.outRested[i]);
    if (d > largest) {
      largest = d;
      at = i;
    }
  }
  EXPECT_GT(loudest, 0.01f);
  EXPECT_LE(largest, std::min(kLargestDifference, kDifferenceUnderPeak * loudest))
      << "at sample " << at / (2 * kSubBlock) * kSubBlock + at % kSubBlock << " of "
      << pair.outProcessed.size() / 2 << ", loudest " << loudest;
}

INSTANTIATE_TEST_SUITE_P(EveryType, InsertEffectRest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return "type" + std::to_string(info.param.type) + "_" +
                                  std::to_string(info.index);
                         });

}  // namespace

}  // namespace insert_effect_rest_test
