#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// What a command that has not started yet is worth at shut-down.
enum class At_Shut_Down {
    // Playback and its edits: pointless once the player closes.
    drop,
    // Writes the user's files (a queue save the user confirmed): runs
    // before the thread ends, after the commands posted before it, so it
    // writes what the user saw when asking.
    finish,
};

// One long-lived thread that runs the commands posted to it, one after
// another in the order they were posted. Posting never waits for a command
// to run, so the UI thread only hands work over.
class Command_Worker {
public:
    Command_Worker();
    // Shuts down (see shut_down).
    ~Command_Worker();
    Command_Worker(const Command_Worker&) = delete;
    Command_Worker& operator=(const Command_Worker&) = delete;

    // False when the worker is shutting down and ignored the command.
    bool post(std::function<void()> command, At_Shut_Down rule = At_Shut_Down::drop);
    // Ready once everything posted before it has run.
    std::future<void> flush();
    // True when nothing is queued or running.
    bool idle() const;
    // Drops the commands that have not started, except those to finish and
    // the ones posted before them; waits for the running command and the
    // kept ones, and ends the thread. Later posts are ignored.
    void shut_down();

private:
    struct Command {
        std::function<void()> run;
        At_Shut_Down rule;
    };

    void run();
    // Under the lock: what shut-down keeps of the pending commands.
    void drop_after_last_to_finish();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> pending;
    bool running = false;
    bool ending = false;
    std::thread thread;
};
