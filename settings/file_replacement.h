#pragma once
#include <string>

enum class Replacement_Result {
    written,
    open_failed,  // neither a temporary file nor the file itself could be opened
    write_failed, // the file is read-only, or a write, the flush to disk, the close or the rename failed
};

// Writes `bytes` as the whole new content of `path` without ever leaving
// it truncated or half written: the bytes go to a temporary file in the
// same folder, which then takes the old file's place in one rename. On any
// failure the old file stays as it was and the temporary file is removed.
// The new file keeps the old one's permissions. Links are followed, so
// the file a link names is replaced (created when missing) and the link
// stays. A read-only file is refused. Where no temporary file can be made
// beside an existing file (a read-only folder), the file is rewritten in
// place instead, every write checked (a hard link to it then sees the new
// bytes; a replace would have split it).
Replacement_Result replace_file(const std::string& path, const std::string& bytes);
