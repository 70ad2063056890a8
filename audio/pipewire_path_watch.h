#pragma once
#include "audio/endpoint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The sound server's side of a shared stream's path as the server itself
// reports it: the sink the stream is linked to, the rate the graph runs at,
// the sink's volume and mute as the desktop shows them, and the other
// streams mixed into it. It keeps a PipeWire connection of its own and
// follows the server's events, so facts() is a copy, never a round trip.
//
// No wait outlasts path_watch_answer_time: a server that stops answering
// turns the facts unknown, and neither creation nor destruction waits on it.
class Pipewire_Path_Watch {
public:
    // Follows the stream node whose node.name is `stream_node_name`, the
    // newest when several share it; with an empty name, the default sink.
    // Waits up to path_watch_answer_time for the first complete picture.
    explicit Pipewire_Path_Watch(const std::string& stream_node_name = {});
    ~Pipewire_Path_Watch();
    Pipewire_Path_Watch(const Pipewire_Path_Watch&) = delete;
    Pipewire_Path_Watch& operator=(const Pipewire_Path_Watch&) = delete;

    // Follows the stream node with this id (pw_stream_get_node_id) instead
    // of the name; SPA_ID_INVALID goes back to the name.
    void follow_node(uint32_t id);

    // Any thread: the path as last reported, cheap. The sink is the one our
    // stream is linked to, else the default sink. rate is the graph's rate
    // while the sink runs, 0 while it does not and until the server's first
    // report of the run (within about a second); format is our stream's
    // ("S24LE", "S32LE", as PipeWire names it), channels the sink's;
    // other_streams counts the other output streams linked into the sink
    // that are not known to be idle. sink_format is the sink's Format while
    // it runs, and empty while it does not.
    Device_Path facts() const;

    // The rate the sink's own device was set to (its Format param), 0 when
    // it has none. A sink whose device rate differs from the graph's
    // converts what it plays.
    uint32_t sink_format_rate() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

// Longest a connection or a round trip to the server may take.
inline constexpr std::chrono::seconds path_watch_answer_time{2};

// A sink's volume as desktops show it (1.0 = 100 %) from its Props: the
// cube root of the loudest channel's linear volume times the soft master
// volume. -1 when there are no channel volumes.
double desktop_volume(const std::vector<float>& channel_volumes, float master_volume);
