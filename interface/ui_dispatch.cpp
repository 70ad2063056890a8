#include "ui_dispatch.h"

#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

Ui_Dispatch::Ui_Dispatch(QObject* receiver)
    : context(receiver)
    , wake_descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wake_descriptor < 0)
        throw std::runtime_error("Could not create the UI wake-up event.");
    wake_notifier = std::make_unique<QSocketNotifier>(wake_descriptor, QSocketNotifier::Read);
    QObject::connect(wake_notifier.get(), &QSocketNotifier::activated, [this] {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_bytes = read(wake_descriptor, &count, sizeof count);
        deliver_pending();
    });
}

Ui_Dispatch::~Ui_Dispatch()
{
    wake_notifier.reset();
    close(wake_descriptor);
}

bool Ui_Dispatch::on_ui_thread() const
{
    return QThread::currentThread() == context->thread();
}

void Ui_Dispatch::post(std::function<void()> change) const
{
    if (on_ui_thread()) {
        deliver_pending();
        change();
        return;
    }
    {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(change));
    }
    const uint64_t one = 1;
    // A full counter still leaves the descriptor readable, so a failed
    // write loses no change.
    [[maybe_unused]] const ssize_t written = write(wake_descriptor, &one, sizeof one);
}

void Ui_Dispatch::deliver_pending() const
{
    // One change at a time from the shared queue: a change whose signal
    // leads to another post on this thread continues with the next queued
    // change instead of overtaking it.
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(mutex);
            if (pending.empty())
                return;
            change = std::move(pending.front());
            pending.pop_front();
        }
        change();
    }
}
