/*
 * Turns one metadata key/value into the artist, album, year, disc, track number or title of
 * Tag_Values, comparing keys in upper case. Helpers trim artist credits, years and track numbers,
 * and format playing times.
 */
#include "decoding/tag_rules.h"

std::string trim_artist_credit(const std::string& credit)
{
    auto p = credit.find("feat.");
    if (p == std::string::npos)
        p = credit.find("vs.");
    if (p != std::string::npos)
        return p == 0 ? credit : credit.substr(0, p - 1);
    p = credit.find(',');
    if (p == std::string::npos)
        p = credit.find(';');
    return p == std::string::npos ? credit : credit.substr(0, p);
}

std::string year_from_date(const std::string& date)
{
    // Without "-", find gives npos and the whole text is kept: "2019-05-01" gives "2019", and
    // "2019" stays "2019".
    return date.substr(0, date.find('-'));
}

std::string trim_track_number(const std::string& track)
{
    std::size_t start = 0;
    // The last character is never skipped: "007" gives "7", "000" gives "0", and "" stays "".
    while (start + 1 < track.size() && track[start] == '0')
        ++start;
    return track.substr(start);
}

std::string upper_ascii(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

namespace {
std::string two_digits(std::int64_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}
} // namespace

// For example, 3725 gives "1:02:05" and 125 gives "2:05".
std::string length_text(std::int64_t seconds)
{
    const auto h = seconds / 3600;
    const auto m = (seconds / 60) % 60;
    const auto x = seconds % 60;
    if (h > 0)
        return std::to_string(h) + ":" + two_digits(m) + ":" + two_digits(x);
    return std::to_string(m) + ":" + two_digits(x);
}

std::int64_t rounded_seconds(double seconds)
{
    // Conversion truncates toward zero after adding 0.5, so 2.5 gives 3 and 2.4 gives 2.
    return static_cast<std::int64_t>(seconds + 0.5);
}

bool apply_tag(Tag_Values& tags, bool& album_artist_seen, const std::string& key, const std::string& value)
{
    const auto name = upper_ascii(key);
    // ALBUM_ARTIST is stored untrimmed and sets album_artist_seen. An ARTIST entry before it is
    // overwritten, and one after it is ignored.
    if (name == "ALBUM_ARTIST") {
        tags.artist_name = value;
        tags.album_artist_tagged = true;
        album_artist_seen = true;
    } else if (name == "ARTIST") {
        if (!album_artist_seen)
            tags.artist_name = trim_artist_credit(value);
    } else if (name == "DATE") {
        tags.year = year_from_date(value);
    } else if (name == "ALBUM") {
        tags.album_title = value;
    } else if (name == "DISC") {
        tags.disc = value;
    } else if (name == "TRACK") {
        tags.number = trim_track_number(value);
    } else if (name == "TITLE") {
        tags.title = value;
    } else {
        return false;
    }
    return true;
}
