#pragma once
#include "audio/endpoint.h"
#include "playback/signal_path.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Tells the listener the playing track's signal path, and tells it again
// whenever the device's side of it changes (a sink's volume or rate,
// another stream starting): the device is asked every `interval` on a
// thread of its own, never on the render thread.
class Signal_Path_Watch {
public:
    using Read_Device = std::function<Device_Path()>;
    using Publish = std::function<void(const std::string&)>;

    Signal_Path_Watch(Read_Device read, Publish publish,
        std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    ~Signal_Path_Watch();
    Signal_Path_Watch(const Signal_Path_Watch&) = delete;
    Signal_Path_Watch& operator=(const Signal_Path_Watch&) = delete;

    // A track starts to play with these steps: its path is told at once
    // and followed until forget.
    void follow(const Source_Facts& source, const Player_Steps& steps);
    // The track no longer plays; the last text stays as it was.
    void forget();

private:
    void run();

    Read_Device read;
    Publish publish;
    std::chrono::milliseconds interval;
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    // What the track's path is made of while it plays.
    std::optional<std::pair<Source_Facts, Player_Steps>> basis;
    uint64_t generation = 0;
    std::thread thread;
};
