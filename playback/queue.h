#pragma once
#include "library/track.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The play queue: tracks of the library in playing order and the current
// position. The UI thread edits it while the playback task reads it and
// moves the index, so every member takes the record's own mutex (held only
// for the few instructions of each call).
class Queue {
public:
    void add(const Track* track);
    void add_all(const std::vector<const Track*>& tracks);
    void remove_at(int position);
    // Removes every entry; the index does not change.
    void clear();
    // Replaces every entry at once; the index does not change.
    void replace(std::vector<const Track*> tracks);
    // The entry at `position`, or null when it names none.
    const Track* track_at(int position) const;
    // The file of the entry at `position`, copied while the entry is held,
    // so a library retired meanwhile cannot take it away; empty when none.
    std::string path_at(int position) const;
    std::vector<const Track*> tracks() const;
    int size() const;

    int index() const;
    void set_index(int position);
    // Sets the index to wrap_index(candidate) and returns it.
    int wrap_and_set_index(int candidate);

private:
    mutable std::mutex mutex;
    std::vector<const Track*> entries;
    int current = 0;
};

// Below 0 gives the last position (-1 when empty); at or past the end gives 0.
int wrap_index(int candidate, int size) noexcept;
