#pragma once
#include "audio/alsa_endpoint.h"
#include "audio/endpoint.h"

#include <memory>

// Shared mode through one endpoint and exclusive mode through another: the
// sound server's stream for shared output, the card's own device for
// exclusive output. Each call goes to the side its mode names; the calls
// that follow initialize go to the side that was initialized.
class Routed_Endpoint final : public Endpoint {
public:
    Routed_Endpoint(std::unique_ptr<Endpoint> shared, std::unique_ptr<Endpoint> exclusive);

    uint32_t engine_rate() override { return shared_side->engine_rate(); }
    bool activate() override;
    bool set_client_properties() override { return exclusive_side->set_client_properties(); }
    Format_Query is_format_supported(bool exclusive, const Stream_Format& format) override;
    Initialize_Result initialize(bool exclusive, int64_t duration, const Stream_Format& format) override;
    uint32_t buffer_size() override { return active().buffer_size(); }
    bool get_render_client() override { return active().get_render_client(); }
    bool create_event() override { return active().create_event(); }
    void wait_event(const Stop_Signal& stop) override { active().wait_event(stop); }
    Buffer_Request get_buffer(uint32_t frames) override { return active().get_buffer(frames); }
    bool release_buffer(uint32_t frames, bool silent) override { return active().release_buffer(frames, silent); }
    bool start() override { return active().start(); }
    void drain(const Stop_Signal& stop) override { active().drain(stop); }
    void drop() override { active().drop(); }
    uint32_t delay() override { return active().delay(); }
    uint32_t delay_past_drop() override { return active().delay_past_drop(); }
    void flush() override { active().flush(); }
    void rename_stream(const std::string& title) override { active().rename_stream(title); }
    void set_stop(const Stop_Signal* stop) noexcept override
    {
        shared_side->set_stop(stop);
        exclusive_side->set_stop(stop);
    }
    void set_output_target(const Output_Target& target) override
    {
        shared_side->set_output_target(target);
        exclusive_side->set_output_target(target);
    }
    bool request_rate(uint32_t rate) override { return shared_side->request_rate(rate); }
    Device_Path device_path() override { return active().device_path(); }

private:
    Endpoint& active() noexcept { return exclusive_active ? *exclusive_side : *shared_side; }

    std::unique_ptr<Endpoint> shared_side;
    std::unique_ptr<Endpoint> exclusive_side;
    bool exclusive_active = false;
};

// The desktop's output: shared mode through the sound server's own stream
// when a PipeWire daemon answers, else through ALSA's "default"; exclusive
// mode always on the card's hardware device.
Endpoint_Factory desktop_endpoint_factory(Alsa_Device_Names names = {});
