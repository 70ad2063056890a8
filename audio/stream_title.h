#pragma once
#include <string>

// The text a sound server shows for our stream (the playing track's), set by
// the playback side when a track is loaded and read when a stream opens.
void set_stream_title(std::string title);
std::string stream_title();
