// The library's cards with 500 recordings, each with its stored 720 × 450 thumbnail. Prints
// "name: value unit" lines: the program's resident memory once the first screen of cards shows
// its pictures, and again after scrolling through every card, with what the cards' pictures hold
// then.

#include "ProcessStatus.h"
#include "home/FakeHomeModel.h"
#include "home/views/LibraryPanel.h"
#include "home/views/RecordingCard.h"
#include "project/Project.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace tavelo;

namespace {

constexpr int kProjects = 500;

// Writes the folders to disk and returns the same projects, so the caller can hand them to the
// model without listing the directory. Each is dated an hour before the one ahead of it, which
// puts the newest first.
std::vector<Project> writeLibrary(const QString& root)
{
    std::vector<Project> projects;
    for (int i = 0; i < kProjects; ++i) {
        Project project;
        project.folder = QDir(root).filePath(QStringLiteral("Recording %1").arg(i));
        QDir().mkpath(project.folder);
        project.meta.pixelWidth = 2560;
        project.meta.pixelHeight = 1600;
        project.meta.scale = 2;
        project.meta.duration = 30 + i;
        project.meta.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * i);
        if (!saveRecordingMeta(project.folder, project.meta)) qFatal("meta.json could not be written");
        // Opening for writing is enough to create the movie file, which stays empty.
        QFile screen(project.screenMoviePath());
        if (!screen.open(QIODevice::WriteOnly)) qFatal("screen.mov could not be written");
        QImage picture(720, 450, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 37 % 360, 120, 200));
        picture.save(QDir(project.folder).filePath("thumbnail.jpg"), "JPEG", 80);
        projects.push_back(project);
    }
    return projects;
}

// Runs the event loop until the condition holds, or gives up after 60 seconds. The condition is
// tested first, so one that already holds returns true without handling any events.
bool waitFor(QApplication& app, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        app.processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Freed heap pages go back to the system before the reading, so that memory the allocator merely
// keeps for reuse does not count.
double residentMegabytes()
{
    malloc_trim(0);
    return double(statusKilobytes("VmRSS")) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the panel and so destroyed after it: the folders outlast the cards that show
    // them.
    QTemporaryDir root;
    const std::vector<Project> projects = writeLibrary(root.path());

    test::FakeHomeModel model;
    LibraryPanel panel(model);
    panel.resize(800, 720);
    panel.show();
    model.setRecents(projects);
    QScrollBar* bar = panel.scrollArea()->verticalScrollBar();
    const auto cards = [&] {
        std::vector<RecordingCard*> all;
        for (const auto& group : panel.grid()->groups())
            all.insert(all.end(), group.cards.begin(), group.cards.end());
        return all;
    };
    // Compares in the scrolled widget's coordinates: at scroll value 360, a viewport 720 high
    // covers rows 360 to 1079. A card partly in view must have its picture too; an empty grid
    // counts as loaded.
    const auto shownLoaded = [&] {
        const QRect view(QPoint(0, bar->value()), panel.scrollArea()->viewport()->size());
        for (RecordingCard* card : cards()) {
            const QRect place(card->mapTo(panel.scrollArea()->widget(), QPoint()), card->size());
            if (place.intersects(view) && card->thumbnail().isNull()) return false;
        }
        return true;
    };
    if (!waitFor(app, shownLoaded)) qFatal("the first cards showed no pictures");
    std::printf("library_cards_memory_at_start: %.0f MB\n", residentMegabytes());

    // Half a viewport per step makes neighbouring stops overlap, so no card is skipped. With a
    // step of 360 and a maximum of 1000, the stops are 0, 360, 720 and 1000.
    const int step = panel.scrollArea()->viewport()->height() / 2;
    for (int top = 0;; top = std::min(top + step, bar->maximum())) {
        bar->setValue(top);
        if (!waitFor(app, shownLoaded)) qFatal("cards scrolled to showed no pictures");
        // Tested after the wait, so the bottom cards are loaded as well.
        if (top == bar->maximum()) break;
    }
    // At four bytes a pixel a 720 × 450 picture takes 1,296,000 bytes, so 500 held at once would
    // come to 648 MB.
    double pictureBytes = 0;
    int held = 0;
    for (RecordingCard* card : cards()) {
        if (card->thumbnail().isNull()) continue;
        pictureBytes += double(card->thumbnail().sizeInBytes());
        ++held;
    }
    std::printf("library_cards_memory_after_scrolling: %.0f MB\n", residentMegabytes());
    std::printf("library_cards_pictures_held: %.1f MB\n", pictureBytes / 1e6);
    std::printf("library_cards_with_pictures: %d cards\n", held);
    return 0;
}
