// The crash report on Windows: the unhandled-exception filter, the faulting module and the stack walk.
#include "crashreport/windExceptionHandler.h"

#include "foundation/podoGlobals.h"
#include "foundation/podoLog.h"
#include "foundation/tests/podoTestFolder.h"
#include "foundation/tests/portable/PortableRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace wind_exception_filter_test {

namespace {

constexpr uint32_t versionWord = 0x01040601;

// Writes the report, then ends the process at once (no debugger is asked).
class ReportAndEnd : public windCrashReporter
{
public:
    ReportAndEnd() : windCrashReporter(versionWord) {}
    bool handle(const windExceptionPointers &pointers) override
    {
        windCrashReporter::handle(pointers);
        return true;
    }
};

__attribute__((noinline)) void writeThrough(volatile int *where)
{
    *where = 1;
}

__attribute__((noinline)) void crashBelow(int depth)
{
    if (depth > 0)
        crashBelow(depth - 1);
    else
        writeThrough(nullptr);
    asm volatile(""); // not a tail call: each level keeps its frame
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The part of a log line after its time stamp and level.
std::string bodyOf(const std::string &line)
{
    const size_t at = line.find("[ERROR] ");
    return at == std::string::npos ? "<no error prefix>" + line : line.substr(at + 8);
}

std::string programName()
{
    const std::string path = qtestos::thisProgram();
    return path.substr(path.find_last_of("\\/") + 1);
}

} // namespace

TEST(windExceptionFilterTest, CrashesWhenAsked)
{
    const char *log = std::getenv("QUORIX_CRASH_LOG");
    if (!log || !*log)
        GTEST_SKIP() << "the child of ACrashInAChildWritesTheReport";
    podo::setLogFile(podoStr(log));
    ReportAndEnd reporter;
    ASSERT_TRUE(reporter.install());
    crashBelow(3);
}

TEST(windExceptionFilterTest, ACrashInAChildWritesTheReport)
{
    podoTestFolder folder;
    const std::string log = folder.path("Quorix.log");
    const qtestos::RunOutput run = qtestos::runProgram(
        {qtestos::thisProgram(), "--gtest_filter=windExceptionFilterTest.CrashesWhenAsked"}, {"QUORIX_CRASH_LOG=" + log});
    EXPECT_EQ(static_cast<uint32_t>(run.exitCode), 0xC0000005u) << run.out << run.err;

    std::vector<std::string> lines;
    for (const std::string &line : linesOf(folder.read("Quorix.log")))
        lines.push_back(bodyOf(line));
    ASSERT_GE(lines.size(), 12u) << folder.read("Quorix.log");
    size_t i = 0;
    while (i < lines.size() && lines[i] != "=== Unhandled Exception Report ===")
        ++i;
    ASSERT_LT(i + 11, lines.size()) << folder.read("Quorix.log");
    EXPECT_EQ(lines[i + 1], std::string("Version: ") + podo::versionToText(versionWord));
    EXPECT_EQ(lines[i + 2], "Exception Code: C0000005 - ACCESS_VIOLATION");

    // "Fault Address: <address> <section>:<offset> <module>": the test program's code section.
    const std::string fault = lines[i + 3];
    ASSERT_EQ(fault.rfind("Fault Address: ", 0), 0u) << fault;
    const std::string faultAddress = fault.substr(15, fault.find(' ', 15) - 15);
    EXPECT_NE(fault.find(" 0001:"), std::string::npos) << fault;
    EXPECT_EQ(fault.substr(fault.size() - programName().size()), programName()) << fault;

    // The stack starts at the faulting instruction and climbs through the recursion's frames, each
    // in the test program, before the walk reaches the runtime.
    ASSERT_EQ(lines[i + 4], "Callstack:");
    size_t frames = 0, framesInProgram = 0;
    size_t at = i + 5;
    for (; at < lines.size() && !lines[at].empty() && lines[at][0] == '\t'; ++at, ++frames) {
        if (frames == 0) {
            EXPECT_EQ(lines[at].substr(1, lines[at].find(' ') - 1), faultAddress) << lines[at];
        }
        if (lines[at].size() >= programName().size() &&
            lines[at].substr(lines[at].size() - programName().size()) == programName())
            ++framesInProgram;
    }
    EXPECT_GE(framesInProgram, 6u) << folder.read("Quorix.log"); // writeThrough, 4 x crashBelow, the test
    ASSERT_LT(at + 6, lines.size());
    EXPECT_EQ(lines[at], "Executable: " + programName());
    EXPECT_EQ(lines[at + 1], "Registers:");
    EXPECT_EQ(lines[at + 2].rfind("\tEAX = ", 0), 0u);
    EXPECT_NE(lines[at + 5].find("\tCS:EIP = "), std::string::npos);
    EXPECT_NE(lines[at + 5].find(":" + faultAddress + "\t"), std::string::npos) << lines[at + 5];
    EXPECT_EQ(lines[at + 6], "==================================");
}

LONG WINAPI someFilter(EXCEPTION_POINTERS *)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

// One handler at a time; destroying it puts the filter that was there before back.
TEST(windExceptionFilterTest, DestroyingTheHandlerRestoresThePreviousFilter)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(&someFilter);
    {
        windExceptionHandler handler;
        ASSERT_TRUE(handler.install());
        windExceptionHandler second;
        EXPECT_FALSE(second.install());
        EXPECT_NE(SetUnhandledExceptionFilter(SetUnhandledExceptionFilter(nullptr)), &someFilter);
    }
    EXPECT_EQ(SetUnhandledExceptionFilter(before), &someFilter);
}

} // namespace wind_exception_filter_test
