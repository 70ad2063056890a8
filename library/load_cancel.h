#pragma once
#include <atomic>

// Lets another thread abandon a library load: the walk and the readers look
// at it between entries and between files, so a load of thousands of files
// ends soon after it is raised. Once raised it stays raised.
class Load_Cancel {
public:
    void cancel() { raised.store(true); }
    bool cancelled() const { return raised.load(); }
    // For readers that poll a plain flag (FFmpeg's interrupt callback).
    const std::atomic<bool>& flag() const { return raised; }

private:
    std::atomic<bool> raised{false};
};

inline bool load_cancelled(const Load_Cancel* cancel)
{
    return cancel && cancel->cancelled();
}
