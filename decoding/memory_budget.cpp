#include "decoding/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

std::atomic<std::uint64_t> chosen_available{0};

constexpr std::uint64_t mebibyte = 1024ull * 1024;

// Bytes of one stored frame: two 64-bit samples.
constexpr std::uint64_t stored_frame_bytes = 16;
// Bytes of one kept source sample: a 32-bit float.
constexpr std::uint64_t kept_sample_bytes = 4;
// What one SoX resampler holds with its scratch planes (measured: about
// 1 MB for a 192 kHz source), and what the rest of one conversion needs
// besides the track and the stages.
constexpr std::uint64_t resampler_bytes = 1 * mebibyte;
constexpr std::uint64_t conversion_overhead_bytes = 1 * mebibyte;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// A number read from a kernel file; nothing when it holds none ("max").
bool read_number(const std::filesystem::path& path, std::uint64_t& value)
{
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        value = std::stoull(text);
    } catch (...) {
        return false;
    }
    return true;
}

std::uint64_t kernel_available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kibibytes = 0;
        if (fields >> key >> kibibytes && key == "MemAvailable:")
            return saturating_multiply(kibibytes, 1024);
    }
    return std::numeric_limits<std::uint64_t>::max();
}

// The room left under one control group's limit, if it has one.
void lower_to_group_room(const std::filesystem::path& group, const char* limit_name, const char* usage_name,
    std::uint64_t& room)
{
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    if (read_number(group / limit_name, limit) && read_number(group / usage_name, usage))
        room = std::min(room, limit > usage ? limit - usage : 0);
}

// Every group from the process's own up to the hierarchy's root: a limit
// set on any of them holds.
void lower_along_groups(const std::filesystem::path& mount, std::string relative, const char* limit_name,
    const char* usage_name, std::uint64_t& room)
{
    for (;;) {
        const auto group = mount / std::filesystem::path(relative).relative_path();
        lower_to_group_room(group, limit_name, usage_name, room);
        if (relative.empty() || relative == "/")
            return;
        const auto slash = relative.find_last_of('/');
        relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    }
}

std::uint64_t control_group_room()
{
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // "0::/path" (unified hierarchy) or "4:memory:/path" (memory controller).
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const auto controllers = line.substr(first + 1, second - first - 1);
        const auto path = line.substr(second + 1);
        if (controllers.empty())
            lower_along_groups("/sys/fs/cgroup", path, "memory.max", "memory.current", room);
        else if (controllers == "memory")
            lower_along_groups("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                room);
    }
    return room;
}

} // namespace

std::uint64_t estimate_track_bytes(const Conversion_Plan& plan)
{
    const std::uint64_t per_frame = stored_frame_bytes + kept_sample_bytes * static_cast<std::uint64_t>(
        std::max(plan.kept_float_planes, 0));
    std::uint64_t bytes = saturating_multiply(plan.output_frames, per_frame);
    bytes = saturating_add(bytes, plan.queued_bytes);
    bytes = saturating_add(bytes, resampler_bytes * static_cast<std::uint64_t>(std::max(plan.resamplers, 0)));
    return saturating_add(bytes, conversion_overhead_bytes);
}

std::uint64_t available_memory()
{
    const std::uint64_t chosen = chosen_available.load();
    if (chosen != 0)
        return chosen;
    return std::min(kernel_available_memory(), control_group_room());
}

std::uint64_t memory_margin(std::uint64_t available)
{
    return std::min(available / 8, 512 * mebibyte);
}

bool fits_in_memory(std::uint64_t needed, std::uint64_t released)
{
    const std::uint64_t available = saturating_add(available_memory(), released);
    return needed <= available - memory_margin(available);
}

void set_available_memory(std::uint64_t bytes)
{
    chosen_available = bytes;
}
