/*
 * Converts the given Unix moments to local file times under a TZ rule, records how podo's clock
 * stands against time(), then puts TZ back, unsetting it when it was absent before.
 */
#include "foundation/tests/podoTestZone.h"

#include "foundation/platform/podoPlatformTime.h"
#include "foundation/podoTime.h"

#include <cstdlib>
#include <ctime>

namespace qtestzone {

bool reportInZone(const std::string &rule, const std::vector<std::pair<int64_t, int64_t>> &moments, Report &report,
                  std::string &)
{
    const char *zone = std::getenv("TZ");
    const bool hadZone = zone != nullptr;
    const std::string savedZone = hadZone ? zone : "";
    setenv("TZ", rule.c_str(), 1);
    // tzset makes the C library reread TZ, so the conversions below use the rule just set.
    tzset();
    for (const auto &[seconds, nanoseconds] : moments)
        report.localFileTimes.push_back(podo::platform::localFileTimeFromUnix(seconds, nanoseconds));
    const int64_t utc = time(nullptr);
    report.nowOffset = static_cast<int64_t>(podo::nowMicroseconds() / 1'000'000) - 10'480'026'240 - utc;
    if (hadZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return true;
}

} // namespace qtestzone
