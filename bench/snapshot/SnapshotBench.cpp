// Rebuilding the render snapshot of a 60-minute recording (it happens on every settings change,
// slider drags included) and analysing 60 minutes of voice. Prints "name: value unit" lines.

#include "media/MediaFixture.h"
#include "media/VoiceAnalysis.h"
#include "render/RenderSnapshot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace tavelo;

namespace {

constexpr double kMinutes = 60;
constexpr double kDuration = kMinutes * 60;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

RecordingMeta longRecording(std::mt19937& random)
{
    std::uniform_real_distribution<double> step(-0.004, 0.004);
    std::uniform_real_distribution<double> unit(0, 1);
    RecordingMeta meta;
    meta.pixelWidth = 3024;
    meta.pixelHeight = 1964;
    meta.scale = 2;
    meta.duration = kDuration;
    double x = 0.5, y = 0.5;
    for (int i = 0; i < int(kDuration * 125); ++i) { // the pointer tracker's 8 ms
        x = std::clamp(x + step(random), 0.0, 1.0);
        y = std::clamp(y + step(random), 0.0, 1.0);
        meta.cursor.push_back({ i / 125.0, x, y });
    }
    for (int i = 0; i < 200; ++i)
        meta.clicks.push_back({ (i + unit(random)) * kDuration / 200, unit(random), unit(random) });
    return meta;
}

EditSettings busySettings(std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    EditSettings settings;
    for (int i = 0; i < 50; ++i) {
        const double start = (i + unit(random) * 0.5) * kDuration / 50;
        settings.zooms.push_back(
            { QUuid::createUuid(), start, start + 2 + unit(random) * 20, unit(random), unit(random), 1.8 });
    }
    for (int i = 0; i < 1000; ++i) {
        const double start = i * kDuration / 1000;
        settings.captions.push_back({ QUuid::createUuid(), start, start + 3,
            QStringLiteral("Caption line number %1 of the narration").arg(i) });
    }
    for (int i = 0; i < 20; ++i)
        settings.segments.push_back({ QUuid::createUuid(), i * 180.0, i * 180.0 + 150 });
    return settings;
}

void pinToOneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::max(0, sched_getcpu()), &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pinToOneCore();

    // 60 minutes of speech-like sound (a voiced tone in bursts over a little noise) as the
    // recorder writes it: 48 kHz stereo AAC. One minute is encoded and repeated without re-encoding.
    QTemporaryDir dir;
    const QString minute = dir.filePath("minute.m4a");
    const QString movie = dir.filePath("hour.m4a");
    QString error;
    if (!test::makeMediaFixture(
            { "-f", "lavfi", "-i",
                "aevalsrc='0.5*sin(2*PI*180*t)*gt(sin(2*PI*1.3*t),0)+0.05*random(0)':s=48000:d=60", "-ac",
                "2", "-c:a", "aac", "-b:a", "128k" },
            minute, &error)
        || !test::makeMediaFixture(
            { "-stream_loop", QString::number(int(kMinutes) - 1), "-i", minute, "-c", "copy" }, movie,
            &error)) {
        std::fprintf(stderr, "could not make the sound fixture: %s\n", qPrintable(error));
        return 1;
    }

    const auto analysisStart = std::chrono::steady_clock::now();
    const VoiceTrack voice = readVoiceTrack(movie);
    const double analysis = secondsSince(analysisStart);
    if (voice.level.size() < std::size_t(kDuration * 60)) {
        std::fprintf(stderr, "voice analysis gave %zu frames\n", voice.level.size());
        return 1;
    }
    std::printf("voice_analysis_60min: %.2f s\n", analysis);
    std::printf("voice_analysis_speed: %.0f x realtime\n", kDuration / analysis);

    std::mt19937 random(7);
    const RecordingMeta meta = longRecording(random);
    const EditSettings settings = busySettings(random);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const RenderSnapshot snapshot(meta, settings, voice, kDuration, dir.path());
        const double ms = secondsSince(start) * 1000;
        if (snapshot.cursorX().size() != std::size_t(kDuration * 60 + 2)) return 1;
        if (i > 0) times.push_back(ms); // the first one warms the allocator
    }
    std::sort(times.begin(), times.end());
    std::printf("snapshot_rebuild_median: %.2f ms\n", (times[9] + times[10]) / 2);
    std::printf("snapshot_rebuild_max: %.2f ms\n", times.back());
    return 0;
}
