/*
 * Runs a private PulseAudio main loop thread and feeds one source's samples to a sink callback.
 * start() builds loop, context and stream in that order, sleeping on the loop until the state
 * callbacks signal a change; stop() takes them apart, and also cleans up after a start that failed
 * halfway. Once the stream is connected, onRead passes each fragment to the sink on the loop's
 * thread, possibly before start() has returned. The handles are used under the loop's lock, which
 * PulseAudio holds while it runs callbacks.
 */
#include "capture/PulseCapture.h"

#include "capture/HostTime.h"

#include <pulse/pulseaudio.h>

#include <vector>

namespace tavelo {

PulseCapture::PulseCapture() = default;

PulseCapture::~PulseCapture()
{
    stop();
}

// The signal wakes the wait in start() or readDescription(). During start() running_ is still
// false, so reportLost() does nothing and start() reads the bad state itself.
void PulseCapture::onContextState(pa_context* context, void* selfPointer)
{
    auto* self = static_cast<PulseCapture*>(selfPointer);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->reportLost();
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseCapture::onStreamState(pa_stream* stream, void* selfPointer)
{
    auto* self = static_cast<PulseCapture*>(selfPointer);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->reportLost();
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// A dying server can fail both the context and the stream; exchange() lets only the first of them
// through. running_ is tested first, so a failure during start() doesn't use up the one report.
void PulseCapture::reportLost()
{
    // Only a running recording can lose its source; a failed start says so itself.
    if (!running_ || lostReported_.exchange(true)) return;
    if (lost_) lost_();
}

QString PulseCapture::capitalised(const QString& text)
{
    // front() needs at least one character.
    if (text.isEmpty()) return text;
    return text.front().toUpper() + text.mid(1);
}

QString PulseCapture::spokenName() const
{
    if (role_ == Role::computerSound) return QStringLiteral("the computer's sound");
    if (description_.isEmpty()) return QStringLiteral("the microphone");
    return QStringLiteral("the microphone \u201C%1\u201D").arg(description_);
}

// Called with the main loop locked, once the stream is ready.
void PulseCapture::readDescription()
{
    const char* device = pa_stream_get_device_name(stream_);
    if (!device) return;
    // Lives on this stack frame, which is enough because the wait below outlasts the operation
    // that points to it.
    struct Lookup {
        PulseCapture* self;
        QString description;
    } lookup { this, {} };
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, device,
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* lookup = static_cast<Lookup*>(data);
            // PulseAudio calls once with the source and once more with a null info to end the
            // list, or with null alone on an error.
            if (info && info->description)
                lookup->description = QString::fromUtf8(info->description).trimmed();
            pa_threaded_mainloop_signal(lookup->self->loop_, 0);
        },
        &lookup);
    if (!operation) return;
    // Waiting releases the lock so that the loop's thread can deliver the reply. A lost connection
    // cancels the operation, which ends this loop too.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(operation);
    // Without a reply this stays empty, and spokenName() falls back to plain "the microphone".
    description_ = lookup.description;
}

void PulseCapture::onRead(pa_stream* stream, size_t, void* selfPointer)
{
    auto* self = static_cast<PulseCapture*>(selfPointer);
    const size_t frameBytes = size_t(self->channels_) * sizeof(std::int16_t);
    // One callback may cover several fragments, so it reads until none is left. An error value
    // from the size call also enters the loop and ends at the failing peek.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) return;
        // No data and no length means an empty buffer, which must not be dropped.
        if (bytes == 0) return;
        pa_usec_t latency = 0;
        int negative = 0;
        double endTime = hostTime();
        // Latency comes in microseconds: 25000 moves the time back by 0.025 s. While PulseAudio
        // has no timing yet, the current time stands.
        if (pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative)
            endTime -= double(latency) / 1e6;
        const int frames = int(bytes / frameBytes);
        if (data) {
            self->sink_(static_cast<const std::int16_t*>(data), frames, endTime);
        } else {
            // A hole in the stream: silence of that length.
            std::vector<std::int16_t> silence(size_t(frames) * size_t(self->channels_), 0);
            self->sink_(silence.data(), frames, endTime);
        }
        // Only after the sink is done, since the samples lie in PulseAudio's buffer. Without the
        // drop the next peek would return the same fragment.
        pa_stream_drop(stream);
    }
}

// Blocks until the stream is ready or has failed. A running capture must be stopped before another
// start, because the handles are overwritten here.
bool PulseCapture::start(const QString& source, Role role, int channels, int sampleRate, Sink sink,
    QString* error, LostHandler lost)
{
    // stop() locks the loop and joins its thread, so the failure paths below unlock before they
    // call this.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    sink_ = std::move(sink);
    lost_ = std::move(lost);
    role_ = role;
    description_.clear();
    lostReported_ = false;
    channels_ = channels;
    sampleRate_ = sampleRate;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail(QStringLiteral("Couldn't start the sound recording."));
    pa_threaded_mainloop_set_name(loop_, "quillboard.sound");
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavelo");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tavelo", properties);
    pa_proplist_free(properties);
    if (!context_) return fail(QStringLiteral("Couldn't start the sound recording."));
    pa_context_set_state_callback(context_, &PulseCapture::onContextState, this);
    // Held from before the thread starts, so no state change can slip in between reading a state
    // and waiting for the next.
    pa_threaded_mainloop_lock(loop_);
    // With NOAUTOSPAWN a missing server is reported as an error instead of being launched.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        return fail(QStringLiteral("The sound server is not running, so sound can't be recorded."));
    }
    while (true) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_unlock(loop_);
            return fail(QStringLiteral("The sound server is not running, so sound can't be recorded."));
        }
        pa_threaded_mainloop_wait(loop_);
    }
    pa_sample_spec format { PA_SAMPLE_S16LE, std::uint32_t(sampleRate), std::uint8_t(channels) };
    stream_ = pa_stream_new(context_, "Recording", &format, nullptr);
    if (!stream_) {
        pa_threaded_mainloop_unlock(loop_);
        return fail(QStringLiteral("Couldn't start the sound recording."));
    }
    pa_stream_set_state_callback(stream_, &PulseCapture::onStreamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::onRead, this);
    // Small fragments keep the time of each chunk close to the moment it was heard.
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    // 10 ms of sound: at 48000 Hz in stereo that is 480 frames of 4 bytes, 1920 bytes.
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &format));
    const QByteArray name = source.toUtf8();
    // The timing flags keep the latency that onRead asks for up to date. DONT_MOVE makes a
    // vanished device end the stream instead of continuing on another source.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
        | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    bool ok = pa_stream_connect_record(stream_, name.constData(), &attributes, flags) == 0;
    while (ok) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop_);
    }
    if (ok && role == Role::microphone) readDescription();
    // Set before unlocking, so a failure delivered after the unlock counts as a loss.
    if (ok) running_ = true;
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
        // The description is only read from a ready stream, so a microphone is named here without
        // it: "The microphone is not available."
        QString why = capitalised(spokenName()) + QStringLiteral(" is not available.");
        // What the user can do about it: a take can go on without a voice only if asked to.
        if (role == Role::microphone) why += QStringLiteral(" Turn the microphone off, or connect one.");
        return fail(why);
    }
    return true;
}

// Does nothing without a loop, so repeated calls are fine. It joins the loop's thread and
// therefore can't be called from the sink or the lost handler.
void PulseCapture::stop()
{
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    running_ = false;
    if (stream_) {
        // Detached first, so that disconnecting doesn't call back into this object.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    // The thread needs the lock to finish; joining it with the lock held would hang.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    if (context_) pa_context_unref(context_);
    context_ = nullptr;
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

} // namespace tavelo
