/*
 * Pairs an atomic stop flag with a nonblocking eventfd. raise sets the flag and bumps the counter,
 * clear lowers the flag and drains the counter, and sleep_until waits in ppoll on the descriptor
 * until the deadline passes or a raise arrives.
 */
#include "audio/stop_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

Stop_Signal::Stop_Signal() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wake < 0)
        throw std::runtime_error("Could not create the stop event.");
}

Stop_Signal::~Stop_Signal()
{
    close(wake);
}

void Stop_Signal::raise() noexcept
{
    // The flag is stored before the write, so a waiter woken by the descriptor finds it raised.
    flag.store(true, std::memory_order_release);
    const uint64_t one = 1;
    // A full counter stays readable, so a failed write loses no wake-up.
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
}

void Stop_Signal::clear() noexcept
{
    flag.store(false, std::memory_order_release);
    uint64_t count = 0;
    // Nonblocking, so reading a zero counter returns at once.
    [[maybe_unused]] const ssize_t read_bytes = read(wake, &count, sizeof count);
}

bool Stop_Signal::sleep_for(std::chrono::nanoseconds duration) const noexcept
{
    return sleep_until(std::chrono::steady_clock::now() + duration);
}

bool Stop_Signal::sleep_until(std::chrono::steady_clock::time_point deadline) const noexcept
{
    using namespace std::chrono;
    // The flag decides, not the descriptor; a stale count or EINTR just loops and recomputes the
    // time left.
    while (!raised()) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds(0))
            return false;
        const auto seconds_left = duration_cast<seconds>(left);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(seconds_left.count());
        timeout.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(left - seconds_left).count());
        pollfd descriptor{wake, POLLIN, 0};
        // Any other poll error ends the wait and reports the flag as it stands.
        if (ppoll(&descriptor, 1, &timeout, nullptr) < 0 && errno != EINTR)
            return raised();
    }
    return true;
}
