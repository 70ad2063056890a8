#pragma once
#include <cstdint>
#include <random>
#include <vector>

// The process-wide generator for queue shuffles, seeded once from the
// system's random device. Each shuffle advances it, so two shuffles of the
// same queue give different orders.
std::mt19937& shuffle_engine();

// A uniform draw from 0 to max_inclusive by rejection, so no value is
// favoured over another.
uint32_t uniform_draw(std::mt19937& engine, uint32_t max_inclusive);

// Rearranges `entries` in place: for each i from 1 up, swap with a uniform
// j in [0, i].
template <typename T>
void shuffle_entries(std::vector<T>& entries, std::mt19937& engine)
{
    for (size_t i = 1; i < entries.size(); ++i) {
        const size_t j = uniform_draw(engine, static_cast<uint32_t>(i));
        if (j != i)
            std::swap(entries[i], entries[j]);
    }
}
