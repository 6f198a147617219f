/*
 * Provides threads, process and thread queries, and per-thread COM set-up on Windows. SystemThread
 * owns a thread handle in the manner of std::thread. start creates the thread through
 * _beginthreadex, passing a heap record that threadEntry frees before calling the entry. The
 * handle must be given up by join or release before the object is destroyed or assigned over, or
 * the process terminates. Priorities are set as small levels mapped to system values but read back
 * as system values.
 */
#include "foundation/platform/podoPlatformThread.h"

#include "foundation/platform/windows/podoWinText.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <exception>
#include <utility>

namespace podo::platform {

// Enters a single-threaded apartment. entered is set for S_OK and S_FALSE alike, so the destructor
// balances either. A failure, such as a different apartment already on the thread, leaves nothing
// to undo.
ThreadComponents::ThreadComponents()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised on this thread, and still to be balanced.
    entered = result == S_OK || result == S_FALSE;
}

ThreadComponents::~ThreadComponents()
{
    if (entered)
        CoUninitialize();
}

int64_t currentThreadId()
{
    return static_cast<int64_t>(GetCurrentThreadId());
}

int64_t currentProcessId()
{
    return static_cast<int64_t>(GetCurrentProcessId());
}

bool processMayBeRunning(int64_t processId)
{
    if (processId <= 0 || processId > 0xFFFFFFFFll)
        return false;
    // Opening can fail for a running process that the caller may not query. For that reason only
    // an invalid-parameter error counts as gone.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    // A zero timeout only polls. WAIT_TIMEOUT means the process object is not yet signalled, so
    // the process has not exited.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::string processIdSpace()
{
    // A failed host-name lookup or a missing machine number leaves that part empty. An empty
    // number, for example, gives "windows host " with a trailing space.
    wchar_t host[256] = {};
    DWORD length = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, host, &length))
        host[0] = 0;
    // The installation's own number: each prefix of an emulator has one too, and its server counts
    // the processes of that prefix only.
    wchar_t guid[64] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        // One wide unit is held back so the buffer, zeroed above, stays terminated however long
        // the stored value is.
        DWORD type = 0, bytes = sizeof guid - sizeof(wchar_t);
        if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE *>(guid), &bytes) != ERROR_SUCCESS ||
            type != REG_SZ)
            guid[0] = 0;
        RegCloseKey(key);
    }
    return "windows " + win::narrow(host) + " " + win::narrow(guid);
}

void yieldThread()
{
    SwitchToThread();
}

namespace {

int threadPriorityOfLevel(int32_t level)
{
    switch (level) {
    case 0: return THREAD_PRIORITY_IDLE;
    case 1: return THREAD_PRIORITY_LOWEST;
    case 2: return THREAD_PRIORITY_BELOW_NORMAL;
    case 4: return THREAD_PRIORITY_ABOVE_NORMAL;
    case 5: return THREAD_PRIORITY_HIGHEST;
    case 6: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return THREAD_PRIORITY_NORMAL;
    }
}

} // namespace

bool setThreadPriority(int64_t threadId, int32_t level)
{
    if (threadId <= 0)
        return false;
    HANDLE thread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, DWORD(threadId));
    if (!thread)
        return false;
    const bool done = SetThreadPriority(thread, threadPriorityOfLevel(level)) != 0;
    CloseHandle(thread);
    return done;
}

int32_t threadPriority(int64_t threadId)
{
    // Returns the system's priority value, not a level, and normal when the thread cannot be
    // opened or queried.
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, DWORD(threadId));
    if (!thread)
        return THREAD_PRIORITY_NORMAL;
    const int priority = GetThreadPriority(thread);
    CloseHandle(thread);
    return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

namespace {

struct ThreadStart {
    void (*entry)(void *argument);
    void *argument;
};

unsigned __stdcall threadEntry(void *record)
{
    // The record is copied and freed before the entry runs, so it is released even when the entry
    // never returns.
    const ThreadStart start = *static_cast<ThreadStart *>(record);
    delete static_cast<ThreadStart *>(record);
    start.entry(start.argument);
    return 0;
}

} // namespace

SystemThread::SystemThread(SystemThread &&other) noexcept
    : handle(std::exchange(other.handle, nullptr)), id(std::exchange(other.id, 0))
{
}

SystemThread &SystemThread::operator=(SystemThread &&other) noexcept
{
    if (handle) // as std::thread: replacing a thread not yet joined or released is a fault
        std::terminate();
    handle = std::exchange(other.handle, nullptr);
    id = std::exchange(other.id, 0);
    return *this;
}

SystemThread::~SystemThread()
{
    if (handle)
        std::terminate();
}

bool SystemThread::start(void (*entry)(void *argument), void *argument)
{
    if (handle)
        return false;
    // From here on the record belongs to the new thread, or it is freed below when creation fails.
    auto *record = new ThreadStart{entry, argument};
    // The runtime's own thread start, so that the runtime library is set up for the thread.
    unsigned threadId = 0;
    const uintptr_t made = _beginthreadex(nullptr, 0, &threadEntry, record, 0, &threadId);
    if (!made) {
        delete record;
        return false;
    }
    handle = reinterpret_cast<void *>(made);
    id = threadId;
    return true;
}

bool SystemThread::joinable() const
{
    return handle != nullptr;
}

bool SystemThread::isCallingThread() const
{
    return handle && id == GetCurrentThreadId();
}

void SystemThread::join()
{
    if (!handle)
        return;
    WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
    release();
}

// Closes the handle without waiting. The thread runs on detached, and the object becomes empty, so
// start may be called again.
void SystemThread::release()
{
    if (!handle)
        return;
    CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
    id = 0;
}

void *SystemThread::handleForLog() const
{
    return handle;
}

} // namespace podo::platform
