#include "foundation/platform/podoPlatformTime.h"

#include <windows.h>

#include <atomic>

namespace podo::platform {
namespace {

constexpr int64_t unitsPerSecond = 10'000'000;
constexpr int64_t secondsFrom1601To1970 = 11'644'473'600;

int64_t fromFileTime(const FILETIME &time) { return (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

FILETIME toFileTime(int64_t units)
{
    FILETIME time;
    time.dwLowDateTime = DWORD(uint64_t(units) & 0xFFFFFFFFu);
    time.dwHighDateTime = DWORD(uint64_t(units) >> 32);
    return time;
}

bool setClockOfTheSystem(int64_t localFileTime)
{
    if (localFileTime < 0)
        return false;
    const FILETIME local = toFileTime(localFileTime);
    SYSTEMTIME fields;
    return FileTimeToSystemTime(&local, &fields) && SetLocalTime(&fields);
}

std::atomic<ClockSetter> clockSetter{&setClockOfTheSystem};

// UTC file time to local with the zone rules of that moment (summer time included).
int64_t localOfUtc(int64_t utcUnits)
{
    const FILETIME utc = toFileTime(utcUnits);
    SYSTEMTIME utcFields, localFields;
    FILETIME local;
    if (!FileTimeToSystemTime(&utc, &utcFields) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcFields, &localFields) ||
        !SystemTimeToFileTime(&localFields, &local))
        return utcUnits;
    // The fields keep milliseconds only: the finer part is carried over.
    return fromFileTime(local) + utcUnits % 10'000;
}

} // namespace

int64_t localFileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    return localOfUtc((seconds + secondsFrom1601To1970) * unitsPerSecond + nanoseconds / 100);
}

int64_t localFileTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return localOfUtc(fromFileTime(now));
}

int64_t monotonicMilliseconds()
{
    return static_cast<int64_t>(GetTickCount64());
}

ClockSetter setClockSetter(ClockSetter setter)
{
    return clockSetter.exchange(setter ? setter : &setClockOfTheSystem);
}

bool setMachineClock(int64_t localFileTime)
{
    return clockSetter.load()(localFileTime);
}

} // namespace podo::platform
