#pragma once
#include <chrono>
#include <thread>

namespace qtest {

// Waits for a condition another thread makes true: up to five minutes, a bound no load reaches
// (a thread-sanitized program on a busy machine has taken over ten seconds to start a thread);
// only a fault waits that long.
template <typename Condition>
bool eventually(Condition &&condition)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5min;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

} // namespace qtest
