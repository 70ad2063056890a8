#pragma once
#include <string>

enum class Replacement_Result {
    written,
    open_failed,  // no temporary file could be made next to the target
    write_failed, // a write, the flush to disk, the close or the rename failed
};

// Writes `bytes` as the whole new content of `path` without ever leaving
// it truncated or half written: the bytes go to a temporary file in the
// same folder, which then takes the old file's place in one rename. On any
// failure the old file stays as it was and the temporary file is removed.
// The new file keeps the old one's permissions; a link is followed, so the
// file it names is replaced.
Replacement_Result replace_file(const std::string& path, const std::string& bytes);
