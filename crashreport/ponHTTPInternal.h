// Helpers shared by the HTTP client and its platform transports.
#pragma once

#include "crashreport/ponHTTPClient.h"

#include <cstring>
#include <string>

namespace ponhttp {

inline bool equalsNoCase(const std::string &a, const char *b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

inline std::string narrowOf(const podoStr &text)
{
    return text.getNarrow();
}

inline const char *verbOf(int32_t kind)
{
    switch (kind) {
    case ponHttpRequestType::head: return "HEAD";
    case ponHttpRequestType::get: return "GET";
    case ponHttpRequestType::postForm:
    case ponHttpRequestType::postMultipart: return "POST";
    case ponHttpRequestType::put: return "PUT";
    case ponHttpRequestType::del: return "DELETE";
    default: return nullptr;
    }
}

// A name fit for a header line: not empty, no colon, and no line break in name or value (which would
// let a value start a header of its own).
inline bool isHeaderLine(const std::string &name, const std::string &value)
{
    return !name.empty() && name.find_first_of(":\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

// The platform's codes for what the client itself refuses: no connection or request to act on, an
// argument it cannot take, memory it cannot get, a server address it cannot use.
struct ErrorCodes {
    int32_t noHandle;
    int32_t badArgument;
    int32_t outOfMemory;
    int32_t badUrl;
};
extern const ErrorCodes platformCodes;

// What drives a progress window where the platform has one (its progress bar); null elsewhere.
ponProgressWindowHook platformProgressWindowHook();

// The content type the platform's file-type registry gives an extension (with its dot), or null when
// it names none. The text stays valid until the next call.
const char16_t *platformContentType(const char *extension);

} // namespace ponhttp
