// The render loop must not allocate per period. Every allocation of this
// test binary goes through the counting operator new below.
#include "audio/audio_output.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "audio/simulated_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <vector>

namespace {
std::atomic<uint64_t> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

struct Silent_Progress final : Progress_Sink {
    float last = 0.0f;
    void publish_progress(float progress) override { last = progress; }
};

// Allocations made by one whole pass over a track of the given length.
uint64_t allocations_in_pass(uint64_t frames, int dither_method, bool exclusive)
{
    Simulated_Device device;
    device.config().accepted_formats = {{44100, 24}};
    device.config().engine_rate = 44100;
    device.config().aligned_frames = 100;
    device.config().record = false;
    std::ostringstream lines;
    Audio_Output output(device.factory(), lines);
    Render_State state;
    state.realtime_priority = false;
    Silent_Progress progress;
    Stop_Signal stop;
    const std::vector<double> samples(frames, 0.25);
    const Pcm_Track track{samples.data(), samples.data(), frames, dither_method, 44100};

    const uint64_t before = allocations.load();
    render_track(output, state, track, progress, exclusive, stop);
    const uint64_t during = allocations.load() - before;
    EXPECT_EQ(state.position.load(), frames);
    return during;
}

TEST(Render_Allocation, NothingIsAllocatedPerPeriod)
{
    struct Case {
        int dither_method;
        bool exclusive;
    };
    const Case cases[] = {{dither_none, true}, {dither_shibata, true}, {dither_triangular_highpass, false}};
    for (const auto& c : cases) {
        // 10 periods against 2000 periods (shared buffers are bigger, but
        // the ratio holds): the same count means none per period.
        const uint64_t short_pass = allocations_in_pass(1000 * (c.exclusive ? 1 : 50), c.dither_method, c.exclusive);
        const uint64_t long_pass = allocations_in_pass(200000 * (c.exclusive ? 1 : 50), c.dither_method, c.exclusive);
        EXPECT_GT(short_pass, 0u);
        EXPECT_EQ(long_pass, short_pass) << c.dither_method;
    }
}

} // namespace
