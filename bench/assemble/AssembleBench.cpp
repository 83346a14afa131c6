// The narrated movie of a long auto demo: prepareVideo() on a generated 10-minute 1280 × 800 take
// at 60 frames per second with 60 narration clips. Prints the wall time, and the processor time
// it cost on a machine that may be busy.
//
//   bench_assemble

#include "autodemo/VideoAssembly.h"

#include "media/MediaFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

using namespace tavelo;

namespace {

double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString piece = dir.filePath("piece.mov");
    const QString list = dir.filePath("pieces.txt");
    const QString raw = dir.filePath("raw.mov");
    const QString clip = dir.filePath("line.caf");
    QString error;

    // Ten seconds of moving picture, encoded as the recorder does (a key frame every second),
    // repeated sixty times without encoding again.
    if (!test::makeMediaFixture(
            { "-f", "lavfi", "-i", "testsrc2=size=1280x800:rate=60:duration=10", "-c:v", "libx264", "-preset",
                "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-f", "mov" },
            piece, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QFile pieces(list);
    pieces.open(QIODevice::WriteOnly);
    for (int i = 0; i < 60; ++i) {
        pieces.write("file 'piece.mov'\n");
    }
    pieces.close();
    if (!test::makeMediaFixture(
            { "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", "-f", "mov" }, raw, &error)
        || !test::makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=300:duration=4:sample_rate=24000",
                                       "-c:a", "pcm_f32le", "-f", "caf" },
            clip, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // A narrated step every ten seconds, each four seconds long.
    std::vector<ClipPlacement> clips;
    for (int i = 0; i < 60; ++i) {
        clips.push_back({ clip, 1.0 + 10.0 * i });
    }

    const double processorBefore = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    double duration = 0;
    try {
        duration = prepareVideoBlocking(raw, clips, dir.filePath("screen.mov"));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "prepareVideo failed: %s\n", failure.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("assemble: %.2f s\n", seconds);
    std::printf("assemble processor time: %.2f s\n", processorSeconds() - processorBefore);
    std::printf("assemble movie length: %.1f s\n", duration);
    std::printf("assemble movie size: %.1f MB\n", double(QFile(dir.filePath("screen.mov")).size()) / 1e6);
    return 0;
}
