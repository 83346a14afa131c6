#pragma once

#include "render/RenderSnapshot.h"

#include <mutex>

namespace tavelo {

// Hands the current render snapshot from the editor (main thread) to the frame compositors'
// render threads. Shared by reference (hold it in a std::shared_ptr); the snapshot inside is
// replaced as a whole, and every read gets one whole snapshot, old or new, never a mixture. A frame
// that copied the old snapshot finishes with it. No drawing happens under the lock: readers copy
// the snapshot (one reference count) and let go.
class SnapshotBox {
public:
    explicit SnapshotBox(RenderSnapshot snapshot = {});
    SnapshotBox(const SnapshotBox&) = delete;
    SnapshotBox& operator=(const SnapshotBox&) = delete;

    RenderSnapshot value() const;
    void setValue(RenderSnapshot snapshot);

private:
    mutable std::mutex lock_;
    RenderSnapshot value_;
};

} // namespace tavelo
