#include "process_cpu.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <thread>
#include <time.h>
#include <tuple>
#include <unistd.h>

std::vector<std::string> stat_fields(const std::filesystem::path& stat_path)
{
    std::ifstream stat(stat_path);
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos || name_end + 2 > text.size())
        return fields;
    std::istringstream stream(text.substr(name_end + 2));
    for (std::string field; stream >> field;)
        fields.push_back(field);
    return fields;
}

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of process `pid` as the scheduler counts them, to the
// nanosecond, all its threads together.
double precise_cpu_seconds(qint64 pid)
{
    clockid_t clock{};
    timespec time{};
    if (clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 || clock_gettime(clock, &time) != 0)
        return 0.0;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// User plus system CPU seconds (fields 14 and 15), sampled at each timer
// tick: a thread running when the tick comes is charged the whole tick.
double cpu_seconds(qint64 pid)
{
    const auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.size() < 13)
        return 0.0;
    const double ticks = std::stod(fields[14 - 3]) + std::stod(fields[15 - 3]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// True for the stat fields of a thread with a real-time policy (field 41:
// 1 is SCHED_FIFO, 2 SCHED_RR).
bool runs_realtime(const std::vector<std::string>& fields)
{
    return fields.size() > 41 - 3 && (fields[41 - 3] == "1" || fields[41 - 3] == "2");
}

// Times thread `task` has gone to sleep and been woken again
// ("voluntary_ctxt_switches" in its status file).
double sleeps(const std::filesystem::path& task)
{
    std::ifstream status(task / "status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stod(line.substr(key.size()));
    }
    return 0.0;
}

struct Thread_Counts {
    std::string name;
    double cpu_seconds = 0.0;
    double sleeps = 0.0;
};

// CPU seconds, wake-ups and name of each thread of process `pid`, by
// thread id.
std::map<std::string, Thread_Counts> thread_counts(qint64 pid)
{
    std::map<std::string, Thread_Counts> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const auto fields = stat_fields(task.path() / "stat");
        if (fields.size() < 13)
            continue;
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (runs_realtime(fields))
            name += " (real-time)";
        threads[task.path().filename().string()] = {name,
            (std::stod(fields[14 - 3]) + std::stod(fields[15 - 3])) / static_cast<double>(sysconf(_SC_CLK_TCK)),
            sleeps(task.path())};
    }
    return threads;
}

} // namespace

Cpu_Use cpu_use_over(qint64 pid, double seconds)
{
    const auto threads_before = thread_counts(pid);
    const double cpu_before = cpu_seconds(pid);
    const double precise_before = precise_cpu_seconds(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    Cpu_Use use;
    use.percent = 100.0 * (cpu_seconds(pid) - cpu_before) / wall;
    use.precise_percent = 100.0 * (precise_cpu_seconds(pid) - precise_before) / wall;
    // Busiest first: % of a core, wake-ups a second, name.
    std::vector<std::tuple<double, double, std::string>> busy;
    for (const auto& [id, thread] : thread_counts(pid)) {
        const auto before = threads_before.find(id);
        const bool seen = before != threads_before.end();
        const double used = thread.cpu_seconds - (seen ? before->second.cpu_seconds : 0.0);
        const double woken = thread.sleeps - (seen ? before->second.sleeps : 0.0);
        if (used > 0.0)
            busy.emplace_back(100.0 * used / wall, woken / wall, thread.name);
    }
    std::sort(busy.rbegin(), busy.rend());
    std::ostringstream text;
    text << std::fixed << std::setprecision(1);
    for (const auto& [percent, wakes, name] : busy)
        text << (text.tellp() > 0 ? ", " : "") << name << ' ' << percent << " (" << std::setprecision(0) << wakes
             << "/s)" << std::setprecision(1);
    use.threads = text.str();
    return use;
}

// True when a thread of process `pid` runs with a real-time policy.
bool has_realtime_thread(qint64 pid)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (runs_realtime(stat_fields(task.path() / "stat")))
            return true;
    }
    return false;
}
