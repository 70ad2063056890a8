#include "decoding/sample_store.h"

#include <cmath>
#include <cstdint>
#include <sys/mman.h>

void append_clamped(std::vector<double>& buffer, const double* samples, int count, double& peak)
{
    if (count <= 0)
        return;
    const auto used = buffer.size();
    buffer.resize(used + static_cast<std::size_t>(count));
    double* out = buffer.data() + used;
    // Written branch-free over a plain array so the compiler can vectorise
    // it; a NaN neither raises the peak nor gets clamped, as with if-tests.
    double largest = peak;
    for (int j = 0; j < count; ++j) {
        const double x = samples[j];
        const double magnitude = std::fabs(x);
        largest = magnitude > largest ? magnitude : largest;
        out[j] = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
    }
    peak = largest;
}

double measure_peak(const double* samples, int count, double peak)
{
    double largest = peak;
    for (int j = 0; j < count; ++j) {
        const double magnitude = std::fabs(samples[j]);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

void reserve_track_buffer(std::vector<double>& buffer, std::size_t frames)
{
    buffer.reserve(buffer.size() + frames);
    // A whole track is hundreds of megabytes; huge pages save the tens of
    // thousands of page faults that filling it would otherwise take.
    constexpr std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity()) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
