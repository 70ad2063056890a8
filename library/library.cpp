#include "library/library.h"

#include "library/cover_search.h"
#include "library/library_keys.h"
#include "library/listing_memo.h"
#include "library/parallel_reading.h"
#include "library/play_order.h"
#include "library/scanner.h"
#include "library/sheet_reading.h"
#include "library/tag_cache.h"
#include "library/track_reader.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace {

template <typename Record>
Record& record_under(std::map<std::string, std::unique_ptr<Record>>& table, const std::string& key)
{
    auto& slot = table[key];
    if (!slot)
        slot = std::make_unique<Record>();
    return *slot;
}

unsigned reader_count(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

void Library::load_library(const std::string& folder, const std::string& ignore_folder)
{
    load_library(folder, ignore_folder, Scan_Options{});
}

void Library::load_library(const std::string& folder, const std::string& ignore_folder, const Scan_Options& options)
{
    clear();
    if (folder.empty())
        return;
    Tag_Cache* cache = options.tag_cache;
    Load_Progress progress;
    const auto report = [&] {
        if (options.progress)
            options.progress(progress);
    };
    std::vector<Found_File> files;
    Listing_Memo listings;
    // Facts the cache answers for, and the stamps of the files it does not,
    // taken before they are read so that a change during the read shows.
    std::vector<std::optional<File_Facts>> known;
    std::vector<std::optional<File_Stamp>> stamps;
    // The stamp of the cue sheets beside each file, made once per folder:
    // a sheet changed, added or removed reads the folder's images again.
    std::vector<const Sheets_Stamp*> sheet_stamps;
    std::unordered_map<std::string, Sheets_Stamp> folder_sheet_stamps;
    const auto sheet_stamp_of = [&](const std::string& file_folder) {
        auto found = folder_sheet_stamps.find(file_folder);
        if (found == folder_sheet_stamps.end())
            found = folder_sheet_stamps
                        .emplace(file_folder, sheets_stamp(file_folder, listings.listing(file_folder)))
                        .first;
        return &found->second;
    };
    // The cache opens while the walk lists folders; files met before it
    // is ready are looked up once it is.
    std::size_t looked_up = 0;
    bool cache_ready = false;
    const auto look_up_met_files = [&] {
        if (!cache_ready) {
            cache_ready = true;
            if (!cache->usable())
                return;
            // Growing these by doubling would move every fact held so far.
            files.reserve(cache->entry_count());
            known.reserve(cache->entry_count());
            stamps.reserve(cache->entry_count());
        }
        if (!cache->usable())
            return;
        for (; looked_up < files.size(); ++looked_up) {
            if (stamps[looked_up])
                known[looked_up]
                    = cache->take(files[looked_up].path, *stamps[looked_up], sheet_stamps[looked_up]->text);
            if (known[looked_up])
                ++progress.files_read;
        }
    };
    scan_library(folder, ignore_folder, [&](const std::string& file_folder, const std::string& path) {
        if (cache) {
            stamps.push_back(file_stamp(path));
            sheet_stamps.push_back(sheet_stamp_of(file_folder));
            known.emplace_back();
        }
        files.push_back({file_folder, path});
        if (cache && (cache_ready || cache->ready()))
            look_up_met_files();
        report();
    }, options.cancel, &listings);
    if (cache) {
        look_up_met_files();
        if (!cache->usable())
            cache = nullptr;
    }
    progress.files_total = files.size();
    progress.total_known = true;
    report();
    const File_Reader_Factory factory = options.reader_factory ? options.reader_factory : track_reader_factory(options.cancel);
    // Files are added in listing order whatever order the readers finished
    // in, so "the last file added wins" does not depend on timing.
    Cover_Cache covers(&listings);
    // The cue sheets of the folder whose files are being added: files come
    // in listing order, so each folder's sheets are read once. Done here
    // rather than by the readers, whose heaps then see only FFmpeg's work.
    std::unique_ptr<Folder_Sheets> sheets;
    const auto add_sheet_tracks_of = [&](File_Facts& facts, const Found_File& file) {
        if (!sheets || sheets->folder() != file.folder)
            sheets = std::make_unique<Folder_Sheets>(file.folder, listings.listing(file.folder));
        add_sheet_tracks(facts, *sheets, file.path);
    };
    std::vector<bool> from_cache(files.size(), false);
    for (std::size_t i = 0; i < known.size(); ++i)
        from_cache[i] = known[i].has_value();
    read_files_in_order(files, reader_count(options.threads), factory,
        [&](std::size_t i, std::optional<File_Facts>& facts) {
            if (facts) {
                if (!from_cache[i])
                    add_sheet_tracks_of(*facts, files[i]);
                if (cache && !from_cache[i] && stamps[i])
                    cache->remember(
                        files[i].path, *stamps[i], *facts, sheet_stamps[i]->text, sheet_stamps[i]->newest_ns);
                add_file_facts(files[i].path, *facts, covers.cover_of(files[i].folder));
            }
            if (!from_cache[i]) {
                ++progress.files_read;
                report();
            }
        },
        options.cancel, std::move(known));
    if (load_cancelled(options.cancel)) {
        clear();
        return;
    }
    order_and_number();
    if (cache)
        cache->save();
}

void Library::clear()
{
    artist_order.clear();
    artist_table.clear();
    album_table.clear();
    track_table.clear();
}

void Library::add_file_facts(const std::string& path, const File_Facts& facts, const std::string& image)
{
    // An album image stands for its tracks, never for itself.
    if (!facts.sheet_tracks.empty()) {
        for (const File_Facts& sheet_track : facts.sheet_tracks)
            add_file_facts(path, sheet_track, image);
        return;
    }
    const bool spanned = facts.end_sample > facts.start_sample;
    // A sheet's track is told apart by its place in the image; only a whole
    // file needs a title of its own. It is given here, where read and cached
    // facts both pass, so the cache keeps the tag as read and a cache
    // written before this rule still gives every file its title.
    const std::string track_key_text = spanned ? sheet_track_key(facts, path) : file_track_key(facts, path);
    Track& track = record_under(track_table, track_key_text);
    track.key = track_key_text;
    track.path = path;
    track.disc = facts.disc;
    track.number = facts.number;
    track.title = spanned ? facts.title : listed_title(facts, path);
    track.image = image;
    track.format = facts.format;
    track.length = facts.length;
    track.sample_rate = facts.sample_rate;
    track.bit_depth = facts.bit_depth;
    track.album_artist_tagged = facts.album_artist_tagged;
    track.start_sample = spanned ? facts.start_sample : 0;
    track.end_sample = spanned ? facts.end_sample : 0;

    const std::string album_key_text = album_key(facts);
    Album& album = record_under(album_table, album_key_text);
    track.album = &album;
    album.key = album_key_text;
    album.title = facts.album_title;
    album.year = facts.year;
    album.image = image;
    album.track_keys.insert(track_key_text);

    const std::string artist_key_text = artist_key(facts);
    Artist& artist = record_under(artist_table, artist_key_text);
    track.artist = &artist;
    album.artist = &artist;
    artist.key = artist_key_text;
    artist.name = facts.artist_name;
    artist.album_keys.insert(album_key_text);
}

void Library::order_and_number()
{
    artist_order.clear();
    std::int32_t artist_index = 0;
    for (auto& [key, artist] : artist_table) {
        artist->index = artist_index++;
        artist_order.push_back(artist.get());
        artist->albums.clear();
        std::int32_t album_index = 0;
        for (const std::string& album_key_text : artist->album_keys) {
            Album& album = *album_table.at(album_key_text);
            album.index = album_index++;
            artist->albums.push_back(&album);
            album.tracks.clear();
            for (const std::string& track_key_text : album.track_keys)
                album.tracks.push_back(track_table.at(track_key_text).get());
            sort_play_order(album.tracks);
            for (std::size_t i = 0; i < album.tracks.size(); ++i)
                album.tracks[i]->index = static_cast<std::int32_t>(i);
        }
    }
}

const Track* Library::find_track(const std::string& key) const
{
    const auto found = track_table.find(key);
    return found == track_table.end() ? nullptr : found->second.get();
}
