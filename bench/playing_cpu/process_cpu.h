#pragma once
// What a running process costs in CPU, read from /proc and the scheduler's
// own clocks: the whole process and each of its threads.
#include <QtGlobal>

#include <filesystem>
#include <string>
#include <vector>

// Fields 3 and on of a /proc stat file, after the command name, which is in
// parentheses and may hold spaces: element 0 is field 3. Empty when the
// process or thread is gone.
std::vector<std::string> stat_fields(const std::filesystem::path& stat_path);

struct Cpu_Use {
    // Tick-sampled: a thread running when the timer tick comes is charged
    // the whole tick.
    double percent = 0.0;
    // As the scheduler counts it, to the nanosecond.
    double precise_percent = 0.0;
    // The threads that used any CPU, busiest first, each with its % of a
    // core and how often it was woken: "name 1.2 (48/s), name 0.3 (10/s)".
    std::string threads;
};

// Process `pid`'s CPU over the next `seconds`, in % of one core.
Cpu_Use cpu_use_over(qint64 pid, double seconds);

// True when a thread of process `pid` runs with a real-time policy.
bool has_realtime_thread(qint64 pid);
