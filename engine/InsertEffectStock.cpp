#include "engine/InsertEffectStock.h"

#include <chrono>

namespace engine {

namespace {

// How often the stock's thread looks for taken effects to make again and retired ones to delete.
constexpr auto kRefillInterval = std::chrono::milliseconds(5);

} // namespace

InsertEffectStock::~InsertEffectStock()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    if (builder.joinable())
        builder.join();
    for (auto &places : ready)
        for (std::atomic<CIFX *> &effect : places)
            delete effect.exchange(nullptr);
    for (std::atomic<CIFX *> &effect : retired)
        delete effect.exchange(nullptr);
}

void InsertEffectStock::keepReadyAt(float newRate)
{
    if (!(newRate > 0.0f))
        return;
    rate.store(newRate, std::memory_order_release);
    refill();
    std::lock_guard<std::mutex> hold(lock);
    if (stopping || builder.joinable())
        return;
    try {
        builder = std::thread([this] { run(); });
    } catch (...) {
        // Without the thread, a switch whose effect was taken builds its own where it happens.
    }
}

CIFX *InsertEffectStock::take(int type, float wanted)
{
    const int built = insertEffectBuiltType(type);
    for (int d = 0; d < depthOf(built); ++d) {
        CIFX *effect = ready[built][d].exchange(nullptr, std::memory_order_acq_rel);
        if (!effect)
            continue;
        if (effect->sampleRate == wanted)
            return effect;
        // Made for the rate before a change: of no use without new buffers.
        if (!retire(effect))
            delete effect;
    }
    return nullptr;
}

bool InsertEffectStock::retire(CIFX *effect)
{
    if (!effect)
        return true;
    for (std::atomic<CIFX *> &place : retired) {
        CIFX *empty = nullptr;
        if (place.compare_exchange_strong(empty, effect, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void InsertEffectStock::refill()
{
    std::lock_guard<std::mutex> hold(filling);
    for (std::atomic<CIFX *> &place : retired)
        delete place.exchange(nullptr, std::memory_order_acq_rel);
    const float now = rate.load(std::memory_order_acquire);
    for (int type = 0; type < kInsertEffectTypeCount; ++type) {
        if (insertEffectBuiltType(type) != type)
            continue;
        for (int d = 0; d < depthOf(type); ++d) {
            std::atomic<CIFX *> &place = ready[type][d];
            CIFX *kept = place.load(std::memory_order_acquire);
            if (kept && madeAt[type][d] == now)
                continue;
            // One made for another rate goes, unless a take emptied the place meanwhile.
            if (kept && place.compare_exchange_strong(kept, nullptr, std::memory_order_acq_rel))
                delete kept;
            CIFX *effect = newInsertEffect(type);
            if (!effect)
                continue;
            effect->setSampleRate(now);
            effect->clear();
            CIFX *empty = nullptr;
            if (place.compare_exchange_strong(empty, effect, std::memory_order_acq_rel))
                madeAt[type][d] = now;
            else
                delete effect;
        }
    }
}

void InsertEffectStock::run()
{
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping) {
        hold.unlock();
        refill();
        hold.lock();
        wake.wait_for(hold, kRefillInterval, [this] { return stopping; });
    }
}

} // namespace engine
