#pragma once
#include "library/file_facts.h"

#include <string>

// Keys join the tag values without separators and upper-case them by ASCII
// rules. The track key is written to queue files, so its composition is a
// file format and must not change.
std::string artist_key(const File_Facts& facts);
std::string album_key(const File_Facts& facts);
std::string track_key(const File_Facts& facts);

// The title a whole file at `path` is listed and keyed by: its TITLE tag,
// else its file name without the extension. Files without tags, as a CD
// ripped to WAV leaves them, would otherwise share one key and hide each
// other. A file with a TITLE tag keeps the key it always had, so queue files
// that name it still find it.
std::string listed_title(const File_Facts& facts, const std::string& path);
// The track key of the whole file at `path`: track_key with its listed title.
std::string file_track_key(const File_Facts& facts, const std::string& path);

// The key of a track of an album image at `path`: its track key, then a NUL
// byte, the image's path and the track's first sample. No tag value holds a
// NUL, so it never equals a whole file's key, and the path and start keep
// two images of the same album apart. Stable while the image stays where it
// is.
std::string sheet_track_key(const File_Facts& facts, const std::string& path);
