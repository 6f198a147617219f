/*
 * Installs one process-wide unhandled-exception filter and turns a caught exception into an
 * ExceptionReport. install claims registeredHandler by compare-exchange, so a single handler holds
 * it. The filter it sets hands each exception to windExceptionHandler::filter and passes it on to
 * the replaced filter when that returns false. describe copies the code, its name, the faulting
 * module, section and offset, the registers, and a stack walked with the x64 unwind tables. The
 * destructor restores the old filter only for the registered handler.
 */
#include "crashreport/windExceptionHandler.h"
#include "crashreport/windExceptionReport.h"

#include "foundation/podoGlobals.h"
#include "foundation/podoLog.h"
#include "foundation/podoUtf.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using windreport::registeredHandler;

namespace {

// Longer formatted log lines are cut to 1023 characters plus the terminator.
constexpr size_t lineSize = 1024;

// Shared by install and the destructor; filterReplaced records that install has set the filter.
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
bool filterReplaced = false;

struct CodeText {
    DWORD code;
    const char16_t *text;
};

// Names for common exception codes; describeCode gives "Unknown exception" for any other code.
const CodeText codeTexts[] = {
    {EXCEPTION_ACCESS_VIOLATION, u"ACCESS_VIOLATION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, u"ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_BREAKPOINT, u"BREAKPOINT"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, u"DATATYPE_MISALIGNMENT"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, u"FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, u"FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, u"FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, u"FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, u"FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, u"FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, u"FLT_UNDERFLOW"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, u"ILLEGAL_INSTRUCTION"},
    {EXCEPTION_IN_PAGE_ERROR, u"IN_PAGE_ERROR"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, u"INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, u"INT_OVERFLOW"},
    {EXCEPTION_INVALID_DISPOSITION, u"INVALID_DISPOSITION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, u"NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_PRIV_INSTRUCTION, u"PRIV_INSTRUCTION"},
    {EXCEPTION_SINGLE_STEP, u"SINGLE_STEP"},
    {EXCEPTION_STACK_OVERFLOW, u"STACK_OVERFLOW"},
};

const char16_t *describeCode(DWORD code)
{
    for (const CodeText &entry : codeTexts)
        if (entry.code == code)
            return entry.text;
    return u"Unknown exception";
}

// The module that holds an address, with the number of its section (from 1) and the address's
// position in that section; false (and the address as the offset) outside every module.
bool findModule(uint64_t address, char16_t *module, uint64_t &section, uint64_t &offset)
{
    // Defaults are set first, so a miss still leaves section 0 and the raw address as the offset.
    section = 0;
    offset = address;
    HMODULE handle = nullptr;
    // UNCHANGED_REFCOUNT finds the module without taking a reference on it, so nothing needs
    // releasing.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &handle) ||
        !handle)
        return false;
    wchar_t path[exceptionModulePathSize] = {};
    // The limit leaves the last element of the zeroed array as a terminator, and the whole array
    // is copied, so module must hold exceptionModulePathSize characters.
    GetModuleFileNameW(handle, path, exceptionModulePathSize - 1);
    for (size_t i = 0; i < exceptionModulePathSize; ++i)
        module[i] = static_cast<char16_t>(path[i]);
    // A module handle is its load address, so the headers are read in place: e_lfanew leads to the
    // NT headers, and the section table follows them.
    const auto base = reinterpret_cast<uintptr_t>(handle);
    const uint64_t rva = address - base;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(nt);
    offset = rva;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const uint64_t start = sections[i].VirtualAddress;
        // A section's extent is the larger of its in-memory and on-disk sizes.
        const uint64_t length = std::max<uint64_t>(sections[i].Misc.VirtualSize, sections[i].SizeOfRawData);
        // Example: rva 0x1234 in a first section starting at 0x1000 gives section 1 and offset
        // 0x234; an rva inside the headers keeps section 0 and the rva as the offset.
        if (rva >= start && rva < start + length) {
            section = i + 1u;
            offset = rva - start;
            break;
        }
    }
    return true;
}

void fillRegisters(const CONTEXT &c, uint64_t *registers)
{
    using namespace windRegister;
    // Each 64-bit register goes into the windRegister slot of that name; flags and segment
    // registers are widened to 64 bits.
    registers[eax] = c.Rax;
    registers[ebx] = c.Rbx;
    registers[ecx] = c.Rcx;
    registers[edx] = c.Rdx;
    registers[esi] = c.Rsi;
    registers[edi] = c.Rdi;
    registers[flags] = c.EFlags;
    registers[cs] = c.SegCs;
    registers[eip] = c.Rip;
    registers[ss] = c.SegSs;
    registers[esp] = c.Rsp;
    registers[ebp] = c.Rbp;
    registers[ds] = c.SegDs;
    registers[es] = c.SegEs;
    registers[fs] = c.SegFs;
    registers[gs] = c.SegGs;
}

LONG WINAPI topLevelFilter(EXCEPTION_POINTERS *exception)
{
    windExceptionPointers pointers;
    pointers.exception = exception;
    // Returning EXCEPTION_EXECUTE_HANDLER marks the exception handled and the process ends;
    // otherwise the previous filter, if any, decides.
    if (windExceptionHandler::filter(pointers))
        return EXCEPTION_EXECUTE_HANDLER;
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

windExceptionHandler::~windExceptionHandler()
{
    windExceptionHandler *self = this;
    // A handler that never won install leaves the filter and the registration alone.
    if (registeredHandler.load() != this)
        return;
    if (filterReplaced) {
        SetUnhandledExceptionFilter(previousFilter);
        previousFilter = nullptr;
        filterReplaced = false;
    }
    // Clears the registration only if it still names this handler.
    registeredHandler.compare_exchange_strong(self, nullptr);
}

const char *windreport::executableName(char *buffer, size_t size)
{
    wchar_t path[exceptionModulePathSize] = {};
    GetModuleFileNameW(nullptr, path, exceptionModulePathSize - 1);
    const wchar_t *name = path;
    // Keeps the text after the last backslash or slash: a path ending in \tools\app.exe yields
    // app.exe.
    for (const wchar_t *p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    size_t n = 0;
    while (name[n])
        ++n;
    // At most size - 1 bytes are written, so size must be at least 1 and the terminator always
    // fits.
    const size_t written = podo::utf16ToUtf8(reinterpret_cast<const char16_t *>(name), n, buffer, size - 1);
    buffer[written < size ? written : size - 1] = 0;
    return buffer;
}

void windExceptionHandler::logLine(const char *format, ...)
{
    char line[lineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    podo::logMessage(4, true, "%s", line);
}

bool windExceptionHandler::install()
{
    windExceptionHandler *none = nullptr;
    // Only the first handler to install succeeds; a second one returns false and sets no filter.
    if (!registeredHandler.compare_exchange_strong(none, this))
        return false;
    // The replaced filter is kept so topLevelFilter can chain to it and the destructor can restore
    // it.
    previousFilter = SetUnhandledExceptionFilter(&topLevelFilter);
    filterReplaced = true;
    return true;
}

void windExceptionHandler::describe(const windExceptionPointers &pointers, ExceptionReport &report,
                                    StackFrameRecord *frames, uint32_t capacity)
{
    const auto *exception = static_cast<const EXCEPTION_POINTERS *>(pointers.exception);
    // The report is reset first, so without a record or context it keeps zeroed fields and the
    // caller's frame array.
    report = ExceptionReport{};
    report.frames = frames;
    if (!exception || !exception->ExceptionRecord || !exception->ContextRecord)
        return;
    report.code = exception->ExceptionRecord->ExceptionCode;
    report.codeText = describeCode(report.code);
    report.faultAddress = reinterpret_cast<uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
    findModule(report.faultAddress, report.faultModule, report.faultSection, report.faultOffset);
    fillRegisters(*exception->ContextRecord, report.registers);

    // Unwind from the faulting frame by the modules' unwind tables; a frame without one is a leaf
    // whose return address is on top of its stack.
    if (!frames || capacity == 0)
        return;
    // Unwinding works on a copy, so the exception's own context stays unchanged.
    CONTEXT context = *exception->ContextRecord;
    uint32_t count = 0;
    // The walk stops when the array is full or the program counter reaches 0.
    while (count < capacity && context.Rip) {
        StackFrameRecord &frame = frames[count++];
        frame = StackFrameRecord{};
        frame.programCounter = context.Rip;
        // framePointer records the stack pointer at that frame, not Rbp.
        frame.framePointer = context.Rsp;
        findModule(frame.programCounter, frame.module, frame.section, frame.offset);
        DWORD64 imageBase = 0;
        // RtlVirtualUnwind rewinds the context to the caller's Rip and Rsp using the function's
        // unwind data.
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function) {
            void *handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                             &establisher, nullptr);
        } else {
            // Without an entry the frame is a leaf, so its return address is popped by hand, 8
            // bytes at a time.
            context.Rip = *reinterpret_cast<const DWORD64 *>(context.Rsp);
            context.Rsp += 8;
        }
    }
    report.frameCount = count;
}
