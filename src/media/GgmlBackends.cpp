#include "media/GgmlBackends.h"

#include <ggml-backend.h>
#include <ggml.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavelo {

namespace {

void quiet(ggml_log_level, const char*, void*) { }

} // namespace

// The CPU backends are built and installed beside ggml's own library. Their folder is found at run
// time rather than built into ggml, so that no compiled file carries the build folder's path and
// every clone's build can reuse another's compiled files.
std::string ggmlBackendFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&ggml_backend_load_all_from_path), &info) == 0
        || info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string {} : path.substr(0, slash);
}

void loadGgmlBackends()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ggml_log_set(quiet, nullptr);
        // A second load would register the CPU backend twice.
        const std::string folder = ggmlBackendFolder();
        ggml_backend_load_all_from_path(folder.empty() ? nullptr : folder.c_str());
    });
}

} // namespace tavelo
