/*
 * Wraps a system critical section kept in the byte array member section, which criticalSection
 * casts to the system type. The constructor initialises it with a spin count, enter, tryEnter and
 * leave forward to the matching system calls, and the destructor deletes it.
 */
#include "foundation/platform/podoPlatformLock.h"

#include <windows.h>

namespace podo::platform {

// The build stops if the system type would not fit 40 bytes at 8-byte alignment.
static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= 8);

namespace {
CRITICAL_SECTION *criticalSection(unsigned char *storage)
{
    return reinterpret_cast<CRITICAL_SECTION *>(storage);
}
} // namespace

CriticalSection::CriticalSection(int32_t spinCount)
{
    // Cannot fail on any system since Vista.
    InitializeCriticalSectionAndSpinCount(criticalSection(section), DWORD(spinCount));
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(criticalSection(section));
}

void CriticalSection::enter()
{
    EnterCriticalSection(criticalSection(section));
}

bool CriticalSection::tryEnter()
{
    return TryEnterCriticalSection(criticalSection(section)) != 0;
}

void CriticalSection::leave()
{
    LeaveCriticalSection(criticalSection(section));
}

} // namespace podo::platform
