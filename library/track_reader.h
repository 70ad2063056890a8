#pragma once
#include "library/file_facts.h"
#include "library/load_cancel.h"

class Decoder;

// Opens `path` with `decoder` and copies the facts a Track takes; throws
// the reader's errors unchanged.
File_Facts read_track_facts(Decoder& decoder, const std::string& path);

// Makes readers that open files with the FFmpeg track reader; each reader
// owns its own Decoder, so readers on different threads share nothing. A
// raised `cancel` makes the file being read fail at once.
File_Reader_Factory track_reader_factory(const Load_Cancel* cancel = nullptr);
