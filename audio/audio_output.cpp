/*
 * Opens the default output device through the factory, settles a stream format with it and starts
 * an event-driven stream. open_stream drives the steps in order: reuse a device set aside or open
 * a new one, pick a rate, initialize_client, then start_client. Exclusive mode tries the song's
 * rate, then nearby candidate rates; shared mode uses the engine rate or the wished one. Every
 * failed step throws std::runtime_error through fail. The device pointer changes only under
 * device_mutex, so device_path can read it from another thread. release_stream ends a stream;
 * set_aside_stream ends it but keeps the device for the next open.
 */
#include "audio/audio_output.h"

#include "audio/rate_search.h"
#include "audio/stop_signal.h"

#include <ostream>
#include <stdexcept>

namespace {

// Every failure in this file ends here, so callers of open_stream see one std::runtime_error
// carrying the message.
[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

} // namespace

Audio_Output::Audio_Output(Endpoint_Factory factory, std::ostream& diagnostics)
    : open_device(std::move(factory)), out(diagnostics)
{
}

Audio_Output::~Audio_Output()
{
    release_stream();
}

void Audio_Output::open_endpoint()
{
    // The old device is dropped before the factory opens another, and the discarded return value
    // destroys it outside the lock.
    replace_device(nullptr);
    if (open_device)
        replace_device(open_device());
    if (!device)
        fail("Could not get the default audio device.");
    // Each new device gets the stop and target stored on this object, so calls made while no
    // device existed still apply.
    device->set_stop(open_stop);
    device->set_output_target(target);
    device_rate = device->engine_rate();
}

Format_Query Audio_Output::try_stream_format(uint32_t rate, bool wide)
{
    format.rate = rate;
    // false picks a 24-bit container and true a 32-bit one. The format is stored either way, so
    // after a search it holds the last combination asked about.
    format.container_bits = wide ? 32 : 24;
    return device->is_format_supported(exclusive_mode, format);
}

// A device set aside that no longer answers (its server went away) is
// dropped, and a fresh one is opened as if none had been kept.
bool Audio_Output::reuse_endpoint(std::unique_ptr<Endpoint> kept)
{
    if (!kept)
        return false;
    kept->set_stop(open_stop);
    kept->set_output_target(target);
    // A device whose activate fails is destroyed when kept leaves scope, and the caller then opens
    // a fresh one.
    if (!kept->activate())
        return false;
    replace_device(std::move(kept));
    device_rate = device->engine_rate();
    return true;
}

void Audio_Output::open_stream(bool exclusive, int song_rate)
{
    // kept_device is moved out first because release_stream resets it.
    std::unique_ptr<Endpoint> kept = std::move(kept_device);
    release_stream();
    exclusive_mode = exclusive;
    last_song_rate = song_rate;
    if (!reuse_endpoint(std::move(kept))) {
        open_endpoint();
        if (!device->activate())
            fail("Could not activate the audio client.");
    }
    if (exclusive) {
        if (!device->set_client_properties())
            fail("Unable to set the audio client properties.");
        // A song rate of zero or less is passed on as 0.
        search_exclusive_rate(song_rate > 0 ? static_cast<uint32_t>(song_rate) : 0u);
        duration = duration_units(exclusive_buffer_seconds);
    } else {
        // A device that does not tell its engine rate leaves nothing to play at.
        if (device_rate == 0)
            fail("Could not get the default audio device.");
        uint32_t rate = device_rate;
        // request_rate is asked only for a nonzero wish; if it refuses, the stream stays at the
        // engine rate.
        if (rate_wish != 0 && device->request_rate(rate_wish))
            rate = rate_wish;
        // The 32-bit container is tried only on an outright refusal of 24 bits, and its answer is
        // not checked here.
        if (try_stream_format(rate, false) == Format_Query::refused)
            try_stream_format(rate, true);
        duration = duration_units(shared_buffer_seconds);
    }
    initialize_client();
    start_client();
}

// The song's own rate at 24 bits, asked again while another program has the
// device and the busy wait allows; a device that cannot be opened is no
// answer about the format.
Format_Query Audio_Output::first_exclusive_query(uint32_t song_rate)
{
    // The elapsed time since this point is what busy_wait receives, so it can give up after a
    // limit of its own.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const Format_Query answer = try_stream_format(song_rate, false);
        if (answer == Format_Query::missing)
            fail(no_such_card_message);
        if (answer != Format_Query::busy)
            return answer;
        if (!busy_wait || !busy_wait(std::chrono::steady_clock::now() - start))
            fail("The sound card is currently being used in exclusive mode.");
        // Each retry activates the device again before the next query.
        device->activate();
    }
}

void Audio_Output::search_exclusive_rate(uint32_t song_rate)
{
    // Short-circuit: the 32-bit query runs only when 24 bits were refused.
    if (first_exclusive_query(song_rate) != Format_Query::refused
        || try_stream_format(song_rate, true) != Format_Query::refused) {
        out << "The song's sample rate is supported by the DAC.\n";
        return;
    }
    out << "The song's sample rate is not supported by the DAC. Finding the closest match...\n";
    // An empty start index leaves no place in candidate_rates to search from.
    const auto start = search_start_index(song_rate);
    if (!start)
        fail("Could not find an appropriate sample rate.");
    bool found = false;
    // Scans candidate_rates upward from the start index, trying 24 and then 32 bits at each rate.
    // It stops at the first answer that is not a refusal, so format holds that rate for the
    // message below.
    for (std::size_t i = *start; i < candidate_rates.size() && !found; ++i) {
        found = try_stream_format(candidate_rates[i], false) != Format_Query::refused
            || try_stream_format(candidate_rates[i], true) != Format_Query::refused;
    }
    if (!found)
        fail("Could not find an appropriate sample rate.");
    out << "Using a sample rate of " << format.rate << ".\n";
}

void Audio_Output::initialize_client()
{
    Initialize_Result result = device->initialize(exclusive_mode, duration, format);
    const auto start = std::chrono::steady_clock::now();
    // Only exclusive mode retries in_use, and only while busy_wait is set and still returns true;
    // shared mode fails at once.
    while (result == Initialize_Result::in_use && exclusive_mode && busy_wait
        && busy_wait(std::chrono::steady_clock::now() - start)) {
        device->activate();
        result = device->initialize(exclusive_mode, duration, format);
    }
    if (result == Initialize_Result::in_use)
        fail("The sound card is currently being used in exclusive mode.");
    // buffer_size is read after each initialize, because a not_aligned answer leaves the device's
    // own buffer size there.
    frames = device->buffer_size();
    // Only one realignment is tried; a second result that is not ok fails.
    if (result == Initialize_Result::not_aligned) {
        // The device named the buffer size it can take; ask again for
        // exactly that many frames.
        duration = aligned_duration(format.rate, frames);
        device->activate();
        result = device->initialize(exclusive_mode, duration, format);
    }
    if (result != Initialize_Result::ok)
        fail("Could not initialize the audio client.");
}

void Audio_Output::start_client()
{
    if (!device->get_render_client())
        fail("Could not initialize the audio render client.");
    if (!device->create_event())
        fail("Could not create the fill buffer event.");
    // The whole buffer is obtained and released as silence before start, so the stream begins with
    // frames queued.
    if (device->get_buffer(frames).status != Buffer_Status::ok)
        fail("Could not get an audio buffer.");
    if (!device->release_buffer(frames, true))
        fail("Could not release an audio buffer.");
    if (!device->start())
        fail("Could not start the audio client.");
    started = true;
}

std::unique_ptr<Endpoint> Audio_Output::replace_device(std::unique_ptr<Endpoint> next) noexcept
{
    // previous carries the old device past the lock's scope, so its destructor runs without
    // device_mutex held.
    std::unique_ptr<Endpoint> previous;
    {
        const std::lock_guard lock(device_mutex);
        previous = std::move(device);
        device = std::move(next);
    }
    return previous;
}

Device_Path Audio_Output::device_path()
{
    const std::lock_guard lock(device_mutex);
    // Gives an unknown Device_Path while no device is open.
    return device ? device->device_path() : Device_Path{};
}

void Audio_Output::set_output_target(const Output_Target& chosen)
{
    // Only stored here; the current device keeps its target until the next open or reuse.
    target = chosen;
}

void Audio_Output::set_stop(const Stop_Signal* stop) noexcept
{
    open_stop = stop;
    const std::lock_guard lock(device_mutex);
    if (device)
        device->set_stop(stop);
}

bool Audio_Output::graph_follows_wish(const Stop_Signal& stop)
{
    // A graph that can move does so within a few of its cycles once our
    // stream runs; one that cannot (another stream holds its rate, or the
    // rate is not among those allowed) never does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (true) {
        const Device_Path path = device_path();
        if (path.known && path.rate == format.rate)
            return true;
        if (std::chrono::steady_clock::now() >= deadline || stop.sleep_for(std::chrono::milliseconds(10)))
            return false;
    }
}

void Audio_Output::release_stream() noexcept
{
    // format.rate goes back to 0, so stream_rate reads 0 while no stream is open.
    started = false;
    replace_device(nullptr);
    kept_device.reset();
    format.rate = 0;
}

void Audio_Output::set_aside_stream()
{
    // The device is taken out first, since release_stream would otherwise destroy it. It is kept
    // only if activate succeeds on it again.
    std::unique_ptr<Endpoint> kept = replace_device(nullptr);
    release_stream();
    if (kept && kept->activate())
        kept_device = std::move(kept);
}
