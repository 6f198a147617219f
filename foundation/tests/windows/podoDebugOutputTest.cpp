#include "foundation/podoLog.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The system raises these for each text sent to the debugger's channel, a debugger attached or not.
constexpr DWORD printException = 0x40010006;     // narrow text
constexpr DWORD printExceptionWide = 0x4001000A; // wide text

volatile LONG printed = 0;

LONG CALLBACK countPrints(EXCEPTION_POINTERS *exception)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code == printException || code == printExceptionWide)
        InterlockedIncrement(&printed);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A viewer of the system's debugger output listens without being the process's debugger: the
// text goes out whether or not one is attached.
TEST(DebugOutput, ReachesTheSystemWithoutADebuggerAttached)
{
    ASSERT_FALSE(IsDebuggerPresent());
    const podo::DebugSink previous = podo::setDebugSink(nullptr);
    PVOID handler = AddVectoredExceptionHandler(1, countPrints);
    ASSERT_NE(handler, nullptr);
    printed = 0;
    podo::debugOutput(u"a line for the debugger\n");
    RemoveVectoredExceptionHandler(handler);
    podo::setDebugSink(previous);
    EXPECT_GE(printed, 1);
}

} // namespace
