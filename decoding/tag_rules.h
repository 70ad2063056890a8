#pragma once
#include <cstdint>
#include <string>

// Pure text rules of the track file reader. Everything works on bytes; no
// locale is involved.

// The credit's main artist: cut before "feat." (else "vs.") together with the
// byte before it, else before the first "," (else ";").
std::string trim_artist_credit(const std::string& credit);

// DATE up to, not including, its first "-".
std::string year_from_date(const std::string& date);

// TRACK without leading "0" characters, but never its last character.
std::string trim_track_number(const std::string& track);

// ASCII-only upper-casing.
std::string upper_ascii(const std::string& text);

// Playing time as "m:ss" or "h:mm:ss", from whole seconds.
std::string length_text(std::int64_t seconds);

// Whole seconds of a duration in seconds, rounded half up.
std::int64_t rounded_seconds(double seconds);

// The six tag values a file is filed and shown by.
struct Tag_Values {
    std::string artist_name;
    std::string album_title;
    std::string year;
    std::string disc;
    std::string number;
    std::string title;
    // The artist name came from ALBUM_ARTIST rather than ARTIST.
    bool album_artist_tagged = false;
};

// Applies one dictionary entry. `album_artist_seen` carries across the
// entries of one dictionary so ALBUM_ARTIST wins in either order. Returns
// true when the key was one of the six tags.
bool apply_tag(Tag_Values& tags, bool& album_artist_seen, const std::string& key, const std::string& value);
