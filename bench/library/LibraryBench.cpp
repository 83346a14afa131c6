// Reading the library: 200 recording folders, 10 of them an hour long (their "meta.json" holds
// 450,000 pointer samples, about 22 MB). Prints "name: value unit" lines: the library's listing
// (what the home window reads at start, after every take and on every activation) and what the
// listed projects hold in memory, beside the same for a full reading of every file; and the time
// from starting the home window to its first painted card with that library.

#include "home/FakeHomeModel.h"
#include "home/views/HomeView.h"
#include "home/views/RecordingCard.h"
#include "project/Project.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace tavelo;

namespace {

constexpr int kProjects = 200;
constexpr int kLongProjects = 10;
constexpr double kLongSeconds = 3600;
constexpr int kRuns = 5;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Bytes the allocator has handed out and not had back.
double heldBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

RecordingMeta recording(int index, std::mt19937& random)
{
    std::uniform_real_distribution<double> step(-0.004, 0.004);
    std::uniform_real_distribution<double> unit(0, 1);
    const bool long_ = index % (kProjects / kLongProjects) == 0;
    RecordingMeta meta;
    meta.pixelWidth = 2560;
    meta.pixelHeight = 1600;
    meta.scale = 2;
    meta.duration = long_ ? kLongSeconds : 30 + index;
    meta.hasCamera = index % 3 == 0;
    meta.cameraOffset = meta.hasCamera ? 0.12 : 0;
    meta.hasSystemAudio = false;
    meta.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * index);
    double x = 0.5, y = 0.5;
    for (int i = 0; i < int(meta.duration * 125); ++i) { // the pointer tracker's 8 ms
        x = std::clamp(x + step(random), 0.0, 1.0);
        y = std::clamp(y + step(random), 0.0, 1.0);
        meta.cursor.push_back({ i / 125.0, x, y });
    }
    for (int i = 0; i < int(meta.duration / 20); ++i)
        meta.clicks.push_back({ unit(random) * meta.duration, unit(random), unit(random) });
    if (index % 4 == 1) {
        meta.sourceURL = QStringLiteral("https://www.example.com/pricing");
        meta.goal = QStringLiteral("Compare the plans and start a trial.");
    }
    return meta;
}

void writeLibrary(const QString& root)
{
    std::mt19937 random(24);
    for (int i = 0; i < kProjects; ++i) {
        const QString name
            = (i % 4 == 1 ? QStringLiteral("Auto demo %1") : QStringLiteral("Recording %1")).arg(i);
        const QString folder = QDir(root).filePath(name);
        QDir().mkpath(folder);
        if (!saveRecordingMeta(folder, recording(i, random))) qFatal("meta.json could not be written");
        QFile screen(QDir(folder).filePath("screen.mov"));
        if (!screen.open(QIODevice::WriteOnly)) qFatal("screen.mov could not be written");
        // Every card has shown once before, so its picture is stored.
        QImage picture(720, 450, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 37 % 360, 120, 200));
        picture.save(QDir(folder).filePath("thumbnail.jpg"), "JPEG", 80);
    }
}

struct Figures {
    double milliseconds = 0; // median of the runs
    double megabytes = 0; // held by the listed projects
};

Figures measure(const QString& root, MetaDetail detail, int runs)
{
    std::vector<double> times;
    double megabytes = 0;
    for (int run = 0; run < runs; ++run) {
        malloc_trim(0);
        const double before = heldBytes();
        const auto start = std::chrono::steady_clock::now();
        std::vector<Project> projects = listProjects(root, detail);
        times.push_back(millisecondsSince(start));
        megabytes = (heldBytes() - before) / 1e6;
        if (projects.size() != std::size_t(kProjects))
            qFatal("the library lists %zu projects", projects.size());
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], megabytes };
}

// The home window as the application starts it: shown at once, the library listed off the GUI
// thread and filled in. Prints "painted" once the first card has been drawn.
int firstPaint(int argc, char** argv, const QString& root)
{
    QApplication app(argc, argv);
    test::FakeHomeModel model;
    HomeView home(model);
    home.resize(1120, 720);
    home.show();
    bool painted = false;
    struct CardPaints : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && qobject_cast<RecordingCard*>(watched)) onPaint();
            return false;
        }
    } filter;
    filter.onPaint = [&] {
        if (painted) return;
        painted = true;
        // After this paint has been drawn.
        QTimer::singleShot(0, &app, [&] {
            std::printf("painted\n");
            std::fflush(stdout);
            app.quit();
        });
    };
    app.installEventFilter(&filter);
    QCoro::connect(listLibrary(root), &home,
        [&](std::vector<Project> projects) { model.setRecents(std::move(projects)); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--first-paint")
        return firstPaint(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    writeLibrary(root.path());
    listProjects(root.path(), MetaDetail::summary); // the files in the page cache, as after a take

    const Figures summary = measure(root.path(), MetaDetail::summary, kRuns);
    std::printf("library_listing: %.1f ms\n", summary.milliseconds);
    std::printf("library_memory: %.2f MB\n", summary.megabytes);

    std::vector<double> paints;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto start = std::chrono::steady_clock::now();
        child.start(QString::fromLocal8Bit(argv[0]), { QStringLiteral("--first-paint"), root.path() });
        while (!child.canReadLine() && child.state() != QProcess::NotRunning)
            child.waitForReadyRead(30000);
        if (!child.readLine().startsWith("painted")) qFatal("the home window did not paint its library");
        paints.push_back(millisecondsSince(start));
        child.waitForFinished(10000);
    }
    std::sort(paints.begin(), paints.end());
    std::printf("first_paint: %.0f ms\n", paints[paints.size() / 2]);

    // For comparison: reading every file in full, as the library did before.
    const Figures full = measure(root.path(), MetaDetail::full, 1);
    std::printf("library_listing_full_read: %.1f ms\n", full.milliseconds);
    std::printf("library_memory_full_read: %.1f MB\n", full.megabytes);
    return 0;
}
