/*
 * Converts text between Windows code pages and UTF-16, and prints or parses numbers with '.' as
 * the decimal separator whatever the host's locale. Both conversions return -1 for an unknown code
 * page. They copy at most capacity units but report the full count, so a first call with null
 * output can size the buffer. printC and parseDoubleC each hold a CNumbers for the one C library
 * call. It switches the thread's numeric locale only when needed and restores it when it goes out
 * of scope.
 */
#include "foundation/platform/podoPlatform.h"

#include <windows.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <algorithm>
#include <string>
#include <vector>

namespace podo::platform {

namespace {

// The code pages that take no flags and no default character.
bool plainCodePage(int codePage)
{
    return codePage == 65000 || codePage == 65001 || codePage == 54936 || codePage == 42 ||
           (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011);
}

bool knownCodePage(int codePage) { return codePage >= 0 && IsValidCodePage(UINT(codePage)); }

// Numbers print and parse with '.', whatever locale the host set: the calling thread takes the "C"
// numeric locale for the call when its own differs.
class CNumbers
{
public:
    // Does nothing when the decimal point is already '.', so the common case costs a single
    // localeconv lookup.
    CNumbers()
    {
        const lconv *conv = localeconv();
        if (conv && conv->decimal_point && std::strcmp(conv->decimal_point, ".") == 0)
            return;
        // Per-thread locale mode is turned on first, so the setlocale below changes only the
        // calling thread and not the host's other threads. The previous mode and numeric locale
        // are kept for the destructor.
        previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        if (const char *current = std::setlocale(LC_NUMERIC, nullptr))
            previous = current;
        std::setlocale(LC_NUMERIC, "C");
        switched = true;
    }
    ~CNumbers()
    {
        if (!switched)
            return;
        // Restores in reverse order: first the numeric locale while the mode is still per-thread,
        // then the earlier mode.
        std::setlocale(LC_NUMERIC, previous.c_str());
        _configthreadlocale(previousMode);
    }

private:
    bool switched = false;
    int previousMode = 0;
    std::string previous;
};

} // namespace

bool isUtf8CodePage(int codePage)
{
    // 0 and 3 are the system's and the thread's current (ANSI) code page.
    return codePage == 65001 || ((codePage == 0 || codePage == 3) && GetACP() == 65001);
}

long codePageToUtf16(int codePage, const char *in, size_t length, char16_t *out, size_t capacity)
{
    if (!knownCodePage(codePage))
        return -1;
    if (length == 0)
        return 0;
    // Bytes the code page does not define become U+FFFD (the system would map some of them to
    // control characters): strict conversion first, then piece by piece where it refuses.
    const DWORD strict = plainCodePage(codePage) && codePage != 65001 ? 0 : MB_ERR_INVALID_CHARS;
    std::vector<wchar_t> units;
    const int whole = MultiByteToWideChar(UINT(codePage), strict, in, int(length), nullptr, 0);
    if (whole > 0) {
        units.resize(static_cast<size_t>(whole));
        MultiByteToWideChar(UINT(codePage), strict, in, int(length), units.data(), whole);
    } else {
        // Reached only when strict conversion refuses the whole text. Example in code page 65001
        // with the bytes 'A', 0xFF, 'B': 'A' converts alone. 0xFF is read as a 4-byte lead,
        // clipped to the 2 bytes left; it fails and becomes U+FFFD with a step of one byte. 'B'
        // then converts, giving 3 units.
        for (size_t at = 0; at < length;) {
            size_t size = IsDBCSLeadByteEx(UINT(codePage), BYTE(in[at])) && at + 1 < length ? 2 : 1;
            if (codePage == 65001) {
                const unsigned char lead = static_cast<unsigned char>(in[at]);
                size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                size = std::min(size, length - at);
            }
            wchar_t piece[4];
            const int n = MultiByteToWideChar(UINT(codePage), strict, in + at, int(size), piece, 4);
            if (n > 0) {
                units.insert(units.end(), piece, piece + n);
                at += size;
            } else {
                units.push_back(0xFFFD);
                at += 1;
            }
        }
    }
    if (out)
        std::memcpy(out, units.data(), std::min(capacity, units.size()) * sizeof(char16_t));
    return long(units.size());
}

long utf16ToCodePage(int codePage, const char16_t *in, size_t length, char *out, size_t capacity)
{
    if (!knownCodePage(codePage))
        return -1;
    if (length == 0)
        return 0;
    const wchar_t *units = reinterpret_cast<const wchar_t *>(in);
    const char question = '?';
    // Unmappable characters become '?', except on the plain code pages, which accept no default
    // character.
    const char *fallback = plainCodePage(codePage) ? nullptr : &question;
    const int n = WideCharToMultiByte(UINT(codePage), 0, units, int(length), nullptr, 0, fallback, nullptr);
    if (n <= 0)
        return -1;
    if (!out)
        return n;
    std::vector<char> bytes(static_cast<size_t>(n));
    WideCharToMultiByte(UINT(codePage), 0, units, int(length), bytes.data(), n, fallback, nullptr);
    std::memcpy(out, bytes.data(), std::min(capacity, size_t(n)));
    return n;
}

int printC(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    CNumbers numbers;
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

double parseDoubleC(const char *text, char **end)
{
    CNumbers numbers;
    return std::strtod(text, end);
}

} // namespace podo::platform
