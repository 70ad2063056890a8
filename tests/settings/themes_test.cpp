/*
 * Tests parse_color and apply_theme. parse_color reads the text after '#' as two-character hex
 * pieces using strtol rules, with the first piece in the low byte. The table pins its results on
 * short, long, signed and non-hex text. apply_theme sets the six colour keys from the map's Theme
 * entry for named themes and leaves them alone for Custom. For any other name it throws
 * runtime_error and the map keeps its colours.
 */
#include "settings/themes.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct Color_Case {
    const char* text;
    uint32_t expected;
};

// For "#FF8000": FF, 80 and 00 give 255 + (128 << 8) + 0 = 33023. For "#FFFFF" the last piece is
// just "F", giving 15 in the high byte. For "#-10000" the first piece "-1" is masked to 0xFF.
const Color_Case color_cases[] = {
    {"#FF8000", 33023},
    {"", 0},
    {"#", 0},
    {"#F", 0},
    {"#FF", 0},
    {"#FFFFF", 255u | (255u << 8) | (15u << 16)},
    {"#000000", 0},
    {"#FFFFFF", 0xFFFFFF},
    {"#060606", 0x060606},
    {"#80FF8000", 0x80u | (0xFFu << 8) | (0x80u << 16)}, // alpha and red read as red and green
    {"#GG0000", 0},                                      // no hex digit at the start of a piece
    {"# F0A0B", 0x0F | (0x0A << 8) | (0x0B << 16)},      // strtol skips leading blanks
    {"#-10000", 0xFF},                                   // a sign is accepted; only the low byte counts
    {"#FG0000", 0x0F},                                   // strtol stops at the first non-digit
};

TEST(Parse_Color, reads_two_digit_pieces_with_strtol_rules)
{
    for (const auto& c : color_cases)
        EXPECT_EQ(parse_color(c.text), c.expected) << "text \"" << c.text << "\"";
}

// A map holding only the Theme entry, so the test can count what apply_theme adds.
Settings_Map theme_map(const char* theme)
{
    Settings_Map map;
    map.insert("Theme", QString::fromUtf8(theme));
    return map;
}

TEST(Apply_Theme, dark_grey_to_glowstick_changes_only_four_colours)
{
    Settings_Map map = theme_map("Dark Grey");
    apply_theme(map);
    // The Dark Grey colours are copied here to show which ones Glowstick leaves alone.
    const Settings_Map before = map;
    map.insert("Theme", QStringLiteral("Glowstick"));
    apply_theme(map);
    EXPECT_EQ(map.value("Base Color"), before.value("Base Color"));
    EXPECT_EQ(map.value("Background Color"), before.value("Background Color"));
    EXPECT_EQ(map.value("Foreground Color").toString(), "#E9FF00");
    EXPECT_EQ(map.value("Playing Tile Background Color").toString(), "#E9FF00");
    EXPECT_EQ(map.value("Playing Tile Foreground Color").toString(), "#495000");
    EXPECT_EQ(map.value("Selected Tile Foreground Color").toString(), "#E9FF00");
}

TEST(Apply_Theme, every_named_theme_sets_all_six_colours)
{
    for (const char* name : {"Light Grey", "Navy Light", "Peppermint", "Dark Grey", "Ocean Floor", "Glowstick"}) {
        Settings_Map map = theme_map(name);
        apply_theme(map);
        // Seven entries: the Theme key plus the six colours.
        EXPECT_EQ(map.size(), 7) << name;
        for (const char* key : theme_color_keys)
            EXPECT_TRUE(map.value(key).toString().startsWith('#')) << name << " " << key;
    }
}

TEST(Apply_Theme, custom_keeps_colours_and_adds_nothing)
{
    Settings_Map map = theme_map("Custom");
    apply_theme(map);
    // Custom adds no colour keys, so only Theme remains.
    EXPECT_EQ(map.size(), 1);
    map.insert("Base Color", "#123456");
    apply_theme(map);
    EXPECT_EQ(map.value("Base Color").toString(), "#123456");
}

TEST(Apply_Theme, unknown_or_wrongly_cased_name_throws_and_keeps_colours)
{
    // Names are matched exactly, so a lower-case "dark grey" and an empty name are refused like an
    // unknown one.
    for (const char* name : {"dark grey", "", "Nope"}) {
        Settings_Map map = theme_map(name);
        map.insert("Base Color", "#123456");
        try {
            apply_theme(map);
            ADD_FAILURE() << "no error for \"" << name << "\"";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid theme setting.");
        }
        EXPECT_EQ(map.value("Base Color").toString(), "#123456");
    }
}

} // namespace
