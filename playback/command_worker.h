#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// One long-lived thread that runs the commands posted to it, one after
// another in the order they were posted. Posting never waits for a command
// to run, so the UI thread only hands work over.
class Command_Worker {
public:
    Command_Worker();
    // Drops what has not started and waits for the running command.
    ~Command_Worker();
    Command_Worker(const Command_Worker&) = delete;
    Command_Worker& operator=(const Command_Worker&) = delete;

    void post(std::function<void()> command);
    // Ready once everything posted before it has run.
    std::future<void> flush();
    // True when nothing is queued or running.
    bool idle() const;
    // Drops what has not started, waits for the running command and ends
    // the thread; later posts are ignored.
    void shut_down();

private:
    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pending;
    bool running = false;
    bool ending = false;
    std::thread thread;
};
