/*
 * Every announcement except the track-change notice, the playing state and the queue list becomes
 * a call, with its arguments copied, appended to a list. release makes these calls on the target
 * now, in order. take moves them into one function that runs them later.
 */
#include "playback/announcement_hold.h"

void Announcement_Hold::release()
{
    for (const auto& call : held)
        call(target);
    held.clear();
}

std::function<void()> Announcement_Hold::take()
{
    // An empty function when nothing is held, so a caller can test it before calling.
    if (held.empty())
        return {};
    // The held calls are moved out into the function. The target is captured by reference, so the
    // function must run while the target still lives.
    return [calls = std::move(held), &listener = target] {
        for (const auto& call : calls)
            call(listener);
    };
}

void Announcement_Hold::progress(float value)
{
    hold([value](Playback_Listener& to) { to.progress(value); });
}

void Announcement_Hold::playing_track_text(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.playing_track_text(utf8); });
}

void Announcement_Hold::playing_track_format(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.playing_track_format(utf8); });
}

void Announcement_Hold::playing_track_information(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.playing_track_information(utf8); });
}

void Announcement_Hold::playing_track_image(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.playing_track_image(utf8); });
}

void Announcement_Hold::playing_track_length(double seconds)
{
    hold([seconds](Playback_Listener& to) { to.playing_track_length(seconds); });
}

void Announcement_Hold::playing_indices(int artist, int album, int track)
{
    hold([artist, album, track](Playback_Listener& to) { to.playing_indices(artist, album, track); });
}

void Announcement_Hold::queue_index(int value)
{
    hold([value](Playback_Listener& to) { to.queue_index(value); });
}

void Announcement_Hold::now_playing(const std::optional<Now_Playing>& facts)
{
    hold([facts](Playback_Listener& to) { to.now_playing(facts); });
}

void Announcement_Hold::playback_problem(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.playback_problem(utf8); });
}

void Announcement_Hold::signal_path(const std::string& utf8)
{
    hold([utf8](Playback_Listener& to) { to.signal_path(utf8); });
}
