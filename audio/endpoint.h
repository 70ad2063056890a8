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
};

// Opens the system's default output device; returns null when there is none.
using Endpoint_Factory = std::function<std::unique_ptr<Endpoint>()>;
