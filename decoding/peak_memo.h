#pragma once
#include <cstdint>
#include <optional>
#include <string>

// What a streamed track needs before its first sample sounds, found by
// converting it once without keeping it: its peak (for normalization) and
// how many frames the conversion gives.
struct Track_Peak {
    double peak = 0.0;
    std::uint64_t frames = 0;
};

// Which conversion a peak belongs to: the file (as its stamp tells), the
// span of it a track plays, and the rate it is converted to. The samples
// depend on nothing else: dither is applied after, at the device.
struct Peak_Query {
    std::string path;
    std::uint64_t span_start = 0;
    std::uint64_t span_end = 0;
    std::uint32_t rate = 0;
};

// Remembers peaks across plays, so a long track played once starts at once
// the next time. An answer is only given for a file whose stamp is
// unchanged; anything that goes wrong makes it answer nothing, which costs
// the conversion again, never different samples. Safe from any thread.
class Peak_Memo {
public:
    virtual ~Peak_Memo() = default;
    // The file's stamp as text, taken before it is read; empty when the
    // file cannot be stamped (nothing is then remembered).
    virtual std::string stamp_of(const std::string& path) = 0;
    virtual std::optional<Track_Peak> recall(const Peak_Query& query, const std::string& stamp) = 0;
    virtual void keep(const Peak_Query& query, const std::string& stamp, const Track_Peak& peak) = 0;
};
