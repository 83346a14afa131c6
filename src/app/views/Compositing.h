#pragma once

namespace tavelo {

// Whether windows can be see-through on this display: true on platforms that always composite,
// and on X11 only while a compositing manager runs (someone owns _NET_WM_CM_S0).
bool hasCompositor();

} // namespace tavelo
