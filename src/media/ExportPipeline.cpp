#include "media/ExportPipeline.h"

#include "media/FrameCompositor.h"
#include "media/MediaReader.h"
#include "media/YuvConversion.h"

#include "core/ThreadName.h"
#include "render/ImageCache.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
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

// Where a w × h picture's 4:2:0 planes lie in one buffer, as the encoder takes them.
struct PlaneLayout {
    std::uint8_t* data[4] = {};
    int strides[4] = {};

    PlaneLayout(std::uint8_t* buffer, int w, int h)
    {
        av_image_fill_arrays(data, strides, buffer, AV_PIX_FMT_YUV420P, w, h, 1);
    }
};

// The background's planes, converted once while it stays the same: around the screen, a frame is
// mostly background, and copying its planes costs a fraction of converting its pixels again. Two
// are kept: a cross-fade between looks or two exports at once keep theirs.
std::shared_ptr<const std::vector<std::uint8_t>> basePlanes(const QImage& base)
{
    using Planes = std::shared_ptr<const std::vector<std::uint8_t>>;
    static ImageCache<qint64, Planes> kept(1, std::numeric_limits<std::size_t>::max());
    return kept.findOrMake(
        base.cacheKey(),
        [&] {
            auto planes = std::make_shared<std::vector<std::uint8_t>>(
                size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, base.width(), base.height(), 1)));
            const PlaneLayout layout(planes->data(), base.width(), base.height());
            convertToYuv420(base, layout.data, layout.strides);
            return Planes(planes);
        },
        [](const Planes& planes) { return planes->size(); });
}

// Copies `part` (corners even, or at the picture's edge) of one set of planes into another of the
// same layout.
void copyPlanes(const PlaneLayout& from, const PlaneLayout& to, const QRect& part)
{
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(to.data[0] + std::ptrdiff_t(y) * to.strides[0] + part.left(),
            from.data[0] + std::ptrdiff_t(y) * from.strides[0] + part.left(), size_t(part.width()));
    const int left = part.left() / 2;
    const int width = part.right() / 2 - left + 1;
    for (int y = part.top() / 2; y <= part.bottom() / 2; ++y)
        for (int p = 1; p < 3; ++p)
            std::memcpy(to.data[p] + std::ptrdiff_t(y) * to.strides[p] + left,
                from.data[p] + std::ptrdiff_t(y) * from.strides[p] + left, size_t(width));
}

} // namespace

void encoderPlanes(ComposedFrame& frame, std::vector<std::uint8_t>& planes)
{
    const int w = frame.image.width();
    const int h = frame.image.height();
    planes.resize(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1)));
    const PlaneLayout layout(planes.data(), w, h);
    const DirectScreen& direct = frame.direct;
    if (direct.area.isEmpty() || frame.screen.isNull()) {
        convertToYuv420(frame.image, layout.data, layout.strides);
    } else {
        const std::vector<QRect> rest = partsAround(frame.image.rect(), direct.area);
        std::vector<QRect> drawn = direct.edges;
        if (direct.base.size() == frame.image.size()) {
            const std::shared_ptr<const std::vector<std::uint8_t>> base = basePlanes(direct.base);
            const PlaneLayout baseLayout(const_cast<std::uint8_t*>(base->data()), w, h);
            for (const QRect& part : rest)
                copyPlanes(baseLayout, layout, part);
        } else {
            drawn = rest;
        }
        scaleYuvPictureToPlanes(
            layout.data, layout.strides, direct.area, frame.screen, direct.bounds, direct.toFrame);
        drawn.insert(drawn.end(), direct.patches.begin(), direct.patches.end());
        for (const QRect& part : drawn)
            convertToYuv420(frame.image, layout.data, layout.strides, part);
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
