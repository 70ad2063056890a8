#pragma once
#include "audio/endpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

class Stop_Signal;
#include <mutex>

// The default output device and one event-driven stream on it, shared or
// exclusive, always two channels of 24-bit samples.
class Audio_Output {
public:
    // diagnostics receives the three lines of the exclusive rate search.
    Audio_Output(Endpoint_Factory factory, std::ostream& diagnostics);
    ~Audio_Output();
    Audio_Output(const Audio_Output&) = delete;
    Audio_Output& operator=(const Audio_Output&) = delete;

    void open_endpoint();
    // Records the format and asks the device about it in the current mode.
    Format_Query try_stream_format(uint32_t rate, bool wide);
    // Releases any previous stream and leaves a started one holding one
    // silent period. song_rate is the playing track's source rate.
    void open_stream(bool exclusive, int song_rate);
    void release_stream() noexcept;
    // Closes the stream but keeps the device for the next open_stream, which
    // uses it again while it still answers: a prepared track's stream then
    // opens without a new connection to the sound server.
    void set_aside_stream();
    // The stop that ends the device's waits on a sound server while a
    // stream opens (null: none); given to every device opened or reused.
    void set_stop(const Stop_Signal* stop) noexcept;
    // The output the next streams play on; given to every device opened or
    // reused.
    void set_output_target(const Output_Target& target);
    // Shared mode: the rate to ask the sound server's graph to run at for
    // the streams opened from now on (the track's own rate, played
    // unchanged); 0 plays at the engine rate.
    void set_shared_rate_wish(uint32_t rate) noexcept { rate_wish = rate; }
    // After a shared open_stream at the wished rate: waits (a moment, or
    // until `stop`) for the graph to run at it; false when it does not.
    bool graph_follows_wish(const Stop_Signal& stop);
    // Exclusive mode: asked when the device is busy, with the time spent
    // waiting so far; true opens it again.
    void set_busy_wait(std::function<bool(std::chrono::steady_clock::duration)> wait) { busy_wait = std::move(wait); }

    uint32_t stream_rate() const noexcept { return format.rate; }
    int container_bits() const noexcept { return format.container_bits; }
    uint32_t block_align() const noexcept { return format.block_align(); }
    uint32_t buffer_frames() const noexcept { return frames; }
    int64_t buffer_duration() const noexcept { return duration; }
    bool exclusive() const noexcept { return exclusive_mode; }
    // The engine rate that shared mode converts every track to.
    uint32_t engine_rate() const noexcept { return device_rate; }
    // The song rate of the last open_stream, for a pass that reopens it.
    int song_rate() const noexcept { return last_song_rate; }
    // A stream is open and started (until release_stream).
    bool streaming() const noexcept { return started; }
    // The open stream; null when none is open.
    Endpoint* endpoint() noexcept { return device.get(); }
    // Any thread: what the open stream's device reports of the path after
    // us; unknown while no stream is open.
    Device_Path device_path();

private:
    bool reuse_endpoint(std::unique_ptr<Endpoint> kept);
    // Swaps the device under the lock; the old one is closed by the caller,
    // outside it (closing may wait for a sound server).
    std::unique_ptr<Endpoint> replace_device(std::unique_ptr<Endpoint> next) noexcept;
    void search_exclusive_rate(uint32_t song_rate);
    Format_Query first_exclusive_query(uint32_t song_rate);
    void initialize_client();
    void start_client();

    Endpoint_Factory open_device;
    std::ostream& out;
    std::unique_ptr<Endpoint> device;
    // Held while `device` changes and while another thread reads its path.
    std::mutex device_mutex;
    // Set aside with its stream closed; released with the stream.
    std::unique_ptr<Endpoint> kept_device;
    uint32_t device_rate = 0;
    uint32_t rate_wish = 0;
    const Stop_Signal* open_stop = nullptr;
    Output_Target target;
    int last_song_rate = 0;
    bool exclusive_mode = false;
    Stream_Format format;
    int64_t duration = 0;
    uint32_t frames = 0;
    std::function<bool(std::chrono::steady_clock::duration)> busy_wait;
    bool started = false;
};

// Exclusive mode found no device of that name.
inline constexpr const char* no_such_card_message = "The sound card does not exist.";
