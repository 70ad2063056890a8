#include "playback/signal_path_watch.h"

Signal_Path_Watch::Signal_Path_Watch(Read_Device read_device, Publish publish_text, std::chrono::milliseconds every)
    : read(std::move(read_device)), publish(std::move(publish_text)), interval(every)
{
    thread = std::thread([this] { run(); });
}

Signal_Path_Watch::~Signal_Path_Watch()
{
    {
        const std::lock_guard lock(mutex);
        ending = true;
    }
    changed.notify_all();
    thread.join();
}

void Signal_Path_Watch::follow(const Source_Facts& source, const Player_Steps& steps)
{
    {
        const std::lock_guard lock(mutex);
        basis.emplace(source, steps);
        ++generation;
    }
    changed.notify_all();
}

void Signal_Path_Watch::forget()
{
    const std::lock_guard lock(mutex);
    basis.reset();
    ++generation;
}

void Signal_Path_Watch::run()
{
    std::unique_lock lock(mutex);
    uint64_t told_generation = 0;
    std::string told;
    while (!ending) {
        if (!basis) {
            changed.wait(lock, [&] { return ending || basis.has_value(); });
            continue;
        }
        const auto facts = *basis;
        const uint64_t seen = generation;
        lock.unlock();
        // Outside the lock: a sound server may take a moment to answer.
        const std::string text = describe_signal_path(facts.first, facts.second, read());
        lock.lock();
        // A track that stopped or changed meanwhile is not told about.
        if (seen == generation && basis && (seen != told_generation || text != told)) {
            told_generation = seen;
            told = text;
            // Told under the lock, so a forget that returned is never
            // followed by an old track's text.
            publish(text);
        }
        changed.wait_for(lock, interval, [&] { return ending || generation != seen; });
    }
}
