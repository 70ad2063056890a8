#pragma once
#include "audio/endpoint.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

// Shared output as a native PipeWire stream to the default sink. The stream
// is offered in the format and at the rate the sink runs at, so the server
// itself never resamples; it carries the program's name, icon and the
// playing track's text, and follows the default sink when the user switches
// outputs. Exclusive mode is not offered here (see Routed_Endpoint).
//
// The render thread writes whole periods into a ring; the server's data
// thread takes what each graph cycle asks for. Neither side allocates or
// waits on a lock once the stream runs.
//
// No wait on the server outlasts server_answer_time, and the waits of an
// open end when the stop given to set_stop is raised: a frozen server costs
// an error, never a frozen player. A server silent that long is taken for
// gone; the next open connects anew.
class Pipewire_Endpoint final : public Endpoint {
public:
    ~Pipewire_Endpoint() override;

    // Connects to the server without waiting for it: null when no PipeWire
    // daemon listens. Whether it answers, engine_rate finds out.
    static std::unique_ptr<Pipewire_Endpoint> connect();

    void set_stop(const Stop_Signal* stop) noexcept override;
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
    void drain(const Stop_Signal& stop) override;
    void drop() override;
    uint32_t delay() override;
    uint32_t delay_past_drop() override;
    void flush() override;
    void rename_stream(const std::string& title) override;
    // Streams play on this sink when it is there (the default otherwise).
    void set_output_target(const Output_Target& target) override;
    // The next stream asks the graph to run at `rate` (node.rate): a
    // graph that is free to move then plays the track without resampling.
    bool request_rate(uint32_t rate) override;
    // Our stream's format and the rate of the clock that drives it, with
    // the sink, its volume and mute and the other streams as the server
    // reports them.
    Device_Path device_path() override;

    // Graph cycles that found the ring empty while playing.
    uint64_t underruns() const noexcept;

    struct Connection;

private:
    explicit Pipewire_Endpoint(std::unique_ptr<Connection> connection);
    void close_stream() noexcept;

    std::unique_ptr<Connection> server;
};

// Longest a server round trip or a stream's connection may take.
inline constexpr std::chrono::seconds server_answer_time{5};

// The program's names as the sound server shows them.
inline constexpr const char* stream_application_name = "Ormelin 3";
inline constexpr const char* stream_icon_name = "audio.tessaro.Ormelin3";
