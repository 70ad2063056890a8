/*
 * Wraps an owned endpoint and passes every call on to it unchanged. This includes the calls that
 * Endpoint gives default bodies: set_stop, delay_past_drop, rename_stream, set_output_target,
 * request_rate and device_path. Without forwarding, wrapping would quietly turn these into the
 * base class's no-ops and change what the stream does. A derived instrument that overrides nothing
 * therefore behaves just like the wrapped device. One that overrides a call can still reach the
 * device through its own forwarding base call.
 */
#pragma once
#include "audio/endpoint.h"

#include <memory>
#include <utility>

// Passes every call on to another endpoint. Instruments that watch or steer
// a stream (tests, benchmarks) derive from it and override only the calls
// they care about.
class Forwarding_Endpoint : public Endpoint {
public:
    // Takes ownership of the wrapped endpoint. It must not be null, because every call
    // dereferences it.
    explicit Forwarding_Endpoint(std::unique_ptr<Endpoint> wrapped) : inner(std::move(wrapped)) {}

    uint32_t engine_rate() override { return inner->engine_rate(); }
    bool activate() override { return inner->activate(); }
    bool set_client_properties() override { return inner->set_client_properties(); }
    Format_Query is_format_supported(bool exclusive, const Stream_Format& format) override
    {
        return inner->is_format_supported(exclusive, format);
    }
    Initialize_Result initialize(bool exclusive, int64_t duration, const Stream_Format& format) override
    {
        return inner->initialize(exclusive, duration, format);
    }
    uint32_t buffer_size() override { return inner->buffer_size(); }
    bool get_render_client() override { return inner->get_render_client(); }
    bool create_event() override { return inner->create_event(); }
    void wait_event(const Stop_Signal& stop) override { inner->wait_event(stop); }
    Buffer_Request get_buffer(uint32_t frames) override { return inner->get_buffer(frames); }
    bool release_buffer(uint32_t frames, bool silent) override { return inner->release_buffer(frames, silent); }
    bool start() override { return inner->start(); }
    uint32_t delay() override { return inner->delay(); }
    // This is forwarded so that resuming after a stop still skips the frames the wrapped device
    // cannot take back.
    uint32_t delay_past_drop() override { return inner->delay_past_drop(); }
    void flush() override { inner->flush(); }
    void drain(const Stop_Signal& stop) override { inner->drain(stop); }
    void drop() override { inner->drop(); }
    void rename_stream(const std::string& title) override { inner->rename_stream(title); }
    void set_stop(const Stop_Signal* stop) noexcept override
    {
        inner->set_stop(stop);
    }
    void set_output_target(const Output_Target& target) override
    {
        inner->set_output_target(target);
    }
    bool request_rate(uint32_t rate) override { return inner->request_rate(rate); }
    Device_Path device_path() override { return inner->device_path(); }

private:
    // Owned here and destroyed with the wrapper, which closes the wrapped device too.
    std::unique_ptr<Endpoint> inner;
};
