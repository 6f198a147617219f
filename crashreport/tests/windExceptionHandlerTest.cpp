/*
 * Tests the crash reporter's signal handler on a POSIX build. writeReport is checked line by line
 * against a hand-filled ExceptionReport, and a derived class replaces one section of it.
 * Installing and destroying handlers must take over and then give back the five signal actions and
 * the alternate stack. On x86-64, real faults are raised in forked children; the parent then reads
 * the log the child left. LogFile points the logger at a fresh folder for each case, and logLines
 * strips the time stamp and CR LF from each line so the expectations compare only line bodies.
 */
#include "crashreport/windExceptionHandler.h"

#include "foundation/podoLog.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace wind_exception_handler_test {

namespace {

constexpr uint32_t versionWord = 0x01040601;

std::string executablePath()
{
    char path[4096];
    // readlink writes no terminator and returns -1 on failure, so the length comes from n and a
    // failure gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string executableName()
{
    const std::string path = executablePath();
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// The lines of a log file, each checked for the logger's form: "[yyyy/mm/dd hh:mm:ss] " and CR LF,
// which are removed; a line without them is marked.
std::vector<std::string> logLines(const std::string &text)
{
    std::vector<std::string> lines;
    // In this pattern, each '0' stands for any digit and every other character must match exactly.
    const std::string shape = "[0000/00/00 00:00:00] ";
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        // A tail without CR LF is kept but marked, and the loop ends there; text that ends in CR
        // LF adds no empty last line.
        if (end == std::string::npos) {
            lines.push_back("<no line end>" + text.substr(at));
            break;
        }
        std::string line = text.substr(at, end - at);
        bool stamped = line.size() >= shape.size();
        for (size_t i = 0; stamped && i < shape.size(); ++i)
            stamped = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        lines.push_back(stamped ? line.substr(shape.size()) : "<no stamp>" + line);
        // Skips both bytes of the CR LF.
        at = end + 2;
    }
    return lines;
}

// A debug sink that drops everything, so the report is not echoed to the debugger channel during
// these tests.
void discard(const char16_t *) {}

// Keeps the logger pointed at a log file in a fresh folder for one test (the debugger output is
// dropped).
class LogFile
{
public:
    // path can use folder here only because folder is declared first and so is constructed first.
    LogFile() : path(folder.path("Quorix.log"))
    {
        podoStr text(path.c_str());
        podo::setLogFile(text);
        // setDebugSink hands back the sink it replaced; the destructor puts that sink back.
        previousSink = podo::setDebugSink(&discard);
    }
    ~LogFile()
    {
        podo::setDebugSink(previousSink);
        podo::closeLog();
    }
    std::vector<std::string> lines() const { return logLines(folder.read("Quorix.log")); }

    podoTestFolder folder;
    std::string path;
    podo::DebugSink previousSink;
};

// Widens each byte on its own, so only ASCII text converts as written; the caller must keep text
// within the target buffer.
void copyWide(char16_t *into, const char *text)
{
    size_t i = 0;
    for (; text[i]; ++i)
        into[i] = static_cast<char16_t>(text[i]);
    into[i] = 0;
}

// Whole 64-bit addresses; values that fit in 32 bits keep the eight-digit form.
TEST(windExceptionHandlerTest, WritesTheReportSectionBySection)
{
    // Frame 0's counter 0x00007FF612345678 prints without leading zeros as 7FF612345678, while
    // frame 1's 0x401234 fits in 32 bits and prints as 00401234.
    StackFrameRecord frames[2];
    frames[0].programCounter = 0x00007FF612345678;
    frames[0].framePointer = 0x00007FFD00001000;
    frames[0].section = 2;
    frames[0].offset = 0x12345678;
    copyWide(frames[0].module, "/opt/kestrane/Quorix.so");
    frames[1].programCounter = 0x401234;
    frames[1].framePointer = 0x00007FFD00001040;
    frames[1].section = 1;
    frames[1].offset = 0x1234;
    copyWide(frames[1].module, "/usr/bin/host");

    ExceptionReport report;
    report.code = 11;
    // The ü must reach the log as the UTF-8 bytes C3 BC.
    report.codeText = u"SIGSEGV: address not mapped \u00fc";
    report.faultAddress = 0x00007FF612345678;
    report.faultSection = 2;
    // A fault offset wider than 32 bits prints in full as 123456789A, and section 2 prints as
    // 0002.
    report.faultOffset = 0x123456789A;
    copyWide(report.faultModule, "/opt/kestrane/Quorix.so");
    for (int i = 0; i < windRegister::count; ++i)
        report.registers[i] = 0x1111111100000000ULL * (i % 2) + 0x100 + i;
    // Segment registers print as four digits, so 0x33 becomes 0033.
    report.registers[windRegister::cs] = 0x33;
    report.registers[windRegister::ss] = 0x2B;
    report.registers[windRegister::ds] = 0;
    report.registers[windRegister::es] = 0;
    report.registers[windRegister::fs] = 0;
    report.registers[windRegister::gs] = 0;
    report.registers[windRegister::eip] = 0x00007FF612345678;
    report.registers[windRegister::esp] = 0x00007FFD00000FF8;

    const std::vector<std::string> head = {
        "[ERROR] === Unhandled Exception Report ===",
        "[ERROR] Version: 1.4.6.1",
        "[ERROR] Exception Code: 0000000B - SIGSEGV: address not mapped \xc3\xbc",
        "[ERROR] Fault Address: 7FF612345678 0002:123456789A /opt/kestrane/Quorix.so",
        "[ERROR] Callstack:",
    };
    const std::vector<std::string> frameLines = {
        "[ERROR] \t7FF612345678 - 7FFD00001000 0002:12345678 /opt/kestrane/Quorix.so",
        "[ERROR] \t00401234 - 7FFD00001040 0001:00001234 /usr/bin/host",
    };
    const std::vector<std::string> tail = {
        "[ERROR] Executable: " + executableName(),
        "[ERROR] Registers:",
        "[ERROR] \tEAX = 00000100\tEBX = 1111111100000101\tECX = 00000102\tEDX = 1111111100000103",
        "[ERROR] \tESI = 00000104\tEDI = 1111111100000105\tFlags = 00000106",
        "[ERROR] \tDS = 0000\tES = 0000\tFS = 0000\tGS = 0000",
        "[ERROR] \tCS:EIP = 0033:7FF612345678\tSS:ESP = 002B:7FFD00000FF8\tEBP = 111111110000010B",
        "[ERROR] ==================================",
    };
    // Runs once with two frames and once with none; with none, the Callstack header stays but no
    // frame lines follow it.
    for (const uint32_t frameCount : {2u, 0u}) {
        SCOPED_TRACE(frameCount);
        // Created inside the loop so each pass reads a log of its own.
        LogFile log;
        report.frames = frameCount ? frames : nullptr;
        report.frameCount = frameCount;
        windExceptionHandler handler;
        handler.writeReport(versionWord, report);
        std::vector<std::string> expected = head;
        if (frameCount)
            expected.insert(expected.end(), frameLines.begin(), frameLines.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(log.lines(), expected);
    }
}

// The sections are called through the object, so a derived handler can replace one.
TEST(windExceptionHandlerTest, DerivedHandlerReplacesASection)
{
    class Quiet : public windExceptionHandler
    {
    public:
        // logLine formats in printf style, as the expected line "withheld (-5)" shows.
        void logRegisters(const ExceptionReport &) override { logLine("Registers: %s (%d)", "withheld", -5); }
    };
    LogFile log;
    ExceptionReport report;
    report.codeText = u"SIGABRT: abort";
    report.code = 6;
    Quiet handler;
    handler.writeReport(0x02000000, report);
    const std::vector<std::string> lines = log.lines();
    // Eight lines: header, version, code, fault, Callstack, Executable, the one replaced Registers
    // line and the end marker.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "[ERROR] Version: 2.0");
    EXPECT_EQ(lines[2], "[ERROR] Exception Code: 00000006 - SIGABRT: abort");
    // Fault fields left as constructed print as zeros, followed by an empty module name.
    EXPECT_EQ(lines[3], "[ERROR] Fault Address: 00000000 0000:00000000 ");
    EXPECT_EQ(lines[6], "[ERROR] Registers: withheld (-5)");
}

// handle returns a fixed answer and writes nothing, so filter's result can be checked on its own.
struct Answering : windExceptionHandler {
    explicit Answering(bool answer) : answer(answer) {}
    bool handle(const windExceptionPointers &) override { return answer; }
    bool answer;
};

bool sameAction(const struct sigaction &a, const struct sigaction &b)
{
    // Compares only the handler field that SA_SIGINFO selects; masks and other flags are ignored.
    return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
           ((a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler);
}

// One registered handler per process; destroying it puts back what was there before, and destroying
// one that never installed changes nothing.
TEST(windExceptionHandlerTest, InstallsOnceAndRestoresThePreviousHandlers)
{
    // The five signals the handler takes over.
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    struct sigaction before[5];
    for (int i = 0; i < 5; ++i)
        sigaction(signals[i], nullptr, &before[i]);
    stack_t stackBefore{};
    // Recorded so the test can check that the alternate stack set up by install is taken down
    // again.
    sigaltstack(nullptr, &stackBefore);

    windExceptionPointers pointers;
    pointers.signal = SIGSEGV;
    // With no handler registered, filter returns 0.
    EXPECT_EQ(windExceptionHandler::filter(pointers), 0); // nothing registered
    {
        auto *first = new Answering(true);
        ASSERT_TRUE(first->install());
        EXPECT_TRUE(first->isInstalled());
        struct sigaction installed[5];
        for (int i = 0; i < 5; ++i) {
            sigaction(signals[i], nullptr, &installed[i]);
            EXPECT_FALSE(sameAction(installed[i], before[i])) << signals[i];
            // SA_ONSTACK lets the handler run on the alternate stack, which the stack-overflow
            // crash needs.
            EXPECT_TRUE(installed[i].sa_flags & SA_ONSTACK);
        }
        EXPECT_EQ(windExceptionHandler::filter(pointers), 1);
        // filter asks handle again on each call, so changing the answer after install changes the
        // result.
        first->answer = false;
        EXPECT_EQ(windExceptionHandler::filter(pointers), 0);

        auto *second = new Answering(true);
        // A second install fails while the first is registered, and deleting the loser must leave
        // the first one's actions in place.
        EXPECT_FALSE(second->install());
        delete second;
        for (int i = 0; i < 5; ++i) {
            struct sigaction now;
            sigaction(signals[i], nullptr, &now);
            EXPECT_TRUE(sameAction(now, installed[i])) << signals[i];
        }
        delete first;
    }
    for (int i = 0; i < 5; ++i) {
        struct sigaction after;
        sigaction(signals[i], nullptr, &after);
        EXPECT_TRUE(sameAction(after, before[i])) << signals[i];
    }
    stack_t stackAfter{};
    sigaltstack(nullptr, &stackAfter);
    EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
    EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
    EXPECT_EQ(windExceptionHandler::filter(pointers), 0);

    // A new handler can be installed once the old one is gone.
    Answering again(false);
    // `again` is destroyed at the end of the test, which restores the actions once more.
    EXPECT_TRUE(again.install());
}

// ---- Crashes, each in a child process --------------------------------------------------------

#if defined(__x86_64__)

std::string bytesFile; // the SIGBUS case maps it

// volatile keeps the compiler from proving the recursion endless and changing it.
volatile bool deeper = true;

[[gnu::noinline]] void stackOverflow(int depth)
{
    // Each level takes a 1 KiB frame; the store after the call keeps the call from becoming a tail
    // call, so the stack grows until it overflows.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (deeper)
        stackOverflow(depth + 1);
    frame[1] = frame[0];
}

// Faults made with instructions of their own, so no sanitizer check stands in their way.
[[gnu::noinline]] void crashBy(int kind)
{
    switch (kind) {
    // A store to address 16, which is not mapped, gives SIGSEGV.
    case 0: asm volatile("movl $1, (%0)" : : "r"(reinterpret_cast<int *>(16)) : "memory"); break;
    // edx:eax holds 1 and is divided by a zero register, which gives SIGFPE for integer divide by
    // zero.
    case 1: asm volatile("xorl %%edx, %%edx\n\tmovl $1, %%eax\n\tidivl %0" : : "r"(0) : "eax", "edx"); break;
    // On x86-64 this is an undefined instruction, so it raises SIGILL and never falls through into
    // abort.
    case 2: __builtin_trap();
    // abort raises SIGABRT inside the C library, which is why this case expects a libc fault
    // module.
    case 3: abort();
    case 4: {
        // The file is truncated to zero length, so the mapped page lies past its end and the store
        // gives SIGBUS.
        const int fd = open(bytesFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        auto *page = static_cast<char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        asm volatile("movb $1, (%0)" : : "r"(page) : "memory"); // past the end of the empty file
        break;
    }
    // Overflows the stack, which gives SIGSEGV while the handler runs on its alternate stack.
    case 5: stackOverflow(0); break;
    }
}

// The child: the default action as the previous handler, the reporter installed, then the crash.
void crashWithReporter(const std::string &logPath, int signal, int kind)
{
    // Makes the default action the previous one, so after the report the process dies by the same
    // signal, as KilledBySignal expects.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    podo::setLogFile(podoStr(logPath.c_str()));
    // Never deleted, so it stays installed when crashBy faults.
    auto *reporter = new windCrashReporter(versionWord);
    if (!reporter->install())
        _exit(3);
    crashBy(kind);
    _exit(4); // not reached
}

// Returns the token after `after`, up to the next space or tab, or an empty string if `after` is
// absent.
std::string field(const std::string &line, const std::string &after)
{
    const size_t at = line.find(after);
    if (at == std::string::npos)
        return "";
    const size_t start = at + after.size();
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

TEST(windExceptionHandlerDeathTest, CrashIsReportedAndEndsTheProcess)
{
    // The fast style forks without a fresh exec, so the child sees state set just before, such as
    // bytesFile.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char *title;
        int kind;
        int signal;
        const char *codeLine;
        bool inExecutable; // the faulting instruction is in this program (else in the C library)
    } cases[] = {
        {"null write", 0, SIGSEGV, "Exception Code: 0000000B - SIGSEGV: address not mapped", true},
        {"divide by zero", 1, SIGFPE, "Exception Code: 00000008 - SIGFPE: integer divide by zero", true},
        {"trap", 2, SIGILL, "Exception Code: 00000004 - SIGILL: ", true},
        {"abort", 3, SIGABRT, "Exception Code: 00000006 - SIGABRT: abort", false},
        {"mapped file gone", 4, SIGBUS, "Exception Code: 00000007 - SIGBUS: nonexistent physical address", true},
        {"stack overflow", 5, SIGSEGV, "Exception Code: 0000000B - SIGSEGV: ", true},
    };
    const std::string executable = executablePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        podoTestFolder folder;
        const std::string logPath = folder.path("Quorix.log");
        bytesFile = folder.path("bytes.bin");
        EXPECT_EXIT(crashWithReporter(logPath, c.signal, c.kind), testing::KilledBySignal(c.signal), "");

        const std::vector<std::string> lines = logLines(folder.read("Quorix.log"));
        ASSERT_GE(lines.size(), 13u);
        EXPECT_EQ(lines[0], "[ERROR] === Unhandled Exception Report ===");
        EXPECT_EQ(lines[1], "[ERROR] Version: 1.4.6.1");
        // Only a prefix is compared, so for the trap and stack-overflow cases just the text up to
        // the colon is fixed.
        EXPECT_EQ(lines[2].rfind(std::string("[ERROR] ") + c.codeLine, 0), 0u) << lines[2];
        const std::string &fault = lines[3];
        ASSERT_EQ(fault.rfind("[ERROR] Fault Address: ", 0), 0u);
        if (c.inExecutable)
            EXPECT_EQ(fault.substr(fault.rfind(' ') + 1), executable);
        else
            EXPECT_NE(fault.find("libc"), std::string::npos) << fault;
        EXPECT_EQ(lines[4], "[ERROR] Callstack:");
        // The stack starts at the faulting instruction and passes through this test.
        const std::string faultAddress = field(fault, "Fault Address: ");
        // The first frame's address must equal the fault address.
        EXPECT_EQ(field(lines[5], "\t"), faultAddress);
        size_t at = 5;
        bool throughTest = false;
        while (at < lines.size() && lines[at].rfind("[ERROR] \t", 0) == 0) {
            // A frame's module is its last space-separated token.
            throughTest = throughTest || lines[at].substr(lines[at].rfind(' ') + 1) == executable;
            ++at;
        }
        EXPECT_GE(at - 5, 2u);
        EXPECT_TRUE(throughTest);
        // Exactly seven lines follow the frames: Executable, Registers, four register lines and
        // the end marker.
        ASSERT_EQ(lines.size(), at + 7);
        EXPECT_EQ(lines[at], "[ERROR] Executable: " + executableName());
        EXPECT_EQ(lines[at + 1], "[ERROR] Registers:");
        // The field reads SSSS:address, and substr(5) skips the four segment digits and the colon.
        EXPECT_EQ(field(lines[at + 5], "CS:EIP = ").substr(5), faultAddress);
        EXPECT_EQ(lines[at + 6], "[ERROR] ==================================");
    }
}

void crashWithDebugChannel(const std::string &logPath, const char *debug)
{
    setenv("QUORIX_DEBUG", debug, 1);
    crashWithReporter(logPath, SIGSEGV, 0);
}

// The report goes to the log file and, only while the debugger channel listens, to standard error with
// the same timestamped lines.
TEST(windExceptionHandlerDeathTest, ReportReachesStandardErrorOnlyWhenTheDebuggerListens)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    podoTestFolder folder;
    const std::string logPath = folder.path("Quorix.log");
    // With the channel off, the child writes nothing to standard error.
    EXPECT_EXIT(crashWithDebugChannel(logPath, "0"), testing::KilledBySignal(SIGSEGV), "^$");
    EXPECT_EXIT(crashWithDebugChannel(logPath, "1"), testing::KilledBySignal(SIGSEGV),
                "^\\[[0-9/]+ [0-9:]+\\] \\[ERROR\\] === Unhandled Exception Report ===\n"
                "\\[[0-9/]+ [0-9:]+\\] \\[ERROR\\] Version: 1\\.4\\.6\\.1\n");
    const std::vector<std::string> lines = logLines(folder.read("Quorix.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[ERROR] === Unhandled Exception Report ===");
}

void previousHandler(int, siginfo_t *, void *)
{
    // Only open, write and _exit are used here, and the log path comes from the environment
    // because the handler has no other way to reach it.
    const int fd = open(getenv("QUORIX_TEST_LOG"), O_WRONLY | O_APPEND);
    // Ends in CR LF, so logLines keeps it as a line of its own, marked as having no stamp.
    const char marker[] = "previous handler ran\r\n";
    write(fd, marker, sizeof marker - 1);
    // Exit code 42 shows this handler ran rather than the default action.
    _exit(42);
}

struct Reporting : windCrashReporter {
    explicit Reporting(bool takesCare) : windCrashReporter(versionWord), takesCare(takesCare) {}
    bool handle(const windExceptionPointers &pointers) override
    {
        windCrashReporter::handle(pointers);
        // Writes the report first; returning true means the crash was taken care of.
        return takesCare;
    }
    bool takesCare;
};

void crashOverPreviousHandler(const std::string &logPath, bool takesCare)
{
    setenv("QUORIX_TEST_LOG", logPath.c_str(), 1);
    struct sigaction previous {};
    previous.sa_sigaction = &previousHandler;
    previous.sa_flags = SA_SIGINFO;
    // Installed before the reporter, so the reporter finds it as the previous action.
    sigaction(SIGSEGV, &previous, nullptr);
    podo::setLogFile(podoStr(logPath.c_str()));
    auto *reporter = new Reporting(takesCare);
    if (!reporter->install())
        _exit(3);
    crashBy(0);
    _exit(4);
}

// After the report the previous handler runs, unless the handler took care of the crash.
TEST(windExceptionHandlerDeathTest, PreviousHandlerRunsAfterTheReport)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const bool takesCare : {false, true}) {
        SCOPED_TRACE(takesCare);
        podoTestFolder folder;
        const std::string logPath = folder.path("Quorix.log");
        // When the handler takes care of the crash, the process still dies by SIGSEGV; otherwise
        // the previous handler ends it with 42.
        if (takesCare)
            EXPECT_EXIT(crashOverPreviousHandler(logPath, true), testing::KilledBySignal(SIGSEGV), "");
        else
            EXPECT_EXIT(crashOverPreviousHandler(logPath, false), testing::ExitedWithCode(42), "");
        const std::vector<std::string> lines = logLines(folder.read("Quorix.log"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[ERROR] === Unhandled Exception Report ===");
        // The marker is the last line only when the previous handler ran.
        EXPECT_EQ(lines.back() == "<no stamp>previous handler ran", !takesCare);
    }
}

#endif

} // namespace

} // namespace wind_exception_handler_test
