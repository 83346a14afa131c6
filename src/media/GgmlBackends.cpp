#include "media/GgmlBackends.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <mutex>

namespace tavelo {

namespace {

void quiet(ggml_log_level, const char*, void*) { }

} // namespace

void loadGgmlBackends()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ggml_log_set(quiet, nullptr);
        // A second load would register the CPU backend twice.
        ggml_backend_load_all();
    });
}

} // namespace tavelo
