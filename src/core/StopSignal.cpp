#include "core/StopSignal.h"

namespace tavelo {

void StopSignal::raise()
{
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    emit raised();
}

Stopped::Stopped()
    : Error(QStringLiteral("Stopped."))
{
}

} // namespace tavelo
