/*
 * Keeps the library page's selection and its three list texts in step with an optional search
 * result. Selecting an artist rebuilds the album list and then picks an album through
 * set_selected_album_index, which rebuilds the track list; each step tells the listener as it
 * happens. show_only installs a Search_Result and reselects inside it, recording the indices from
 * before the first narrowing, and show_everything restores them. artist_hit and album_hit turn
 * library places into hits of `found`, and shown_artist points into `found`, so it is cleared or
 * reset whenever `found` is.
 */
#include "interface/browsing.h"

#include <algorithm>

namespace {

// A negative index read as unsigned is never below a list's size.
bool names_an_element(int index, std::size_t size)
{
    // With a 32-bit int, -1 becomes 4294967295 here, which fails the comparison for any list.
    return static_cast<std::size_t>(static_cast<unsigned int>(index)) < size;
}

// The empty indices text marks a list that is not narrowed.
Narrowed_List whole(std::string entries)
{
    return {std::move(entries), std::string()};
}

} // namespace

Browsing_State::Browsing_State(const Library& library_to_browse, Browsing_Listener* changes)
    : library(library_to_browse), listener(changes)
{
}

void Browsing_State::set_selected_artist_index(int index)
{
    // While narrowed, an artist without a hit is refused. The album place -1 lets select fall back
    // to the artist's first shown album.
    if (!names_an_element(index, library.artists().size()) || (found && !artist_hit(index)))
        return;
    select(index, -1);
}

void Browsing_State::set_selected_album_index(int index)
{
    // No album can be picked until an artist is.
    if (!artist || !names_an_element(index, artist->albums.size()) || (found && !album_hit(index)))
        return;
    select_album(index);
}

void Browsing_State::select(int artist_place, int album_place)
{
    artist = library.artists()[static_cast<std::size_t>(artist_place)];
    shown_artist = artist_hit(artist_place);
    // The album list is narrowed only when the artist holds a hit; its indices then come from that
    // hit's albums.
    album_list = shown_artist ? album_list_json(*artist, found->albums_of(*shown_artist))
                              : whole(album_list_json(*artist));
    if (listener)
        listener->album_list_changed();
    // A requested album stays only if it is shown: a hit of the shown artist while narrowed, or
    // any valid place otherwise. The place -1 always falls to first_album.
    const bool album_shown = found ? album_hit(album_place) != nullptr
                                   : names_an_element(album_place, artist->albums.size());
    // Goes through the setter so the same checks apply, and the album index is announced before
    // the artist index.
    set_selected_album_index(album_shown ? album_place : first_album());
    artist_index = artist_place;
    if (listener)
        listener->selected_artist_index_changed();
}

void Browsing_State::select_album(int album_place)
{
    album = artist->albums[static_cast<std::size_t>(album_place)];
    const Album_Hit* hit = album_hit(album_place);
    // The track list is narrowed only when the album itself holds a hit.
    track_list = hit ? track_list_json(*album, found->tracks_of(*hit)) : whole(track_list_json(*album));
    if (listener)
        listener->track_list_changed();
    album_index = album_place;
    if (listener)
        listener->selected_album_index_changed();
}

const Browsing_State::Artist_Hit* Browsing_State::artist_hit(int artist_place) const
{
    if (!found)
        return nullptr;
    // A linear scan; the pointer returned stays valid only while `found` holds the same result.
    const auto hit = std::find_if(found->artists.begin(), found->artists.end(),
        [&](const Artist_Hit& candidate) { return candidate.artist == artist_place; });
    return hit == found->artists.end() ? nullptr : &*hit;
}

const Browsing_State::Album_Hit* Browsing_State::album_hit(int album_place) const
{
    // Album hits exist only under an artist with a hit, so this is null while not narrowed.
    if (!shown_artist)
        return nullptr;
    for (const Album_Hit& hit : found->albums_of(*shown_artist))
        if (hit.album == album_place)
            return &hit;
    return nullptr;
}

int Browsing_State::first_album() const
{
    // For an artist holding hits, this is the place of its first hit album; otherwise it is 0, the
    // artist's first album.
    return shown_artist && shown_artist->album_count > 0 ? found->albums_of(*shown_artist)[0].album : 0;
}

void Browsing_State::build_artist_list()
{
    // While narrowed, the shown list keeps its narrowed text; only the copy used by
    // show_everything is refreshed.
    whole_artist_list = artist_list_json(library);
    if (!found)
        artist_list = whole(whole_artist_list);
    announce_artist_list();
}

void Browsing_State::forget_selection()
{
    artist = nullptr;
    album = nullptr;
    shown_artist = nullptr;
    found.reset();
}

void Browsing_State::show_only(std::shared_ptr<const Search_Result> narrowed_to, Narrowed_List artists)
{
    // Only the first narrowing records the indices, so a second query leaves the pre-search
    // selection untouched.
    if (!found) {
        artist_before_search = artist_index;
        album_before_search = album_index;
    }
    found = std::move(narrowed_to);
    artist_list = std::move(artists);
    // Nothing matched: the album and track lists become "null" texts, and only they are announced
    // before the artist list.
    if (found->artists.empty()) {
        artist = nullptr;
        album = nullptr;
        shown_artist = nullptr;
        album_list = {"null", "null"};
        track_list = {"null", "null"};
        if (listener) {
            listener->album_list_changed();
            listener->track_list_changed();
        }
    } else {
        // The artist in view stays in view while it still holds a match,
        // even after a query that matched nothing.
        if (artist_hit(artist_index))
            select(artist_index, album_index);
        else
            select(found->artists.front().artist, -1);
    }
    announce_artist_list();
}

void Browsing_State::show_everything()
{
    if (!found)
        return;
    found.reset();
    shown_artist = nullptr;
    artist_list = whole(whole_artist_list);
    // After a rebuild the old artist place may be out of range; the selection is then left as it
    // is.
    if (names_an_element(artist_before_search, library.artists().size()))
        select(artist_before_search, album_before_search);
    announce_artist_list();
}

void Browsing_State::announce_artist_list()
{
    if (listener)
        listener->artist_list_changed();
}
