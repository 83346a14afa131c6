#include "media/ExportPipeline.h"

#include "media/FrameCompositor.h"
#include "media/MediaReader.h"
#include "media/YuvConversion.h"

#include "core/ThreadName.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tavelo {

namespace {

struct Job {
    std::int64_t index = 0;
    CompositionRequest request;
};

// Names the thread, and where the reading and composing threads leave cores to the encoder, lowers
// its priority a little: the encoder sets the pace of an export and its threads wait on one another
// frame by frame, so a core taken by reading or composing when one of them wakes holds up the whole
// chain. The encoder's threads then have a core first, while these still get most of what is left
// (about 5 % more frames a second on eight cores). Where they take every core, the encoder would
// only wait for their frames (about 5 % fewer on two). Relative, so a process already running
// lower stays lower.
void startWorker(const char* role, bool giveWay)
{
    nameCurrentThread(role);
    if (!giveWay) return;
    constexpr int kLower = 5;
    const pid_t self = gettid();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0) setpriority(PRIO_PROCESS, id_t(self), std::min(now + kLower, 19));
}

} // namespace

void encoderPlanes(ComposedFrame& frame, std::vector<std::uint8_t>& planes)
{
    const int w = frame.image.width();
    const int h = frame.image.height();
    planes.resize(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1)));
    std::uint8_t* data[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(data, strides, planes.data(), AV_PIX_FMT_YUV420P, w, h, 1);
    const DirectScreen& direct = frame.direct;
    if (direct.area.isEmpty() || frame.screen.isNull()) {
        convertToYuv420(frame.image, data, strides);
    } else {
        scaleYuvPictureToPlanes(data, strides, direct.area, frame.screen, direct.bounds, direct.toFrame);
        const QRect& area = direct.area;
        const QRect around[]
            = { QRect(0, 0, w, area.top()), QRect(0, area.bottom() + 1, w, h - area.bottom() - 1),
                  QRect(0, area.top(), area.left(), area.height()),
                  QRect(area.right() + 1, area.top(), w - area.right() - 1, area.height()) };
        for (const QRect& part : around)
            convertToYuv420(frame.image, data, strides, part);
        for (const QRect& patch : direct.patches)
            convertToYuv420(frame.image, data, strides, patch);
    }
    frame.image = {};
    frame.screen = {};
}

ExportPipeline::ExportPipeline(const BuiltComposition& built, const VideoComposition& video, int threads)
    : built_(built)
    , video_(video)
    , threads_(threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, 8))
{
}

bool ExportPipeline::run(std::int64_t count, const std::function<double(std::int64_t)>& frameTime,
    const std::function<void(ComposedFrame&)>& prepare, const std::function<void(ComposedFrame&)>& consume,
    const std::function<bool()>& cancelled)
{
    MediaReader reader(built_, MediaReader::Access::sequential);
    // The composing threads draw the screen from the decoder's planes: no conversion on the reader's
    // thread, and a third of the bytes to scale.
    reader.setScreenAsPlanes(true);
    const std::shared_ptr<const RenderInstruction> instruction = video_.instruction;
    // Enough frames in flight to keep every thread busy while the encoder takes the oldest.
    const std::int64_t window = 2 * std::int64_t(threads_) + 2;
    const bool giveWay = threads_ + 1 < QThread::idealThreadCount();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::map<std::int64_t, ComposedFrame> done;
    std::exception_ptr failure;
    std::int64_t consumed = 0;
    bool stopping = false;

    // The source pictures are read on a thread of their own, in order and ahead of the encoder by at
    // most `window` frames, so that decoding, composing and encoding overlap.
    auto read = [&] {
        startWorker("quillboard.read", giveWay);
        for (std::int64_t next = 0; next < count; ++next) {
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stopping || next - consumed < window; });
                if (stopping) return;
            }
            Job job;
            job.index = next;
            job.request.instruction = instruction;
            job.request.compositionTime = frameTime(next);
            job.request.renderSize = video_.renderSize;
            job.request.sources = reader.videoFrames(job.request.compositionTime);
            if (instruction) job.request.sourceTrackIDs = instruction->requiredSourceTrackIDs;
            std::lock_guard guard(lock);
            jobs.push_back(std::move(job));
            changed.notify_all();
        }
    };
    auto compose = [&] {
        startWorker("quillboard.compose", giveWay);
        QImage canvas; // reused while the encoder does not hold on to the frames
        for (;;) {
            Job job;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            ComposedFrame frame;
            frame.index = job.index;
            frame.time = job.request.compositionTime;
            std::exception_ptr error;
            try {
                FrameCompositor::renderRequest(job.request, canvas, directScreen_ ? &frame.direct : nullptr);
                frame.image = canvas;
                if (!frame.direct.area.isEmpty() && instruction)
                    frame.screen = job.request.sources.planesOf(instruction->screenTrack);
                job.request = {}; // the source pictures are not needed any more
                if (prepare) prepare(frame);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard guard(lock);
            if (error && !failure) failure = error;
            done.emplace(frame.index, std::move(frame));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(read);
    for (int i = 0; i < threads_; ++i)
        threads.emplace_back(compose);
    auto stop = [&] {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    };

    bool finished = true;
    try {
        while (consumed < count) {
            if (cancelled && cancelled()) {
                finished = false;
                break;
            }
            ComposedFrame frame;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return failure || done.count(consumed); });
                if (failure) std::rethrow_exception(failure);
                auto found = done.find(consumed);
                frame = std::move(found->second);
                done.erase(found);
            }
            consume(frame);
            std::lock_guard guard(lock);
            ++consumed;
            changed.notify_all();
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return finished;
}

} // namespace tavelo
