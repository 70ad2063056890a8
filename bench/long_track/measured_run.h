#pragma once
// Programs the benchmark runs and measures one at a time: wall time, peak
// resident memory as the kernel counted it for the child, and what it
// printed.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct Measured_Run {
    // -1 when the program could not run or did not exit by itself.
    int exit_code = -1;
    double seconds = 0.0;
    // The child's ru_maxrss, in KiB.
    long peak_kib = 0;
    std::string output;

    bool ok() const { return exit_code == 0; }
};

// A program started without a shell, its standard output on a pipe.
struct Started_Program {
    pid_t pid = -1;
    int output_fd = -1;
    std::chrono::steady_clock::time_point start;
};

// `keep_errors`: the program's standard error goes to ours, else nowhere.
Started_Program start_program(const std::vector<std::string>& arguments, bool keep_errors);
// Reads the program's output to its end and waits for it.
Measured_Run finish_program(Started_Program& program);

inline Measured_Run run_measured(const std::vector<std::string>& arguments, bool keep_errors)
{
    Started_Program program = start_program(arguments, keep_errors);
    return finish_program(program);
}
