/*
 * Catches fatal signals on Linux and turns them into crash reports without allocating. install
 * registers one handler object process-wide, opens the log file, measures the UTC offset, warms
 * the unwinder and sets an alternate signal stack, so onSignal can later run even on a broken
 * stack. onSignal lets one thread at a time call windExceptionHandler::filter, whose report
 * describe builds from the signal context, /proc/self/maps and an unwinder walk, while logLine
 * writes through write() for that thread. Afterwards passOn hands the signal to the previous
 * handler or the default action, and the destructor undoes install.
 */
#include "crashreport/windExceptionHandler.h"
#include "crashreport/windExceptionReport.h"

#include "foundation/podoGlobals.h"
#include "foundation/podoLog.h"
#include "foundation/podoUtf.h"
#include "foundation/platform/podoPlatformDebug.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

using windreport::registeredHandler;

namespace {

// The caught signals; an index into this array is also the index into previousActions.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int signalCount = sizeof handledSignals / sizeof handledSignals[0];
constexpr size_t lineSize = 2048;   // one report line; longer lines are cut
constexpr size_t pathSize = 4096;   // a path read from the system
constexpr size_t extraFrames = 32;  // frames of the signal handler itself, walked past

// Process-wide state of the registered handler. Written by install and the destructor only, read by
// the signal handler.
struct sigaction previousActions[signalCount];
int logFile = -1;           // opened by install for the signal handler's lines
long utcOffsetSeconds = 0;  // local time minus UTC when installed
bool debuggerListens = false; // whether the debugger channel took text when installed
// The alternate stack in place before install, put back when ours is removed.
stack_t previousStack;
// Set only when sigaltstack accepted alternateStack.
bool stackReplaced = false;
char *alternateStack = nullptr; // kept when it cannot be taken back (see the destructor)
// The thread writing a report from a signal handler, 0 when none.
std::atomic<long> reportingThread{0};

// Kernel thread id through the raw system call, which a signal handler may use.
long currentThread()
{
    return syscall(SYS_gettid);
}

// Position of a signal in handledSignals, or -1 for a signal that is not caught.
int signalIndex(int signal)
{
    for (int i = 0; i < signalCount; ++i)
        if (handledSignals[i] == signal)
            return i;
    return -1;
}

// ---- Formatting without allocation -------------------------------------------------------------

class LineWriter
{
public:
    // Appends into a fixed buffer and keeps it terminated after every character; characters beyond
    // size - 1 are dropped, so long output is cut.
    LineWriter(char *buffer, size_t size) : out(buffer), room(size ? size - 1 : 0) { out[0] = 0; }
    void put(char c)
    {
        if (length < room) {
            out[length++] = c;
            out[length] = 0;
        }
    }
    void put(const char *text)
    {
        while (*text)
            put(*text++);
    }
    size_t size() const { return length; }

private:
    char *out;
    size_t room;
    size_t length = 0;
};

// Right-aligns in width using pad, or with left pads with spaces after the text; text longer than
// width is written whole. "42" at width 5 gives "   42" or "42   ".
void putPadded(LineWriter &w, const char *text, size_t length, int width, bool left, char pad)
{
    int fill = width - static_cast<int>(length);
    if (!left)
        for (; fill > 0; --fill)
            w.put(pad);
    for (size_t i = 0; i < length; ++i)
        w.put(text[i]);
    for (; fill > 0; --fill)
        w.put(' ');
}

// A printf subset for signal handlers: flags - and 0, a decimal width, length modifiers h, l, ll,
// z and j, and conversions d, i, u, x, X, p, s, c and %, with no precision. An unknown conversion
// is copied as written, and a format that ends right after % stops there.
void formatLine(LineWriter &w, const char *format, va_list args)
{
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            w.put(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        int size = 0; // 0 int, 1 long, 2 long long, 3 size_t, 4 intmax_t (h and hh read an int)
        while (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j') {
            if (*p == 'l')
                ++size;
            else if (*p == 'z')
                size = 3;
            else if (*p == 'j')
                size = 4;
            ++p;
        }
        const char conversion = *p;
        if (!conversion)
            return;
        char digits[32];
        size_t n = 0;
        switch (conversion) {
        case 'd':
        case 'i': {
            long long value = size == 0 ? va_arg(args, int)
                              : size == 1 ? va_arg(args, long)
                              : size == 3 ? static_cast<long long>(va_arg(args, ssize_t))
                              : size == 4 ? static_cast<long long>(va_arg(args, intmax_t))
                                          : va_arg(args, long long);
            const bool negative = value < 0;
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // magnitude does not fit in long long.
            unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
            do {
                digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            // With zero padding the sign comes first and the padding after it, so %05d of -42
            // gives -0042; otherwise the sign joins the digits, so %-5d gives "-42  ".
            if (negative) {
                if (zero && !left) {
                    w.put('-');
                    --width;
                } else {
                    digits[sizeof digits - 1 - n++] = '-';
                }
            }
            putPadded(w, digits + sizeof digits - n, n, width, left, zero && !left ? '0' : ' ');
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'p': {
            // %p always reads a pointer, whatever the length modifier, and prints lowercase hex
            // with a 0x prefix.
            unsigned long long value = conversion == 'p' ? reinterpret_cast<uintptr_t>(va_arg(args, void *))
                                       : size == 0       ? va_arg(args, unsigned)
                                       : size == 1       ? va_arg(args, unsigned long)
                                       : size == 3       ? va_arg(args, size_t)
                                       : size == 4       ? static_cast<unsigned long long>(va_arg(args, uintmax_t))
                                                         : va_arg(args, unsigned long long);
            const unsigned base = conversion == 'u' ? 10 : 16;
            const char *set = conversion == 'x' || conversion == 'p' ? "0123456789abcdef" : "0123456789ABCDEF";
            do {
                digits[sizeof digits - 1 - n++] = set[value % base];
                value /= base;
            } while (value);
            if (conversion == 'p') {
                digits[sizeof digits - 1 - n++] = 'x';
                digits[sizeof digits - 1 - n++] = '0';
            }
            putPadded(w, digits + sizeof digits - n, n, width, left, zero && !left ? '0' : ' ');
            break;
        }
        case 's': {
            const char *text = va_arg(args, const char *);
            // A null string prints as (null) instead of being read.
            if (!text)
                text = "(null)";
            putPadded(w, text, std::strlen(text), width, left, ' ');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            putPadded(w, &c, 1, width, left, ' ');
            break;
        }
        case '%': w.put('%'); break;
        default:
            w.put('%');
            w.put(conversion);
            break;
        }
    }
}

// Unsigned decimal with leading zeros up to width: 7 at width 2 gives "07", and a wider number is
// written whole.
void putNumber(LineWriter &w, unsigned value, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < width; ++i)
        w.put('0');
    while (n)
        w.put(digits[--n]);
}

// "[yyyy/mm/dd hh:mm:ss] " of the local time, from the clock and the offset measured at install.
void putTimestamp(LineWriter &w)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
    // C division truncates toward zero, so a time before 1970 gives a negative remainder,
    // corrected below: -1 becomes day -1, second 86399, that is 1969/12/31 23:59:59.
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Civil date of a day count from 1970-01-01.
    days += 719468;
    // The count is shifted to start on 0000-03-01 and split into 400-year eras of 146097 days,
    // with years starting in March so the leap day comes last. For 1970-01-01: days 719468, era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10, giving day 1, month 1 and year 369
    // + 1600 + 1 = 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const unsigned year = static_cast<unsigned>(yearOfEra + era * 400 + (month <= 2));
    w.put('[');
    putNumber(w, year, 4);
    w.put('/');
    putNumber(w, month, 2);
    w.put('/');
    putNumber(w, day, 2);
    w.put(' ');
    putNumber(w, static_cast<unsigned>(seconds / 3600), 2);
    w.put(':');
    putNumber(w, static_cast<unsigned>(seconds / 60 % 60), 2);
    w.put(':');
    putNumber(w, static_cast<unsigned>(seconds % 60), 2);
    w.put("] ");
}

// Writes all n bytes, retrying after EINTR and after partial writes; any other error or a zero
// write gives up silently.
void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t written = write(fd, data, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        n -= static_cast<size_t>(written);
    }
}

// The logger's line form, written with write() only: the timestamp when the line goes to the log
// file too, which gets it with CR LF as the logger's text mode writes it; the debugger channel gets
// the same line with LF, when it listens.
void writeSignalLine(const char *message)
{
    // errno is restored at the end because write() may change it and the interrupted code may
    // still read it.
    const int savedErrno = errno;
    char buffer[lineSize + 64];
    // The writer gets two bytes less than the buffer, so at most sizeof buffer - 3 characters are
    // written and CR LF still fits after them.
    LineWriter w(buffer, sizeof buffer - 2);
    if (logFile >= 0)
        putTimestamp(w);
    w.put("[ERROR] ");
    w.put(message);
    const size_t length = std::min(w.size(), sizeof buffer - 3); // room for the line end
    if (logFile >= 0) {
        buffer[length] = '\r';
        buffer[length + 1] = '\n';
        writeAll(logFile, buffer, length + 2);
    }
    if (debuggerListens) {
        buffer[length] = '\n';
        writeAll(STDERR_FILENO, buffer, length + 1);
    }
    errno = savedErrno;
}

// ---- Describing a crash --------------------------------------------------------------------------

struct SignalText {
    int signal;
    int code; // 0: any code
    const char16_t *text;
};

// Searched in order by describeSignal: each signal's specific codes come before its code-0 entry,
// which catches any other code, so moving a code-0 entry up would hide the texts after it.
const SignalText signalTexts[] = {
    {SIGSEGV, SEGV_MAPERR, u"SIGSEGV: address not mapped"},
    {SIGSEGV, SEGV_ACCERR, u"SIGSEGV: access not permitted"},
    {SIGSEGV, 0, u"SIGSEGV: segmentation fault"},
    {SIGBUS, BUS_ADRALN, u"SIGBUS: misaligned address"},
    {SIGBUS, BUS_ADRERR, u"SIGBUS: nonexistent physical address"},
    {SIGBUS, BUS_OBJERR, u"SIGBUS: object-specific hardware error"},
    {SIGBUS, 0, u"SIGBUS: bus error"},
    {SIGFPE, FPE_INTDIV, u"SIGFPE: integer divide by zero"},
    {SIGFPE, FPE_INTOVF, u"SIGFPE: integer overflow"},
    {SIGFPE, FPE_FLTDIV, u"SIGFPE: floating-point divide by zero"},
    {SIGFPE, FPE_FLTOVF, u"SIGFPE: floating-point overflow"},
    {SIGFPE, FPE_FLTUND, u"SIGFPE: floating-point underflow"},
    {SIGFPE, FPE_FLTRES, u"SIGFPE: floating-point inexact result"},
    {SIGFPE, FPE_FLTINV, u"SIGFPE: invalid floating-point operation"},
    {SIGFPE, 0, u"SIGFPE: arithmetic exception"},
    {SIGILL, ILL_ILLOPC, u"SIGILL: illegal opcode"},
    {SIGILL, ILL_ILLOPN, u"SIGILL: illegal operand"},
    {SIGILL, ILL_PRVOPC, u"SIGILL: privileged opcode"},
    {SIGILL, 0, u"SIGILL: illegal instruction"},
    {SIGABRT, 0, u"SIGABRT: abort"},
};

// A code of 0 or below, as for a signal sent with kill or raise, matches only the code-0 entry.
// SIGFPE with FPE_INTDIV gives the integer divide text, while SIGFPE sent by kill gives
// "arithmetic exception", and a signal missing from the table gives "signal".
const char16_t *describeSignal(int signal, int code)
{
    for (const SignalText &entry : signalTexts)
        if (entry.signal == signal && (entry.code == 0 || (code > 0 && entry.code == code)))
            return entry.text;
    return u"signal";
}

// Reads lowercase hex digits and leaves p just past them; returns false when there were none, with
// value 0.
bool parseHex(const char *&p, uint64_t &value)
{
    value = 0;
    const char *start = p;
    for (;; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return p != start;
}

// Finds the mapping that holds an address in /proc/self/maps: the module's path, the 1-based number
// of that mapping among the module's consecutive mappings, and the address's position in the file.
// Reads with read() into stack buffers only.
bool findModule(uint64_t address, char16_t *module, uint64_t &section, uint64_t &offset)
{
    // O_CLOEXEC keeps the descriptor out of any program a child process starts.
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[1024];
    char line[pathSize + 128];
    size_t lineLength = 0;
    char lastPath[pathSize] = {};
    uint64_t index = 0;
    bool found = false;
    ssize_t n;
    // Read in 1024-byte chunks, with lines assembled across chunk boundaries; a line longer than
    // the line buffer is cut.
    while (!found && (n = read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] != '\n') {
                if (lineLength < sizeof line - 1)
                    line[lineLength++] = chunk[i];
                continue;
            }
            line[lineLength] = 0;
            lineLength = 0;
            // start-end perms offset dev inode path
            const char *p = line;
            const auto skipSpaces = [&p] {
                while (*p == ' ')
                    ++p;
            };
            const auto skipWord = [&p] {
                while (*p && *p != ' ')
                    ++p;
            };
            uint64_t start = 0, end = 0, fileOffset = 0;
            // Lines that do not start with start-end are skipped.
            if (!parseHex(p, start) || *p++ != '-' || !parseHex(p, end))
                continue;
            skipSpaces();
            skipWord(); // permissions
            skipSpaces();
            parseHex(p, fileOffset);
            skipSpaces();
            skipWord(); // device
            skipSpaces();
            skipWord(); // inode
            skipSpaces();
            const char *path = p;
            // Consecutive mappings of the same path are numbered 1, 2, 3 and so on, so a library
            // mapped in three lines with the address in the third gives section 3. Anonymous
            // mappings share the empty path and are numbered the same way.
            index = std::strcmp(path, lastPath) == 0 ? index + 1 : 1;
            std::strncpy(lastPath, path, sizeof lastPath - 1);
            if (address >= start && address < end) {
                found = true;
                section = index;
                // Address minus mapping start plus the mapping's file offset: start 0x1000, file
                // offset 0x2000 and address 0x1010 give 0x2010.
                offset = address - start + fileOffset;
                // module must hold exceptionModulePathSize units; the last one stays zero as the
                // terminator.
                std::memset(module, 0, exceptionModulePathSize * sizeof(char16_t));
                podo::utf8ToUtf16(path, std::strlen(path), module, exceptionModulePathSize - 1);
            }
        }
    }
    close(fd);
    return found;
}

struct Walk {
    // Fixed arrays sized for the report's frames plus the handler's own, so a walk needs no
    // allocation; pc and cfa hold each frame's instruction address and canonical frame address.
    uint64_t pc[windCrashReporter::mostFrames + extraFrames];
    uint64_t cfa[windCrashReporter::mostFrames + extraFrames];
    uint32_t count = 0;
};

// Called by _Unwind_Backtrace once per frame, innermost first; it ends the walk when the arrays
// are full or a frame has no instruction address.
_Unwind_Reason_Code walkStep(_Unwind_Context *context, void *argument)
{
    Walk &walk = *static_cast<Walk *>(argument);
    if (walk.count >= sizeof walk.pc / sizeof walk.pc[0])
        return _URC_END_OF_STACK;
    int beforeInstruction = 0;
    const uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (pc == 0)
        return _URC_END_OF_STACK;
    walk.pc[walk.count] = pc;
    walk.cfa[walk.count] = _Unwind_GetCFA(context);
    ++walk.count;
    return _URC_NO_REASON;
}

// One report's call stack walk at a time; kept out of the (alternate) stack.
Walk crashWalk;

// The program counter saved in the signal context on x86-64 and AArch64; without a context, or on
// other architectures, the siginfo's si_addr, or 0 without siginfo.
uint64_t faultingInstruction(const windExceptionPointers &pointers)
{
    const auto *context = static_cast<const ucontext_t *>(pointers.context);
#if defined(__x86_64__)
    if (context)
        return static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context)
        return context->uc_mcontext.pc;
#else
    (void)context;
#endif
    return pointers.info ? reinterpret_cast<uintptr_t>(pointers.info->si_addr) : 0;
}

// Fills the report's register slots, which are named after 32-bit x86, from the saved context. On
// x86-64 the 64-bit counterparts go in; on AArch64 only pc, sp and x29, the frame register by
// convention; elsewhere all slots stay 0.
void fillRegisters(const windExceptionPointers &pointers, uint64_t *registers)
{
    std::memset(registers, 0, windRegister::count * sizeof(uint64_t));
    const auto *context = static_cast<const ucontext_t *>(pointers.context);
    if (!context)
        return;
#if defined(__x86_64__)
    const greg_t *g = context->uc_mcontext.gregs;
    const auto value = [g](int index) { return static_cast<uint64_t>(g[index]); };
    registers[windRegister::eax] = value(REG_RAX);
    registers[windRegister::ebx] = value(REG_RBX);
    registers[windRegister::ecx] = value(REG_RCX);
    registers[windRegister::edx] = value(REG_RDX);
    registers[windRegister::esi] = value(REG_RSI);
    registers[windRegister::edi] = value(REG_RDI);
    registers[windRegister::flags] = value(REG_EFL);
    registers[windRegister::eip] = value(REG_RIP);
    registers[windRegister::esp] = value(REG_RSP);
    registers[windRegister::ebp] = value(REG_RBP);
    const uint64_t segments = value(REG_CSGSFS); // cs, gs, fs, then padding, 16 bits each
    registers[windRegister::cs] = segments & 0xFFFF;
    registers[windRegister::gs] = segments >> 16 & 0xFFFF;
    registers[windRegister::fs] = segments >> 32 & 0xFFFF;
    // The data segments are not saved in the context; in a 64-bit process they never change.
    uint16_t ss = 0, ds = 0, es = 0;
    asm volatile("mov %%ss, %0" : "=r"(ss));
    asm volatile("mov %%ds, %0" : "=r"(ds));
    asm volatile("mov %%es, %0" : "=r"(es));
    registers[windRegister::ss] = ss;
    registers[windRegister::ds] = ds;
    registers[windRegister::es] = es;
#elif defined(__aarch64__)
    registers[windRegister::eip] = context->uc_mcontext.pc;
    registers[windRegister::esp] = context->uc_mcontext.sp;
    registers[windRegister::ebp] = context->uc_mcontext.regs[29];
#endif
}

// The signal's way on after the report: the previous handler when the registered one did not take
// care of the crash, else (or without one) the default action, which ends the process as it would
// have ended without us.
void passOn(int signal, siginfo_t *info, void *context, bool handled)
{
    const int index = signalIndex(signal);
    if (!handled && index >= 0) {
        const struct sigaction &previous = previousActions[index];
        // An SA_SIGINFO handler gets all three arguments and a plain handler only the signal.
        // SIG_DFL and SIG_IGN go on to the default action below, except a sent signal that was
        // ignored.
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
        // A signal that was sent (not a fault) to a process that ignores it stays ignored.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN && info && info->si_code <= 0)
            return;
    }
    // Resetting to SIG_DFL before raise makes the signal, once delivered, end the process instead
    // of entering onSignal again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with the default action, as it returns.
    raise(signal);
}

// Claims reportingThread with this thread's id. On failure, compare_exchange_strong loads the
// current owner into idle. The own id means a fault during the report; any other id means waiting
// 1 ms and trying again. The claim is released before passOn, so a signal raised from there is
// reported anew rather than treated as nested.
void onSignal(int signal, siginfo_t *info, void *context)
{
    const long self = currentThread();
    long idle = 0;
    while (!reportingThread.compare_exchange_strong(idle, self)) {
        if (idle == self) {
            // A fault inside the report itself: end without another report.
            passOn(signal, info, context, true);
            return;
        }
        // Another thread is reporting its own crash; wait for it.
        idle = 0;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    windExceptionPointers pointers;
    pointers.signal = signal;
    pointers.info = info;
    pointers.context = context;
    // A nonzero result from filter means the crash was handled, which sends the signal straight to
    // the default action instead of the previous handler.
    const bool handled = windExceptionHandler::filter(pointers) != 0;
    reportingThread = 0;
    passOn(signal, info, context, handled);
}

// Loads and warms the unwinder while it is still safe to, so a crash does not do it first.
void primeUnwinder()
{
    Walk walk;
    // The walk's frames are discarded; only the loading and warming matter.
    _Unwind_Backtrace(&walkStep, &walk);
}

} // namespace

// Acts only for the registered handler. It restores every previous action, removes the alternate
// stack if this thread's current one is ours, closes the log descriptor and clears the
// registration. Run from another thread, it leaves the stack in place and allocated, so a signal
// on the installing thread still finds valid memory.
windExceptionHandler::~windExceptionHandler()
{
    // Expected value for the final compare-exchange, which clears the registration only if it
    // still names this object.
    windExceptionHandler *self = this;
    if (registeredHandler.load() != this)
        return;
    for (int i = 0; i < signalCount; ++i)
        sigaction(handledSignals[i], &previousActions[i], nullptr);
    if (stackReplaced) {
        // The alternate stack belongs to the installing thread; only that thread can take it back.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack) {
            sigaltstack(&previousStack, nullptr);
            delete[] alternateStack;
            alternateStack = nullptr;
        }
        stackReplaced = false;
    }
    if (logFile >= 0) {
        close(logFile);
        logFile = -1;
    }
    registeredHandler.compare_exchange_strong(self, nullptr);
}

// Reads the executable's path into buffer, terminated, and returns a pointer just past its last
// slash, so /usr/bin/app gives "app"; a failed readlink leaves an empty string.
const char *windreport::executableName(char *buffer, size_t size)
{
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    buffer[n > 0 ? n : 0] = 0;
    const char *name = buffer;
    for (const char *p = buffer; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

// Both paths use the allocation-free formatter; the thread holding reportingThread writes through
// write() only, and any other thread through the normal logger.
void windExceptionHandler::logLine(const char *format, ...)
{
    char line[lineSize];
    LineWriter writer(line, sizeof line);
    va_list args;
    va_start(args, format);
    formatLine(writer, format, args);
    va_end(args);
    if (reportingThread.load() == currentThread())
        writeSignalLine(line);
    else
        podo::logMessage(4, true, "%s", line);
}

// Only one handler can be registered: the compare-exchange from null fails while another is.
// Everything the signal path needs later is prepared here, outside any signal.
bool windExceptionHandler::install()
{
    windExceptionHandler *none = nullptr;
    if (!registeredHandler.compare_exchange_strong(none, this))
        return false;

    {
        // The path is read under the logger's lock; logFile is a separate append descriptor, so
        // the signal path does not touch the logger's own file.
        podoSyncCriticalBlock guard(&podo::logLock);
        if (!podo::logFilePath.isEmpty())
            logFile = open(podo::logFilePath.getNarrow(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    debuggerListens = podo::platform::debugTextListened();
    // tm_gmtoff is local time minus UTC, for example 3600 one hour east of UTC; it stays 0 if
    // localtime_r fails.
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;
    primeUnwinder();

    // At least 262144 bytes, because the report runs on this stack, and the walk, the /proc
    // reading and the line formatting keep buffers of several kilobytes there.
    const size_t stackSize = std::max<size_t>(SIGSTKSZ, 262144);
    alternateStack = new char[stackSize];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = stackSize;
    // sigaltstack affects only the calling thread; if it fails, the handlers run on the normal
    // stack.
    stackReplaced = sigaltstack(&stack, &previousStack) == 0;
    if (!stackReplaced) {
        delete[] alternateStack;
        alternateStack = nullptr;
    }

    struct sigaction action {};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While onSignal runs, all five handled signals are blocked, which is why passOn's raise waits
    // until the handler returns.
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < signalCount; ++i) {
        // If a sigaction fails, the handlers already set are restored in reverse order, then the
        // stack and log file are undone and the registration cleared, leaving the process as it
        // was.
        if (sigaction(handledSignals[i], &action, &previousActions[i]) != 0) {
            while (i-- > 0)
                sigaction(handledSignals[i], &previousActions[i], nullptr);
            if (stackReplaced) {
                sigaltstack(&previousStack, nullptr);
                delete[] alternateStack;
                alternateStack = nullptr;
                stackReplaced = false;
            }
            if (logFile >= 0)
                close(logFile);
            logFile = -1;
            registeredHandler = nullptr;
            return false;
        }
    }
    return true;
}

// Fills a report from the signal: code and text, and the fault address with its module, section
// and file offset (the raw address and section 0 when no mapping holds it). It adds the registers
// and a call stack of up to capacity frames, each located by findModule the same way. Null frames
// or capacity 0 leave frameCount at 0.
void windExceptionHandler::describe(const windExceptionPointers &pointers, ExceptionReport &report,
                                    StackFrameRecord *frames, uint32_t capacity)
{
    report.code = static_cast<uint32_t>(pointers.signal);
    report.codeText = describeSignal(pointers.signal, pointers.info ? pointers.info->si_code : 0);
    report.faultAddress = faultingInstruction(pointers);
    report.faultSection = 0;
    report.faultOffset = report.faultAddress;
    std::memset(report.faultModule, 0, sizeof report.faultModule);
    findModule(report.faultAddress, report.faultModule, report.faultSection, report.faultOffset);
    fillRegisters(pointers, report.registers);

    // Walk from here, then drop the frames of the signal handler: the stack proper starts at the
    // frame of the faulting instruction. When the walk does not reach it, that one frame is all.
    report.frames = frames;
    report.frameCount = 0;
    if (!frames || capacity == 0)
        return;
    crashWalk.count = 0;
    _Unwind_Backtrace(&walkStep, &crashWalk);
    uint32_t first = 0;
    // The walk starts inside the handler, and the first frame whose address equals the fault
    // address is the faulting frame: with handler frames 0 to 5 and the fault at 6, frames from 6
    // on are copied, at most capacity of them.
    while (first < crashWalk.count && crashWalk.pc[first] != report.faultAddress)
        ++first;
    uint32_t count = 0;
    if (first == crashWalk.count) {
        frames[0] = StackFrameRecord{};
        frames[0].programCounter = report.faultAddress;
        // The fallback frame uses the stack pointer register as its frame value.
        frames[0].framePointer = report.registers[windRegister::esp];
        count = 1;
    } else {
        for (uint32_t i = first; i < crashWalk.count && count < capacity; ++i, ++count) {
            frames[count] = StackFrameRecord{};
            frames[count].programCounter = crashWalk.pc[i];
            frames[count].framePointer = crashWalk.cfa[i];
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        StackFrameRecord &frame = frames[i];
        // The offset defaults to the raw address, which is kept when the address lies in no
        // mapping.
        frame.offset = frame.programCounter;
        findModule(frame.programCounter, frame.module, frame.section, frame.offset);
    }
    report.frameCount = count;
}
