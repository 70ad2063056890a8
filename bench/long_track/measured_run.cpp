/*
 * Starts a program without a shell and measures it. Its standard input comes from /dev/null, its
 * standard output goes to a close-on-exec pipe, and its standard error is optionally discarded.
 * The pipe is then read to its end and the child is reaped with wait4, which yields exit status,
 * wall time and ru_maxrss. Call finish_program once on each Started_Program that start_program
 * returns; it closes the read end and sets pid to -1.
 */
#include "long_track/measured_run.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Started_Program start_program(const std::vector<std::string>& arguments, bool keep_errors)
{
    Started_Program program;
    int pipe_ends[2];
    // On empty arguments or a failed pipe, pid stays -1, so finish_program returns a failed run.
    if (arguments.empty() || pipe2(pipe_ends, O_CLOEXEC) != 0)
        return program;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!keep_errors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so the measured time includes the child's start-up.
    program.start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&program.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop would never see end of file.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        program.pid = -1;
        return program;
    }
    program.output_fd = pipe_ends[0];
    return program;
}

Measured_Run finish_program(Started_Program& program)
{
    Measured_Run run;
    if (program.pid <= 0)
        return run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(program.output_fd, buffer, sizeof buffer);
        if (got > 0)
            run.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(program.output_fd);
    int status = 0;
    rusage usage{};
    // A wait error other than EINTR leaves the run failed, with exit_code -1.
    while (wait4(program.pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return run;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - program.start;
    run.seconds = elapsed.count();
    run.peak_kib = usage.ru_maxrss;
    // A child killed by a signal gets -1, so ok() is false.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    program.pid = -1;
    return run;
}
