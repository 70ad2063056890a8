#include "interface/browsing.h"

#include "interface/list_json.h"

namespace {

// A negative index read as unsigned is never below a list's size.
bool names_an_element(int index, std::size_t size)
{
    return static_cast<std::size_t>(static_cast<unsigned int>(index)) < size;
}

} // namespace

Browsing_State::Browsing_State(const Library& library_to_browse, Browsing_Listener* changes)
    : library(library_to_browse), listener(changes)
{
}

void Browsing_State::set_selected_artist_index(int index)
{
    const auto& artists = library.artists();
    if (!names_an_element(index, artists.size()))
        return;
    artist = artists[static_cast<std::size_t>(index)];
    album_list = album_list_json(*artist);
    if (listener)
        listener->album_list_changed();
    set_selected_album_index(0);
    artist_index = index;
    if (listener)
        listener->selected_artist_index_changed();
}

void Browsing_State::set_selected_album_index(int index)
{
    if (!artist || !names_an_element(index, artist->albums.size()))
        return;
    album = artist->albums[static_cast<std::size_t>(index)];
    track_list = track_list_json(*album);
    if (listener)
        listener->track_list_changed();
    album_index = index;
    if (listener)
        listener->selected_album_index_changed();
}

void Browsing_State::build_artist_list()
{
    artist_list = artist_list_json(library);
    if (listener)
        listener->artist_list_changed();
}

void Browsing_State::forget_selection()
{
    artist = nullptr;
    album = nullptr;
}
