#pragma once
// What the desktop's media controls are told about the playing track, built
// from plain values so that the rules can be checked without a bus.
#include "playback/now_playing.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>

// An object path that names the track by its key; the same track gives the
// same path for as long as the program runs.
QString mpris_track_id(const std::string& key);
// The path for "no track".
QString mpris_no_track_id();
// Microseconds of a length text; 0 when the text is not a length.
std::int64_t length_microseconds(const std::string& length);
// A file URL for a path of bytes: every byte but the unreserved ones and
// "/" percent-encoded, so a folder name that is not UTF-8 still names the
// real file.
QString file_url_of(const std::string& path);
// The leading decimal number of a tag text ("3", "03", "3/12"); nothing
// when there is none or it does not fit.
std::optional<int> leading_number(const std::string& text);
// The year as an ISO 8601 date and time (its first of January, midnight
// UTC), as desktops parse it; nothing when the text is not a 4-digit year.
std::optional<QString> year_as_date(const std::string& year);
// mpris:trackid, xesam:title, xesam:artist, xesam:album, xesam:url,
// mpris:artUrl, mpris:length, and, when the file gives them,
// xesam:albumArtist, xesam:trackNumber, xesam:discNumber and
// xesam:contentCreated; only mpris:trackid without a track.
QVariantMap mpris_metadata(const std::optional<Now_Playing>& track);
// Where a relative Seek lands: position + offset, never wrapping around,
// held at 0 before the start; past the end of the track it means the next
// track.
struct Relative_Seek {
    bool next_track = false;
    std::int64_t target = 0;
};
Relative_Seek relative_seek(std::int64_t position, std::int64_t offset, std::int64_t length);
// "Playing", "Paused" (a track is loaded and keeps its position) or
// "Stopped" (nothing loaded).
QString mpris_playback_status(bool playing, bool track_loaded);
// Whether a queue list text has entries: the empty text and the JSON null
// both mean an empty queue.
bool queue_has_entries(const QString& queue_list);
