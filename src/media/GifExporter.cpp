/*
 * Writes a composition as a looping GIF in two passes over one export pipeline. The first pass
 * composes a sample of the frames and has FFmpeg's palettegen filter make one palette from them;
 * the second composes the whole length, maps the pictures onto that palette with paletteuse, and
 * encodes and muxes the result. The pipeline hands frames over on the thread that called it, so
 * the filters, the encoder and the muxer are used from that thread alone and need no lock. The
 * output grows in a temporary file that takes the target's place as the very last step.
 */
#include "media/GifExporter.h"

#include "core/JobQueue.h"
#include "media/ExportFile.h"
#include "media/ExportPipeline.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/MediaError.h"

#include <QFile>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace tavelo {

namespace {

// Progress counts in thousandths of the second pass; it stays at 0 while the palette is made.
constexpr int kProgressSteps = 1000;
// Frames the palette is made from: enough to see every colour of a screen recording, few enough to
// cost little beside the GIF itself.
constexpr std::int64_t kPaletteSamples = 48;
// QImage keeps an ARGB32 pixel as one 32-bit number in the machine's byte order, so on little
// endian the bytes lie as B, G, R, A. The matching format lets wrapImage copy rows unchanged.
constexpr auto kPixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

struct GraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using Graph = std::unique_ptr<AVFilterGraph, GraphFreer>;

// The graph owns the filter, so callers keep plain pointers that are valid only while the graph
// lives. Null means failure; callers make all their filters first and test them together.
AVFilterContext* addFilter(
    AVFilterGraph* graph, const char* filter, const char* name, const QByteArray& arguments)
{
    AVFilterContext* context = nullptr;
    if (avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name,
            arguments.isEmpty() ? nullptr : arguments.constData(), nullptr, graph)
        < 0)
        return nullptr;
    return context;
}

// One tick of the time base is one GIF frame, which is why a plain frame number serves as the
// timestamp in wrapImage.
QByteArray bufferArguments(QSize size)
{
    return QByteArray("video_size=") + QByteArray::number(size.width()) + 'x'
        + QByteArray::number(size.height()) + ":pix_fmt=" + QByteArray::number(int(kPixelFormat))
        + ":time_base=1/" + QByteArray::number(kGifFrameRate) + ":pixel_aspect=1/1";
}

// Copies the picture into a buffer of the frame's own, so the frame does not depend on the
// QImage's life. The copy goes row by row because FFmpeg may pad its lines: a 638 pixel wide
// picture has 2552 bytes a row, while linesize can be larger.
ffmpeg::Frame wrapImage(const QImage& image, std::int64_t pts)
{
    ffmpeg::Frame frame(av_frame_alloc());
    frame->format = kPixelFormat;
    frame->width = image.width();
    frame->height = image.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw MediaError::failed(QStringLiteral("Out of memory for the GIF."));
    const size_t row = size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], image.constScanLine(y), row);
    frame->pts = pts;
    return frame;
}

// Good for one write. It keeps references to the composition, the video and the promise, so these
// must outlive it.
class GifWriter {
public:
    GifWriter(
        const BuiltComposition& built, const VideoComposition& video, double length, QPromise<void>& promise)
        : built_(built)
        , video_(video)
        , length_(length)
        , promise_(promise)
        , pipeline_(built, video)
    {
    }

    void write(const QString& path);

private:
    ffmpeg::Frame makePalette(std::int64_t count);
    void openOutput(const QString& path);
    void openPaletteUse(const AVFrame* palette);
    void encodeFiltered(bool flush);
    void writePackets();

    const BuiltComposition& built_;
    const VideoComposition& video_;
    double length_;
    QPromise<void>& promise_;
    // Direct screen stays off here: the filters read frame.image, so the screen must be drawn into
    // it.
    ExportPipeline pipeline_;
    ffmpeg::Output output_;
    ffmpeg::Codec encoder_;
    // Belongs to output_, as source_ and sink_ below belong to graph_; none of them is freed on
    // its own.
    AVStream* stream_ = nullptr;
    Graph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    ffmpeg::Packet packet_ { av_packet_alloc() };
    ffmpeg::Frame filtered_ { av_frame_alloc() };
};

// Returns null only when the promise was cancelled; failures throw. The graph is local, as the
// palette frame holds its own reference to its data and outlives it.
ffmpeg::Frame GifWriter::makePalette(std::int64_t count)
{
    Graph graph(avfilter_graph_alloc());
    AVFilterContext* source = addFilter(graph.get(), "buffer", "in", bufferArguments(video_.renderSize));
    AVFilterContext* generate = addFilter(graph.get(), "palettegen", "palette", {});
    AVFilterContext* sink = addFilter(graph.get(), "buffersink", "out", {});
    if (!source || !generate || !sink || avfilter_link(source, 0, generate, 0) < 0
        || avfilter_link(generate, 0, sink, 0) < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
        throw MediaError::gifNotCreated();

    const std::int64_t samples = std::min(count, kPaletteSamples);
    // Spreads the samples evenly from the first frame to the last: with 95 frames and 48 samples,
    // sample k is frame k * 94 / 47, so 0, 2, 4 up to 94. With 48 frames or fewer each frame is
    // its own sample. A single sample would divide by zero, hence the test.
    auto sampleIndex = [&](std::int64_t k) { return samples < 2 ? 0 : k * (count - 1) / (samples - 1); };
    const bool finished = pipeline_.run(
        samples, [&](std::int64_t k) { return gifFrameTime(sampleIndex(k), length_); }, {},
        [&](ComposedFrame& frame) {
            // The index is the sample's number here, so the timestamps run 0, 1, 2 without gaps
            // although the pictures lie further apart.
            ffmpeg::Frame picture = wrapImage(frame.image, frame.index);
            if (av_buffersrc_add_frame(source, picture.get()) < 0) throw MediaError::gifNotCreated();
        },
        [&] { return promise_.isCanceled(); });
    if (!finished) return nullptr;
    // A null frame marks the end of the input. palettegen gives out its palette only then, so the
    // sink is read after this and not before.
    if (av_buffersrc_add_frame(source, nullptr) < 0) throw MediaError::gifNotCreated();
    ffmpeg::Frame palette(av_frame_alloc());
    if (av_buffersink_get_frame(sink, palette.get()) < 0) throw MediaError::gifNotCreated();
    return palette;
}

void GifWriter::openOutput(const QString& path)
{
    ffmpeg::sendLogToMediaCategory();
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&format, nullptr, "gif", file.constData()) < 0 || !format)
        throw MediaError::gifNotCreated();
    // Owned from here on, so that each throw below frees the context and closes the file if it is
    // open.
    output_.reset(format);
    const AVCodec* gif = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!gif) throw MediaError::gifNotCreated();
    encoder_.reset(avcodec_alloc_context3(gif));
    encoder_->width = video_.renderSize.width();
    encoder_->height = video_.renderSize.height();
    // paletteuse delivers pictures of palette indices, which the encoder takes as they are.
    encoder_->pix_fmt = AV_PIX_FMT_PAL8;
    encoder_->time_base = AVRational { 1, kGifFrameRate };
    if (avcodec_open2(encoder_.get(), gif, nullptr) < 0) throw MediaError::gifNotCreated();
    stream_ = avformat_new_stream(format, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0)
        throw MediaError::gifNotCreated();
    // Only a wish: writing the header may set another time base, so writePackets converts the
    // timestamps to whatever the stream has by then.
    stream_->time_base = encoder_->time_base;
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0) throw MediaError::gifNotCreated();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "loop", "0", 0); // loop for ever
    const int rc = avformat_write_header(format, &options);
    // Freed before the result is tested, so that a failed header does not leak what is left in the
    // dictionary.
    av_dict_free(&options);
    if (rc < 0) throw MediaError::gifNotCreated();
}

// Builds the second pass's graph: input 0 of paletteuse takes the pictures, input 1 the palette.
// The pictures' size must match the render size given here.
void GifWriter::openPaletteUse(const AVFrame* palette)
{
    graph_.reset(avfilter_graph_alloc());
    source_ = addFilter(graph_.get(), "buffer", "in", bufferArguments(video_.renderSize));
    AVFilterContext* paletteSource = addFilter(
        graph_.get(), "buffer", "palette", bufferArguments(QSize(palette->width, palette->height)));
    AVFilterContext* use = addFilter(graph_.get(), "paletteuse", "use", {});
    sink_ = addFilter(graph_.get(), "buffersink", "out", {});
    if (!source_ || !paletteSource || !use || !sink_ || avfilter_link(source_, 0, use, 0) < 0
        || avfilter_link(paletteSource, 0, use, 1) < 0 || avfilter_link(use, 0, sink_, 0) < 0
        || avfilter_graph_config(graph_.get(), nullptr) < 0)
        throw MediaError::gifNotCreated();
    // Adding a frame to a buffer source takes its reference away, and the caller's palette is
    // const, so a clone goes in. Time 0 puts the palette in place from the first picture on, and
    // the end mark after it says that no other palette follows.
    ffmpeg::Frame copy(av_frame_clone(palette));
    copy->pts = 0;
    if (av_buffersrc_add_frame(paletteSource, copy.get()) < 0) throw MediaError::gifNotCreated();
    if (av_buffersrc_add_frame(paletteSource, nullptr) < 0) throw MediaError::gifNotCreated();
}

void GifWriter::writePackets()
{
    for (;;) {
        const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants another frame first, EOF that it is drained after a
        // flush; neither is an error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw MediaError::gifNotSaved();
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->duration = 1;
        packet_->stream_index = stream_->index;
        const int written = av_interleaved_write_frame(output_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (written < 0) throw MediaError::gifNotSaved();
    }
}

// Moves whatever the filters have ready into the encoder and on to the file; one picture put in
// may give none, one or several out. Flush only once, after source_ got its end mark: the encoder
// takes no more frames after the null one.
void GifWriter::encodeFiltered(bool flush)
{
    for (;;) {
        const int rc = av_buffersink_get_frame(sink_, filtered_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) throw MediaError::gifNotSaved();
        const int sent = avcodec_send_frame(encoder_.get(), filtered_.get());
        // The same frame is filled again on the next round, so its reference is given back first,
        // also when sending failed.
        av_frame_unref(filtered_.get());
        if (sent < 0) throw MediaError::gifNotSaved();
        writePackets();
    }
    if (flush) {
        avcodec_send_frame(encoder_.get(), nullptr);
        writePackets();
    }
}

// The output is opened before the palette pass, so a file that cannot be written fails before any
// frame is composed. A cancelled export returns without an exception, and `file` removes the
// temporary file on the way out.
void GifWriter::write(const QString& path)
{
    ExportFile file(path);
    if (file.temporaryPath().isEmpty()) throw MediaError::gifNotCreated();
    const std::int64_t count = gifFrameCount(length_);
    openOutput(file.temporaryPath());
    promise_.setProgressRange(0, kProgressSteps);

    const ffmpeg::Frame palette = makePalette(count);
    if (!palette) return;
    openPaletteUse(palette.get());
    const bool finished = pipeline_.run(
        count, [&](std::int64_t i) { return gifFrameTime(i, length_); }, {},
        [&](ComposedFrame& frame) {
            ffmpeg::Frame picture = wrapImage(frame.image, frame.index);
            if (av_buffersrc_add_frame(source_, picture.get()) < 0) throw MediaError::gifNotSaved();
            encodeFiltered(false);
            // With 200 frames, frame 49 gives 1000 * 50 / 200 = 250; the last frame gives exactly
            // 1000.
            promise_.setProgressValue(int(kProgressSteps * (frame.index + 1) / count));
        },
        [&] { return promise_.isCanceled(); });
    if (!finished) return;
    // The order matters from here: the end mark releases what the filters hold, the flush what the
    // encoder holds, and only then can the trailer close the stream.
    if (av_buffersrc_add_frame(source_, nullptr) < 0) throw MediaError::gifNotSaved();
    encodeFiltered(true);
    if (av_write_trailer(output_.get()) < 0) throw MediaError::gifNotSaved();
    // Closing writes out buffered bytes, so a full disk may show only here; it must come before
    // the commit. It also nulls pb, which keeps OutputCloser from closing the file again.
    if (avio_closep(&output_->pb) < 0) throw MediaError::gifNotSaved();
    if (!file.commit()) throw MediaError::gifNotSaved();
}

} // namespace

std::int64_t gifFrameCount(double length)
{
    // Written as a negation so that NaN takes this way too.
    if (!(length > 0)) return 1;
    // A part frame at the end is dropped: a length worth 37.8 frames gives 37, one worth 0.4 still
    // gives 1.
    return std::max<std::int64_t>(1, std::int64_t(length * kGifFrameRate));
}

double gifFrameTime(std::int64_t index, double length)
{
    if (index <= 0) return 0;
    // Times stay at least 0.02 seconds short of the end: with a length of 2 nothing after 1.98 is
    // asked for. A length under 0.02 gives 0 rather than a negative time.
    return std::min(std::max(length - 0.02, 0.0), double(index) / kGifFrameRate);
}

// Scales the longer side to 640, enlarging smaller pictures too, and rounds both sides to even
// numbers: 1920 × 1080 gives 640 × 360, and 320 × 240 gives 640 × 480. A base without a positive
// side gives an invalid size.
QSizeF gifSize(QSizeF base)
{
    const double longer = std::max(base.width(), base.height());
    if (!(longer > 0)) return {};
    const double g = 640 / longer;
    return QSizeF(2 * std::round(base.width() * g / 2), 2 * std::round(base.height() * g / 2));
}

QFuture<void> exportGif(
    const BuiltComposition& built, const VideoComposition& video, double length, const QString& path)
{
    // The job may run after this call has returned, so it captures copies; GifWriter's references
    // point at those.
    return JobQueue::workerPool().runWithPromise([built, video, length, path](QPromise<void>& promise) {
        GifWriter(built, video, length, promise).write(path);
    });
}

} // namespace tavelo
