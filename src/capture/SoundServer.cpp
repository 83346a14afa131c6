#include "capture/SoundServer.h"

#include "capture/CaptureLogging.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <cstdlib>

namespace tavelo {

namespace {

// A sound server of this machine answers within milliseconds; one that takes longer is not pinned.
constexpr std::chrono::seconds kLongestAnswer { 2 };

} // namespace

void pinSoundServer()
{
    if (std::getenv("PULSE_SERVER")) return;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tavelo");
    // The one connection that lets libpulse find its server (and so make sure of its folder).
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + kLongestAnswer;
        while (true) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
            const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
            if (left <= 0 || pa_mainloop_prepare(loop, int(left)) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (pa_context_get_state(context) == PA_CONTEXT_READY) {
            if (const char* server = pa_context_get_server(context)) ::setenv("PULSE_SERVER", server, 0);
        } else {
            qCInfo(lcCapture) << "no sound server answered at start; connections will look for one";
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
}

} // namespace tavelo
