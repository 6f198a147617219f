#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#include <mutex>
#endif

namespace podo::platform {

// The system's re-entrant lock: a thread that finds it held tries again up to the spin
// count before it waits. The holder may enter again; each entry is left once.
class CriticalSection
{
public:
    explicit CriticalSection(int32_t spinCount);
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void enter();
    bool tryEnter();
    void leave();

private:
#if defined(_WIN32)
    // The system's critical section, kept here without its header.
    alignas(8) unsigned char section[40];
#else
    std::recursive_mutex mutex;
    int32_t spinCount;
#endif
};

} // namespace podo::platform
