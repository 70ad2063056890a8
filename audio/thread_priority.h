#pragma once

// Real-time scheduling for the calling thread for the lifetime of the object,
// where the system permits it; otherwise the thread keeps its priority.
// Never fails: playback must not stop over a priority.
class Realtime_Priority {
public:
    explicit Realtime_Priority(bool wanted = true) noexcept;
    ~Realtime_Priority();
    Realtime_Priority(const Realtime_Priority&) = delete;
    Realtime_Priority& operator=(const Realtime_Priority&) = delete;

    bool raised() const noexcept { return changed; }

private:
    bool changed = false;
    int previous_policy = 0;
    int previous_priority = 0;
};

// Normal scheduling for the calling thread for the lifetime of the object.
// Threads started meanwhile inherit it rather than the caller's real-time
// priority: a library that raises its own threads to the priority it needs
// (PipeWire's data thread runs just below the server's) leaves inherited
// ones where they are.
class Normal_Priority {
public:
    Normal_Priority() noexcept;
    ~Normal_Priority();
    Normal_Priority(const Normal_Priority&) = delete;
    Normal_Priority& operator=(const Normal_Priority&) = delete;

    bool lowered() const noexcept { return changed; }

private:
    bool changed = false;
    int previous_policy = 0;
    int previous_priority = 0;
};

// Priority used for the render thread: high, but below the sound server's
// own threads (which commonly run near 88).
constexpr int render_thread_priority = 70;
