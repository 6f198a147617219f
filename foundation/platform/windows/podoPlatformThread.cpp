#include "foundation/platform/podoPlatformThread.h"

#include <windows.h>
#include <objbase.h>

namespace podo::platform {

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
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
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
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, DWORD(threadId));
    if (!thread)
        return THREAD_PRIORITY_NORMAL;
    const int priority = GetThreadPriority(thread);
    CloseHandle(thread);
    return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

} // namespace podo::platform
