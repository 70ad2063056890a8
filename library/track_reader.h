#pragma once
#include "library/file_facts.h"

// Makes readers that open files with the FFmpeg track reader; each reader
// owns its own Decoder, so readers on different threads share nothing.
File_Reader_Factory track_reader_factory();
