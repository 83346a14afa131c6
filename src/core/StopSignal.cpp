#include "core/StopSignal.h"

#include <QThread>

namespace tavelo {

void StopSignal::raise()
{
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    emit raised();
}

std::shared_ptr<StopSignal> makeSharedStopSignal()
{
    return std::shared_ptr<StopSignal>(new StopSignal, [](StopSignal* signal) {
        if (signal->thread() == QThread::currentThread())
            delete signal;
        else
            signal->deleteLater();
    });
}

Stopped::Stopped()
    : Error(QStringLiteral("Stopped."))
{
}

} // namespace tavelo
