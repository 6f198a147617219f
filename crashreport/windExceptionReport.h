// What each platform's crash handler gives the report written alike on every platform.
#pragma once

#include <atomic>
#include <cstddef>

class windExceptionHandler;

namespace windreport {

// The process's one registered handler, null while none is installed; read inside the crash handler.
extern std::atomic<windExceptionHandler *> registeredHandler;

// The file name of the running executable as UTF-8 in `buffer`, "" when it cannot be read. Safe
// to call from the crash handler.
const char *executableName(char *buffer, size_t size);

} // namespace windreport
