#pragma once
#include "audio/endpoint.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A device in memory for tests, benchmarks and headless inspection. The
// device outlives the endpoints opened on it, so what was written can be read
// after the stream was released.

enum class Endpoint_Call {
    activate,
    set_client_properties,
    initialize,
    get_render_client,
    create_event,
    get_buffer,
    release_buffer,
    start,
};

// free_running: every wait returns at once and the device holds
// `delay_frames` (at most what was written). real_time: a device that plays
// what it holds in real time, in order, holding at most `periods_held`
// periods; it notes when each frame is heard and when it ran dry.
enum class Event_Pacing { free_running, real_time };

// Frames of the recording heard one after another from `start` on.
struct Heard_Span {
    std::chrono::steady_clock::time_point start;
    // Offset in written() of the first frame, in frames of the stream.
    uint64_t first_frame = 0;
    uint64_t frames = 0;
    uint32_t rate = 0;
    // Flushes made on the device before these frames were handed over.
    uint64_t flushes_before = 0;
};

struct Simulated_Device_Config {
    uint32_t engine_rate = 48000;
    // Formats that queries accept, in both modes; others are refused.
    std::vector<Stream_Format> accepted_formats;
    // Queries answer this instead of accepted/refused (e.g. a busy device).
    bool queries_fail_otherwise = false;
    bool in_use = false;
    // Buffer size the device insists on in exclusive mode; 0 takes any.
    uint32_t aligned_frames = 0;
    Event_Pacing pacing = Event_Pacing::free_running;
    // Free-running: the delay the device reports once it holds that much.
    uint32_t delay_frames = 0;
    // Of that delay, the frames a drop leaves playing.
    uint32_t delay_past_drop_frames = 0;
    // Real-time: how many periods the device holds.
    uint32_t periods_held = 4;
    bool record = true;
    // When set, what is handed over goes here as it comes instead of into
    // written(), so that an hour of audio need not be held.
    std::function<void(const uint8_t* bytes, std::size_t size)> record_to;
    // Called with every call and its 1-based count for that call; true
    // makes the call fail.
    std::function<bool(Endpoint_Call, uint64_t)> fail_when;
    // Like fail_when, for get_buffer only: report a repaired underrun.
    std::function<bool(uint64_t)> recover_when;
};

class Simulated_Device {
public:
    explicit Simulated_Device(Simulated_Device_Config config = {});

    Endpoint_Factory factory();
    std::unique_ptr<Endpoint> open();

    Simulated_Device_Config& config() noexcept { return settings; }
    // Everything handed to the device, silent buffers as zero bytes.
    const std::vector<uint8_t>& written() const noexcept { return bytes; }
    void clear_written() { bytes.clear(); }
    void reserve_written(std::size_t capacity) { bytes.reserve(capacity); }

    // Durations passed to initialize, in order.
    const std::vector<int64_t>& initialize_durations() const noexcept { return durations; }
    uint64_t calls(Endpoint_Call call) const noexcept { return counts[static_cast<int>(call)]; }
    uint64_t silent_buffers() const noexcept { return silent_count; }
    uint64_t filled_buffers() const noexcept { return filled_count; }
    uint64_t frames_written() const noexcept { return frame_count; }
    uint64_t drops() const noexcept { return drop_count.load(); }
    // Buffers handed over after a drop on the same stream: a stop must leave
    // this at 0.
    uint64_t buffers_after_drop() const noexcept { return after_drop_count.load(); }
    // Frames handed over so far, readable from any thread.
    uint64_t frames_handed_over() const noexcept { return shared_frame_count.load(); }
    uint64_t flushes() const noexcept { return flush_count.load(); }

    // Real-time pacing, any thread: what was heard so far (written() frames
    // by the stride of the stream) and how often the device ran dry while
    // playing.
    std::vector<Heard_Span> heard() const;
    uint64_t underruns() const;

private:
    friend class Simulated_Endpoint;
    bool count_and_check(Endpoint_Call call);

    Simulated_Device_Config settings;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> durations;
    uint64_t counts[8] = {};
    uint64_t silent_count = 0;
    uint64_t filled_count = 0;
    uint64_t frame_count = 0;
    std::atomic<uint64_t> shared_frame_count{0};
    std::atomic<uint64_t> drop_count{0};
    std::atomic<uint64_t> after_drop_count{0};
    std::atomic<uint64_t> flush_count{0};
    mutable std::mutex timing;
    std::vector<Heard_Span> spans;
    uint64_t underrun_count = 0;
};

class Simulated_Endpoint final : public Endpoint {
public:
    explicit Simulated_Endpoint(Simulated_Device& device);

    uint32_t engine_rate() override;
    bool activate() override;
    bool set_client_properties() override;
    Format_Query is_format_supported(bool exclusive, const Stream_Format& format) override;
    Initialize_Result initialize(bool exclusive, int64_t duration, const Stream_Format& format) override;
    uint32_t buffer_size() override;
    bool get_render_client() override;
    bool create_event() override;
    void wait_event(const Stop_Signal& stop) override;
    Buffer_Request get_buffer(uint32_t frames) override;
    bool release_buffer(uint32_t frames, bool silent) override;
    bool start() override;
    uint32_t delay() override;
    uint32_t delay_past_drop() override;
    void flush() override;
    void drain(const Stop_Signal& stop) override;
    void drop() override;
    // A card that takes what it is given: the stream's own format.
    Device_Path device_path() override;

private:
    using Clock = std::chrono::steady_clock;
    bool real_time() const noexcept { return device.settings.pacing == Event_Pacing::real_time && format.rate != 0; }
    std::chrono::nanoseconds frames_time(uint64_t count) const noexcept;
    // Real-time model: frames of this stream heard by `now`.
    uint64_t played(Clock::time_point now) const noexcept;
    // Forgets what is queued and not heard yet.
    void cut_queue(Clock::time_point now);
    void note_written(uint32_t count, uint64_t first_frame);

    Simulated_Device& device;
    Stream_Format format;
    uint32_t frames = 0;
    bool initialized = false;
    std::vector<uint8_t> block;
    bool dropped = false;
    // Frames of this stream handed over, and the frames heard by `origin`.
    uint64_t written_frames = 0;
    uint64_t played_base = 0;
    Clock::time_point origin;
    bool running = false;
    // A flushed or just started device waits for audio without running dry.
    bool idle_expected = true;
    static constexpr std::size_t no_span = static_cast<std::size_t>(-1);
    // First span of this stream written before its start.
    std::size_t pending_span = no_span;
    std::mutex path_mutex;
    Device_Path path;
};
