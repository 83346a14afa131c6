#pragma once

#include <string>

namespace tavelo {

// ggml finds its CPU backends and picks the one for this CPU once per process, for every user of
// it (speech captions and the local language model). Its own log lines are dropped.
void loadGgmlBackends();

// The folder of ggml's own library, beside which its CPU backends (one per instruction set) are
// installed; empty when it cannot be found.
std::string ggmlBackendFolder();

} // namespace tavelo
