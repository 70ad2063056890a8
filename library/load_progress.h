#pragma once
#include <cstddef>
#include <functional>

// How far a load has come: the files read so far (from the tag cache or
// from the files themselves, readable or not) and, once the walk has ended,
// how many there are in all.
struct Load_Progress {
    std::size_t files_read = 0;
    std::size_t files_total = 0;
    bool total_known = false;
};

// Called on the loading thread after every file, so it must be cheap.
using Load_Progress_Report = std::function<void(const Load_Progress&)>;
