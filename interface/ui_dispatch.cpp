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
    QObject::connect(wake_notifier.get(), &QSocketNotifier::activated, [this] { run_pending(); });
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

void Ui_Dispatch::run_pending()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_bytes = read(wake_descriptor, &count, sizeof count);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(pending);
    }
    for (auto& change : batch)
        change();
}
