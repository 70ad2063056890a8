/*
 * Checks that dither_method_for turns each of ten exact setting names into its method number, and
 * that it throws a runtime_error with one fixed message for any other string.
 */
#include "decoding/dither_modes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Dither_Modes, maps_every_setting_value_to_its_method)
{
    const struct {
        const char* mode;
        int method;
    } cases[] = {
        {"Rectangular", 1}, {"Triangular", 2}, {"Triangular High-Pass", 3}, {"Lipshitz", 65}, {"F-Weighted", 66},
        {"Modified E-Weighted", 67}, {"Improved E-Weighted", 68}, {"Shibata", 69}, {"Low Shibata", 70},
        {"High Shibata", 71},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dither_method_for(c.mode), c.method) << c.mode;
}

TEST(Dither_Modes, rejects_anything_else)
{
    // Near misses must throw too: wrong case, a trailing space, an empty string, a word not on the
    // list, and a valid name with one letter's case changed.
    for (const char* mode : {"", "shibata", "Shibata ", "None", "0", "Triangular High-pass"}) {
        try {
            dither_method_for(mode);
            ADD_FAILURE() << "accepted \"" << mode << "\"";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid dither mode.");
        }
    }
}

} // namespace
