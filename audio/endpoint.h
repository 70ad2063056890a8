#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Stop_Signal;

// The output stream as the negotiation and render code see it: the answers
// they act on and nothing more. One object stands for one opened device; a
// fresh one is made for every open_endpoint (a device set aside after a
// track's preparation serves that track's stream again).

// Two channels of 24-bit integer samples in a 24- or 32-bit container.
struct Stream_Format {
    uint32_t rate = 0;
    int container_bits = 24;

    uint32_t block_align() const noexcept { return 2u * static_cast<uint32_t>(container_bits) / 8u; }
};

// busy: another program has the device open; missing: there is no such
// device. Neither says anything about the format.
enum class Format_Query { accepted, refused, other_error, busy, missing };

enum class Initialize_Result { ok, in_use, not_aligned, failed };

// The output the user chose instead of the desktop's default: a sound
// server's sink by its node.name (shared), and the ALSA card behind it
// (exclusive; also shared mode when no sound server runs). Empty and -1:
// the default.
struct Output_Target {
    std::string pipewire_node;
    int alsa_card = -1;
};

// What the open stream's device says of the way after us, read back from it
// rather than taken from what was asked for. A field the device cannot
// tell stays at its "unknown" value, and a path with an unknown step is
// never called bit-perfect.
struct Device_Path {
    // The device answered at all.
    bool known = false;
    // "hw:0 (USB Audio DAC)", or the sound server's sink description.
    std::string device;
    // The sample format the device takes, as its API names it ("S24_3LE",
    // "S32_LE"; through a sound server, our stream's format).
    std::string format;
    // The rate the card (exclusive) or the server's graph (shared) runs at.
    uint32_t rate = 0;
    int channels = 0;
    // Shared through a sound server: the sink's volume as the desktop
    // shows it (1.0 = 100 %, -1 unknown), its mute, and how many other
    // streams play into it now (-1 unknown).
    bool through_server = false;
    double volume = -1.0;
    bool muted = false;
    int other_streams = -1;
    // After the mix the sink converts to its own format, as the server names
    // it ("S16LE", "F32P"; empty while unknown), and hands that to what made
    // it: its factory ("api.alsa.pcm.sink", "api.bluez5.a2dp.sink") and, for
    // Bluetooth, the codec it encodes to ("sbc", "ldac").
    std::string sink_format;
    std::string sink_factory;
    std::string sink_codec;

    bool operator==(const Device_Path& other) const
    {
        return known == other.known && device == other.device && format == other.format && rate == other.rate
            && channels == other.channels && through_server == other.through_server && volume == other.volume
            && muted == other.muted && other_streams == other.other_streams && sink_format == other.sink_format
            && sink_factory == other.sink_factory && sink_codec == other.sink_codec;
    }
    bool operator!=(const Device_Path& other) const { return !(*this == other); }
};

enum class Buffer_Status {
    ok,
    // A passing underrun or suspend was repaired; no block this period.
    recovered,
    // The device is gone.
    failed,
};

struct Buffer_Request {
    Buffer_Status status = Buffer_Status::failed;
    uint8_t* block = nullptr;
};

class Endpoint {
public:
    virtual ~Endpoint() = default;

    // The stop that also ends the waits of opening a stream (engine_rate,
    // initialize), which take none of their own: a sound server that stops
    // answering must not hold up a pause or a quit. Null for none; set by
    // the thread that opens, and it must outlive the device or be replaced.
    virtual void set_stop(const Stop_Signal* stop) noexcept { (void)stop; }
    // Rate the shared engine runs at; 0 when the device does not tell.
    virtual uint32_t engine_rate() = 0;
    // Drops any client set up so far and starts a new one.
    virtual bool activate() = 0;
    // Exclusive mode only: a raw stream that must match the format exactly.
    virtual bool set_client_properties() = 0;
    virtual Format_Query is_format_supported(bool exclusive, const Stream_Format& format) = 0;
    // duration is in 100-ns units, used as buffer duration and period.
    virtual Initialize_Result initialize(bool exclusive, int64_t duration, const Stream_Format& format) = 0;
    virtual uint32_t buffer_size() = 0;
    virtual bool get_render_client() = 0;
    virtual bool create_event() = 0;
    // Returns when there is room for one whole buffer (a period: the device
    // holds a few of them), when `stop` is
    // raised, or when the device has a problem that the next get_buffer
    // reports.
    virtual void wait_event(const Stop_Signal& stop) = 0;
    virtual Buffer_Request get_buffer(uint32_t frames) = 0;
    virtual bool release_buffer(uint32_t frames, bool silent) = 0;
    virtual bool start() = 0;
    // Frames handed over that the listener has not heard yet (what the
    // device and any sound server behind it still hold); 0 when unknown.
    // The heard position is the frames written less this.
    virtual uint32_t delay() = 0;
    // Of delay(), the frames a drop cannot take back (a sound server's cycle
    // already on its way to the sink): they are heard after a stop anyway,
    // so play resumes after them.
    virtual uint32_t delay_past_drop() { return 0; }
    // A seek: what is queued is dropped, and the stream stays open; the
    // next buffers handed over play at once.
    virtual void flush() = 0;
    // A track that ended by itself: let what is queued be heard, unless
    // `stop` is raised first.
    virtual void drain(const Stop_Signal& stop) = 0;
    // A stop: what is queued in the device is dropped at once and nothing
    // more is played.
    virtual void drop() = 0;
    // The text a sound server shows for the open stream, when it goes on
    // with another track. A stream opened later shows the text it opens
    // with; devices that show none ignore it.
    virtual void rename_stream(const std::string& title) { (void)title; }
    // Before activate: the output the streams opened from now on play on.
    virtual void set_output_target(const Output_Target& target) { (void)target; }
    // Shared mode, before initialize: asks the sound server to run its graph
    // at `rate` for the stream about to open, so that nothing resamples it.
    // False when the device cannot ask; the stream then opens at the
    // engine rate. Whether the graph followed, device_path() tells.
    virtual bool request_rate(uint32_t rate) { (void)rate; return false; }
    // Any thread, while a stream is open: the device's side of the signal
    // path as it is now. Cheap; callers ask again to follow changes.
    virtual Device_Path device_path() { return {}; }
};

// Opens the system's default output device; returns null when there is none.
using Endpoint_Factory = std::function<std::unique_ptr<Endpoint>()>;
