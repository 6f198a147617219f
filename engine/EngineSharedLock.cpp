#include "engine/EngineSharedLock.h"

#include <chrono>

namespace {

// This thread's nesting: shared holds counted as a reader, and shared holds taken while it
// already wrote (those cost nothing). In the thread's static block: a plug-in that a host loads
// late then never asks the loader for a block of its own, which sanitizers misread at exit.
thread_local int sharedDepth __attribute__((tls_model("initial-exec"))) = 0;
thread_local int sharedInsideWrite __attribute__((tls_model("initial-exec"))) = 0;

// The guard is held for a few instructions at a time: a thread that finds it taken tries again
// for a while rather than sleep, since waking an audio thread can take far longer than the hold.
constexpr int kGuardSpins = 1000;

// A writer holds it only to swap in what it prepared: a reader that finds one inside waits that
// long on its own core before it sleeps on the condition.
constexpr auto kWriterSpin = std::chrono::microseconds(100);

void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::unique_lock<std::mutex> enterGuard(std::mutex &guard)
{
    for (int spin = 0; spin < kGuardSpins; ++spin)
        if (guard.try_lock())
            return std::unique_lock<std::mutex>(guard, std::adopt_lock);
    return std::unique_lock<std::mutex>(guard);
}

} // namespace

// A reader counts itself in, then looks for a writer; a writer announces itself, then counts the
// readers. Both steps are sequentially consistent, so of a reader and a writer entering at once
// at least one sees the other, and whoever sees the other backs out.
void EngineSharedLock::lockShared()
{
    // A nested hold changes only this thread's depth.
    if (sharedDepth > 0) {
        ++sharedDepth;
        return;
    }
    if (writingHere()) {
        ++sharedInsideWrite;
        return;
    }
    for (;;) {
        gate.readers.fetch_add(1);
        if (!gate.writerIn.load())
            break;
        gate.readers.fetch_sub(1);
        wakeWaitingWriters();
        const auto until = std::chrono::steady_clock::now() + kWriterSpin;
        for (int spin = 1; gate.writerIn.load(std::memory_order_relaxed); ++spin) {
            spinPause();
            if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until)
                break;
        }
        if (gate.writerIn.load()) {
            std::unique_lock<std::mutex> hold = enterGuard(guard);
            released.wait(hold, [this] { return !gate.writerIn.load(); });
        }
    }
    sharedDepth = 1;
}

void EngineSharedLock::unlockShared()
{
    if (sharedInsideWrite > 0) {
        --sharedInsideWrite;
        return;
    }
    if (sharedDepth > 1) {
        --sharedDepth;
        return;
    }
    sharedDepth = 0;
    gate.readers.fetch_sub(1);
    wakeWaitingWriters();
}

bool EngineSharedLock::writerWaits() const
{
    // A writer counts itself waiting and goes to sleep without letting go of the guard in between.
    std::lock_guard<std::mutex> hold(guard);
    return gate.waitingWriters.load() > 0;
}

void EngineSharedLock::wakeWaitingWriters()
{
    // A writer counts itself waiting before it counts the readers, under the guard: taking the
    // guard here means it either saw this reader gone or is already waiting for the notice.
    if (gate.waitingWriters.load() > 0) {
        std::lock_guard<std::mutex> hold(guard);
        released.notify_all();
    }
}

void EngineSharedLock::lock()
{
    std::unique_lock<std::mutex> hold(guard);
    if (writingHere()) {
        ++writerDepth;
        return;
    }
    const int own = sharedDepth > 0 ? 1 : 0;
    gate.waitingWriters.fetch_add(1);
    for (;;) {
        released.wait(hold, [this, own] { return !gate.writerIn.load() && gate.readers.load() == own; });
        gate.writerIn.store(true);
        if (gate.readers.load() == own)
            break;
        // A reader came in meanwhile: it keeps the lock, and this writer waits for it to leave.
        gate.writerIn.store(false);
        released.notify_all();
    }
    gate.waitingWriters.fetch_sub(1);
    writer.store(std::this_thread::get_id(), std::memory_order_relaxed);
    writerDepth = 1;
}

bool EngineSharedLock::tryLock()
{
    std::lock_guard<std::mutex> hold(guard);
    if (writingHere()) {
        ++writerDepth;
        return true;
    }
    const int own = sharedDepth > 0 ? 1 : 0;
    if (gate.writerIn.load() || gate.readers.load() != own)
        return false;
    gate.writerIn.store(true);
    if (gate.readers.load() != own) {
        gate.writerIn.store(false);
        released.notify_all();
        return false;
    }
    writer.store(std::this_thread::get_id(), std::memory_order_relaxed);
    writerDepth = 1;
    return true;
}

void EngineSharedLock::unlock()
{
    std::lock_guard<std::mutex> hold(guard);
    if (--writerDepth > 0)
        return;
    writer.store(std::thread::id(), std::memory_order_relaxed);
    gate.writerIn.store(false);
    released.notify_all();
}

bool EngineSharedLock::heldByThisThread() const { return sharedDepth > 0 || writingHere(); }
