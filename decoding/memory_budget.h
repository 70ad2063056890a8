#pragma once
#include <cstdint>

// How many bytes one decoded track may take. A whole track is kept in
// memory, so a track of several hours could otherwise bring the kernel's
// out-of-memory killer, and the user's queue would go with the player.
// The machine's figure is its physical memory (or the control group's
// limit, when lower) less a margin for the rest of the system.
std::uint64_t track_memory_limit();

// Replaces the machine's figure (tests lower it); 0 restores it.
void set_track_memory_limit(std::uint64_t bytes);

// The figure for a machine with `physical` bytes of memory.
std::uint64_t limit_for_memory(std::uint64_t physical);
