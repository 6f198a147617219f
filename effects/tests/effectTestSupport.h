#pragma once
// Helpers shared by the effect tests: a seeded noise source and a driver that feeds an effect in
// sub-blocks of 16 frames the way the engine does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace effect_test {

// xorshift32: reproducible, nothing shared between tests.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  float next() {  // uniform -1..1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) * (2.0f / 4294967296.0f) - 1.0f;
  }

 private:
  uint32_t state_;
};

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
  size_t size() const { return left.size(); }
};

// Runs effect over the whole buffer in place, in sub-blocks of 16 frames, calling setup(effect)
// before each sub-block (the engine's per-block calls).
template <class Effect, class Setup>
void run(Effect& effect, Stereo& audio, Setup setup) {
  for (size_t at = 0; at < audio.size(); at += 16) {
    const int frames = static_cast<int>(std::min<size_t>(16, audio.size() - at));
    setup(effect);
    effect.process(audio.left.data() + at, audio.right.data() + at, frames);
  }
}

template <class Effect>
void run(Effect& effect, Stereo& audio) {
  run(effect, audio, [](Effect&) {});
}

// The first frame where an effect run over noise in blocks of uneven lengths (1 to 300 frames)
// differs from a second copy run a frame at a time; -1 where none does. Both copies come set up
// alike; they are settled on the first settings over silence, then switched to the second and
// back every 20 blocks.
template <class Effect>
long firstFrameUnlikeSingleFrames(Effect& blocks, Effect& single, const float* settingsA, const float* settingsB,
                                  size_t frames) {
  for (Effect* effect : {&blocks, &single}) {
    float left[16] = {}, right[16] = {};
    for (int block = 0; block < 400; ++block) {
      effect->setParameters(settingsA);
      effect->process(left, right, 16);
    }
  }
  Noise noise(7);
  const int lengths[] = {16, 300, 1, 7, 64, 16, 45};
  size_t at = 0;
  for (int block = 0; at < frames; ++block) {
    const int n = static_cast<int>(std::min<size_t>(lengths[block % 7], frames - at));
    const float* settings = (block / 20) % 2 ? settingsB : settingsA;
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i) left[i] = noise.next(), right[i] = noise.next();
    std::vector<float> singleLeft = left, singleRight = right;
    blocks.setParameters(settings);
    blocks.process(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      single.setParameters(settings);
      single.process(singleLeft.data() + i, singleRight.data() + i, 1);
    }
    for (int i = 0; i < n; ++i)
      if (std::memcmp(&left[i], &singleLeft[i], sizeof(float)) || std::memcmp(&right[i], &singleRight[i], sizeof(float)))
        return static_cast<long>(at) + i;
    at += static_cast<size_t>(n);
  }
  return -1;
}

inline bool isDenormal(float v) { return v != 0.0f && std::fpclassify(v) == FP_SUBNORMAL; }

}  // namespace effect_test
