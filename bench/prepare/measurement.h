#pragma once
#include <string>
#include <vector>

// Wall time in seconds of a program run to completion without a shell, its
// output discarded; negative when it cannot be run or fails.
double timed_run(const std::vector<std::string>& arguments);

// What one measured child process reports back.
struct Child_Report {
    double seconds = -1.0;
    long base_kib = 0;
    long peak_kib = 0;
    long long frames = 0;
};

// Runs `work` in a forked child, so its peak resident memory is its own.
// `work` returns the frame count; the report carries its wall time, the
// child's resident memory before it and its peak.
Child_Report measure_in_child(long long (*work)(const std::string&), const std::string& path);
