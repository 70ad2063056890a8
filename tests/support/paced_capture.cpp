#include "paced_capture.h"

#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

Paced_Capture::Paced_Capture(const std::string& fifo_path, std::size_t bytes_per_second)
    : path(fifo_path), rate(bytes_per_second)
{
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("Could not create the capture pipe.");
    reader = std::thread([this] { run(); });
}

Paced_Capture::~Paced_Capture()
{
    stopping = true;
    // A reader waiting in open() is released by a writer that opens and
    // closes at once.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    reader.join();
    unlink(path.c_str());
}

std::size_t Paced_Capture::size() const
{
    std::lock_guard<std::mutex> lock(guard);
    return captured.size();
}

std::vector<unsigned char> Paced_Capture::bytes() const
{
    std::lock_guard<std::mutex> lock(guard);
    return captured;
}

void Paced_Capture::run()
{
    using clock = std::chrono::steady_clock;
    unsigned char chunk[4096];
    while (!stopping) {
        // One opening of the device: read until the writer closes.
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        const auto opened = clock::now();
        std::size_t taken = 0;
        while (true) {
            const double elapsed = std::chrono::duration<double>(clock::now() - opened).count();
            // A tenth of a second ahead at most, as a device buffer would be.
            const double allowed = (elapsed + 0.1) * static_cast<double>(rate);
            if (static_cast<double>(taken) >= allowed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count <= 0)
                break;
            taken += static_cast<std::size_t>(count);
            std::lock_guard<std::mutex> lock(guard);
            captured.insert(captured.end(), chunk, chunk + count);
        }
        close(fd);
    }
}

} // namespace test_support
