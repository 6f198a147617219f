// The clock services seen from another time zone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qtestzone {

struct Report {
    std::vector<int64_t> localFileTimes; // podo::platform::localFileTimeFromUnix of each moment
    int64_t nowOffset = 0;               // seconds podo::nowMicroseconds runs ahead of UTC now
};

// A zone with summer time, as central Europe keeps it. The Windows tests run in it (TZ): there the
// zone is the whole system's, and Wine takes a program's from the TZ it was started with.
constexpr const char *summerTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// What the platform's clock services give in the zone `rule` (a POSIX TZ rule) for moments given as
// UTC seconds and nanoseconds since 1970. False, with the reason, where this program cannot be put
// in that zone: Linux changes the process's zone for the call; on Windows only the zone the program
// was started in (under Wine) can be known.
bool reportInZone(const std::string &rule, const std::vector<std::pair<int64_t, int64_t>> &moments, Report &report,
                  std::string &why);

} // namespace qtestzone
