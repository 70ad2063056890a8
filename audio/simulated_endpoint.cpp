#include "audio/simulated_endpoint.h"

#include "audio/rate_search.h"
#include "audio/stop_signal.h"

#include <algorithm>
#include <cstring>
#include <thread>

Simulated_Device::Simulated_Device(Simulated_Device_Config config) : settings(std::move(config)) {}

Endpoint_Factory Simulated_Device::factory()
{
    return [this]() { return open(); };
}

std::unique_ptr<Endpoint> Simulated_Device::open()
{
    return std::make_unique<Simulated_Endpoint>(*this);
}

bool Simulated_Device::count_and_check(Endpoint_Call call)
{
    const uint64_t count = ++counts[static_cast<int>(call)];
    return !(settings.fail_when && settings.fail_when(call, count));
}

Simulated_Endpoint::Simulated_Endpoint(Simulated_Device& owner) : device(owner) {}

uint32_t Simulated_Endpoint::engine_rate()
{
    return device.settings.engine_rate;
}

bool Simulated_Endpoint::activate()
{
    initialized = false;
    return device.count_and_check(Endpoint_Call::activate);
}

bool Simulated_Endpoint::set_client_properties()
{
    return device.count_and_check(Endpoint_Call::set_client_properties);
}

Format_Query Simulated_Endpoint::is_format_supported(bool, const Stream_Format& query)
{
    if (device.settings.queries_fail_otherwise)
        return Format_Query::other_error;
    const auto& accepted = device.settings.accepted_formats;
    const bool found = std::any_of(accepted.begin(), accepted.end(), [&](const Stream_Format& f) {
        return f.rate == query.rate && f.container_bits == query.container_bits;
    });
    return found ? Format_Query::accepted : Format_Query::refused;
}

Initialize_Result Simulated_Endpoint::initialize(bool exclusive, int64_t duration, const Stream_Format& query)
{
    device.durations.push_back(duration);
    if (!device.count_and_check(Endpoint_Call::initialize))
        return Initialize_Result::failed;
    if (device.settings.in_use)
        return Initialize_Result::in_use;
    format = query;
    frames = duration_frames(duration, query.rate);
    const uint32_t aligned = device.settings.aligned_frames;
    if (exclusive && aligned != 0 && frames != aligned) {
        frames = aligned;
        return Initialize_Result::not_aligned;
    }
    initialized = true;
    block.assign(static_cast<std::size_t>(frames) * format.block_align(), 0);
    return Initialize_Result::ok;
}

uint32_t Simulated_Endpoint::buffer_size()
{
    return frames;
}

bool Simulated_Endpoint::get_render_client()
{
    return device.count_and_check(Endpoint_Call::get_render_client) && initialized;
}

bool Simulated_Endpoint::create_event()
{
    return device.count_and_check(Endpoint_Call::create_event);
}

void Simulated_Endpoint::wait_event(const Stop_Signal& stop)
{
    if (device.settings.pacing != Event_Pacing::real_time || format.rate == 0)
        return;
    if (stop.sleep_until(next_event))
        return;
    next_event += period();
}

Buffer_Request Simulated_Endpoint::get_buffer(uint32_t count)
{
    const uint64_t call = device.counts[static_cast<int>(Endpoint_Call::get_buffer)] + 1;
    if (!device.count_and_check(Endpoint_Call::get_buffer) || count > frames)
        return {Buffer_Status::failed, nullptr};
    if (device.settings.recover_when && device.settings.recover_when(call))
        return {Buffer_Status::recovered, nullptr};
    return {Buffer_Status::ok, block.data()};
}

bool Simulated_Endpoint::release_buffer(uint32_t count, bool silent)
{
    if (!device.count_and_check(Endpoint_Call::release_buffer) || count > frames)
        return false;
    const std::size_t size = static_cast<std::size_t>(count) * format.block_align();
    if (silent) {
        std::memset(block.data(), 0, size);
        ++device.silent_count;
    } else {
        ++device.filled_count;
    }
    device.frame_count += count;
    device.shared_frame_count.fetch_add(count);
    if (dropped)
        device.after_drop_count.fetch_add(1);
    if (device.settings.record)
        device.bytes.insert(device.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

std::chrono::nanoseconds Simulated_Endpoint::period() const noexcept
{
    if (format.rate == 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<int64_t>(frames) * 1000000000LL / format.rate);
}

void Simulated_Endpoint::drain(const Stop_Signal& stop)
{
    // Real-time pacing: the last buffers handed over are heard one period
    // after another.
    if (device.settings.pacing == Event_Pacing::real_time && format.rate != 0)
        stop.sleep_until(next_event);
}

void Simulated_Endpoint::drop()
{
    dropped = true;
    device.drop_count.fetch_add(1);
}

bool Simulated_Endpoint::start()
{
    // The silent buffer queued before start plays first.
    next_event = std::chrono::steady_clock::now() + period();
    return device.count_and_check(Endpoint_Call::start);
}
