#pragma once
#include "audio/endpoint.h"

#include <cstdint>
#include <string>

class Decoder;

// What the file holds, as far as bit-perfect playback cares.
struct Source_Facts {
    std::string codec;
    int rate = 0;
    // Bits of an integer source (16, 24...); of a float one, 32 or 64.
    int bits = 0;
    int channels = 0;
    bool lossy = false;
    bool floating = false;
};

// What the player does to the samples on their way to the device.
struct Player_Steps {
    uint32_t stream_rate = 0;
    double gain = 1.0;
    // The samples go out as the source's own integers, undithered.
    bool exact = false;
    // The "Dithering Mode" value applied, empty when none is.
    std::string dithering;
};

Source_Facts source_facts(const Decoder& decoder);

// True when the track can reach a stream at `stream_rate` as its own
// integers: stereo integer PCM of at most 24 bits from a lossless codec,
// at its own rate, and a normalization gain of exactly 1 (a full-scale
// negative sample gives that, and it changes nothing).
bool plays_unchanged(const Source_Facts& source, uint32_t stream_rate, double gain);

// The lines "Source: ...", "Player: ...", "Device: ..." and the verdict:
// "Bit-perfect" only when every step was checked and none changes a
// sample, else "Not bit-perfect: " and the first reason along the way.
std::string describe_signal_path(const Source_Facts& source, const Player_Steps& steps, const Device_Path& device);

// The verdict line alone.
std::string signal_path_verdict(const Source_Facts& source, const Player_Steps& steps, const Device_Path& device);
