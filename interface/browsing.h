#pragma once
#include "library/library.h"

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
// album index to 0, and the album column takes its current entry from that
// index when it is refilled: unannounced, the column would keep the
// previous artist's position while the track column shows the first album.
// Order of the announcements: album list, track list, album index, artist
// index.
class Browsing_State {
public:
    explicit Browsing_State(const Library& library, Browsing_Listener* listener = nullptr);

    void set_selected_artist_index(int index);
    void set_selected_album_index(int index);
    void build_artist_list();
    // Drops the references into the library before it is rebuilt; indices
    // and texts keep their values.
    void forget_selection();

    const Artist* selected_artist() const { return artist; }
    const Album* selected_album() const { return album; }
    int selectedArtistIndex() const { return artist_index; }
    int selectedAlbumIndex() const { return album_index; }
    const std::string& artistList() const { return artist_list; }
    const std::string& albumList() const { return album_list; }
    const std::string& trackList() const { return track_list; }

private:
    const Library& library;
    Browsing_Listener* listener;
    const Artist* artist = nullptr;
    const Album* album = nullptr;
    int artist_index = 0;
    int album_index = 0;
    std::string artist_list;
    std::string album_list;
    std::string track_list;
};
