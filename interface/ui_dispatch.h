#pragma once
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

// Runs changes on the thread that owns `context` (the UI thread). Calls from
// any other thread go into one FIFO guarded by a mutex, and an eventfd wakes
// the UI thread's event loop to run them. A call made on the UI thread runs
// at once, but only after everything posted before it, so no change
// overtakes one that was made earlier on another thread.
// The hand-over uses only the mutex and a system call, never memory shared
// through Qt's own event queue, which ThreadSanitizer cannot follow.
class Ui_Dispatch {
public:
    explicit Ui_Dispatch(QObject* receiver);
    ~Ui_Dispatch();
    Ui_Dispatch(const Ui_Dispatch&) = delete;
    Ui_Dispatch& operator=(const Ui_Dispatch&) = delete;

    void post(std::function<void()> change) const;
    bool on_ui_thread() const;
    // UI thread: runs what other threads have posted so far, in order.
    void deliver_pending() const;

private:

    QObject* context;
    int wake_descriptor = -1;
    std::unique_ptr<QSocketNotifier> wake_notifier;
    mutable std::mutex mutex;
    mutable std::deque<std::function<void()>> pending;
};
