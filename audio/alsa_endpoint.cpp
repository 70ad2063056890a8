/*
 * Plays interleaved two-channel audio through ALSA as an Endpoint. An exclusive stream goes to a
 * hardware device and a shared one to a named PCM; a chosen card overrides both. The handle is
 * opened and reused by ensure_open and configured to one period plus a buffer of periods, with a
 * one-period staging buffer. After create_event, each cycle runs wait_event, get_buffer,
 * release_buffer and start. drain or drop ends playback, and activate closes everything for a
 * fresh open. The negotiated path is kept under path_mutex for device_path.
 */
#include "audio/alsa_endpoint.h"

#include "audio/rate_search.h"
#include "audio/stop_signal.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Requested periods per buffer; configure refuses a result holding fewer than two.
constexpr snd_pcm_uframes_t periods_per_buffer = 4;

snd_pcm_format_t alsa_format(const Stream_Format& format) noexcept
{
    // 24 valid bits: packed in three bytes, or in the top of four.
    return format.container_bits == 32 ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_S24_3LE;
}

// These deleters let unique_ptr free the ALSA parameter structs on every early return.
struct Hw_Params_Deleter {
    void operator()(snd_pcm_hw_params_t* params) const noexcept { snd_pcm_hw_params_free(params); }
};
struct Sw_Params_Deleter {
    void operator()(snd_pcm_sw_params_t* params) const noexcept { snd_pcm_sw_params_free(params); }
};
using Hw_Params = std::unique_ptr<snd_pcm_hw_params_t, Hw_Params_Deleter>;
using Sw_Params = std::unique_ptr<snd_pcm_sw_params_t, Sw_Params_Deleter>;

// Null on allocation failure, which every caller checks.
Hw_Params make_hw_params()
{
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        return nullptr;
    return Hw_Params(params);
}

// Narrows the configuration space to the stream's layout; false when the
// device cannot take it.
bool restrict_layout(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const Stream_Format& format, bool exclusive)
{
    // Resampling is allowed only for shared streams, so an exclusive one needs a device that takes
    // the rate natively. The chain stops at the first step that fails.
    return snd_pcm_hw_params_any(pcm, params) >= 0
        && snd_pcm_hw_params_set_rate_resample(pcm, params, exclusive ? 0 : 1) >= 0
        && snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(pcm, params, alsa_format(format)) >= 0
        && snd_pcm_hw_params_set_channels(pcm, params, 2) >= 0;
}

// Returns the key's integer, or the index of a card given by id, or fallback when the key is
// absent or unresolved.
long config_number(snd_config_t* top, const char* key, long fallback)
{
    snd_config_t* node = nullptr;
    if (snd_config_search(top, key, &node) < 0)
        return fallback;
    long value = 0;
    if (snd_config_get_integer(node, &value) >= 0)
        return value;
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) >= 0 && text) {
        // A card may be named by its id instead of its number.
        const int index = snd_card_get_index(text);
        if (index >= 0)
            return index;
    }
    return fallback;
}

} // namespace

void Alsa_Endpoint::Pcm_Closer::operator()(snd_pcm_t* handle) const noexcept
{
    snd_pcm_close(handle);
}

void Alsa_Endpoint::Config_Deleter::operator()(snd_config_t* config) const noexcept
{
    snd_config_delete(config);
}

// An empty exclusive name falls back to the configured default hardware device. Non-empty
// configuration text is parsed into a private tree, which open_pcm then uses instead of the global
// configuration.
Alsa_Endpoint::Alsa_Endpoint(Alsa_Device_Names device_names) : names(std::move(device_names))
{
    if (names.exclusive.empty())
        names.exclusive = default_hardware_device();
    if (names.configuration.empty())
        return;
    snd_config_t* top = nullptr;
    snd_input_t* input = nullptr;
    if (snd_config_top(&top) < 0)
        return;
    configuration.reset(top);
    if (snd_input_buffer_open(&input, names.configuration.data(), static_cast<ssize_t>(names.configuration.size())) < 0)
        return;
    snd_config_load(top, input);
    snd_input_close(input);
}

Alsa_Endpoint::~Alsa_Endpoint()
{
    drop_queued();
}

// Card 1 opens "hw:1,0" when exclusive and "default:CARD=1" when shared. keep_blocking switches
// back to blocking mode so that writes wait for room.
int Alsa_Endpoint::open_pcm(bool exclusive, Pcm& into, bool keep_blocking) const
{
    // A chosen card: its own device, or ALSA's default PCM on that card.
    const std::string name = chosen_card >= 0
        ? (exclusive ? "hw:" + std::to_string(chosen_card) + ",0" : "default:CARD=" + std::to_string(chosen_card))
        : (exclusive ? names.exclusive : names.shared);
    snd_pcm_t* handle = nullptr;
    // Opened non-blocking so that a busy device answers at once instead of
    // waiting until it is free.
    const int result = configuration
        ? snd_pcm_open_lconf(&handle, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, configuration.get())
        : snd_pcm_open(&handle, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0)
        return result;
    into.reset(handle);
    if (keep_blocking)
        snd_pcm_nonblock(handle, 0);
    return 0;
}

// The handle is reused only for the same mode, and a mode switch closes and reopens it. After a
// failed open pcm stays null, so the next call tries again.
int Alsa_Endpoint::ensure_open(bool exclusive)
{
    if (pcm && pcm_exclusive == exclusive)
        return 0;
    pcm.reset();
    pcm_exclusive = exclusive;
    return open_pcm(exclusive, pcm, true);
}

// A separate shared handle probes the rate range and closes on return; any failure gives 0.
uint32_t Alsa_Endpoint::engine_rate()
{
    Pcm probe;
    if (open_pcm(false, probe, false) < 0)
        return 0;
    Hw_Params params = make_hw_params();
    if (!params || snd_pcm_hw_params_any(probe.get(), params.get()) < 0)
        return 0;
    unsigned minimum = 0;
    unsigned maximum = 0;
    if (snd_pcm_hw_params_get_rate_min(params.get(), &minimum, nullptr) < 0
        || snd_pcm_hw_params_get_rate_max(params.get(), &maximum, nullptr) < 0)
        return 0;
    return choose_engine_rate(minimum, maximum);
}

// Closes the device so the next query or initialize reopens it, which is also when a new output
// target takes effect.
bool Alsa_Endpoint::activate()
{
    drop_queued();
    pcm.reset();
    frames = 0;
    held_frames = 0;
    descriptors.clear();
    return true;
}

bool Alsa_Endpoint::set_client_properties()
{
    // Raw and format-matching: the hardware device has no processing to
    // switch off, and resampling is refused when the format is set.
    return true;
}

Format_Query Alsa_Endpoint::is_format_supported(bool exclusive, const Stream_Format& query)
{
    // Open errors map to results: EBUSY to busy, and a missing node or device to missing.
    const int opened = ensure_open(exclusive);
    if (opened == -EBUSY)
        return Format_Query::busy;
    if (opened == -ENOENT || opened == -ENODEV || opened == -ENXIO)
        return Format_Query::missing;
    if (opened < 0)
        return Format_Query::other_error;
    Hw_Params params = make_hw_params();
    if (!params)
        return Format_Query::other_error;
    if (!restrict_layout(pcm.get(), params.get(), query, exclusive)
        || snd_pcm_hw_params_test_rate(pcm.get(), params.get(), query.rate, 0) < 0)
        return Format_Query::refused;
    return Format_Query::accepted;
}

Initialize_Result Alsa_Endpoint::initialize(bool exclusive, int64_t duration, const Stream_Format& query)
{
    const int opened = ensure_open(exclusive);
    if (opened == -EBUSY)
        return Initialize_Result::in_use;
    if (opened < 0 || !configure(query, duration, exclusive))
        return Initialize_Result::failed;
    return Initialize_Result::ok;
}

bool Alsa_Endpoint::configure(const Stream_Format& query, int64_t duration, bool exclusive)
{
    Hw_Params params = make_hw_params();
    if (!params || !restrict_layout(pcm.get(), params.get(), query, exclusive)
        || snd_pcm_hw_params_set_rate(pcm.get(), params.get(), query.rate, 0) < 0)
        return false;
    // The duration becomes a frame count of at least 1, which ALSA may round to a size it
    // supports.
    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(duration_frames(duration, query.rate), 1);
    int direction = 0;
    if (snd_pcm_hw_params_set_period_size_near(pcm.get(), params.get(), &period, &direction) < 0)
        return false;
    // A few short periods: what is written is heard a few tens of
    // milliseconds later, and the device still has room to wait for a
    // late render thread.
    snd_pcm_uframes_t buffer = period * periods_per_buffer;
    if (snd_pcm_hw_params_set_buffer_size_near(pcm.get(), params.get(), &buffer) < 0
        || snd_pcm_hw_params(pcm.get(), params.get()) < 0)
        return false;
    // Reads back what ALSA actually chose, since both size requests only ask for a nearby value.
    snd_pcm_hw_params_get_period_size(params.get(), &period, &direction);
    snd_pcm_hw_params_get_buffer_size(params.get(), &buffer);
    // The loop writes a whole period whenever one is free, so the buffer
    // must hold the period being played and the one being written.
    if (buffer < 2 * period)
        return false;

    snd_pcm_sw_params_t* raw_sw = nullptr;
    if (snd_pcm_sw_params_malloc(&raw_sw) < 0)
        return false;
    Sw_Params sw(raw_sw);
    // Wake when a whole period fits. The first start is explicit; after a
    // flush or an underrun the stream starts by itself once two periods
    // wait, which the render loop writes at once.
    if (snd_pcm_sw_params_current(pcm.get(), sw.get()) < 0
        || snd_pcm_sw_params_set_avail_min(pcm.get(), sw.get(), period) < 0
        || snd_pcm_sw_params_set_start_threshold(pcm.get(), sw.get(), 2 * period) < 0
        || snd_pcm_sw_params(pcm.get(), sw.get()) < 0)
        return false;

    read_back_path(exclusive);
    format = query;
    frames = static_cast<uint32_t>(period);
    held_frames = static_cast<uint32_t>(buffer);
    // Staging holds exactly one period, the most get_buffer hands out.
    staging.assign(static_cast<std::size_t>(frames) * format.block_align(), 0);
    // 480 frames at 48000 Hz is a 10 ms period, giving max(40, 200) = 200 ms; a 100 ms period
    // gives 400 ms.
    const auto period_ms = static_cast<int>(static_cast<uint64_t>(frames) * 1000 / std::max(query.rate, 1u));
    wait_timeout_ms = std::max(4 * period_ms, 200);
    return true;
}

void Alsa_Endpoint::read_back_path(bool exclusive)
{
    // Only an exclusive stream records details; a shared one stores this default-constructed
    // value.
    Device_Path facts;
    Hw_Params current = make_hw_params();
    if (exclusive && current && snd_pcm_hw_params_current(pcm.get(), current.get()) >= 0) {
        snd_pcm_format_t sample_format = SND_PCM_FORMAT_UNKNOWN;
        unsigned int rate = 0;
        unsigned int channels = 0;
        int direction = 0;
        snd_pcm_hw_params_get_format(current.get(), &sample_format);
        snd_pcm_hw_params_get_rate(current.get(), &rate, &direction);
        snd_pcm_hw_params_get_channels(current.get(), &channels);
        facts.known = true;
        facts.device = chosen_card >= 0 ? "hw:" + std::to_string(chosen_card) + ",0" : names.exclusive;
        snd_pcm_info_t* info = nullptr;
        if (snd_pcm_info_malloc(&info) == 0) {
            if (snd_pcm_info(pcm.get(), info) == 0 && snd_pcm_info_get_name(info) && *snd_pcm_info_get_name(info))
                facts.device += std::string(" (") + snd_pcm_info_get_name(info) + ")";
            snd_pcm_info_free(info);
        }
        const char* format_name = snd_pcm_format_name(sample_format);
        facts.format = format_name ? format_name : "";
        facts.rate = rate;
        facts.channels = static_cast<int>(channels);
    }
    const std::lock_guard lock(path_mutex);
    path = facts;
}

void Alsa_Endpoint::set_output_target(const Output_Target& target)
{
    // Used only by the next open. ensure_open keeps an existing handle of the same mode, so the
    // card changes after activate.
    chosen_card = target.alsa_card;
}

Device_Path Alsa_Endpoint::device_path()
{
    const std::lock_guard lock(path_mutex);
    return path;
}

uint32_t Alsa_Endpoint::buffer_size()
{
    return frames;
}

bool Alsa_Endpoint::get_render_client()
{
    // The render client is simply the configured handle; no separate object exists.
    return pcm && frames > 0;
}

bool Alsa_Endpoint::create_event()
{
    if (!pcm)
        return false;
    const int count = snd_pcm_poll_descriptors_count(pcm.get());
    if (count <= 0)
        return false;
    // One more slot for the stop signal, filled by each wait.
    descriptors.assign(static_cast<std::size_t>(count) + 1, pollfd{});
    return snd_pcm_poll_descriptors(pcm.get(), descriptors.data(), static_cast<unsigned>(count)) == count;
}

void Alsa_Endpoint::wait_event(const Stop_Signal& stop)
{
    if (!pcm || descriptors.size() < 2)
        return;
    // The last slot holds the stop descriptor and is overwritten on each call.
    const auto device_count = static_cast<unsigned>(descriptors.size() - 1);
    descriptors.back() = pollfd{stop.descriptor(), POLLIN, 0};
    for (;;) {
        if (stop.raised())
            return;
        // Returns once a full period fits, on an error or when the stream is not running, and
        // polls otherwise. A timeout returns, while EINTR repeats the loop.
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm.get());
        // Errors and a stream that is not running are get_buffer's to report.
        if (room < 0 || room >= static_cast<snd_pcm_sframes_t>(frames)
            || snd_pcm_state(pcm.get()) != SND_PCM_STATE_RUNNING)
            return;
        const int ready = poll(descriptors.data(), static_cast<nfds_t>(descriptors.size()), wait_timeout_ms);
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return;
        unsigned short events = 0;
        // Only the device slots are demangled; a raised stop is caught at the top of the loop.
        if (ready > 0 && snd_pcm_poll_descriptors_revents(pcm.get(), descriptors.data(), device_count, &events) < 0)
            return;
        if (events & (POLLERR | POLLNVAL))
            return;
    }
}

Buffer_Request Alsa_Endpoint::get_buffer(uint32_t count)
{
    // A count above one period would overrun the staging buffer.
    if (!pcm || count > frames)
        return {Buffer_Status::failed, nullptr};
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm.get());
    if (room < 0) {
        // Underrun or suspend: repair it and let the caller skip a period.
        if (snd_pcm_recover(pcm.get(), static_cast<int>(room), 1) < 0)
            return {Buffer_Status::failed, nullptr};
        return {Buffer_Status::recovered, nullptr};
    }
    // Too little room is a failure rather than a wait; wait_event should have waited for a whole
    // period.
    if (room < static_cast<snd_pcm_sframes_t>(count))
        return {Buffer_Status::failed, nullptr};
    // The caller fills staging, and release_buffer writes it to the device.
    return {Buffer_Status::ok, staging.data()};
}

bool Alsa_Endpoint::release_buffer(uint32_t count, bool silent)
{
    if (!pcm || count > frames)
        return false;
    if (silent)
        snd_pcm_format_set_silence(alsa_format(format), staging.data(), count * 2);
    const uint8_t* data = staging.data();
    snd_pcm_uframes_t remaining = count;
    // Partial writes advance through the data. A failed write is recovered at most three times per
    // call before giving up.
    for (int repairs = 0; remaining > 0;) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), data, remaining);
        if (written < 0) {
            if (++repairs > 3 || snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0)
                return false;
            continue;
        }
        data += static_cast<std::size_t>(written) * format.block_align();
        remaining -= static_cast<snd_pcm_uframes_t>(written);
    }
    return true;
}

bool Alsa_Endpoint::start()
{
    if (!pcm)
        return false;
    // Only a prepared stream needs starting; any other state returns true untouched.
    if (snd_pcm_state(pcm.get()) != SND_PCM_STATE_PREPARED)
        return true;
    return snd_pcm_start(pcm.get()) >= 0;
}

uint32_t Alsa_Endpoint::delay()
{
    snd_pcm_sframes_t queued = 0;
    // A negative or failed delay reads as 0.
    if (!pcm || frames == 0 || snd_pcm_delay(pcm.get(), &queued) < 0 || queued < 0)
        return 0;
    return static_cast<uint32_t>(queued);
}

void Alsa_Endpoint::flush()
{
    if (!pcm || frames == 0)
        return;
    // drop discards queued audio, and prepare leaves the stream ready, to restart at the start
    // threshold.
    snd_pcm_drop(pcm.get());
    snd_pcm_prepare(pcm.get());
}

void Alsa_Endpoint::drain(const Stop_Signal& stop)
{
    if (!pcm || frames == 0)
        return;
    // A track shorter than the start threshold has not started yet.
    if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED && delay() > 0)
        snd_pcm_start(pcm.get());
    // Let what is queued be heard, checking the device's own count as it
    // plays; a device that stops taking audio is given up after a second.
    const auto period_us = static_cast<int64_t>(frames) * 1000000 / std::max(format.rate, 1u);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1)
        + std::chrono::microseconds(period_us * periods_per_buffer);
    while (!stop.raised() && snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING
        && std::chrono::steady_clock::now() < give_up) {
        const uint32_t queued = delay();
        if (queued == 0)
            break;
        // Sleeps the shorter of the remaining audio and one period: 2000 frames at 48000 Hz is
        // 41666 us, so with a 10000 us period it sleeps 10 ms.
        const auto left_us = static_cast<int64_t>(queued) * 1000000 / std::max(format.rate, 1u);
        stop.sleep_for(std::chrono::microseconds(std::min(left_us, period_us)));
    }
    // Whatever is still queued after a stop or a timeout is discarded.
    drop_queued();
}

void Alsa_Endpoint::drop()
{
    drop_queued();
}

void Alsa_Endpoint::drop_queued() noexcept
{
    if (pcm && frames != 0)
        snd_pcm_drop(pcm.get());
}

Endpoint_Factory alsa_endpoint_factory(Alsa_Device_Names names)
{
    // The names are copied into the factory, and each call builds a new endpoint from them.
    return [names]() -> std::unique_ptr<Endpoint> { return std::make_unique<Alsa_Endpoint>(names); };
}

std::string hardware_device_name(long card, long device)
{
    return "hw:" + std::to_string(card) + "," + std::to_string(device);
}

// Card 0 when the global configuration cannot be read.
long default_card_number()
{
    snd_config_t* top = nullptr;
    long card = 0;
    if (snd_config_update_ref(&top) >= 0 && top) {
        card = config_number(top, "defaults.pcm.card", 0);
        snd_config_unref(top);
    }
    return card;
}

std::string default_hardware_device()
{
    snd_config_t* top = nullptr;
    long card = 0;
    long device = 0;
    if (snd_config_update_ref(&top) >= 0 && top) {
        card = config_number(top, "defaults.pcm.card", 0);
        device = config_number(top, "defaults.pcm.device", 0);
        snd_config_unref(top);
    }
    return hardware_device_name(card, device);
}

// A range of 44100 to 192000 gives 48000, and 96000 to 192000 gives 96000. An empty or
// single-value range gives the minimum.
uint32_t choose_engine_rate(unsigned minimum, unsigned maximum) noexcept
{
    constexpr unsigned preferred = 48000;
    if (minimum >= maximum)
        return minimum;
    return std::clamp(preferred, minimum, maximum);
}
