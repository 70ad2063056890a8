#include "decoding/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> chosen_limit{0};

constexpr std::uint64_t gibibyte = 1024ull * 1024 * 1024;

std::uint64_t physical_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    // Inside a container the control group's limit is what can be used.
    std::ifstream group("/sys/fs/cgroup/memory.max");
    std::string text;
    if (group >> text && !text.empty() && text != "max") {
        try {
            bytes = std::min<std::uint64_t>(bytes, std::stoull(text));
        } catch (...) {
            // An unreadable figure leaves the physical memory.
        }
    }
    return bytes;
}

} // namespace

std::uint64_t limit_for_memory(std::uint64_t physical)
{
    // A quarter of the memory, and at least one gibibyte, stays for the
    // system, the player itself and the next track's decoding.
    const std::uint64_t margin = std::max(physical / 4, gibibyte);
    return physical > margin ? physical - margin : 0;
}

std::uint64_t track_memory_limit()
{
    const std::uint64_t chosen = chosen_limit.load();
    if (chosen != 0)
        return chosen;
    static const std::uint64_t machine = limit_for_memory(physical_memory());
    return machine;
}

void set_track_memory_limit(std::uint64_t bytes)
{
    chosen_limit = bytes;
}
