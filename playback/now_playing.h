#pragma once
#include "library/track.h"

#include <optional>
#include <string>

// The loaded track's facts as plain values. Playback publishes a copy
// whenever the loaded track changes, so readers on other threads never
// reach into a library that a rescan may free.
struct Now_Playing {
    std::string key;
    std::string path;
    std::string title;
    std::string artist;
    // The artist's name again when it came from the file's album artist;
    // empty otherwise.
    std::string album_artist;
    std::string album;
    std::string year;
    std::string disc;
    std::string number;
    std::string image; // path of the cover image, empty when there is none
    std::string length; // "m:ss" or "h:mm:ss"

    bool operator==(const Now_Playing& other) const;
    bool operator!=(const Now_Playing& other) const { return !(*this == other); }
};

Now_Playing now_playing_of(const Track& track);
