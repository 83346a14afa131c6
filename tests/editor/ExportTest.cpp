#include "EditorTestSupport.h"

#include "capture/MovieProbe.h"
#include "core/RevealFile.h"
#include "editor/PreviewPlayer.h"
#include "support/PrivateSessionBus.h"
#include "support/SavedEnvironment.h"

#include <QImageReader>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(recording.ok); }

    std::unique_ptr<EditorModel> openWith(
        const std::function<void(EditSettings&)>& change, std::optional<EditorServices> services = {})
    {
        EditSettings settings;
        settings.zoomsInitialised = true;
        settings.captionsEnabled = false;
        settings.segments = keptSegments({ { 0, 10 } });
        change(settings);
        EXPECT_TRUE(saveEditSettings(recording.project, settings));
        return openEditor(recording.project, services ? *services : world.services());
    }

    // Starts an export to `path` and waits until it has ended.
    void exportTo(EditorModel& editor, const QString& path)
    {
        world.dialogs->destinations.push_back(path);
        QCoro::waitFor(editor.startExport());
        EXPECT_TRUE(spinUntil([&] { return !editor.exportProgress().has_value(); }, 60000));
    }

    QString output(const QString& name) const { return outputs.filePath(name); }

    EditorRecording recording;
    EditorWorld world;
    QTemporaryDir outputs;
};

TEST_F(ExportTest, MovieSizeFollowsTheAspectAndTheHeight)
{
    struct Case {
        AspectPreset aspect;
        std::int64_t height;
        QSizeF size;
    };
    const std::vector<Case> cases {
        { AspectPreset::wide, 720, { 1280, 720 } },
        { AspectPreset::tall, 720, { 720, 1280 } },
        { AspectPreset::wide, 2160, { 3840, 2160 } },
        { AspectPreset::classic, 1080, { 1440, 1080 } },
        { AspectPreset::square, 721, { 722, 722 } },
        // A height beyond any screen is held to 4320 lines.
        { AspectPreset::wide, 1000000, { 7680, 4320 } },
    };
    auto editor = openWith([](EditSettings&) {});
    for (const Case& c : cases) {
        EditSettings next = editor->settings();
        next.aspect = c.aspect;
        next.exportHeight = c.height;
        editor->setSettings(next);
        EXPECT_EQ(editor->exportRenderSize(), c.size) << rawString(c.aspect).toStdString() << " " << c.height;
    }
}

TEST_F(ExportTest, TheSuggestedNameIsTheFolderTheAspectAndTheFormat)
{
    EditorRecording named;
    const QString folder = QDir(named.dir.path()).filePath("Recording 2026-03-04 09.15.00");
    ASSERT_TRUE(QDir().mkpath(folder));
    named.project.folder = folder;
    ASSERT_TRUE(QFile::copy(EditorRecording::cachedMovie(10), named.project.screenMoviePath()));
    auto editor = openEditor(named.project, world.services());
    EditSettings next = editor->settings();
    next.aspect = AspectPreset::square;
    next.exportFormat = "gif";
    editor->setSettings(next);
    EXPECT_EQ(editor->suggestedExportName(), "Recording 2026-03-04 09.15.00 square.gif");
    next.exportFormat = "webm"; // anything but "gif" is an MP4
    editor->setSettings(next);
    EXPECT_EQ(editor->suggestedExportName(), "Recording 2026-03-04 09.15.00 square.mp4");
}

TEST_F(ExportTest, AGifIsSampledFifteenTimesASecondAt640Pixels)
{
    struct Case {
        AspectPreset aspect;
        std::vector<std::pair<double, double>> kept;
        QSize size;
        int frames;
    };
    const std::vector<Case> cases {
        { AspectPreset::wide, { { 0, 1 }, { 3, 4 } }, { 640, 360 }, 30 },
        { AspectPreset::tall, { { 2, 2.05 } }, { 360, 640 }, 1 },
        { AspectPreset::classic, { { 0, 0.2 } }, { 640, 480 }, 3 },
    };
    for (const Case& c : cases) {
        EditorRecording folder;
        EditSettings settings;
        settings.aspect = c.aspect;
        settings.exportFormat = "gif";
        settings.zoomsInitialised = true;
        settings.captionsEnabled = false;
        std::vector<Segment> kept;
        for (const auto& [start, end] : c.kept)
            kept.push_back(Segment { QUuid::createUuid(), start, end });
        settings.segments = kept;
        ASSERT_TRUE(saveEditSettings(folder.project, settings));
        auto editor = openEditor(folder.project, world.services());
        const QString path = output(rawString(c.aspect) + ".gif");
        exportTo(*editor, path);
        EXPECT_TRUE(world.dialogs->lastWasGif);
        QImageReader gif(path);
        EXPECT_EQ(gif.size(), c.size) << rawString(c.aspect).toStdString();
        EXPECT_EQ(gif.imageCount(), c.frames) << rawString(c.aspect).toStdString();
        EXPECT_TRUE(editor->message().isEmpty()) << editor->message().toStdString();
    }
}

TEST_F(ExportTest, AMovieIsWrittenAtItsSizeAndShownWhenDone)
{
    auto editor = openWith([](EditSettings& s) {
        s.exportHeight = 180;
        s.exportFPS = 30;
        s.segments = keptSegments({ { 1, 1.5 } });
    });
    QSignalSpy progress(editor.get(), &EditorModel::exportProgressChanged);
    const QString path = output("movie.mp4");
    exportTo(*editor, path);
    EXPECT_FALSE(world.dialogs->lastWasGif);
    EXPECT_EQ(world.revealed, std::vector<QString> { path });
    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.ok) << movie.error.toStdString();
    ASSERT_FALSE(movie.streams.empty());
    EXPECT_EQ(movie.streams[0].width, 320);
    EXPECT_EQ(movie.streams[0].height, 180);
    EXPECT_NEAR(movie.duration, 0.5, 0.05);
    EXPECT_GE(progress.count(), 2) << "from 0 to none at least";
    EXPECT_FALSE(editor->isPlaying());
}

// On a desktop where no file manager answers on the session bus and nothing opens folders, the
// finished export says where the file was saved.
TEST_F(ExportTest, AFileTheDesktopCannotShowIsNamedInTheMessage)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.connection().isConnected());
    SavedEnvironment saved { "PATH", "BROWSER", "DEFAULT_BROWSER" };
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    EditorServices services = world.services();
    services.revealFile = [&](const QString& path, std::function<void()> notShown) {
        revealFile(path, std::move(notShown), bus.connection());
    };
    auto editor = openWith(
        [](EditSettings& s) {
            s.exportHeight = 180;
            s.exportFPS = 30;
            s.segments = keptSegments({ { 1, 1.5 } });
        },
        services);
    const QString path = output("shown nowhere.mp4");
    exportTo(*editor, path);
    ASSERT_TRUE(spinUntil([&] { return !editor->message().isEmpty(); }, 30000));
    EXPECT_EQ(editor->message(), "The export is finished. It was saved as " + path);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(ExportTest, AFailedExportLeavesTheChosenFileAsItWas)
{
    // A recording whose size is unknown cannot be drawn in its own shape.
    recording.project.meta.pixelWidth = 0;
    recording.project.meta.pixelHeight = 0;
    auto editor = openWith([](EditSettings& s) {
        s.aspect = AspectPreset::original;
        s.segments = keptSegments({ { 0, 0.5 } });
    });
    const QString path = output("existing.mp4");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier export");
    }
    exportTo(*editor, path);
    EXPECT_TRUE(editor->message().startsWith("Export failed: ")) << editor->message().toStdString();
    EXPECT_TRUE(world.revealed.empty());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the earlier export");
}

TEST_F(ExportTest, AnExistingFileIsReplacedBySuccess)
{
    auto editor = openWith([](EditSettings& s) {
        s.exportFormat = "gif";
        s.segments = keptSegments({ { 0, 0.3 } });
    });
    const QString path = output("existing.gif");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier export");
    }
    exportTo(*editor, path);
    EXPECT_EQ(QImageReader(path).imageCount(), 4);
}

TEST_F(ExportTest, EditsDuringAnExportDoNotReachItAndASecondExportWaits)
{
    auto editor = openWith([](EditSettings& s) {
        s.exportFormat = "gif";
        s.backgroundKind = BackgroundKind::solid;
        s.solidColor = RGBA { 0, 0, 1, 1 };
        s.segments = keptSegments({ { 0, 2 } });
    });
    const QString path = output("frozen.gif");
    world.dialogs->destinations = { path, output("second.gif") };
    QCoro::waitFor(editor->startExport());
    ASSERT_TRUE(editor->exportProgress().has_value());
    EditSettings next = editor->settings();
    next.solidColor = RGBA { 1, 0, 0, 1 };
    editor->setSettings(next);
    QCoro::waitFor(editor->startExport());
    EXPECT_EQ(world.dialogs->destinations.size(), 1u) << "no dialog while an export runs";

    ASSERT_TRUE(spinUntil([&] { return !editor->exportProgress().has_value(); }, 60000));
    QImageReader gif(path);
    ASSERT_EQ(gif.imageCount(), 30);
    for (int i = 0; i < gif.imageCount(); ++i) {
        gif.jumpToImage(i);
        const QImage frame = gif.read();
        const QColor corner = frame.pixelColor(2, 2);
        EXPECT_GT(corner.blue(), 200) << "frame " << i;
        EXPECT_LT(corner.red(), 60) << "frame " << i;
    }
    EXPECT_FALSE(QFile::exists(output("second.gif")));
}

TEST_F(ExportTest, AnExportRightAfterACutShowsTheNewCut)
{
    auto editor = openWith([](EditSettings& s) {
        usePlainLook(s);
        s.exportFormat = "gif";
    });
    // The player's composition for this cut is still being built when the export starts.
    EditSettings next = editor->settings();
    next.segments = keptSegments({ { 0, 1 }, { 5, 6 } });
    editor->setSettings(next);
    const QString path = output("cut.gif");
    exportTo(*editor, path);
    QImageReader gif(path);
    ASSERT_EQ(gif.imageCount(), 30);
    for (int i = 0; i < 30; ++i) {
        gif.jumpToImage(i);
        const double source = i < 15 ? i / 15.0 : 5 + (i - 15) / 15.0;
        EXPECT_EQ(frameNumber(gif.read()), int(std::floor(source * kFixtureFPS + 1e-6))) << "frame " << i;
    }
}

TEST_F(ExportTest, CancellingTheDialogExportsNothing)
{
    auto editor = openWith([](EditSettings&) {});
    world.dialogs->destinations.push_back(std::nullopt);
    QCoro::waitFor(editor->startExport());
    EXPECT_FALSE(editor->exportProgress().has_value());
    EXPECT_TRUE(world.revealed.empty());
}

TEST_F(ExportTest, AnExportOutlivesItsEditor)
{
    auto editor = openWith([](EditSettings& s) {
        s.exportFormat = "gif";
        s.segments = keptSegments({ { 0, 3 } });
    });
    const QString path = output("after-close.gif");
    world.dialogs->destinations.push_back(path);
    QCoro::waitFor(editor->startExport());
    ASSERT_TRUE(editor->exportProgress().has_value());
    EXPECT_EQ(editor->close(), QString());
    editor.reset();

    ASSERT_TRUE(spinUntil([&] { return !world.revealed.empty(); }, 60000));
    EXPECT_EQ(world.revealed, std::vector<QString> { path });
    EXPECT_EQ(QImageReader(path).imageCount(), 45);
}

} // namespace
