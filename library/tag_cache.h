#pragma once
#include "library/file_facts.h"
#include "library/file_stamp.h"
#include "library/sqlite_handles.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the reader took from each file of the library at the last load,
// kept in an SQLite file so that the next load reads only the files that
// changed. An entry counts only while its file's stamp is unchanged.
//
// The cache is never a reason for a load to fail or to differ: whatever
// goes wrong with it (missing, unreadable, damaged, another version, locked
// by another player, no room to write) leaves it unusable or not updated,
// the load reads every file it does not answer for, and problem() holds one
// line for the user. Nothing here throws but std::bad_alloc.
//
// One object serves one load on one thread: open, take and remember during
// the walk, save once at the end. Opening and reading the entries happen
// on a thread of the cache's own, so that the walk can list folders
// meanwhile; every call but ready() and path() waits for that to end.
class Tag_Cache {
public:
    // Opens the cache at `path`, making it (and its folder) when missing,
    // and reads every entry. A file whose times are less than `settle_time`
    // older than this opening is not stored: written within one tick of the
    // file system's clock, it could change again without its times moving.
    explicit Tag_Cache(std::string path, std::chrono::nanoseconds settle_time = std::chrono::seconds(2));
    Tag_Cache(const Tag_Cache&) = delete;
    Tag_Cache& operator=(const Tag_Cache&) = delete;

    // Whether opening has ended, without waiting for it.
    bool ready() const;
    bool usable() const;
    // How many files the cache knows: about how many the walk will meet.
    std::size_t entry_count() const;
    // The facts stored for `path` when they were taken from a file with
    // this very stamp, beside cue sheets with this very stamp (see
    // sheets_stamp; an image's tracks come from them), else none. Either
    // way the entry counts as still present for save(). Each path is taken
    // once per load.
    std::optional<File_Facts> take(const std::string& path, const File_Stamp& stamp, const std::string& sheets = {});
    // Keeps facts just read from `path`, whose stamp and whose sheets'
    // stamp were taken before it was read. `sheets_newest_ns` is the newest
    // time of those sheets.
    void remember(const std::string& path, const File_Stamp& stamp, const File_Facts& facts,
        const std::string& sheets = {}, std::int64_t sheets_newest_ns = 0);
    // Writes the load's changes in one transaction: the facts remembered,
    // and without the entries of files this load did not meet.
    void save();

    // One line about what went wrong, empty when nothing did.
    const std::string& problem() const;
    const std::string& path() const { return file_path; }

private:
    struct Entry {
        File_Stamp stamp;
        std::string sheets;
        File_Facts facts;
        bool present = false;
    };

    void open();
    void wait_until_open() const;
    void open_and_read();
    void make_schema();
    void read_entries();
    void write_changes();
    void remove_files() const;
    void note(const std::string& line);

    std::string file_path;
    std::int64_t settled_before_ns;
    std::string first_problem;
    Sqlite_Connection connection;
    std::unordered_map<std::string, Entry> entries;
    std::vector<std::pair<std::string, Entry>> fresh;
    // Last, so that it is waited for before anything it fills goes.
    std::future<void> opening;
};

// ${XDG_CACHE_HOME:-$HOME/.cache}/ormelin/library.sqlite; empty when neither
// variable is set.
std::string default_tag_cache_path();
