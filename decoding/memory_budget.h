#pragma once
#include <cstdint>

// Whether a whole decoded track can be held in memory. A track of several
// hours could otherwise bring the kernel's out-of-memory killer, and the
// user's queue would go with the player.

// What converting one track holds at once, taken from how it will be converted.
struct Conversion_Plan {
    // Frames of the converted track (the room reserved for it).
    std::uint64_t output_frames = 0;
    // Source channels kept as 32-bit float planes, at the output rate,
    // until the whole track is mixed down to stereo (0 when the mix runs
    // frame by frame).
    int kept_float_planes = 0;
    // The most bytes of decoded frames waiting between decoding and conversion.
    std::uint64_t queued_bytes = 0;
    // How many SoX resamplers run at once, each with its own filter.
    int resamplers = 1;
};

// The most memory the conversion of the track takes, the stored stereo
// 64-bit track included.
std::uint64_t estimate_track_bytes(const Conversion_Plan& plan);

// The bytes the system can still give this process: the kernel's
// available memory, and no more than its control group's limit less what
// the group already uses.
std::uint64_t available_memory();

// Whether `needed` more bytes fit in what the system can still give, once
// `released` bytes that this process holds now have been given back (a
// track that the new one replaces). A margin stays free for the rest of the
// system and the player. For a playing track and a prefetched one, ask
// with the sum of both estimates less what is already decoded.
bool fits_in_memory(std::uint64_t needed, std::uint64_t released = 0);

// Replaces the system's figure of available memory (tests lower it); 0
// restores it.
void set_available_memory(std::uint64_t bytes);

// The margin kept free when `available` bytes can still be had.
std::uint64_t memory_margin(std::uint64_t available);
