/*
 * Times external programs and in-process work for the prepare benchmark. timed_run spawns a
 * command with posix_spawnp, with its standard output and error going to /dev/null, and measures
 * the wall time until it exits. measure_in_child forks, runs the work in the child, reads resident
 * memory from /proc/self/status before and after, and sends the Child_Report back through a pipe
 * as raw bytes. Either path signals failure with a negative time.
 */
#include "measurement.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A line of /proc/self/status in KiB, e.g. "VmRSS:" or "VmHWM:".
long status_kib(const char* field)
{
    // Every line is scanned and the last match wins. The result is 0 when the file cannot be
    // opened or the field is absent. strtol skips the tab and spaces after the label, so "VmHWM:
    // 123456 kB" yields 123456.
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long value = 0;
    const auto length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0)
            value = std::strtol(line + length, nullptr, 10);
    std::fclose(status);
    return value;
}

} // namespace

double timed_run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the time includes process creation.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    waitpid(child, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A non-zero exit status or death by a signal counts as a failure, the same as a failed spawn.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : -1.0;
}

Child_Report measure_in_child(long long (*work)(const std::string&), const std::string& path)
{
    int pipe_ends[2];
    Child_Report report;
    if (pipe(pipe_ends) != 0)
        return report;
    // A failed fork (negative pid) skips the read and returns the default report, whose seconds is
    // -1.
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        Child_Report own;
        own.base_kib = status_kib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        own.frames = work(path);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        own.seconds = elapsed.count();
        own.peak_kib = status_kib("VmHWM:");
        const auto written = write(pipe_ends[1], &own, sizeof own);
        // _exit leaves the process without running exit handlers or flushing stdio buffers copied
        // from the parent. The exit status reports whether the whole report was written.
        _exit(written == static_cast<ssize_t>(sizeof own) ? 0 : 1);
    }
    // The parent closes its write end before reading, so if the child dies without writing, read
    // returns 0 instead of blocking. In that case the report is reset to its defaults.
    close(pipe_ends[1]);
    if (child > 0) {
        if (read(pipe_ends[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report))
            report = Child_Report{};
        waitpid(child, nullptr, 0);
    }
    close(pipe_ends[0]);
    return report;
}
