#pragma once
#include "library/file_facts.h"
#include "library/load_cancel.h"

#include <cstddef>
#include <functional>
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

// Like read_files, but hands each result to `take` on the calling thread in
// listing order as soon as it and every earlier one are read, so adding
// files to the library overlaps with reading the rest. `threads` readers
// run besides the calling thread, which mostly waits. A raised `cancel`
// stops the reading and the handing on; whatever `take` throws reaches the
// caller once every reader has ended. Slots of `known` that hold facts
// already (from the tag cache) are handed on as they are, not read; an
// empty `known` means every file is read.
void read_files_in_order(const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory,
    const std::function<void(std::size_t, std::optional<File_Facts>&)>& take, const Load_Cancel* cancel = nullptr,
    std::vector<std::optional<File_Facts>> known = {});
