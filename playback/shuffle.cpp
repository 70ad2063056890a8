/*
 * Keeps one generator for queue shuffles, seeded once on first use, and draws unbiased integers
 * from it by rejecting the uneven top of its 32-bit range.
 */
#include "shuffle.h"

std::mt19937& shuffle_engine()
{
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

uint32_t uniform_draw(std::mt19937& engine, uint32_t max_inclusive)
{
    const uint64_t m = uint64_t{max_inclusive} + 1;
    constexpr uint64_t top = 4294967295u;
    while (true) {
        const uint64_t r = engine();
        if (r / m < top / m || top % m == m - 1)
            return static_cast<uint32_t>(r % m);
    }
}
