/*
 * Keeps measured track peaks in the "peaks" table of an existing SQLite file, one row per path,
 * span start, span end and rate, with a stamp of the file's size, times and inode. recall returns
 * a row only while its stamp matches the caller's, so a changed file is measured again. One
 * connection is opened on the first call, under the mutex, by connection_locked; recall and keep
 * each prepare a fresh statement, bind the shared four-part key and give up without a word on any
 * failure.
 */
#include "library/peak_store.h"

#include "library/file_stamp.h"

namespace {

// Milliseconds SQLite's busy handler keeps retrying a locked file; after that the call fails and
// this store answers nothing for it.
constexpr int lock_wait_ms = 250;

Sqlite_Statement prepared(sqlite3* connection, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    // On failure the empty statement tells callers, through its test with "!", that nothing can be
    // asked.
    if (sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr) != SQLITE_OK)
        return nullptr;
    return Sqlite_Statement(raw);
}

void bind_key(sqlite3_stmt* statement, const Peak_Query& query)
{
    // SQLITE_STATIC means SQLite does not copy the bytes, so the query must outlive the step; each
    // caller steps before its statement and query go. The path is bound as a blob and so compared
    // byte for byte.
    sqlite3_bind_blob(statement, 1, query.path.data(), static_cast<int>(query.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(query.span_start));
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(query.span_end));
    sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(query.rate));
}

} // namespace

Peak_Store::Peak_Store(std::string path) : file_path(std::move(path)) {}

sqlite3* Peak_Store::connection_locked()
{
    // The open is tried once per store: a failed open or probe is not retried, and later calls get
    // null at once.
    if (tried)
        return connection.get();
    tried = true;
    sqlite3* raw = nullptr;
    // Never made here: the library load makes the file with its tables.
    const int opened = sqlite3_open_v2(file_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can give back a handle even when it fails, so it is put in the wrapper
    // before the result is checked.
    Sqlite_Connection candidate(raw);
    if (opened != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(candidate.get(), lock_wait_ms);
    // With the schema untrusted, functions with side effects cannot run from the file's views or
    // triggers.
    sqlite3_db_config(candidate.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Only a file with our table of peaks in it is used.
    const Sqlite_Statement probe = prepared(candidate.get(), "SELECT stamp, peak, frames FROM peaks LIMIT 0");
    if (!probe)
        return nullptr;
    // The connection is kept only after the probe succeeds; otherwise it stays empty and, with
    // tried set, null is all later calls get.
    connection = std::move(candidate);
    return connection.get();
}

std::string Peak_Store::stamp_of(const std::string& path)
{
    const std::optional<File_Stamp> stamp = file_stamp(path);
    if (!stamp)
        return {};
    // Size 1000, modified 5, changed 6, inode 7 give "1000 5 6 7"; a file without a stamp gives an
    // empty string.
    return std::to_string(stamp->size) + ' ' + std::to_string(stamp->modified_ns) + ' '
        + std::to_string(stamp->changed_ns) + ' ' + std::to_string(stamp->inode);
}

std::optional<Track_Peak> Peak_Store::recall(const Peak_Query& query, const std::string& stamp)
{
    const std::lock_guard lock(mutex);
    sqlite3* db = connection_locked();
    if (!db)
        return std::nullopt;
    const Sqlite_Statement row = prepared(db,
        "SELECT stamp, peak, frames FROM peaks WHERE path = ? AND span_start = ? AND span_end = ? AND rate = ?");
    if (!row)
        return std::nullopt;
    bind_key(row.get(), query);
    if (sqlite3_step(row.get()) != SQLITE_ROW)
        return std::nullopt;
    const void* bytes = sqlite3_column_blob(row.get(), 0);
    const int size = sqlite3_column_bytes(row.get(), 0);
    // A NULL or empty stamp column gives a null pointer and is read as an empty string.
    const std::string stored = bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : "";
    const sqlite3_int64 frames = sqlite3_column_int64(row.get(), 2);
    // A differing stamp, a peak not stored as a REAL or a frame count under 1 all count as no
    // entry, so the caller measures again.
    if (stored != stamp || sqlite3_column_type(row.get(), 1) != SQLITE_FLOAT || frames <= 0)
        return std::nullopt;
    return Track_Peak{sqlite3_column_double(row.get(), 1), static_cast<std::uint64_t>(frames)};
}

void Peak_Store::keep(const Peak_Query& query, const std::string& stamp, const Track_Peak& peak)
{
    const std::lock_guard lock(mutex);
    sqlite3* db = connection_locked();
    if (!db)
        return;
    // The seven values fill the table's columns in order, which must match the binds below: the
    // four key parts, then stamp, peak and frames.
    const Sqlite_Statement row = prepared(db, "INSERT OR REPLACE INTO peaks VALUES (?,?,?,?,?,?,?)");
    if (!row)
        return;
    bind_key(row.get(), query);
    sqlite3_bind_blob(row.get(), 5, stamp.data(), static_cast<int>(stamp.size()), SQLITE_STATIC);
    sqlite3_bind_double(row.get(), 6, peak.peak);
    sqlite3_bind_int64(row.get(), 7, static_cast<sqlite3_int64>(peak.frames));
    // A cache that cannot be written costs the next play the measuring pass.
    sqlite3_step(row.get());
}
