#include "playback/command_worker.h"

#include <exception>
#include <iostream>
#include <memory>

Command_Worker::Command_Worker() : thread([this] { run(); }) {}

Command_Worker::~Command_Worker()
{
    shut_down();
}

void Command_Worker::post(std::function<void()> command)
{
    {
        std::lock_guard lock(mutex);
        if (ending)
            return;
        pending.push_back(std::move(command));
    }
    wake.notify_one();
}

std::future<void> Command_Worker::flush()
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(mutex);
        if (ending) {
            done->set_value();
            return finished;
        }
        pending.push_back([done] { done->set_value(); });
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
        pending.clear();
    }
    wake.notify_one();
    if (thread.joinable())
        thread.join();
}

void Command_Worker::run()
{
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return ending || !pending.empty(); });
        if (ending)
            return;
        std::function<void()> command = std::move(pending.front());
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
        command = nullptr;
        lock.lock();
        running = false;
    }
}
