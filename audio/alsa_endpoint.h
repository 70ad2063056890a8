#pragma once
#include "audio/endpoint.h"

#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <vector>

struct _snd_pcm;
struct _snd_config;


// Which PCMs the endpoint opens. Shared mode goes through the "default" PCM
// (a sound server where one runs); exclusive mode opens the hardware device
// of the default card directly, without conversion plugins, so the stream is
// bit-perfect.
struct Alsa_Device_Names {
    std::string shared = "default";
    // Empty: the default card's "hw:CARD,DEV".
    std::string exclusive;
    // ALSA configuration text that names the PCMs; empty uses the system's.
    std::string configuration;
};

class Alsa_Endpoint final : public Endpoint {
public:
    explicit Alsa_Endpoint(Alsa_Device_Names names = {});
    ~Alsa_Endpoint() override;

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
    void flush() override;
    void drain(const Stop_Signal& stop) override;
    void drop() override;
    // Exclusive mode: the hardware parameters of the open device, read back
    // from it. Shared mode goes through plugins and a server that do not
    // tell what they do to the samples: unknown.
    Device_Path device_path() override;
    // The chosen card's devices instead of the configured names.
    void set_output_target(const Output_Target& target) override;

    // Frames the device holds when full (a few periods); 0 before initialize.
    uint32_t device_buffer_frames() const noexcept { return held_frames; }

private:
    struct Pcm_Closer {
        void operator()(_snd_pcm* pcm) const noexcept;
    };
    struct Config_Deleter {
        void operator()(_snd_config* config) const noexcept;
    };
    using Pcm = std::unique_ptr<_snd_pcm, Pcm_Closer>;

    int open_pcm(bool exclusive, Pcm& into, bool keep_blocking) const;
    int ensure_open(bool exclusive);
    bool configure(const Stream_Format& format, int64_t duration, bool exclusive);
    void drop_queued() noexcept;
    void read_back_path(bool exclusive);

    Alsa_Device_Names names;
    std::unique_ptr<_snd_config, Config_Deleter> configuration;
    Pcm pcm;
    bool pcm_exclusive = false;
    Stream_Format format;
    uint32_t frames = 0;
    uint32_t held_frames = 0;
    std::vector<uint8_t> staging;
    // The device's poll descriptors followed by the stop signal's.
    std::vector<pollfd> descriptors;
    int wait_timeout_ms = 1000;
    // Read once the device is configured; the render thread never changes it.
    int chosen_card = -1;
    std::mutex path_mutex;
    Device_Path path;
};

Endpoint_Factory alsa_endpoint_factory(Alsa_Device_Names names = {});

// "hw:CARD,DEV" of the card and device ALSA's configuration names as default.
std::string default_hardware_device();
// The card number ALSA's configuration names as default.
long default_card_number();
std::string hardware_device_name(long card, long device);

// The shared engine rate from the rate range of the default PCM: its one
// fixed rate, else 48000 Hz, else the nearest end of the range.
uint32_t choose_engine_rate(unsigned minimum, unsigned maximum) noexcept;
