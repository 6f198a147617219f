#include "foundation/platform/podoPlatformDebug.h"

#include "foundation/platform/windows/podoWinText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace podo::platform {

namespace {

// A console run shows the text too when QUORIX_DEBUG asks for it.
bool consoleListens()
{
    const char *wanted = std::getenv("QUORIX_DEBUG");
    return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

} // namespace

bool debugTextListened() { return IsDebuggerPresent() || consoleListens(); }

void writeDebugText(const char *text, size_t bytes)
{
    static const bool console = consoleListens();
    if (!text || bytes == 0)
        return;
    const std::string line(text, bytes);
    // Sent whether or not a debugger is attached now: a system-wide viewer listens without one.
    OutputDebugStringW(win::wide(line).c_str());
    if (console) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

bool isTerminal(int stream)
{
    const DWORD which = stream == 0 ? STD_INPUT_HANDLE : stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace podo::platform
