/*
 * Copies a Track's facts, with its artist's name and its album's title and year, into a
 * Now_Playing value. Two such values compare field by field through one tuple of references.
 */
#include "now_playing.h"

#include <tuple>

namespace {

auto fields(const Now_Playing& facts)
{
    return std::tie(facts.key, facts.path, facts.title, facts.artist, facts.album_artist, facts.album, facts.year,
        facts.disc, facts.number, facts.image, facts.length);
}

} // namespace

bool Now_Playing::operator==(const Now_Playing& other) const
{
    return fields(*this) == fields(other);
}

Now_Playing now_playing_of(const Track& track)
{
    Now_Playing facts;
    facts.key = track.key;
    facts.path = track.path;
    facts.title = track.title;
    if (track.artist) {
        facts.artist = track.artist->name;
        // album_artist is filled only when the artist's name came from the file's album-artist
        // tag. A track without an artist leaves both fields empty.
        if (track.album_artist_tagged)
            facts.album_artist = track.artist->name;
    }
    if (track.album) {
        facts.album = track.album->title;
        facts.year = track.album->year;
    }
    facts.disc = track.disc;
    facts.number = track.number;
    facts.image = track.image;
    facts.length = track.length;
    return facts;
}
