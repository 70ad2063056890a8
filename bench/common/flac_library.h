#pragma once
#include "common/library_generator.h"

#include <string>

// Generates (once) a library of `shape` made of tiny tagged FLAC files,
// laid out and tagged like generate_library's, with a cover in every other
// album folder. ffmpeg encodes one template; every file is that template
// with its own tag block written in, so tens of thousands of files take
// seconds instead of hours on a busy machine.
struct Flac_Template_Spec {
    double seconds = 1.0;
    int sample_rate = 48000;
    bool covers = true; // a cover in every other album folder
};
void generate_flac_library(const std::string& root, const Library_Shape& shape, const Flac_Template_Spec& audio = {});
