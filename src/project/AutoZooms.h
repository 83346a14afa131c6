#pragma once

#include "project/EditSettings.h"
#include "project/RecordingMeta.h"

#include <vector>

namespace tavelo {

// Zoom regions around the recorded clicks (in any order), each with a fresh identifier and the
// given magnification, ordered by start and clipped to `duration`: 0.45 s of lead before a click,
// 2 s of hold after it; a click within 0.7 s of the previous region joins it, or, when more than
// 0.22 away from its focus, starts a new region that meets it. Regions of 0.3 s or less are
// dropped.
std::vector<ZoomRegion> autoZooms(const std::vector<ClickEvent>& clicks, double scale, double duration);

} // namespace tavelo
