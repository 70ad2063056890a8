#pragma once
#include "library/file_facts.h"

#include <optional>
#include <string>
#include <vector>

struct Found_File {
    std::string folder;
    std::string path;
};

// Reads every file with `threads` readers at once (each made by `factory`
// on its own thread). Slot i holds the facts of files[i], or none when its
// reading failed, so the caller can add the files in listing order.
std::vector<std::optional<File_Facts>> read_files(
    const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory);
