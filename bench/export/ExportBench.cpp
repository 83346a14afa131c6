// Export throughput through the same engine the editor uses: builds the composition of a recording
// folder (tools/make-test-recording makes one), composes every frame with the project's look and
// encodes it, then prints frames per second, the speed against real time, the peak memory and the
// cores used.
//
//   bench_export FOLDER OUT [--height H] [--fps F] [--gif] [--preset P] [--crf N] [--threads N]
//
// With --gif it also measures the GIF against ffmpeg's own palettegen/paletteuse on the same
// composed frames: the SSIM (All) of each against those frames and both file sizes.

#include "media/CompositionBuilder.h"
#include "media/ExportPipeline.h"
#include "media/GifExporter.h"
#include "media/MediaError.h"
#include "media/VideoExporter.h"
#include "project/ExportSize.h"
#include "project/Project.h"
#include "render/RenderSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace tavelo;

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: bench_export FOLDER OUT [--height H] [--fps F] [--gif] [--preset P] [--crf N] [--threads "
        "N]\n");
    return 2;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// Processor time used so far, all threads: on a busy machine it says what the export costs even
// when the wall clock does not.
double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs ffmpeg and returns its error output (where it reports SSIM).
QString ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList { "-nostdin", "-hide_banner", "-y" } + arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardError());
}

double ssim(const QString& gif, const QString& reference, QSize size)
{
    const QString log = ffmpeg({ "-i", gif, "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-r", "15", "-i", reference, "-lavfi",
        "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]ssim", "-f", "null", "-" });
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
}

// The composed GIF frames, raw, for the SSIM reference and for ffmpeg's own GIF.
bool writeReference(
    const BuiltComposition& built, const VideoComposition& video, double length, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    ExportPipeline pipeline(built, video);
    pipeline.run(
        gifFrameCount(length), [&](std::int64_t i) { return gifFrameTime(i, length); }, {},
        [&](ComposedFrame& frame) {
            for (int y = 0; y < frame.image.height(); ++y)
                file.write(
                    reinterpret_cast<const char*>(frame.image.constScanLine(y)), frame.image.width() * 4);
        },
        {});
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return usage();
    const QString folder = args[1];
    const QString out = args[2];
    int height = -1, fps = -1, crf = -1, threads = 0;
    bool gif = false;
    QString preset;
    for (int i = 3; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--gif")
            gif = true;
        else if (a == "--height" && hasValue)
            height = args[++i].toInt();
        else if (a == "--fps" && hasValue)
            fps = args[++i].toInt();
        else if (a == "--crf" && hasValue)
            crf = args[++i].toInt();
        else if (a == "--threads" && hasValue)
            threads = args[++i].toInt();
        else if (a == "--preset" && hasValue)
            preset = args[++i];
        else
            return usage();
    }

    QFile metaFile(QDir(folder).filePath("meta.json"));
    if (!metaFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no meta.json in %s\n", qPrintable(folder));
        return 1;
    }
    QString error;
    const std::optional<RecordingMeta> meta = decodeRecordingMeta(metaFile.readAll(), &error);
    if (!meta) {
        std::fprintf(stderr, "meta.json: %s\n", qPrintable(error));
        return 1;
    }
    const Project project { QFileInfo(folder).absoluteFilePath(), *meta };
    const EditSettings settings = loadEditSettings(project).settings;
    BuiltComposition built;
    try {
        built = buildCompositionBlocking(project, settings.segments);
    } catch (const MediaError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const RenderSnapshot snapshot(project.meta, settings, {}, built.movieDuration, project.folder);
    const double length = snapshot.editedDuration();
    const QSizeF base = exportSize(settings.aspect, project.meta);

    QSize size;
    int rate = 0;
    std::int64_t frames = 0;
    if (gif) {
        size = gifSize(base).toSize();
        rate = kGifFrameRate;
        frames = gifFrameCount(length);
    } else {
        const double h = height > 0 ? height : double(settings.exportHeight);
        const double f = h / std::min(base.width(), base.height());
        size = QSize(2 * int(std::lround(base.width() * f / 2)), 2 * int(std::lround(base.height() * f / 2)));
        rate = fps > 0 ? fps : int(settings.exportFPS);
        frames = movieFrameCount(built.duration(), rate);
    }
    const VideoComposition video
        = makeVideoComposition(built, std::make_shared<SnapshotBox>(snapshot), rate, size);

    MovieEncoding encoding;
    if (!preset.isEmpty()) encoding.preset = preset;
    if (crf >= 0) encoding.crf = crf;
    encoding.threads = threads;
    const double processorStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    QFuture<void> future
        = gif ? exportGif(built, video, length, out) : exportMovie(built, video, out, encoding);
    try {
        future.waitForFinished();
    } catch (const MediaError& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processor = processorSeconds() - processorStart;

    std::printf("output: %dx%d at %d frames/s, %.2f s, %s\n", size.width(), size.height(), rate, length,
        gif ? "gif" : qPrintable(QStringLiteral("mp4 %1 crf %2").arg(encoding.preset).arg(encoding.crf)));
    std::printf("nproc: %d\n", QThread::idealThreadCount());
    std::printf("fps: %.1f frames/s\n", double(frames) / seconds);
    std::printf("realtime_x: %.2f x\n", length / seconds);
    std::printf("peak_rss_mb: %.0f MB\n", peakMegabytes());
    std::printf("cpu_ms_per_frame: %.1f ms\n", 1000 * processor / double(frames));
    std::printf("file_mb: %.2f MB\n", double(QFileInfo(out).size()) / 1e6);

    if (gif) {
        QTemporaryDir dir;
        const QString reference = dir.filePath("frames.bgra");
        const QString theirs = dir.filePath("ffmpeg.gif");
        writeReference(built, video, length, reference);
        ffmpeg({ "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-r", "15", "-i", reference,
            "-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse", theirs });
        std::printf("gif_ssim: %.4f\n", ssim(out, reference, size));
        std::printf("gif_size_mb: %.2f MB\n", double(QFileInfo(out).size()) / 1e6);
        std::printf("ffmpeg_gif_ssim: %.4f\n", ssim(theirs, reference, size));
        std::printf("ffmpeg_gif_size_mb: %.2f MB\n", double(QFileInfo(theirs).size()) / 1e6);
    }
    return 0;
}
