#include "foundation/tests/podoTestZone.h"

#include "foundation/platform/podoPlatformTime.h"
#include "foundation/podoTime.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>

namespace qtestzone {

bool reportInZone(const std::string &rule, const std::vector<std::pair<int64_t, int64_t>> &moments, Report &report,
                  std::string &why)
{
    // A Windows program's environment does not change the zone; under Wine the TZ the program was
    // started with is the zone of the whole run.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const char *zone = std::getenv("TZ");
    if (!wine || !zone || rule != zone) {
        why = "the program runs in the system's zone, not " + rule;
        return false;
    }
    for (const auto &[seconds, nanoseconds] : moments)
        report.localFileTimes.push_back(podo::platform::localFileTimeFromUnix(seconds, nanoseconds));
    const int64_t utc = time(nullptr);
    report.nowOffset = static_cast<int64_t>(podo::nowMicroseconds() / 1'000'000) - 10'480'026'240 - utc;
    return true;
}

} // namespace qtestzone
