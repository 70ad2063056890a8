/*
 * A single thread runs queued commands in the order they were posted, sleeping on a condition
 * variable until work arrives or shut-down begins. flush queues a marker that fulfils a promise.
 * Shut-down trims the queue, wakes the thread and joins it.
 */
#include "playback/command_worker.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>

Command_Worker::Command_Worker() : thread([this] { run(); }) {}

Command_Worker::~Command_Worker()
{
    shut_down();
}

bool Command_Worker::post(std::function<void()> command, At_Shut_Down rule)
{
    {
        std::lock_guard lock(mutex);
        if (ending)
            return false;
        pending.push_back({std::move(command), rule});
    }
    wake.notify_one();
    return true;
}

std::future<void> Command_Worker::flush()
{
    // Shared because a std::function needs a copyable callable, and a promise cannot be copied.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(mutex);
        // After shut-down the future is made ready at once, since a marker queued now would never
        // run.
        if (ending) {
            done->set_value();
            return finished;
        }
        pending.push_back({[done] { done->set_value(); }, At_Shut_Down::drop});
    }
    wake.notify_one();
    return finished;
}

bool Command_Worker::idle() const
{
    std::lock_guard lock(mutex);
    return pending.empty() && !running;
}

void Command_Worker::shut_down()
{
    {
        std::lock_guard lock(mutex);
        ending = true;
        drop_after_last_to_finish();
    }
    wake.notify_one();
    if (thread.joinable())
        thread.join();
}

void Command_Worker::drop_after_last_to_finish()
{
    // The commands before a file write stay: they made the queue it saves.
    // The caller has ended playback, so a load among them gives up at once.
    const auto last = std::find_if(
        pending.rbegin(), pending.rend(), [](const Command& command) { return command.rule == At_Shut_Down::finish; });
    // With no finish command, last.base() is begin() and every pending command is dropped. With a
    // finish command at zero-based position 2 of 5, positions 3 and 4 go.
    pending.erase(last.base(), pending.end());
}

void Command_Worker::run()
{
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return ending || !pending.empty(); });
        // The queue is empty here only when ending, so the thread returns once the kept commands
        // have run.
        if (pending.empty())
            return;
        std::function<void()> command = std::move(pending.front().run);
        pending.pop_front();
        running = true;
        lock.unlock();
        try {
            command();
        } catch (const std::exception& error) {
            // Commands report their own failures; one that escapes must not
            // end the worker.
            std::cerr << "Playback command failed: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "Playback command failed.\n";
        }
        // Releases the command's captured state before the mutex is taken again.
        command = nullptr;
        lock.lock();
        running = false;
    }
}
