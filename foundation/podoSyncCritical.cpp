#include "foundation/podoSyncCritical.h"

void podoSyncCritical::entered()
{
    if (depth++ == 0)
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void podoSyncCritical::enter()
{
    section.enter();
    entered();
}

void podoSyncCritical::leave()
{
    if (--depth == 0)
        owner.store(std::thread::id(), std::memory_order_relaxed);
    section.leave();
}

bool podoSyncCritical::tryLock()
{
    if (!section.tryEnter())
        return false;
    entered();
    return true;
}

void podoSyncCritical::lock()
{
    enter();
}

void podoSyncCritical::unlock()
{
    leave();
}

podoSyncCriticalBlock::podoSyncCriticalBlock(podoSyncCritical *lock) : lock(lock)
{
    if (lock)
        lock->enter();
}

podoSyncCriticalBlock::~podoSyncCriticalBlock()
{
    if (lock)
        lock->leave();
}
