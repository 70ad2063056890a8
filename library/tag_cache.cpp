#include "library/tag_cache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// Marks the file as ours, and the layout of its tables (the files, and the
// peaks of long tracks that Peak_Store keeps). A file with any other marks
// is from another program version and is made anew. Raise the version with
// every change of a table, a column more included, and with every change of
// what a row holds for the same file (version 5: a cue sheet's first track
// starts at its file's start, and sheets in other code pages are read anew).
constexpr int application_mark = 0x4f524d33; // "ORM3"
constexpr int schema_version = 5;
// Another player writing its changes holds the lock for a moment; waiting
// longer than this is not worth more than reading the files.
constexpr int lock_wait_ms = 250;

class Sqlite_Error : public std::runtime_error {
public:
    Sqlite_Error(int code_value, const std::string& text) : std::runtime_error(text), code(code_value) {}
    bool locked() const { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }
    int code;
};

void check(int result, sqlite3* connection)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        throw Sqlite_Error(result, connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result));
}

void execute(sqlite3* connection, const char* sql)
{
    check(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), connection);
}

Sqlite_Statement prepare(sqlite3* connection, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr), connection);
    return Sqlite_Statement(raw);
}

int pragma_value(sqlite3* connection, const char* sql)
{
    Sqlite_Statement statement = prepare(connection, sql);
    check(sqlite3_step(statement.get()), connection);
    return sqlite3_column_int(statement.get(), 0);
}

bool is_ours(sqlite3* connection)
{
    return pragma_value(connection, "PRAGMA application_id") == application_mark
        && pragma_value(connection, "PRAGMA user_version") == schema_version;
}

std::string text_column(sqlite3_stmt* statement, int column)
{
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
}

// Drops every table and view of a file that is not ours. Their names come
// from the file, so each one goes into its statement through SQLite's own
// quoting, and each statement is prepared alone: no name can become SQL.
// Indexes and triggers go with their tables; SQLite's own tables stay.
void drop_everything(sqlite3* connection)
{
    std::vector<std::pair<bool, std::string>> objects; // (is a view, name)
    {
        Sqlite_Statement listing = prepare(connection,
            "SELECT type = 'view', name FROM sqlite_schema"
            " WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(listing.get())) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(listing.get(), 1);
            objects.emplace_back(sqlite3_column_int(listing.get(), 0) != 0,
                name ? reinterpret_cast<const char*>(name) : "");
        }
        check(result, connection);
    }
    for (const auto& [is_view, name] : objects) {
        const std::unique_ptr<char, decltype(&sqlite3_free)> sql(
            sqlite3_mprintf("DROP %s IF EXISTS \"%w\"", is_view ? "VIEW" : "TABLE", name.c_str()),
            &sqlite3_free);
        if (!sql)
            throw std::bad_alloc();
        Sqlite_Statement drop = prepare(connection, sql.get());
        check(sqlite3_step(drop.get()), connection);
    }
}

void bind_text(sqlite3* connection, sqlite3_stmt* statement, int index, const std::string& text)
{
    check(sqlite3_bind_blob(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC), connection);
}

void bind_number(sqlite3* connection, sqlite3_stmt* statement, int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement, index, value), connection);
}

// An image's tracks in one column: each field as its length and its bytes,
// numbers as decimal text, the tracks one after another.
void pack_field(std::string& out, const std::string& text)
{
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

std::string pack_sheet_tracks(const std::vector<File_Facts>& tracks)
{
    std::string out;
    for (const File_Facts& track : tracks) {
        for (const std::string* text : {&track.artist_name, &track.album_title, &track.year, &track.disc,
                 &track.number, &track.title, &track.format, &track.length, &track.embedded_cue_sheet})
            pack_field(out, *text);
        for (const std::int64_t number : {std::int64_t{track.sample_rate}, std::int64_t{track.bit_depth},
                 std::int64_t{track.album_artist_tagged ? 1 : 0}, static_cast<std::int64_t>(track.start_sample),
                 static_cast<std::int64_t>(track.end_sample), static_cast<std::int64_t>(track.file_samples)})
            pack_field(out, std::to_string(number));
    }
    return out;
}

class Field_Reader {
public:
    explicit Field_Reader(std::string_view bytes) : rest(bytes) {}
    bool done() const { return rest.empty(); }
    bool text(std::string& out)
    {
        const auto colon = rest.find(':');
        std::size_t size = 0;
        if (colon == std::string_view::npos || colon == 0 || colon > 9 || !digits(rest.substr(0, colon), size)
            || size > rest.size() - colon - 1)
            return false;
        out.assign(rest.substr(colon + 1, size));
        rest.remove_prefix(colon + 1 + size);
        return true;
    }
    bool number(std::int64_t& out)
    {
        std::string field;
        std::size_t value = 0;
        if (!text(field) || field.size() > 18 || !digits(field, value))
            return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }

private:
    static bool digits(std::string_view text, std::size_t& value)
    {
        if (text.empty())
            return false;
        value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        return true;
    }
    std::string_view rest;
};

bool unpack_sheet_tracks(const std::string& bytes, std::vector<File_Facts>& tracks)
{
    Field_Reader reader(bytes);
    while (!reader.done()) {
        File_Facts track;
        for (std::string* text : {&track.artist_name, &track.album_title, &track.year, &track.disc, &track.number,
                 &track.title, &track.format, &track.length, &track.embedded_cue_sheet})
            if (!reader.text(*text))
                return false;
        std::int64_t numbers[6] = {};
        for (std::int64_t& number : numbers)
            if (!reader.number(number))
                return false;
        if (numbers[0] > INT32_MAX || numbers[1] > INT32_MAX)
            return false;
        track.sample_rate = static_cast<std::int32_t>(numbers[0]);
        track.bit_depth = static_cast<std::int32_t>(numbers[1]);
        track.album_artist_tagged = numbers[2] != 0;
        track.start_sample = static_cast<std::uint64_t>(numbers[3]);
        track.end_sample = static_cast<std::uint64_t>(numbers[4]);
        track.file_samples = static_cast<std::uint64_t>(numbers[5]);
        tracks.push_back(std::move(track));
    }
    return true;
}

// Rolls an open transaction back unless it was committed.
class Transaction {
public:
    explicit Transaction(sqlite3* connection_ref) : connection(connection_ref)
    {
        execute(connection, "BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (!committed)
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        execute(connection, "COMMIT");
        committed = true;
    }

private:
    sqlite3* connection;
    bool committed = false;
};

} // namespace

Tag_Cache::Tag_Cache(std::string path, std::chrono::nanoseconds settle_time)
    : file_path(std::move(path))
    , settled_before_ns(wall_clock_ns() - settle_time.count())
{
    if (file_path.empty())
        return;
    try {
        opening = std::async(std::launch::async, [this] {
            try {
                open();
            } catch (...) {
                // Out of memory: no cache this time.
                connection.reset();
                entries.clear();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: open here and now.
        open();
    }
}

bool Tag_Cache::ready() const
{
    return !opening.valid() || opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void Tag_Cache::wait_until_open() const
{
    if (opening.valid())
        opening.wait();
}

bool Tag_Cache::usable() const
{
    wait_until_open();
    return static_cast<bool>(connection);
}

std::size_t Tag_Cache::entry_count() const
{
    wait_until_open();
    return entries.size();
}

const std::string& Tag_Cache::problem() const
{
    wait_until_open();
    return first_problem;
}

void Tag_Cache::open()
{
    std::string reason;
    try {
        open_and_read();
        return;
    } catch (const Sqlite_Error& error) {
        connection.reset();
        entries.clear();
        // Another player holds it: read the files this once and leave the
        // cache to that player.
        if (error.locked()) {
            note("Tag cache " + file_path + " is in use (" + error.what() + "); reading every file.");
            return;
        }
        reason = error.what();
    }
    try {
        remove_files();
        open_and_read();
        note("Tag cache " + file_path + " could not be read (" + reason + "); it is made anew.");
    } catch (const Sqlite_Error& error) {
        connection.reset();
        entries.clear();
        note("Tag cache " + file_path + " could not be used (" + error.what() + "); reading every file.");
    }
}

void Tag_Cache::open_and_read()
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file_path).parent_path(), ignored);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_path.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    connection.reset(raw);
    check(opened, connection.get());
    sqlite3_busy_timeout(connection.get(), lock_wait_ms);
    // The file may come from anywhere: its views and triggers call no
    // function that could reach outside it.
    sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Readers never wait for another player's writer, nor it for them.
    execute(connection.get(), "PRAGMA journal_mode=WAL");
    make_schema();
    read_entries();
}

void Tag_Cache::make_schema()
{
    sqlite3* db = connection.get();
    if (is_ours(db))
        return;
    // Made anew in place, under the write lock, rather than deleted: another
    // player may have the file open, and a file deleted under an open
    // connection can be corrupted. The lock also lets only one player do it.
    Transaction transaction(db);
    // Checked again under the lock: another player may just have made it.
    if (is_ours(db))
        return;
    if (pragma_value(db, "SELECT count(*) FROM sqlite_schema") != 0) {
        note("Tag cache " + file_path + " is from another version; it is made anew.");
        drop_everything(db);
    }
    execute(db,
        "CREATE TABLE files ("
        " path BLOB PRIMARY KEY NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL,"
        " changed_ns INTEGER NOT NULL, inode INTEGER NOT NULL,"
        " artist_name BLOB NOT NULL, album_title BLOB NOT NULL, year BLOB NOT NULL, disc BLOB NOT NULL,"
        " number BLOB NOT NULL, title BLOB NOT NULL, format BLOB NOT NULL, length BLOB NOT NULL,"
        " sample_rate INTEGER NOT NULL, bit_depth INTEGER NOT NULL, album_artist_tagged INTEGER NOT NULL,"
        " start_sample INTEGER NOT NULL, end_sample INTEGER NOT NULL, sheets BLOB NOT NULL, sheet_tracks BLOB NOT NULL,"
        " file_samples INTEGER NOT NULL, embedded_cue_sheet BLOB NOT NULL)"
        " WITHOUT ROWID");
    execute(db,
        "CREATE TABLE peaks ("
        " path BLOB NOT NULL, span_start INTEGER NOT NULL, span_end INTEGER NOT NULL, rate INTEGER NOT NULL,"
        " stamp BLOB NOT NULL, peak REAL NOT NULL, frames INTEGER NOT NULL,"
        " PRIMARY KEY (path, span_start, span_end, rate))"
        " WITHOUT ROWID");
    execute(db, ("PRAGMA application_id = " + std::to_string(application_mark)).c_str());
    execute(db, ("PRAGMA user_version = " + std::to_string(schema_version)).c_str());
    transaction.commit();
}

void Tag_Cache::read_entries()
{
    sqlite3* db = connection.get();
    entries.reserve(static_cast<std::size_t>(pragma_value(db, "SELECT count(*) FROM files")));
    Sqlite_Statement rows = prepare(db,
        "SELECT path, size, modified_ns, changed_ns, inode, artist_name, album_title, year, disc, number, title,"
        " format, length, sample_rate, bit_depth, album_artist_tagged, start_sample, end_sample, sheets,"
        " sheet_tracks, file_samples, embedded_cue_sheet FROM files");
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = rows.get();
        Entry entry;
        entry.stamp.size = sqlite3_column_int64(row, 1);
        entry.stamp.modified_ns = sqlite3_column_int64(row, 2);
        entry.stamp.changed_ns = sqlite3_column_int64(row, 3);
        entry.stamp.inode = static_cast<std::uint64_t>(sqlite3_column_int64(row, 4));
        entry.facts.artist_name = text_column(row, 5);
        entry.facts.album_title = text_column(row, 6);
        entry.facts.year = text_column(row, 7);
        entry.facts.disc = text_column(row, 8);
        entry.facts.number = text_column(row, 9);
        entry.facts.title = text_column(row, 10);
        entry.facts.format = text_column(row, 11);
        entry.facts.length = text_column(row, 12);
        entry.facts.sample_rate = sqlite3_column_int(row, 13);
        entry.facts.bit_depth = sqlite3_column_int(row, 14);
        entry.facts.album_artist_tagged = sqlite3_column_int(row, 15) != 0;
        entry.facts.start_sample = static_cast<std::uint64_t>(sqlite3_column_int64(row, 16));
        entry.facts.end_sample = static_cast<std::uint64_t>(sqlite3_column_int64(row, 17));
        entry.sheets = text_column(row, 18);
        entry.facts.file_samples = static_cast<std::uint64_t>(sqlite3_column_int64(row, 20));
        entry.facts.embedded_cue_sheet = text_column(row, 21);
        // Tracks that do not read back whole leave the entry out: the
        // file is read again.
        if (!unpack_sheet_tracks(text_column(row, 19), entry.facts.sheet_tracks))
            continue;
        entries.emplace(text_column(row, 0), std::move(entry));
    }
    check(result, db);
}

std::optional<File_Facts> Tag_Cache::take(const std::string& path, const File_Stamp& stamp, const std::string& sheets)
{
    wait_until_open();
    const auto found = entries.find(path);
    if (found == entries.end())
        return std::nullopt;
    found->second.present = true;
    if (found->second.stamp != stamp || found->second.sheets != sheets)
        return std::nullopt;
    // A walk meets each path once, so the entry's facts are not asked for again.
    return std::move(found->second.facts);
}

void Tag_Cache::remember(const std::string& path, const File_Stamp& stamp, const File_Facts& facts,
    const std::string& sheets, std::int64_t sheets_newest_ns)
{
    if (!usable() || stamp.changed_ns >= settled_before_ns || stamp.modified_ns >= settled_before_ns
        || sheets_newest_ns >= settled_before_ns)
        return;
    fresh.emplace_back(path, Entry{stamp, sheets, facts, true});
}

void Tag_Cache::save()
{
    if (!usable())
        return;
    try {
        write_changes();
    } catch (const Sqlite_Error& error) {
        note("Tag cache " + file_path + " could not be updated (" + error.what() + ").");
    }
    entries.clear();
    fresh.clear();
}

void Tag_Cache::write_changes()
{
    std::vector<const std::string*> gone;
    for (const auto& [path, entry] : entries)
        if (!entry.present)
            gone.push_back(&path);
    if (gone.empty() && fresh.empty())
        return;
    sqlite3* db = connection.get();
    Transaction transaction(db);
    // A file gone from the library takes the peaks of its tracks along.
    Sqlite_Statement removal = prepare(db, "DELETE FROM files WHERE path = ?");
    Sqlite_Statement peak_removal = prepare(db, "DELETE FROM peaks WHERE path = ?");
    for (const std::string* path : gone) {
        for (sqlite3_stmt* statement : {removal.get(), peak_removal.get()}) {
            bind_text(db, statement, 1, *path);
            check(sqlite3_step(statement), db);
            sqlite3_reset(statement);
        }
    }
    Sqlite_Statement insertion
        = prepare(db, "INSERT OR REPLACE INTO files VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& [path, entry] : fresh) {
        sqlite3_stmt* row = insertion.get();
        bind_text(db, row, 1, path);
        bind_number(db, row, 2, entry.stamp.size);
        bind_number(db, row, 3, entry.stamp.modified_ns);
        bind_number(db, row, 4, entry.stamp.changed_ns);
        bind_number(db, row, 5, static_cast<std::int64_t>(entry.stamp.inode));
        bind_text(db, row, 6, entry.facts.artist_name);
        bind_text(db, row, 7, entry.facts.album_title);
        bind_text(db, row, 8, entry.facts.year);
        bind_text(db, row, 9, entry.facts.disc);
        bind_text(db, row, 10, entry.facts.number);
        bind_text(db, row, 11, entry.facts.title);
        bind_text(db, row, 12, entry.facts.format);
        bind_text(db, row, 13, entry.facts.length);
        bind_number(db, row, 14, entry.facts.sample_rate);
        bind_number(db, row, 15, entry.facts.bit_depth);
        bind_number(db, row, 16, entry.facts.album_artist_tagged ? 1 : 0);
        bind_number(db, row, 17, static_cast<std::int64_t>(entry.facts.start_sample));
        bind_number(db, row, 18, static_cast<std::int64_t>(entry.facts.end_sample));
        bind_text(db, row, 19, entry.sheets);
        const std::string tracks = pack_sheet_tracks(entry.facts.sheet_tracks);
        bind_text(db, row, 20, tracks);
        bind_number(db, row, 21, static_cast<std::int64_t>(entry.facts.file_samples));
        bind_text(db, row, 22, entry.facts.embedded_cue_sheet);
        check(sqlite3_step(row), db);
        sqlite3_reset(row);
    }
    transaction.commit();
}

void Tag_Cache::remove_files() const
{
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file_path + suffix, ignored);
}

void Tag_Cache::note(const std::string& line)
{
    if (first_problem.empty())
        first_problem = line;
}

std::string default_tag_cache_path()
{
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home && *cache_home)
        return std::string(cache_home) + "/ormelin/library.sqlite";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.cache/ormelin/library.sqlite";
    return {};
}
