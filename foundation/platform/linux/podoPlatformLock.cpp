/*
 * Wraps a recursive mutex; each enter, or each tryEnter that returns true, is matched by one leave
 * on the same thread.
 */
#include "foundation/platform/podoPlatformLock.h"

namespace podo::platform {

CriticalSection::CriticalSection(int32_t spinCount) : spinCount(spinCount) {}

CriticalSection::~CriticalSection() = default;

void CriticalSection::enter()
{
    // A spinCount of zero or less skips the tries and goes straight to the blocking lock.
    for (int32_t spin = 0; spin < spinCount; ++spin)
        if (mutex.try_lock())
            return;
    mutex.lock();
}

bool CriticalSection::tryEnter()
{
    return mutex.try_lock();
}

void CriticalSection::leave()
{
    mutex.unlock();
}

} // namespace podo::platform
