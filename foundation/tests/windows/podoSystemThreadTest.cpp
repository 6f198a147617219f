// The platform's threads on Windows are the runtime's own (_beginthreadex): the handle is the
// system's handle of the running thread, a join waits for its end and a release lets it run on.
#include "foundation/platform/podoPlatformThread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

namespace {

struct Worker {
    std::atomic<DWORD> id{0};
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
};

void work(void *argument)
{
    auto *worker = static_cast<Worker *>(argument);
    worker->id = GetCurrentThreadId();
    while (!worker->go)
        Sleep(1);
    Sleep(50); // still at work when a join that did not wait would return
    worker->finished = true;
}

TEST(SystemThread, RunsOnAThreadWhoseHandleTheSystemKnows)
{
    for (bool joined : {true, false}) {
        SCOPED_TRACE(joined ? "joined" : "released");
        Worker worker;
        podo::platform::SystemThread thread;
        ASSERT_TRUE(thread.start(&work, &worker));
        ASSERT_TRUE(thread.joinable());
        EXPECT_FALSE(thread.isCallingThread());
        while (!worker.id)
            Sleep(1);
        HANDLE handle = static_cast<HANDLE>(thread.handleForLog());
        EXPECT_EQ(GetThreadId(handle), worker.id.load());
        EXPECT_EQ(WaitForSingleObject(handle, 0), DWORD(WAIT_TIMEOUT)) << "it waits for the go";

        podo::platform::SystemThread moved = std::move(thread);
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(moved.handleForLog(), handle);
        if (joined) {
            worker.go = true;
            moved.join();
            EXPECT_TRUE(worker.finished) << "the join returned before the thread ended";
        } else {
            HANDLE own = nullptr;
            ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0));
            moved.release();
            worker.go = true;
            EXPECT_EQ(WaitForSingleObject(own, 10000), DWORD(WAIT_OBJECT_0));
            CloseHandle(own);
        }
        EXPECT_FALSE(moved.joinable());
    }
}

} // namespace
