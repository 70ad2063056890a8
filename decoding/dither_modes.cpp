/*
 * Maps a setting's dithering-mode text to a libswresample dither method number by scanning a fixed
 * name table in order, throwing when no name matches.
 */
#include "decoding/dither_modes.h"

#include <stdexcept>
#include <utility>

int dither_method_for(const std::string& dithering_mode)
{
    // Numbers equal libswresample's SWR_DITHER_* enumerators.
    static const std::pair<const char*, int> table[] = {
        {"Rectangular", 1},
        {"Triangular", 2},
        {"Triangular High-Pass", 3},
        {"Lipshitz", 65},
        {"F-Weighted", 66},
        {"Modified E-Weighted", 67},
        {"Improved E-Weighted", 68},
        {"Shibata", 69},
        {"Low Shibata", 70},
        {"High Shibata", 71},
    };
    // Each name in the table is distinct, so at most one entry can match and the table's order
    // does not change the result.
    for (const auto& [name, method] : table)
        if (dithering_mode == name)
            return method;
    throw std::runtime_error("Invalid dither mode.");
}
