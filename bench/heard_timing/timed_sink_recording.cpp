/*
 * Records what a sound server's sink plays, and when. The constructor starts pw-record capturing
 * the sink into a two-channel float WAVE file, then starts a thread that notes the moment of each
 * change in the file's size. finish() stops that thread and the recorder, reads the file back, and
 * pairs each noted growth with the frames it added.
 */
#include "heard_timing/timed_sink_recording.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Offset of the samples in a RIFF WAVE file: after the "data" chunk's
// header, found by walking the chunks. 0 when there is none.
uint64_t data_offset(const std::string& bytes)
{
    // A RIFF WAVE file begins with a 12-byte header ("RIFF", size, "WAVE"), so the first chunk
    // header starts at byte 12.
    uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
            return at + 8;
        // Chunks are padded to an even length: a chunk of size 5 puts the next header at at + 8 +
        // 5 + 1.
        at += 8 + size + (size & 1);
    }
    return 0;
}

} // namespace

Timed_Sink_Recording::Timed_Sink_Recording(const QProcessEnvironment& environment, const QString& sink,
    std::string wav, uint32_t sink_rate)
    : path(std::move(wav)), rate(sink_rate)
{
    recorder.setProcessEnvironment(environment);
    recorder.setStandardOutputFile(QProcess::nullDevice());
    recorder.setStandardErrorFile(QProcess::nullDevice());
    recorder.start("pw-record", {"--target", sink, "-P", "{ stream.capture.sink=true }", "--rate",
        QString::number(rate), "--channels", "2", "--format", "f32", QString::fromStdString(path)});
    if (!recorder.waitForStarted(10000))
        throw std::runtime_error("pw-record did not start");
    // The thread starts only after the recorder has started, so a throw above leaves no running
    // thread behind the failed constructor.
    sampler = std::thread([this] { sample_growth(); });
}

Timed_Sink_Recording::~Timed_Sink_Recording()
{
    stopping = true;
    // finish() may already have joined the thread, which leaves it not joinable.
    if (sampler.joinable())
        sampler.join();
    if (recorder.state() != QProcess::NotRunning) {
        recorder.terminate();
        recorder.waitForFinished(10000);
    }
}

void Timed_Sink_Recording::sample_growth()
{
    uint64_t last = 0;
    while (!stopping.load()) {
        std::error_code error;
        const uint64_t size = std::filesystem::file_size(path, error);
        const auto now = Clock::now();
        // Only changes are kept, so each entry marks a moment when new bytes reached the file.
        if (!error && size != last) {
            growth_seen.emplace_back(now, size);
            last = size;
            // The header is a few dozen bytes; a cycle's frames are kilobytes.
            if (size > 4096)
                started = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Heard_Audio Timed_Sink_Recording::finish()
{
    stopping = true;
    sampler.join();
    recorder.terminate();
    recorder.waitForFinished(10000);

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint64_t offset = data_offset(bytes);
    // Eight bytes per frame: two channels of 4-byte floats. Only the first (left) float of each
    // frame is read.
    constexpr uint64_t stride = 8;
    const uint64_t frames = offset ? (bytes.size() - offset) / stride : 0;
    std::vector<int32_t> left(frames);
    for (uint64_t n = 0; n < frames; ++n) {
        float value = 0.0f;
        std::memcpy(&value, bytes.data() + offset + n * stride, 4);
        // Scales to the 24-bit range: 0.5 becomes 4194304.
        left[n] = static_cast<int32_t>(std::lround(static_cast<double>(value) * 8388608.0));
    }
    // One span per appearance of new frames, heard from that moment on.
    std::vector<Heard_Span> spans;
    uint64_t counted = 0;
    for (const auto& [moment, size] : growth_seen) {
        if (size <= offset)
            continue;
        // With a 44-byte header, a size of 3884 gives (3884 − 44) / 8 = 480 frames. The clamp
        // keeps spans within the frames read back.
        const uint64_t now_frames = std::min(frames, (size - offset) / stride);
        // A growth that completes no new whole frame adds no span.
        if (now_frames <= counted)
            continue;
        Heard_Span span;
        span.start = moment;
        span.first_frame = counted;
        span.frames = now_frames - counted;
        span.rate = rate;
        spans.push_back(span);
        counted = now_frames;
    }
    return Heard_Audio(std::move(left), std::move(spans));
}
