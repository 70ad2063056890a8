#pragma once
#include <cstddef>

// The search form of every code point the folder does not fold by ASCII
// rules, sorted by code point; code points not listed fold to themselves.
// An empty form drops the code point (combining marks, invisible format
// characters).
inline constexpr std::size_t folding_longest_result = 12;

struct Folding_Entry {
    char32_t code;
    char folded[folding_longest_result + 1];
};

extern const Folding_Entry folding_table[];
extern const std::size_t folding_table_size;
