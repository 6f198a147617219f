#pragma once

#include <cstdint>
#include <string>

#if !defined(_WIN32)
#include <thread>
#endif

// Thread services of the operating system that the standard library does not give.
namespace podo::platform {

// The system's id of the calling thread (never 0).
int64_t currentThreadId();

// The system's id of this process, and whether a process of that id may still run (true when the
// system cannot tell: a file it may still use is kept).
int64_t currentProcessId();
bool processMayBeRunning(int64_t processId);
// Describes the space in which this process's id is counted: the system, the machine and the
// system's own division of it (a process namespace; a Windows installation or emulator prefix). An id
// written down by another process means something here only when that process described the same.
std::string processIdSpace();

// For the life of the object the calling thread may use the system's component library (COM in a
// single-threaded apartment on Windows; nothing here).
class ThreadComponents
{
public:
    ThreadComponents();
    ~ThreadComponents();
    ThreadComponents(const ThreadComponents &) = delete;
    ThreadComponents &operator=(const ThreadComponents &) = delete;

private:
    bool entered = false;
};

// A thread of the system's own making, running one function. Before it is destroyed or
// replaced it must be joined or released, as a std::thread must.
class SystemThread
{
public:
    SystemThread() = default;
    SystemThread(SystemThread &&other) noexcept;
    SystemThread &operator=(SystemThread &&other) noexcept;
    SystemThread(const SystemThread &) = delete;
    SystemThread &operator=(const SystemThread &) = delete;
    ~SystemThread();

    // Starts entry(argument) on a new thread; false when the system made none.
    bool start(void (*entry)(void *argument), void *argument);
    bool joinable() const;
    bool isCallingThread() const;
    // Waits for the thread to end, then lets it go.
    void join();
    // Lets the thread go without waiting; it runs on by itself.
    void release();
    // The system's handle, for logs only.
    void *handleForLog() const;

private:
#if defined(_WIN32)
    void *handle = nullptr;
    uint32_t id = 0;
#else
    std::thread thread;
#endif
};

// Gives up the rest of the calling thread's time slice.
void yieldThread();

// Sets a live thread's scheduling priority from a level: 0 idle, 1 lowest, 2 below
// normal, 4 above normal, 5 highest, 6 time-critical, anything else normal. Raising
// a thread above normal may need privileges the process lacks. True on success.
bool setThreadPriority(int64_t threadId, int32_t level);

// The thread's present priority in the system's own terms: the nice value here,
// where a higher value is a lower priority.
int32_t threadPriority(int64_t threadId);

} // namespace podo::platform
