#pragma once
// What the desktop's media controls are told about the playing track, built
// from plain values so that the rules can be checked without a bus.
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>

struct Track;

struct Now_Playing {
    std::string key;
    std::string title;
    std::string artist;
    std::string album;
    std::string image; // path of the cover image, empty when there is none
    std::string length; // "m:ss" or "h:mm:ss"

    bool operator==(const Now_Playing& other) const;
    bool operator!=(const Now_Playing& other) const { return !(*this == other); }
};

// The facts of a library track; nothing for no track.
std::optional<Now_Playing> now_playing_of(const Track* track);

// An object path that names the track by its key; the same track gives the
// same path for as long as the program runs.
QString mpris_track_id(const std::string& key);
// The path for "no track".
QString mpris_no_track_id();
// Microseconds of a length text; 0 when the text is not a length.
std::int64_t length_microseconds(const std::string& length);
// mpris:trackid, xesam:title, xesam:artist, xesam:album, mpris:artUrl (a
// file URL) and mpris:length; only mpris:trackid without a track.
QVariantMap mpris_metadata(const std::optional<Now_Playing>& track);
// "Playing", "Paused" (a track is loaded and keeps its position) or
// "Stopped" (nothing loaded).
QString mpris_playback_status(bool playing, bool track_loaded);
// Whether a queue list text has entries: the empty text and the JSON null
// both mean an empty queue.
bool queue_has_entries(const QString& queue_list);
