/*
 * Holds the preset themes and writes the chosen one's six colours into the settings map, under the
 * keys of theme_color_keys in that order. parse_color turns a "#RRGGBB" string into a number with
 * red in the low byte.
 */
#include "themes.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

const char* const theme_color_keys[6] = {
    "Base Color",
    "Background Color",
    "Foreground Color",
    "Playing Tile Background Color",
    "Playing Tile Foreground Color",
    "Selected Tile Foreground Color",
};

namespace {

struct Theme {
    const char* name;
    std::array<const char*, 6> colors;
};

// Each colors array follows theme_color_keys index by index, so a new key or preset must keep both
// in step.
const Theme themes[] = {
    {"Light Grey", {"#E6E6E6", "#F3F2F1", "#2A2A28", "#2A2A28", "#C3C2C1", "#2A2A28"}},
    {"Navy Light", {"#F5F5FB", "#FFFFFF", "#0B0B99", "#0B0B99", "#B0B0FF", "#0B0B99"}},
    {"Peppermint", {"#F5F5F5", "#FFFFFF", "#FF0000", "#FF0000", "#FFC1C1", "#FF0000"}},
    {"Dark Grey", {"#000000", "#060606", "#BBBBBB", "#151515", "#FFFFFF", "#FFFFFF"}},
    {"Ocean Floor", {"#000010", "#000020", "#5151FF", "#030336", "#5151FF", "#5151FF"}},
    {"Glowstick", {"#000000", "#060606", "#E9FF00", "#E9FF00", "#495000", "#E9FF00"}},
};

// Reads the two characters at `start` the way strtol does in base 16; false
// when the text ends before `start` or the piece starts with no hex digit.
bool parse_color_piece(const std::string& text, size_t start, long& value)
{
    if (start >= text.size())
        return false;
    // substr stops at the end of the text, so the last piece may be a single character: "#12345"
    // reads blue from "5" alone.
    const std::string piece = text.substr(start, 2);
    char* end = nullptr;
    value = std::strtol(piece.c_str(), &end, 16);
    // strtol may stop partway through the piece, so "1G" reads as 1 and still succeeds; only a
    // piece with no digit read at its start fails.
    return end != piece.c_str();
}

} // namespace

void set_theme_colors(Settings_Map& settings, const QString& base, const QString& background,
    const QString& foreground, const QString& playing_tile_background,
    const QString& playing_tile_foreground, const QString& selected_tile_foreground)
{
    const QString values[6] = {base, background, foreground, playing_tile_background,
        playing_tile_foreground, selected_tile_foreground};
    for (int i = 0; i < 6; ++i)
        settings.insert(QString::fromLatin1(theme_color_keys[i]), values[i]);
}

void apply_theme(Settings_Map& settings)
{
    const QString name = settings.value(QStringLiteral("Theme")).toString();
    // Custom keeps whatever colours the map already holds.
    if (name == QLatin1String("Custom"))
        return;
    for (const Theme& theme : themes) {
        if (name == QLatin1String(theme.name)) {
            const auto& c = theme.colors;
            set_theme_colors(settings, c[0], c[1], c[2], c[3], c[4], c[5]);
            return;
        }
    }
    // A name that is neither Custom nor a preset throws, and the colours stay untouched.
    throw std::runtime_error("Invalid theme setting.");
}

uint32_t parse_color(const std::string& text) noexcept
{
    long red = 0, green = 0, blue = 0;
    // Index 0 is skipped without a check, and any piece that fails makes the whole colour 0; for
    // example, "#FFF" reads red and green but no blue, so it gives 0.
    if (!parse_color_piece(text, 1, red) || !parse_color_piece(text, 3, green) || !parse_color_piece(text, 5, blue))
        return 0;
    // Red goes to the low byte, so "#FF8000" packs to 0x0080FF.
    return static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8)
        | (static_cast<uint32_t>(blue & 0xFF) << 16);
}
