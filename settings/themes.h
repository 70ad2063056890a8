#pragma once
#include <QMap>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>

using Settings_Map = QMap<QString, QVariant>;

// The six colour keys, in the order a theme assigns them.
extern const char* const theme_color_keys[6];

// Overwrites the six colours from the theme named by "Theme"; "Custom" keeps
// them. Throws "Invalid theme setting." for any other name.
void apply_theme(Settings_Map& settings);

void set_theme_colors(Settings_Map& settings, const QString& base, const QString& background,
    const QString& foreground, const QString& playing_tile_background,
    const QString& playing_tile_foreground, const QString& selected_tile_foreground);

// "#RRGGBB" to a colour value with red in the low byte (0 for malformed text).
uint32_t parse_color(const std::string& text) noexcept;
