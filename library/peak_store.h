#pragma once
#include "decoding/peak_memo.h"
#include "library/sqlite_handles.h"

#include <mutex>
#include <string>

// The peak memo kept in the tag cache's file, in its table of peaks, so
// that what a library load knows and what playback learnt live and go
// together. Opened at the first question; a file that is not a tag cache
// of this version (none yet, another program's, damaged, locked too long)
// answers nothing and keeps nothing. Safe from any thread.
class Peak_Store : public Peak_Memo {
public:
    explicit Peak_Store(std::string path);

    std::string stamp_of(const std::string& path) override;
    std::optional<Track_Peak> recall(const Peak_Query& query, const std::string& stamp) override;
    void keep(const Peak_Query& query, const std::string& stamp, const Track_Peak& peak) override;

private:
    sqlite3* connection_locked();

    const std::string file_path;
    std::mutex mutex;
    Sqlite_Connection connection;
    bool tried = false;
};
