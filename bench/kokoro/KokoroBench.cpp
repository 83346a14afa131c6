// The Kokoro network's speed: seconds of work per second of speech (the real-time factor) for one
// narration line, on the weights given or else on random weights of the real shape (written once
// into the bench cache by tests/voice/models/make_kokoro_model.py; the arithmetic is the same
// whatever the values). With OUT, the samples (32-bit float, 24 kHz) are written there and the
// durations printed, so that another engine's output on the same weights can be compared with them.
//
//   bench_kokoro [WEIGHTS.safetensors [THREADS [OUT.f32]]]
//
// Figures: kokoro_load_s (the network built from the file); kokoro_first_rtf (the first line after
// loading) and kokoro_rtf (the same line again) on all the processors this process may use with at
// most the voices' thread count (a line takes as many as are idle before it; exactly THREADS when
// given), with the threads and the processor time that each took; kokoro_rtf_2cores (a network of
// its own held to two of those processors, its second line; left out when THREADS is given);
// kokoro_peak_rss_mb.

#include "BenchFixture.h"
#include "BuildPaths.h"
#include "HeldProcessors.h"
#include "ProcessStatus.h"
#include "core/ComputeThreads.h"
#include "voice/KokoroNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>

namespace {

struct Timing {
    int threads; // the line was computed on
    double seconds; // wall clock
    double processor; // all threads' processor time
    double audio; // seconds of speech
};

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString weights = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (weights.isEmpty()) {
        weights = tavelo::bench::cachedFixture(QStringLiteral(TAVELO_BENCH_CACHE_DIR),
            QStringLiteral("kokoro-random.safetensors"), [](const QString& path) {
                return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                           { QStringLiteral(TAVELO_SOURCE_DIR "/tests/voice/models/make_kokoro_model.py"),
                               path, QStringLiteral("--shape"), QStringLiteral("full") })
                    == 0;
            });
        if (weights.isEmpty()) {
            std::fprintf(stderr, "Could not write the random Kokoro weights.\n");
            return 1;
        }
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : tavelo::computeThreads();

    // "Click New invoice in the top right corner.", as Kokoro ids.
    const std::vector<int> ids { 50, 83, 156, 43, 102, 16, 61, 135, 57, 4, 68 };
    std::vector<float> style(tavelo::KokoroNetwork::kStyleSize);
    for (size_t i = 0; i < style.size(); ++i)
        style[i] = 0.3f * float(std::sin(0.7 * double(i)));

    QElapsedTimer loading;
    loading.start();
    const auto use
        = argc > 2 ? tavelo::KokoroNetwork::ThreadUse::Fixed : tavelo::KokoroNetwork::ThreadUse::UpToIdle;
    auto network = std::make_unique<tavelo::KokoroNetwork>(weights, threads, use);
    std::printf("kokoro_load_s: %.2f s\n", double(loading.elapsed()) / 1000.0);

    tavelo::KokoroNetwork::Speech speech;
    const auto line = [&](tavelo::KokoroNetwork& voice) {
        QElapsedTimer work;
        const double processor = processorSeconds();
        work.start();
        speech = voice.synthesize(ids, style);
        const Timing timing { speech.threads, double(work.nsecsElapsed()) / 1e9,
            processorSeconds() - processor, double(speech.samples.size()) / 24000.0 };
        return timing;
    };
    const Timing first = line(*network);
    const Timing again = line(*network);
    std::printf("kokoro_threads: %d at most\n", threads);
    std::printf("kokoro_audio_s: %.2f s\n", again.audio);
    std::printf("kokoro_first_rtf: %.3f (%.2f s, processor %.2f s, %d threads)\n",
        first.seconds / first.audio, first.seconds, first.processor, first.threads);
    std::printf("kokoro_rtf: %.3f (%.2f s, processor %.2f s, %d threads)\n", again.seconds / again.audio,
        again.seconds, again.processor, again.threads);

    if (argc <= 2) {
        network.reset();
        cpu_set_t saved;
        if (!holdToProcessors(2, saved)) {
            std::fprintf(stderr, "Could not hold the threads to 2 processors\n");
            return 1;
        }
        const int fewThreads = tavelo::computeThreads();
        tavelo::KokoroNetwork two(weights, fewThreads);
        line(two);
        const Timing held = line(two);
        std::printf("kokoro_rtf_2cores: %.3f (%.2f s, processor %.2f s, %d threads)\n",
            held.seconds / held.audio, held.seconds, held.processor, held.threads);
        releaseProcessors(saved);
    }
    std::printf("kokoro_peak_rss_mb: %.0f MB\n", double(statusKilobytes("VmHWM")) / 1024);

    if (argc > 3) {
        std::fprintf(stderr, "durations");
        for (int frames : speech.durations)
            std::fprintf(stderr, " %d", frames);
        std::fprintf(stderr, "\n");
        QFile out(QString::fromLocal8Bit(argv[3]));
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(reinterpret_cast<const char*>(speech.samples.data()),
            qint64(speech.samples.size() * sizeof(float)));
    }
    return 0;
}
