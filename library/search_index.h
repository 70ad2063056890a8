#pragma once
#include "library/library.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a library search found, in the library's order: the matching
// artists, for each its matching albums, for each album its matching
// tracks. Every index is the record's own (Artist::index, Album::index
// within its artist, Track::index within its album) in the library the
// index was built from.
struct Search_Result {
    struct Artist_Hit {
        std::int32_t artist = 0;
        std::uint32_t first_album = 0; // into `albums`
        std::uint32_t album_count = 0;
    };
    struct Album_Hit {
        std::int32_t album = 0;
        std::uint32_t first_track = 0; // into `tracks`
        std::uint32_t track_count = 0;
    };
    template <typename Item>
    struct Slice {
        const Item* first = nullptr;
        std::size_t count = 0;
        const Item* begin() const { return first; }
        const Item* end() const { return first + count; }
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const Item& operator[](std::size_t i) const { return first[i]; }
    };

    // False for a blank query: nothing is filtered out and the caller shows
    // the whole library; the lists below are then empty.
    bool filtered = false;
    // The cancel flag was raised before the search ended: the lists are
    // incomplete and the result is to be dropped.
    bool cancelled = false;
    std::vector<Artist_Hit> artists;
    std::vector<Album_Hit> albums;
    std::vector<std::int32_t> tracks;

    Slice<Album_Hit> albums_of(const Artist_Hit& artist) const
    {
        return {albums.data() + artist.first_album, artist.album_count};
    }
    Slice<std::int32_t> tracks_of(const Album_Hit& album) const
    {
        return {tracks.data() + album.first_track, album.track_count};
    }
};

// Finds the tracks whose texts hold every word of a query. A track's texts
// are its artist's name, its album's title and year and its own title,
// compared in their search form (text_folding.h), so case and accents do
// not matter. A word matching an artist's name or an album's title keeps
// every track under it.
//
// Built once per library load, it holds no pointer into the library, only
// the records' indices. Searches may run on any thread, several at once; a
// search that only narrows the previous one (a letter or a word typed
// after it) looks only among the tracks that one found.
class Search_Index {
public:
    // An index of no track: every search finds nothing.
    Search_Index();
    // `library` as a load leaves it: ordered and numbered.
    explicit Search_Index(const Library& library);
    ~Search_Index();
    Search_Index(Search_Index&&) noexcept;
    Search_Index& operator=(Search_Index&&) noexcept;
    Search_Index(const Search_Index&) = delete;
    Search_Index& operator=(const Search_Index&) = delete;

    // `query` is UTF-8, its words separated by white space (ASCII, no-break
    // and wide spaces alike). `cancel` is read every few thousand tracks: a
    // newer keystroke raises it to end an older search early.
    Search_Result search(const std::string& query, const std::atomic<bool>* cancel = nullptr) const;

    std::size_t track_count() const { return track_album.size(); }
    // What the index holds, in bytes.
    std::size_t memory_bytes() const;

private:
    struct Previous;
    using Words = std::vector<std::string>;

    bool holds_all(std::uint32_t track, const Words& words, std::size_t from_word) const;
    // Tracks in library order; false when cancelled.
    bool scan_all(const Words& words, const std::atomic<bool>* cancel, std::vector<std::uint32_t>& found) const;
    bool scan_among(const std::vector<std::uint32_t>& candidates, const Words& words,
        const std::atomic<bool>* cancel, std::vector<std::uint32_t>& found) const;
    Search_Result grouped(const std::vector<std::uint32_t>& found) const;

    // Every track's folded texts back to back, each text followed by a
    // separator that no query word holds, so a word never matches across
    // two texts or two tracks. Track t's texts are
    // [track_start[t], track_start[t + 1]).
    std::string haystacks;
    std::vector<std::uint32_t> track_start;
    // Tracks, albums and artists are numbered in library order across the
    // whole library; these give each its parent and its record index.
    std::vector<std::uint32_t> track_album;
    std::vector<std::int32_t> track_index;
    std::vector<std::uint32_t> album_artist;
    std::vector<std::int32_t> album_index;
    std::vector<std::int32_t> artist_index;
    std::unique_ptr<Previous> previous;
};
