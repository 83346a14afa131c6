#pragma once

namespace tavelo {

// ggml finds its CPU backends and picks the one for this CPU once per process, for every user of
// it (speech captions and the local language model). Its own log lines are dropped.
void loadGgmlBackends();

} // namespace tavelo
