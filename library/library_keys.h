#pragma once
#include "library/file_facts.h"

#include <string>

// Keys join the tag values without separators and upper-case them by ASCII
// rules. The track key is written to queue files, so its composition is a
// file format and must not change.
std::string artist_key(const File_Facts& facts);
std::string album_key(const File_Facts& facts);
std::string track_key(const File_Facts& facts);
