#pragma once
// Insert effects made ready beforehand, so that a type switched inside the render (a program change,
// a controller) takes one instead of building it there: building and freeing an effect allocates.

#include "effects/effectFactory.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine {

class InsertEffectStock
{
public:
    InsertEffectStock() = default;
    ~InsertEffectStock();
    InsertEffectStock(const InsertEffectStock &) = delete;
    InsertEffectStock &operator=(const InsertEffectStock &) = delete;

    // Off the audio thread: one effect of every type (two bypass effects, one for each slot of a
    // channel) made, given the rate (its buffers) and cleared before this returns; a thread of the
    // stock's own makes again what is taken.
    void keepReadyAt(float rate);
    // Any thread, never waits nor allocates: a cleared effect of the type the number builds
    // (insertEffectBuiltType) at the rate; null when none is ready.
    CIFX *take(int type, float rate);
    // Any thread, never waits nor frees: the stock's thread deletes the effect. False when too many
    // wait already (the caller deletes it).
    bool retire(CIFX *effect);

private:
    static constexpr int kDepth = 2;
    static constexpr int kRetiredCapacity = 128;
    static int depthOf(int type) { return type == 0 ? kDepth : 1; }
    void refill();
    void run();

    std::atomic<CIFX *> ready[kInsertEffectTypeCount][kDepth] = {};
    float madeAt[kInsertEffectTypeCount][kDepth] = {}; // under filling: a taken effect is no longer ours to read
    std::atomic<CIFX *> retired[kRetiredCapacity] = {};
    std::atomic<float> rate{0.0f};
    std::mutex filling;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread builder;
};

} // namespace engine
