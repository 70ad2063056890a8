#pragma once
#include "library/load_cancel.h"

class Listing_Memo;

#include <functional>
#include <string>

// Called for every accepted audio file with its folder (ending in "/") and
// its full path. Whatever it throws skips that file only.
using Per_File_Operation = std::function<void(const std::string& folder, const std::string& path)>;

// Walks `root` (a "/" is added when it does not end in one) down to 11
// levels below it, in listing order, skipping hidden entries and every
// entry named exactly `ignore_name` (nothing is skipped by name when it is
// empty). Paths stay the file system's bytes. A raised `cancel` ends the
// walk at the next entry. Listings go through `memo` when given, for later
// walks of the same load.
void scan_library(const std::string& root, const std::string& ignore_name, const Per_File_Operation& per_file,
    const Load_Cancel* cancel = nullptr, Listing_Memo* memo = nullptr);
