/*
 * Each member locks the queue's own mutex for a single read or edit of the entries and the current
 * index, so one call never sees another call's edit half done. Edits of the entries leave the
 * index alone; only set_index and wrap_and_set_index move it. wrap_index turns a step past either
 * end into the other end: with 3 entries, -1 gives 2 and 3 gives 0.
 */
#include "queue.h"

int wrap_index(int candidate, int size) noexcept
{
    // An empty queue gives -1 here, and any candidate of 0 or more gives 0.
    if (candidate < 0)
        return size - 1;
    if (candidate >= size)
        return 0;
    return candidate;
}

void Queue::add(const Track* track)
{
    std::lock_guard lock(mutex);
    entries.push_back(track);
}

void Queue::add_all(const std::vector<const Track*>& tracks)
{
    std::lock_guard lock(mutex);
    entries.insert(entries.end(), tracks.begin(), tracks.end());
}

void Queue::remove_at(int position)
{
    std::lock_guard lock(mutex);
    // A position outside the entries is ignored; the index is not moved to follow the removal.
    if (position >= 0 && position < static_cast<int>(entries.size()))
        entries.erase(entries.begin() + position);
}

void Queue::clear()
{
    std::lock_guard lock(mutex);
    entries.clear();
}

void Queue::replace(std::vector<const Track*> tracks)
{
    std::lock_guard lock(mutex);
    entries = std::move(tracks);
}

const Track* Queue::track_at(int position) const
{
    std::lock_guard lock(mutex);
    // The cast turns a negative position into a huge value, so this single compare rejects both -1
    // and the positions past the end.
    if (static_cast<unsigned>(position) >= entries.size())
        return nullptr;
    return entries[static_cast<size_t>(position)];
}

std::string Queue::path_at(int position) const
{
    std::lock_guard lock(mutex);
    if (static_cast<unsigned>(position) >= entries.size())
        return {};
    return entries[static_cast<size_t>(position)]->path;
}

std::vector<const Track*> Queue::tracks() const
{
    std::lock_guard lock(mutex);
    return entries;
}

int Queue::size() const
{
    std::lock_guard lock(mutex);
    return static_cast<int>(entries.size());
}

int Queue::index() const
{
    std::lock_guard lock(mutex);
    return current;
}

void Queue::set_index(int position)
{
    std::lock_guard lock(mutex);
    current = position;
}

int Queue::wrap_and_set_index(int candidate)
{
    std::lock_guard lock(mutex);
    // Wrapping and storing under one lock keeps the size from changing between the two.
    current = wrap_index(candidate, static_cast<int>(entries.size()));
    return current;
}
