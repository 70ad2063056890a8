#pragma once
// What a sound server's sink plays, and when: pw-record writes the sink's
// monitor to a file while a thread notes, every millisecond, how far the
// file has grown. Each cycle's frames land in the file together as the
// sink plays them, so the moment a cycle's frames first appear is when the
// listener starts to hear them.
#include "heard_timing/heard_audio.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Timed_Sink_Recording {
public:
    // Records the sink `sink` of the server `environment` reaches into `wav`
    // (32-bit float, two channels, at `rate`).
    Timed_Sink_Recording(const QProcessEnvironment& environment, const QString& sink, std::string wav,
        uint32_t rate);
    ~Timed_Sink_Recording();
    Timed_Sink_Recording(const Timed_Sink_Recording&) = delete;
    Timed_Sink_Recording& operator=(const Timed_Sink_Recording&) = delete;

    // True once the recorder writes frames.
    bool recording() const { return started.load(); }
    // Ends the recording: every frame it holds, each heard from the moment
    // its cycle reached the file.
    Heard_Audio finish();

private:
    void sample_growth();

    std::string path;
    uint32_t rate;
    QProcess recorder;
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    // (moment, file size in bytes) at each change of size; the sampler's
    // own until finish() joins it.
    std::vector<std::pair<Clock::time_point, uint64_t>> growth_seen;
    std::thread sampler;
};
