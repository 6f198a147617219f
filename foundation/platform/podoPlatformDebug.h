#pragma once

#include <cstddef>

namespace podo::platform {

// The system's own place for diagnostic text (standard error here). UTF-8.
void writeDebugText(const char *text, size_t bytes);

// Whether text given to writeDebugText reaches anyone, asked afresh: for a caller that must know ahead
// of a moment when it cannot ask (a crash's signal handler).
bool debugTextListened();

// True when the standard stream (0 input, 1 output, 2 error) is a terminal or console.
bool isTerminal(int stream);

} // namespace podo::platform
