#include "ui_dispatch.h"

#include <QThread>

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
    QMetaObject::invokeMethod(context, std::move(change), Qt::QueuedConnection);
}
