#include "render/SnapshotBox.h"

#include <utility>

namespace tavelo {

SnapshotBox::SnapshotBox(RenderSnapshot snapshot)
    : value_(std::move(snapshot))
{
}

RenderSnapshot SnapshotBox::value() const
{
    std::lock_guard guard(lock_);
    return value_;
}

void SnapshotBox::setValue(RenderSnapshot snapshot)
{
    {
        std::lock_guard guard(lock_);
        std::swap(value_, snapshot);
    }
    // The old snapshot, when this was its last holder, is freed here, outside the lock.
}

} // namespace tavelo
