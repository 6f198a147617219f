// The crash report's lines and the one registered handler, the same on every platform: each
// platform's handler fills the report and writes its lines. Nothing here allocates, so the report can be written from a signal handler.
#include "crashreport/windExceptionHandler.h"
#include "crashreport/windExceptionReport.h"

#include "foundation/podoGlobals.h"
#include "foundation/podoUtf.h"

#include <cstring>

namespace {

constexpr size_t textSize = 1024; // one name or text of a line
constexpr size_t pathSize = 4096; // the executable's path

// UTF-16 text of at most `most` units as UTF-8 into a buffer of `size` bytes, terminated.
const char *utf8Of(const char16_t *text, size_t most, char *buffer, size_t size)
{
    std::memset(buffer, 0, size);
    if (!text)
        return buffer;
    size_t length = 0;
    while (length < most && text[length])
        ++length;
    podo::utf16ToUtf8(text, length, buffer, size - 1);
    return buffer;
}

// The report of the one crash this process can have, in static storage: the stack may be the one
// that overflowed.
ExceptionReport crashReport;
StackFrameRecord crashFrames[windCrashReporter::mostFrames];

} // namespace

std::atomic<windExceptionHandler *> windreport::registeredHandler{nullptr};

bool windExceptionHandler::isInstalled() const
{
    return windreport::registeredHandler.load() == this;
}

int windExceptionHandler::filter(const windExceptionPointers &pointers)
{
    windExceptionHandler *handler = windreport::registeredHandler.load();
    return handler && handler->handle(pointers) ? 1 : 0;
}

bool windCrashReporter::handle(const windExceptionPointers &pointers)
{
    describe(pointers, crashReport, crashFrames, mostFrames);
    writeReport(version, crashReport);
    return false;
}

bool windExceptionHandler::handle(const windExceptionPointers &)
{
    return false;
}

void windExceptionHandler::logExceptionCode(const ExceptionReport &report)
{
    char text[textSize];
    logLine("Exception Code: %08X - %s", report.code, utf8Of(report.codeText, textSize / 3, text, sizeof text));
}

void windExceptionHandler::logFaultAddress(const ExceptionReport &report)
{
    char module[textSize];
    logLine("Fault Address: %08llX %04llX:%08llX %s", static_cast<unsigned long long>(report.faultAddress),
            static_cast<unsigned long long>(report.faultSection), static_cast<unsigned long long>(report.faultOffset),
            utf8Of(report.faultModule, exceptionModulePathSize, module, sizeof module));
}

void windExceptionHandler::logCallStack(const ExceptionReport &report)
{
    logLine("Callstack:");
    char module[textSize];
    for (uint32_t i = 0; i < report.frameCount && report.frames; ++i) {
        const StackFrameRecord &frame = report.frames[i];
        logLine("\t%08llX - %08llX %04llX:%08llX %s", static_cast<unsigned long long>(frame.programCounter),
                static_cast<unsigned long long>(frame.framePointer), static_cast<unsigned long long>(frame.section),
                static_cast<unsigned long long>(frame.offset),
                utf8Of(frame.module, exceptionModulePathSize, module, sizeof module));
    }
    char path[pathSize];
    logLine("Executable: %s", windreport::executableName(path, sizeof path));
}

void windExceptionHandler::logRegisters(const ExceptionReport &report)
{
    const auto r = [&report](int index) { return static_cast<unsigned long long>(report.registers[index]); };
    using namespace windRegister;
    logLine("Registers:");
    logLine("\tEAX = %08llX\tEBX = %08llX\tECX = %08llX\tEDX = %08llX", r(eax), r(ebx), r(ecx), r(edx));
    logLine("\tESI = %08llX\tEDI = %08llX\tFlags = %08llX", r(esi), r(edi), r(flags));
    logLine("\tDS = %04llX\tES = %04llX\tFS = %04llX\tGS = %04llX", r(ds), r(es), r(fs), r(gs));
    logLine("\tCS:EIP = %04llX:%08llX\tSS:ESP = %04llX:%08llX\tEBP = %08llX", r(cs), r(eip), r(ss), r(esp), r(ebp));
}

void windExceptionHandler::writeReport(uint32_t version, const ExceptionReport &report)
{
    logLine("=== Unhandled Exception Report ===");
    logLine("Version: %s", podo::versionToText(version));
    logExceptionCode(report);
    logFaultAddress(report);
    logCallStack(report);
    logRegisters(report);
    logLine("==================================");
}
