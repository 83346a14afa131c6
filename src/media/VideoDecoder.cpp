#include "media/VideoDecoder.h"

#include "media/ScalerImage.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cmath>
#include <limits>

namespace tavelo {

namespace {

// Times of pictures are compared with this tolerance, so that a time computed in floating point
// for exactly a picture's start does not fall on the picture before it.
constexpr double kTolerance = 1e-4;
// A key frame's index time can be its decoding time, which B-frames put ahead of its presentation
// time. A seek first lands on the key frame indexed at or before the time itself; when that key
// frame turns out to show after the time, it lands again this much earlier.
constexpr double kSeekMargin = 0.25;
// Without an index of key frames, decoding forward is preferred up to this distance.
constexpr double kForwardReach = 2.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Enough for the pictures in flight in an export and the few an editor keeps.
constexpr size_t kPooledPictures = 24;
constexpr int kConversionThreads = 4;

} // namespace

VideoDecoder::VideoDecoder(int cachedFrames, int threads)
    : cacheSize_(std::max(0, cachedFrames))
    , threads_(std::max(0, threads))
{
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::isOpen() const
{
    return decoder_ != nullptr;
}

bool VideoDecoder::open(const QString& path, int stream, QString* error)
{
    ffmpeg::Input input = ffmpeg::openInput(path, error);
    if (!input) return false;
    const int index = ffmpeg::streamIndex(input.get(), AVMEDIA_TYPE_VIDEO, stream);
    if (index < 0) {
        if (error) *error = QStringLiteral("%1 has no video.").arg(path);
        return false;
    }
    ffmpeg::Codec decoder = ffmpeg::openDecoder(input.get(), index, threads_);
    if (!decoder) {
        if (error) *error = QStringLiteral("The video of %1 cannot be decoded.").arg(path);
        return false;
    }
    ffmpeg::readOnlyStream(input.get(), index);
    // H.264 in a QuickTime or MP4 file: length-prefixed units, whose headers tell reference pictures
    // from the others.
    const AVCodecParameters* parameters = input->streams[index]->codecpar;
    if (parameters->codec_id == AV_CODEC_ID_H264 && parameters->extradata_size >= 7
        && parameters->extradata[0] == 1)
        nalLengthSize_ = (parameters->extradata[4] & 3) + 1;
    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame current(av_frame_alloc());
    ffmpeg::Frame next(av_frame_alloc());
    if (!packet || !current || !next) {
        if (error) *error = QStringLiteral("There is not enough memory to read %1.").arg(path);
        return false;
    }
    stream_ = index;
    format_ = std::move(input);
    decoder_ = std::move(decoder);
    packet_ = std::move(packet);
    current_ = std::move(current);
    next_ = std::move(next);
    return true;
}

bool VideoDecoder::keyFrameBetween(double after, double atOrBefore) const
{
    AVStream* stream = format_->streams[stream_];
    if (avformat_index_get_entries_count(stream) == 0) return atOrBefore - after > kForwardReach;
    const double start
        = format_->start_time == AV_NOPTS_VALUE ? 0 : double(format_->start_time) / AV_TIME_BASE;
    const auto ts = std::int64_t(std::floor((atOrBefore - kSeekMargin + start) / av_q2d(stream->time_base)));
    const AVIndexEntry* entry = avformat_index_get_entry_from_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
    if (!entry) return false;
    return ffmpeg::streamSeconds(format_.get(), stream, entry->timestamp) > after + kTolerance;
}

bool VideoDecoder::seek(double seconds, double margin)
{
    ++seeks_;
    AVStream* stream = format_->streams[stream_];
    const double start
        = format_->start_time == AV_NOPTS_VALUE ? 0 : double(format_->start_time) / AV_TIME_BASE;
    const double target = std::max(0.0, seconds - margin) + start;
    const auto ts = std::int64_t(std::floor(target / av_q2d(stream->time_base)));
    if (av_seek_frame(format_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(decoder_.get());
    hasCurrent_ = hasNext_ = ended_ = draining_ = spent_ = false;
    sent_ = 0;
    currentImage_ = {};
    return true;
}

bool VideoDecoder::skippable(const AVPacket* packet) const
{
    if (nalLengthSize_ == 0 || packet->pts == AV_NOPTS_VALUE || packet->duration <= 0) return false;
    const AVStream* stream = format_->streams[stream_];
    if (ffmpeg::streamSeconds(format_.get(), stream, packet->pts + packet->duration) > skipBefore_)
        return false;
    // The picture's slices say whether it is a reference: nal_ref_idc 0 means none.
    const std::uint8_t* data = packet->data;
    std::int64_t left = packet->size;
    while (left > nalLengthSize_) {
        std::int64_t length = 0;
        for (int i = 0; i < nalLengthSize_; ++i)
            length = (length << 8) | data[i];
        data += nalLengthSize_;
        left -= nalLengthSize_;
        if (length <= 0 || length > left) return false;
        const int type = data[0] & 0x1f;
        if (type == 1 || type == 5) return (data[0] & 0x60) == 0;
        data += length;
        left -= length;
    }
    return false;
}

bool VideoDecoder::pastTarget(const AVPacket* packet) const
{
    if (cacheSize_ == 0 || sent_ == 0 || packet->dts == AV_NOPTS_VALUE) return false;
    // A picture is decoded no later than it is shown, and decoding times only grow: whatever is
    // decoded after the time is shown after it too, and no picture shown by then refers to it.
    return ffmpeg::streamSeconds(format_.get(), format_->streams[stream_], packet->dts) > skipBefore_;
}

bool VideoDecoder::decodeNext()
{
    while (!ended_) {
        const int received = avcodec_receive_frame(decoder_.get(), next_.get());
        if (received >= 0) {
            const std::int64_t pts
                = next_->best_effort_timestamp != AV_NOPTS_VALUE ? next_->best_effort_timestamp : next_->pts;
            if (pts == AV_NOPTS_VALUE) {
                av_frame_unref(next_.get());
                continue;
            }
            nextStart_ = ffmpeg::streamSeconds(format_.get(), format_->streams[stream_], pts);
            hasNext_ = true;
            return true;
        }
        if (received == AVERROR_EOF) break;
        if (received != AVERROR(EAGAIN)) continue; // a picture that does not decode is left out
        if (draining_) break;
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read < 0) {
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_ && pastTarget(packet_.get())) {
            drainedAt_ = ffmpeg::streamSeconds(format_.get(), format_->streams[stream_], packet_->dts);
            spent_ = draining_ = true;
            av_packet_unref(packet_.get());
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_ && !skippable(packet_.get())
            && avcodec_send_packet(decoder_.get(), packet_.get()) >= 0)
            ++sent_;
        av_packet_unref(packet_.get());
    }
    ended_ = true;
    return false;
}

QImage VideoDecoder::frameAt(double seconds)
{
    if (!isOpen()) return {};
    const double t = seconds + kTolerance;
    for (const Cached& cached : cache_)
        if (cached.start <= t && t < cached.end) return cached.image;
    if (!moveTo(seconds)) return {};
    if (currentImage_.isNull()) {
        currentImage_ = convert(current_.get());
        const double end = hasNext_ ? nextStart_ : kInfinity;
        remember(currentStart_, spent_ ? std::min(end, drainedAt_) : end, currentImage_);
    }
    return currentImage_;
}

YuvPicture VideoDecoder::planesAt(double seconds)
{
    if (!isOpen() || !moveTo(seconds)) return {};
    const AVFrame* frame = current_.get();
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return {};
    const bool bt709 = frame->colorspace == AVCOL_SPC_BT709;
    const bool bt601 = frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_BT470BG
        || frame->colorspace == AVCOL_SPC_SMPTE170M;
    if (!bt709 && !bt601) return {};
    // The picture's buffers are counted references: the planes stay valid while the copy of the
    // reference lives, whatever the decoder does next.
    std::shared_ptr<AVFrame> held(av_frame_clone(frame), [](AVFrame* f) { av_frame_free(&f); });
    if (!held) return {};
    YuvPicture picture;
    picture.width = held->width;
    picture.height = held->height;
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = held->data[i];
        picture.strides[i] = held->linesize[i];
    }
    picture.matrix = bt709 ? YuvMatrix::bt709 : YuvMatrix::bt601;
    picture.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
    picture.owner = std::move(held);
    return picture;
}

bool VideoDecoder::moveTo(double seconds)
{
    const double t = seconds + kTolerance;
    const bool started = hasCurrent_ || hasNext_ || ended_ || seeks_ > 0;
    const double position = hasNext_ ? nextStart_ : hasCurrent_ ? currentStart_ : 0;
    const bool forward = hasCurrent_ ? t >= currentStart_ : !started;
    bool landedEarlier = true;
    if (!forward || spent_ || keyFrameBetween(position, t)) {
        seek(seconds, 0);
        landedEarlier = false;
    }

    // Pictures that no other picture refers to and that are over before the time need no decoding.
    skipBefore_ = t;
    for (;;) {
        if (!hasNext_ && !decodeNext()) break;
        if (!hasCurrent_ && nextStart_ > t && !landedEarlier) {
            seek(seconds, kSeekMargin);
            landedEarlier = true;
            continue;
        }
        if (hasCurrent_ && nextStart_ > t) break;
        std::swap(current_, next_);
        av_frame_unref(next_.get());
        currentStart_ = nextStart_;
        hasCurrent_ = true;
        hasNext_ = false;
        currentImage_ = {};
    }
    skipBefore_ = -kInfinity;
    return hasCurrent_;
}

void VideoDecoder::remember(double start, double end, const QImage& image)
{
    if (cacheSize_ == 0 || image.isNull()) return;
    if (int(cache_.size()) >= cacheSize_) cache_.pop_front();
    cache_.push_back(Cached { start, end, image });
}

QImage VideoDecoder::freePicture(QSize size, std::uint8_t** pixels)
{
    // The pixels are taken while the pool's handle is the only one: once a second handle shares
    // them, writing through either would copy the whole picture first.
    for (QImage& picture : pictures_) {
        if (picture.size() == size && picture.isDetached()) {
            *pixels = picture.bits();
            return picture;
        }
    }
    QImage picture = scalerImage(size);
    if (picture.isNull()) return {};
    *pixels = picture.bits();
    if (pictures_.size() < kPooledPictures) pictures_.push_back(picture);
    return picture;
}

QImage VideoDecoder::convert(const AVFrame* frame)
{
    if (frame->width < 1 || frame->height < 1) return {};
    const QSize size(frame->width, frame->height);
    std::uint8_t* pixels = nullptr;
    QImage image = freePicture(size, &pixels);
    if (image.isNull()) return {};
    if (!scaler_ || scalerSize_ != size || scalerFormat_ != frame->format) {
        ffmpeg::Scaler scaler(sws_alloc_context());
        scaler_.reset();
        if (!scaler) return {};
        av_opt_set_int(scaler.get(), "srcw", frame->width, 0);
        av_opt_set_int(scaler.get(), "srch", frame->height, 0);
        av_opt_set_int(scaler.get(), "src_format", frame->format, 0);
        av_opt_set_int(scaler.get(), "dstw", frame->width, 0);
        av_opt_set_int(scaler.get(), "dsth", frame->height, 0);
        av_opt_set_int(scaler.get(), "dst_format",
            Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB, 0);
        av_opt_set_int(scaler.get(), "sws_flags", SWS_BILINEAR, 0);
        // The conversion of a large picture is the reader's costliest step: spread it over slices.
        av_opt_set_int(scaler.get(), "threads", kConversionThreads, 0);
        if (sws_init_context(scaler.get(), nullptr, nullptr) < 0) return {};
        scaler_ = std::move(scaler);
        scalerSize_ = size;
        scalerFormat_ = frame->format;
    }
    // The movies say which matrix and range they were encoded with; an unnamed one is BT.601.
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    const int* coefficients = sws_getCoefficients(space);
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, outputRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(
        scaler_.get(), &inverse, &sourceRange, &table, &outputRange, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(scaler_.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
        table, 1, brightness, contrast, saturation);
    std::uint8_t* planes[4] = { pixels, nullptr, nullptr, nullptr };
    const int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace tavelo
