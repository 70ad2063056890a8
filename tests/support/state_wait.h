#pragma once
#include <chrono>
#include <thread>

namespace test_support {

// Waits until `done` holds, looking every millisecond; false when it still
// does not after `bound` (which only keeps a broken build from hanging).
template <typename Predicate>
bool wait_for_state(Predicate done, std::chrono::seconds bound = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace test_support
