#pragma once
#include <atomic>
#include <chrono>

// A stop that any thread can raise and that wakes a thread waiting on it at
// once: the render loop's device waits, the pause before a track is
// prepared, the check between two packets while decoding. Raising it takes
// an atomic store and one write to an eventfd, never a lock.
class Stop_Signal {
public:
    Stop_Signal();
    ~Stop_Signal();
    Stop_Signal(const Stop_Signal&) = delete;
    Stop_Signal& operator=(const Stop_Signal&) = delete;

    void raise() noexcept;
    // Lowers the signal for the next pass; a raise after this wakes again.
    void clear() noexcept;
    bool raised() const noexcept { return flag.load(std::memory_order_acquire); }
    const std::atomic<bool>& raised_flag() const noexcept { return flag; }
    // Readable (POLLIN) while raised, for waits that poll other descriptors.
    int descriptor() const noexcept { return wake; }

    // Sleeps for `duration` unless raised first; true when raised.
    bool sleep_for(std::chrono::nanoseconds duration) const noexcept;
    bool sleep_until(std::chrono::steady_clock::time_point deadline) const noexcept;

private:
    std::atomic<bool> flag{false};
    int wake = -1;
};
