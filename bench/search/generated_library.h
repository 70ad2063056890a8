#pragma once
#include "library/file_facts.h"

#include <string>
#include <vector>

// One file of a generated library: where it would be and what its tags say.
struct Generated_File {
    std::string path;
    File_Facts facts;
};

// `artists` distinct artists with `albums` albums of `tracks` tracks each,
// named from word lists of several languages (accents, sharp s, Greek and
// Cyrillic names, album titles of up to nine words). The same arguments
// always give the same files.
std::vector<Generated_File> generate_files(int artists, int albums, int tracks);
