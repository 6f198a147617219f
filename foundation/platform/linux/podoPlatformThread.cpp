/*
 * Linux thread and process services: kernel thread ids, process liveness, a name for the
 * process-id space, and per-thread nice values mapped from priority levels. SystemThread wraps
 * std::thread so that start reports failure instead of throwing.
 */
#include "foundation/platform/podoPlatformThread.h"

#include <cerrno>
#include <system_error>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace podo::platform {

int64_t currentThreadId()
{
    // The kernel's id for this thread, which setThreadPriority and threadPriority take as their
    // id.
    return static_cast<int64_t>(::syscall(SYS_gettid));
}

ThreadComponents::ThreadComponents() = default;
ThreadComponents::~ThreadComponents() = default;

int64_t currentProcessId()
{
    return static_cast<int64_t>(getpid());
}

bool processMayBeRunning(int64_t processId)
{
    // Signal 0 only checks the id; any error but ESRCH (such as EPERM for another user's process)
    // still means the process may exist.
    return processId > 0 && (kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH);
}

std::string processIdSpace()
{
    char host[256] = {};
    // Passing size - 1 keeps the zeroed last byte, since gethostname need not terminate a name it
    // truncates.
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = 0;
    // A container counts its processes apart from the machine's.
    struct stat pidNamespace {};
    const unsigned long long inode = stat("/proc/self/ns/pid", &pidNamespace) == 0 ? pidNamespace.st_ino : 0;
    return std::string("linux ") + host + " " + std::to_string(inode);
}

void yieldThread()
{
    sched_yield();
}

namespace {

// Threads of the normal policy differ only by their nice value, which Linux keeps
// per thread: -20 (most favoured) .. 19.
int32_t threadPriorityOfLevel(int32_t level)
{
    // Level 3 and any unknown level fall to the default, nice 0.
    switch (level) {
    case 0: return 19;   // idle
    case 1: return 15;   // lowest
    case 2: return 5;    // below normal
    case 4: return -5;   // above normal
    case 5: return -10;  // highest
    case 6: return -20;  // time-critical
    default: return 0;   // normal
    }
}

} // namespace

bool setThreadPriority(int64_t threadId, int32_t level)
{
    if (threadId <= 0)
        return false;
    // A negative nice usually needs privilege, so asking for a higher level can fail and give
    // false.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), threadPriorityOfLevel(level)) == 0;
}

int32_t threadPriority(int64_t threadId)
{
    // getpriority can return -1 as a real nice value, so errno is cleared first to let the caller
    // tell an error apart.
    errno = 0;
    return static_cast<int32_t>(getpriority(PRIO_PROCESS, static_cast<id_t>(threadId)));
}

} // namespace podo::platform

namespace podo::platform {

SystemThread::SystemThread(SystemThread &&other) noexcept = default;
SystemThread &SystemThread::operator=(SystemThread &&other) noexcept = default;
SystemThread::~SystemThread() = default;

bool SystemThread::start(void (*entry)(void *argument), void *argument)
{
    try {
        // Assigning over a thread that is still joinable calls std::terminate, so start needs a
        // thread that was joined or released.
        thread = std::thread(entry, argument);
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

bool SystemThread::joinable() const
{
    return thread.joinable();
}

bool SystemThread::isCallingThread() const
{
    return thread.get_id() == std::this_thread::get_id();
}

void SystemThread::join()
{
    thread.join();
}

void SystemThread::release()
{
    thread.detach();
}

void *SystemThread::handleForLog() const
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(const_cast<std::thread &>(thread).native_handle()));
}

} // namespace podo::platform
