#pragma once
#include <memory>
#include <sqlite3.h>

// Owners of SQLite's handles: a statement is finalized before the
// connection that made it is closed, by declaring it after the connection.
struct Sqlite_Closer {
    void operator()(sqlite3* connection) const noexcept { sqlite3_close_v2(connection); }
};
using Sqlite_Connection = std::unique_ptr<sqlite3, Sqlite_Closer>;

struct Sqlite_Finalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Sqlite_Statement = std::unique_ptr<sqlite3_stmt, Sqlite_Finalizer>;
