#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A named pipe that an ALSA "file" plugin writes to, read back at the pace
// of a real device. ALSA's null sink takes audio as fast as it is given; the
// full pipe makes the writer wait, so a player renders in real time and can
// be paused and stepped like one that plays through speakers. Everything
// read is kept, across every opening of the device, in order.
class Paced_Capture {
public:
    Paced_Capture(const std::string& fifo_path, std::size_t bytes_per_second);
    ~Paced_Capture();
    Paced_Capture(const Paced_Capture&) = delete;
    Paced_Capture& operator=(const Paced_Capture&) = delete;

    std::size_t size() const;
    std::vector<unsigned char> bytes() const;

private:
    void run();

    std::string path;
    std::size_t rate;
    std::atomic<bool> stopping{false};
    mutable std::mutex guard;
    std::vector<unsigned char> captured;
    std::thread reader;
};

} // namespace test_support
