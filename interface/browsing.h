#pragma once
#include "interface/list_json.h"
#include "library/library.h"
#include "library/search_index.h"

#include <memory>
#include <string>

// Told what the selection changed, in the order it changed, so the owner
// can announce each property to the scene.
class Browsing_Listener {
public:
    virtual ~Browsing_Listener() = default;
    virtual void album_list_changed() {}
    virtual void track_list_changed() {}
    virtual void artist_list_changed() {}
    virtual void selected_album_index_changed() {}
    virtual void selected_artist_index_changed() {}
};

// The library page's selection and its three list texts, free of Qt.
//
// The accessors do announce the new indices. Selecting an artist resets the
// album index to its first album, and the album column takes its current
// entry from that index when it is refilled: unannounced, the column would
// keep the previous artist's position while the track column shows the
// first album. Order of the announcements: album list, track list, album
// index, artist index.
//
// A search narrows the three lists to what it found. The selection and the
// indices the scene sends back stay the records' own (an artist's place in
// the whole library, an album's among all its artist's albums, a track's in
// its album); each narrowed list comes with the index of each of its
// entries. The artist list changes only with a search or a load, and is
// announced after the selection and the other lists that go with it.
class Browsing_State {
public:
    explicit Browsing_State(const Library& library, Browsing_Listener* listener = nullptr);

    // While narrowed, an index outside the narrowed list changes nothing.
    void set_selected_artist_index(int index);
    void set_selected_album_index(int index);
    void build_artist_list();
    // Drops the references into the library before it is rebuilt; indices
    // and texts keep their values.
    void forget_selection();

    // Shows only what `found` (a filtered search of this library) holds;
    // `artists` is artist_list_json(library, *found). The selected artist
    // and album stay when they hold a match, otherwise the first match is
    // selected; nothing is selected when nothing matched. The selection from
    // before the first narrowing is kept for show_everything.
    void show_only(std::shared_ptr<const Search_Result> found, Narrowed_List artists);
    // The whole library again, with the selection from before the search.
    void show_everything();
    bool narrowed() const { return found != nullptr; }

    const Artist* selected_artist() const { return artist; }
    const Album* selected_album() const { return album; }
    int selectedArtistIndex() const { return artist_index; }
    int selectedAlbumIndex() const { return album_index; }
    const std::string& artistList() const { return artist_list.entries; }
    const std::string& albumList() const { return album_list.entries; }
    const std::string& trackList() const { return track_list.entries; }
    // Each entry's index in the whole list; empty when the list is whole.
    const std::string& artistListIndices() const { return artist_list.indices; }
    const std::string& albumListIndices() const { return album_list.indices; }
    const std::string& trackListIndices() const { return track_list.indices; }

private:
    using Artist_Hit = Search_Result::Artist_Hit;
    using Album_Hit = Search_Result::Album_Hit;

    // Selects a shown artist and one of its shown albums (given as places in
    // the library and in the artist) and announces both lists and indices.
    void select(int artist_place, int album_place);
    void select_album(int album_place);
    const Artist_Hit* artist_hit(int artist_place) const;
    const Album_Hit* album_hit(int album_place) const;
    int first_album() const;
    void announce_artist_list();

    const Library& library;
    Browsing_Listener* listener;
    const Artist* artist = nullptr;
    const Album* album = nullptr;
    int artist_index = 0;
    int album_index = 0;
    Narrowed_List artist_list;
    Narrowed_List album_list;
    Narrowed_List track_list;
    // The whole library's artist list, kept for the end of a search.
    std::string whole_artist_list;
    // What the lists are narrowed to; null while they show everything.
    std::shared_ptr<const Search_Result> found;
    const Artist_Hit* shown_artist = nullptr;
    int artist_before_search = 0;
    int album_before_search = 0;
};
