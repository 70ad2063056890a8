#pragma once
#include <QObject>
#include <functional>

// Runs changes on the thread that owns `context` (the UI thread). Calls made
// on that thread run at once; calls from any other thread are queued, and Qt
// delivers queued calls to one receiver in the order they were posted, so
// every change reaches the scene after the one made before it.
class Ui_Dispatch {
public:
    explicit Ui_Dispatch(QObject* receiver) : context(receiver) {}

    void post(std::function<void()> change) const;
    bool on_ui_thread() const;

private:
    QObject* context;
};
