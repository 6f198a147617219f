// printf-style text for the converter's notes, errors and display texts.
#pragma once

#include <string>

namespace sfconv {

// MinGW checks formats against Microsoft's printf unless told the C library's own, which reads %zu.
#ifdef __MINGW_PRINTF_FORMAT
std::string format(const char *fmt, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#else
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#endif

} // namespace sfconv
