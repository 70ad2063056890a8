#pragma once
#include "library/file_facts.h"
#include "library/load_cancel.h"
#include "library/load_progress.h"
#include "library/track.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Tag_Cache;

// How a load reads its files. The defaults read with one Decoder per core.
struct Scan_Options {
    unsigned threads = 0;               // 0: one reader per core
    File_Reader_Factory reader_factory; // empty: the FFmpeg track reader
    const Load_Cancel* cancel = nullptr; // raised: the load stops and leaves the library empty
    // Unchanged files are taken from it instead of being read, and it is
    // updated once the load has ended; null or unusable: every file is read.
    Tag_Cache* tag_cache = nullptr;
    Load_Progress_Report progress;      // empty: nobody is told
};

// The browsing tree of artists, albums and tracks. It owns every record;
// pointers into it are valid until the next load or clear. Loads happen on
// one thread while nobody else reads the library.
class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&&) = default;
    Library& operator=(Library&&) = default;

    // Rebuilds the library from `folder` (UTF-8); an empty folder gives an
    // empty library. Entries named exactly `ignore_folder` are skipped.
    void load_library(const std::string& folder, const std::string& ignore_folder);
    void load_library(const std::string& folder, const std::string& ignore_folder, const Scan_Options& options);

    // The building blocks of a load, also used to build a library without
    // audio files: add files in scan order, then order and number once. An
    // album image's facts add its sheet tracks instead of the image.
    void clear();
    void add_file_facts(const std::string& path, const File_Facts& facts, const std::string& image);
    void order_and_number();

    const std::vector<Artist*>& artists() const { return artist_order; }
    bool empty() const { return artist_order.empty(); }
    const Track* find_track(const std::string& key) const;
    std::size_t track_count() const { return track_table.size(); }

private:
    std::map<std::string, std::unique_ptr<Artist>> artist_table;
    std::map<std::string, std::unique_ptr<Album>> album_table;
    std::map<std::string, std::unique_ptr<Track>> track_table;
    std::vector<Artist*> artist_order;
};
