#pragma once
// The process-wide lock of what instances share (configuration, tunings' user rows, sound
// library, controller assignment tables): a re-entrant reader/writer lock.
//
// Renders, the MIDI handler and note starts only read the shared data and take it shared, so
// instances render on several threads at once. Whoever changes the shared data takes it
// exclusively and holds it only to swap in what it prepared outside. Readers never queue behind
// a waiting writer: an audio thread waits at most for the short swap of a writer already inside.
//
// Both modes nest on one thread, and shared inside exclusive is free. A thread holding it shared
// may ask for it exclusively (tryLock, or lock, which waits until it is the only reader); only one
// thread at a time may wait for such an upgrade, since two would wait for each other.
// There is one object of this class (its per-thread depths are thread-local).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class EngineSharedLock
{
public:
    EngineSharedLock() = default;
    EngineSharedLock(const EngineSharedLock &) = delete;
    EngineSharedLock &operator=(const EngineSharedLock &) = delete;

    void lockShared();
    void unlockShared();
    void lock();
    // Exclusive without waiting: false when another thread reads or writes.
    bool tryLock();
    void unlock();

    // True when the calling thread holds it in either mode.
    bool heldByThisThread() const;
    // True when a writer sleeps in lock() until readers leave (what the threads' tests wait for).
    bool writerWaits() const;

private:
    bool writingHere() const { return writer.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void wakeWaitingWriters();

    // What every reader touches, alone on its cache line: entering and leaving are one atomic
    // step each, with no mutex a preempted thread could hold while the other renders wait for it.
    struct alignas(64) {
        std::atomic<int> readers{0};        // threads holding it shared (not counting depth)
        std::atomic<bool> writerIn{false};  // a writer holds it or is about to: readers stay out
        std::atomic<int> waitingWriters{0}; // writers waiting for the readers to leave
    } gate;
    // Orders the writers among themselves; readers take it only to sleep.
    mutable std::mutex guard;
    std::condition_variable released;
    std::atomic<std::thread::id> writer{}; // set under guard; compared by each thread with itself
    int writerDepth = 0;                   // touched by the writer only
};

// Holds the lock shared, or exclusively, for a scope.
class EngineReadBlock
{
public:
    explicit EngineReadBlock(EngineSharedLock &lock) : lock(lock) { lock.lockShared(); }
    ~EngineReadBlock() { lock.unlockShared(); }
    EngineReadBlock(const EngineReadBlock &) = delete;
    EngineReadBlock &operator=(const EngineReadBlock &) = delete;

private:
    EngineSharedLock &lock;
};

class EngineWriteBlock
{
public:
    explicit EngineWriteBlock(EngineSharedLock &lock) : lock(lock) { lock.lock(); }
    ~EngineWriteBlock() { lock.unlock(); }
    EngineWriteBlock(const EngineWriteBlock &) = delete;
    EngineWriteBlock &operator=(const EngineWriteBlock &) = delete;

private:
    EngineSharedLock &lock;
};
