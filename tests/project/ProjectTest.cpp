#include "project/Project.h"
#include "project/AutoZooms.h"
#include "project/Bounds.h"
#include "project/ProjectLogging.h"
#include "project/Uuid.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelo;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RecordingMeta metaAt(double createdAt, bool hasCamera = false)
{
    RecordingMeta meta;
    meta.pixelWidth = 1920;
    meta.pixelHeight = 1080;
    meta.scale = 1;
    meta.duration = 10;
    meta.clicks = { { 3.0, 0.2, 0.2 }, { 4.0, 0.8, 0.8 } };
    meta.hasCamera = hasCamera;
    meta.cameraOffset = hasCamera ? 0.12 : 0;
    meta.createdAt = dateFromReferenceSeconds(createdAt);
    meta.hasSystemAudio = true;
    return meta;
}

// A recording folder with "meta.json" and an empty "screen.mov".
Project makeProject(
    const QString& root, const QString& name, const RecordingMeta& meta, bool withScreen = true)
{
    const QString folder = root + "/" + name;
    QDir().mkpath(folder);
    QString error;
    EXPECT_TRUE(saveRecordingMeta(folder, meta, &error)) << error.toStdString();
    if (withScreen) writeFile(folder + "/screen.mov", "");
    return Project { folder, meta };
}

class ProjectFolder : public ::testing::Test {
protected:
    QTemporaryDir root;
    Project project = makeProject(root.path(), "Recording 2026-01-02 10.00.00", metaAt(800000000));

    void writeEdit(const QByteArray& bytes) { writeFile(project.editPath(), bytes); }
    QString badPath() const { return project.editPath() + ".bad"; }
};

QStringList folderNames(const std::vector<Project>& projects)
{
    QStringList names;
    for (const Project& p : projects)
        names << QFileInfo(p.folder).fileName();
    return names;
}

} // namespace

TEST(ProjectsRoot, IsTheVideosFolderPlusTavelo)
{
    test::TempHome home;
    const QString homePath = QDir::homePath();
    EXPECT_EQ(projectsRoot(), homePath + "/Videos/Tavelo") << "the XDG default";
    EXPECT_TRUE(listProjects().empty());
    EXPECT_FALSE(QFileInfo::exists(projectsRoot())) << "listing creates nothing";

    // A user whose videos folder has another name, set in the XDG user folders.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir().mkpath(config));
    writeFile(config + "/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    EXPECT_EQ(projectsRoot(), homePath + "/Filme/Tavelo");
}

TEST(ListProjects, KeepsOnlyReadableProjectsNewestFirst)
{
    QTemporaryDir root;
    makeProject(root.path(), "older", metaAt(100));
    makeProject(root.path(), "newer", metaAt(300));
    makeProject(root.path(), "no movie", metaAt(500), false);
    QDir().mkpath(root.path() + "/no meta");
    writeFile(root.path() + "/no meta/screen.mov", "");
    const Project numberAsBool = makeProject(root.path(), "camera is 1", metaAt(600));
    QByteArray spoiled = readFile(numberAsBool.metaPath()).replace("\"hasCamera\":false", "\"hasCamera\":1");
    ASSERT_TRUE(spoiled.contains("\"hasCamera\":1"));
    writeFile(numberAsBool.metaPath(), spoiled);
    const Project truncated = makeProject(root.path(), "truncated", metaAt(700));
    writeFile(truncated.metaPath(), readFile(truncated.metaPath()).chopped(10));
    writeFile(root.path() + "/plain file", "x");
    writeFile(root.path() + "/.hidden", "x");

    const auto projects = listProjects(root.path());
    EXPECT_EQ(folderNames(projects), (QStringList { "newer", "older" }));
    EXPECT_EQ(projects[0].meta, metaAt(300));
    EXPECT_EQ(readFile(numberAsBool.metaPath()), spoiled)
        << "a folder that is not a project is left untouched";
}

TEST(ListProjects, MissingRootIsEmptyAndNotCreated)
{
    QTemporaryDir parent;
    const QString root = parent.path() + "/Tavelo";
    EXPECT_TRUE(listProjects(root).empty());
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(ListProjects, EqualDatesKeepTheFileSystemOrder)
{
    QTemporaryDir root;
    for (const char* name : { "a", "b", "c", "d", "e" })
        makeProject(root.path(), name, metaAt(42));
    const QStringList fileSystemOrder
        = QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    EXPECT_EQ(folderNames(listProjects(root.path())), fileSystemOrder);
}

TEST(ListProjects, HostileNumbersStillList)
{
    QTemporaryDir root;
    RecordingMeta meta = metaAt(1);
    meta.duration = 1e12;
    meta.scale = 1e9;
    meta.pixelWidth = std::numeric_limits<std::int64_t>::max();
    makeProject(root.path(), "huge", meta);
    const auto projects = listProjects(root.path());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].meta.duration, 1e12) << "stored values are kept as read";
}

TEST(Project, IdentityIsTheFolder)
{
    const Project a { QStringLiteral("/videos/Tavelo/one"), metaAt(1) };
    const Project b { QStringLiteral("/videos/Tavelo/one"), metaAt(2, true) };
    const Project c { QStringLiteral("/videos/Tavelo/one/"), metaAt(1) };
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, c) << "compared exactly as stored";
}

TEST_F(ProjectFolder, WithoutEditFileLoadsCompletedDefaults)
{
    for (const bool camera : { false, true }) {
        project.meta.hasCamera = camera;
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_FALSE(load.damaged);
        EditSettings expected;
        expected.zooms = load.settings.zooms;
        expected.zoomsInitialised = true;
        expected.segments = load.settings.segments;
        expected.overlayMode = camera ? OverlayMode::webcam : OverlayMode::avatar;
        EXPECT_EQ(load.settings, expected);
        ASSERT_EQ(load.settings.zooms.size(), 2u);
        EXPECT_DOUBLE_EQ(load.settings.zooms[0].start, 2.55);
        EXPECT_EQ(load.settings.zooms[0].scale, 1.8);
        ASSERT_EQ(load.settings.segments.size(), 1u);
        EXPECT_EQ(load.settings.segments[0].start, 0.0);
        EXPECT_EQ(load.settings.segments[0].end, 10.0);
        EXPECT_FALSE(QFileInfo::exists(project.editPath())) << "loading writes nothing";
    }
}

TEST_F(ProjectFolder, MergesTheFileOverTheDefaultsAndCompletes)
{
    const QString zoom = QStringLiteral(R"({"id":"%1","start":1,"end":2,"x":0.5,"y":0.5,"scale":2})");
    const QString threeZooms
        = QStringLiteral("[%1,%2,%3]")
              .arg(zoom.arg(uuidString(QUuid::createUuid())), zoom.arg(uuidString(QUuid::createUuid())),
                  zoom.arg(uuidString(QUuid::createUuid())));
    struct Case {
        const char* name;
        QString file;
        bool hasCamera;
        std::function<void(const EditSettings&)> check;
    };
    const Case cases[] = {
        { "only padding", R"({"padding":0.1})", false,
            [](const EditSettings& s) {
                EditSettings expected;
                expected.padding = 0.1;
                expected.zooms = s.zooms;
                expected.zoomsInitialised = true;
                expected.segments = s.segments;
                expected.overlayMode = OverlayMode::avatar;
                EXPECT_EQ(s, expected);
                EXPECT_EQ(s.zooms.size(), 2u);
            } },
        { "initialised without zooms stays without", R"({"zoomsInitialised":true,"zooms":[]})", false,
            [](const EditSettings& s) { EXPECT_TRUE(s.zooms.empty()); } },
        { "regions of an uninitialised file are replaced",
            QStringLiteral(R"({"zoomsInitialised":false,"zooms":%1,"zoomScale":2.5})").arg(threeZooms), false,
            [](const EditSettings& s) {
                ASSERT_EQ(s.zooms.size(), 2u);
                EXPECT_EQ(s.zooms[0].scale, 2.5) << "made with the file's own zoom scale";
                EXPECT_TRUE(s.zoomsInitialised);
            } },
        { "regions of an initialised file are kept",
            QStringLiteral(R"({"zoomsInitialised":true,"zooms":%1})").arg(threeZooms), false,
            [](const EditSettings& s) { EXPECT_EQ(s.zooms.size(), 3u); } },
        { "camera keeps webcam", R"({"overlayMode":"webcam"})", true,
            [](const EditSettings& s) { EXPECT_EQ(s.overlayMode, OverlayMode::webcam); } },
        { "no camera keeps none", R"({"overlayMode":"none"})", false,
            [](const EditSettings& s) { EXPECT_EQ(s.overlayMode, OverlayMode::none); } },
        { "unknown key is ignored", R"({"padding":0.2,"futureKey":{"a":[1,2]}})", false,
            [](const EditSettings& s) { EXPECT_EQ(s.padding, 0.2); } },
        { "kept segments stay",
            R"({"segments":[{"id":"6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6","start":1,"end":4}]})", false,
            [](const EditSettings& s) {
                ASSERT_EQ(s.segments.size(), 1u);
                EXPECT_EQ(s.segments[0].end, 4.0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.meta.hasCamera = c.hasCamera;
        writeEdit(c.file.toUtf8());
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_FALSE(load.damaged);
        EXPECT_TRUE(load.fallenBackKeys.empty());
        c.check(load.settings);
        EXPECT_FALSE(QFileInfo::exists(badPath()));
    }
}

// The damaged file is a soft failure: the editor opens with defaults, and one line in the quiet
// "tavelo.project" category says which file and why, naming the recording's folder but no path.
TEST_F(ProjectFolder, DamagedEditSettingsAreLoggedOnceWithoutThePath)
{
    EXPECT_FALSE(lcProject().isInfoEnabled()) << "quiet by default";
    test::LogCapture log(QStringLiteral("tavelo.project"));
    writeEdit(R"({"aspect":"cinema","padding":0.1})");
    const EditSettingsLoad load = loadEditSettings(project);
    ASSERT_TRUE(load.damaged);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    const QString line = lines.front();
    EXPECT_TRUE(line.contains("edit.json of Recording 2026-01-02 10.00.00 is damaged")) << line.toStdString();
    EXPECT_TRUE(line.contains("defaults for aspect")) << line.toStdString();
    EXPECT_TRUE(line.contains("copy kept: edit.json.bad")) << line.toStdString();
    EXPECT_FALSE(line.contains(root.path())) << line.toStdString();
}

TEST_F(ProjectFolder, BadKeysFallBackAloneAndTheOriginalIsKept)
{
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<QString> fallenBack;
    };
    const Case cases[] = {
        { "unknown aspect", R"({"aspect":"cinema","padding":0.1,"exportFPS":30})", { "aspect" } },
        { "fractional frame rate", R"({"exportFPS":29.97,"padding":0.1})", { "exportFPS" } },
        { "colour without alpha", R"({"solidColor":{"r":1,"g":0,"b":0},"padding":0.1})", { "solidColor" } },
        { "null and wrong types", R"({"padding":0.1,"shadow":null,"showCursor":1,"captionX":"0.5"})",
            { "shadow", "showCursor", "captionX" } },
        { "bad identifier", R"({"padding":0.1,"captions":[{"id":"x","start":0,"end":1,"text":"hi"}]})",
            { "captions" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(badPath());
        writeEdit(c.file);
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_TRUE(load.damaged);
        EXPECT_EQ(load.fallenBackKeys, c.fallenBack);
        EXPECT_EQ(load.settings.padding, 0.1) << "the good keys are kept";
        if (c.file.contains("exportFPS\":30")) {
            EXPECT_EQ(load.settings.exportFPS, 30);
        }
        EXPECT_EQ(load.backupPath, badPath());
        EXPECT_EQ(readFile(badPath()), c.file);
        EXPECT_EQ(readFile(project.editPath()), c.file) << "the file itself is not touched";
    }
}

TEST_F(ProjectFolder, InvalidJsonGivesDefaultsAndKeepsTheOriginal)
{
    for (const QByteArray& file :
        { QByteArray(R"({"padding":0.1,"aspect":"tall")"), QByteArray("[1,2]"), QByteArray("\"text\""),
            QByteArray(""), QByteArray("\xff\xfe{}"), QByteArray(R"({"padding":1e999})") }) {
        SCOPED_TRACE(file.toStdString());
        QFile::remove(badPath());
        writeEdit(file);
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_TRUE(load.damaged);
        EXPECT_EQ(load.settings.padding, EditSettings {}.padding);
        EXPECT_EQ(load.settings.zooms.size(), 2u) << "completed like a fresh project";
        EXPECT_EQ(readFile(badPath()), file);
    }
}

TEST_F(ProjectFolder, EachDamagedFileIsKeptBesideTheEarlierCopies)
{
    writeFile(badPath(), "the first damaged file");
    struct Case {
        QByteArray file;
        QString keptAs;
    };
    const Case cases[] = {
        { R"({"aspect":"cinema"})", badPath() + "-2" },
        { R"({"aspect":"movie"})", badPath() + "-3" },
        // The same damaged file opened again is not copied a second time.
        { R"({"aspect":"cinema"})", badPath() + "-2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeEdit(c.file);
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_TRUE(load.damaged);
        EXPECT_EQ(load.backupPath, c.keptAs);
        EXPECT_EQ(readFile(load.backupPath), c.file);
        EXPECT_EQ(readFile(badPath()), QByteArray("the first damaged file")) << "never overwritten";
    }
    EXPECT_FALSE(QFileInfo::exists(badPath() + "-4"));
}

TEST_F(ProjectFolder, UnusableZoomsAreMadeAgain)
{
    writeEdit(
        R"({"zoomsInitialised":true,"zooms":[{"id":"6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6","start":1}]})");
    const EditSettingsLoad load = loadEditSettings(project);
    EXPECT_EQ(load.fallenBackKeys, std::vector<QString> { "zooms" });
    EXPECT_TRUE(load.settings.zoomsInitialised);
    EXPECT_EQ(load.settings.zooms.size(), 2u) << "the automatic zooms from the clicks";
}

TEST_F(ProjectFolder, SavedSettingsLoadBackEqual)
{
    EditSettings settings = loadEditSettings(project).settings;
    settings.aspect = AspectPreset::square;
    settings.captions.push_back({ QUuid::createUuid(), 1, 2.5, QStringLiteral("Welcome") });
    settings.zooms.pop_back();
    QString error;
    ASSERT_TRUE(saveEditSettings(project, settings, &error)) << error.toStdString();
    const EditSettingsLoad load = loadEditSettings(project);
    EXPECT_FALSE(load.damaged);
    EXPECT_EQ(load.settings, settings);
}

TEST_F(ProjectFolder, FailedWritesAreReportedAndKeepTheOldFile)
{
    writeEdit(R"({"padding":0.1})");
    EditSettings nan;
    nan.padding = std::numeric_limits<double>::quiet_NaN();
    QString error;
    EXPECT_FALSE(saveEditSettings(project, nan, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(project.editPath()), QByteArray(R"({"padding":0.1})"));

    error.clear();
    EXPECT_FALSE(saveEditSettings(Project { root.path() + "/gone", {} }, EditSettings {}, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(saveRecordingMeta(root.path() + "/gone", metaAt(1), &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(saveRecordingMeta(project.folder, RecordingMeta {}, &error)) << "no creation time";
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(*decodeRecordingMeta(readFile(project.metaPath())), metaAt(800000000));
}

TEST_F(ProjectFolder, HostileFilesLoadAndKeepTheirStoredValues)
{
    project.meta.duration = 1e12;
    project.meta.clicks = { { 1e11, 0.5, 0.5 }, { -5, 7, -3 }, { 1, 1e300, -1e300 } };
    const QByteArray file = R"({"cursorSize":1e9,"captionFontSize":1e9,"padding":0.75,
        "backgroundImage":"../../../etc/passwd","backgroundKind":"image","exportHeight":9223372036854775807,
        "exportFPS":-1,"gradientIndex":-9000000000,"avatarIndex":99,"zoomScale":0.001,"overlaySize":1e200,
        "segments":[],"zoomsInitialised":false})";
    writeEdit(file);
    const EditSettingsLoad load = loadEditSettings(project);
    EXPECT_FALSE(load.damaged) << "legal though absurd";
    const EditSettings& s = load.settings;
    EXPECT_EQ(s.cursorSize, 1e9);
    EXPECT_EQ(s.padding, 0.75);
    EXPECT_EQ(s.backgroundImage, QStringLiteral("../../../etc/passwd"));
    EXPECT_TRUE(safeBackgroundImagePath(project.folder, s.backgroundImage).isEmpty());
    EXPECT_EQ(boundedPadding(s.padding), kMaxPadding);
    EXPECT_EQ(boundedBitmapSide(s.cursorSize * project.meta.scale), kMaxBitmapSide);
    EXPECT_EQ(boundedExportHeight(s.exportHeight), kMaxExportHeight);
    EXPECT_EQ(boundedExportFPS(s.exportFPS), kMinExportFPS);
    ASSERT_EQ(s.segments.size(), 1u);
    EXPECT_EQ(s.segments[0].end, kMaxRecordingDuration) << "a hostile duration does not reach the file";
    for (const ZoomRegion& z : s.zooms)
        EXPECT_LE(z.end, kMaxRecordingDuration);
}

TEST_F(ProjectFolder, UnreadableEditFileIsReportedAndItsSaveFails)
{
    // A folder in place of the file: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(project.editPath()));
    const EditSettingsLoad load = loadEditSettings(project);
    EXPECT_TRUE(load.damaged);
    EXPECT_FALSE(load.backupError.isEmpty());
    EXPECT_EQ(load.settings.segments.size(), 1u);
    QString error;
    EXPECT_FALSE(saveEditSettings(project, load.settings, &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// A JSON object text with a value nested `depth` arrays deep placed first, in the middle or last
// among `keys` (an object text without its braces).
QByteArray withDeepValue(const QByteArray& keys, const char* where, int depth)
{
    const QByteArray deep = "\"deep\":" + QByteArray(depth, '[') + QByteArray(depth, ']');
    if (qstrcmp(where, "first") == 0) return "{" + deep + "," + keys + "}";
    if (qstrcmp(where, "last") == 0) return "{" + keys + "," + deep + "}";
    // The first comma between two keys past the middle (outside arrays, objects and texts).
    qsizetype comma = -1;
    int level = 0;
    bool inText = false;
    for (qsizetype i = 0; i < keys.size() && comma < 0; ++i) {
        const char c = keys[i];
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            ++level;
        } else if (c == ']' || c == '}') {
            --level;
        } else if (c == ',' && level == 0 && i >= keys.size() / 2) {
            comma = i;
        }
    }
    return "{" + keys.left(comma) + "," + deep + keys.mid(comma) + "}";
}

} // namespace

TEST_F(ProjectFolder, DeeplyNestedValuesAreRefusedAsDamageWherever)
{
    // Deep enough to overflow the stack of a recursive copy, even under AddressSanitizer.
    constexpr int kDepth = 100000;
    const QByteArray metaKeys = readFile(project.metaPath()).mid(1).chopped(1);
    const QByteArray editKeys = R"("padding":0.1,"shadow":0.2,"cornerRadius":5)";
    for (const char* where : { "first", "middle", "last" }) {
        SCOPED_TRACE(where);
        const QByteArray meta = withDeepValue(metaKeys, where, kDepth);
        writeFile(project.metaPath(), meta);
        EXPECT_FALSE(decodeRecordingMeta(meta));
        EXPECT_TRUE(listProjects(root.path()).empty()) << "the folder is left out";
        EXPECT_TRUE(listProjects(root.path(), MetaDetail::summary).empty()) << "by the library too";

        QFile::remove(badPath());
        const QByteArray edit = withDeepValue(editKeys, where, kDepth);
        writeEdit(edit);
        const EditSettingsLoad load = loadEditSettings(project);
        EXPECT_TRUE(load.damaged);
        EXPECT_EQ(load.settings.padding, EditSettings {}.padding) << "the whole file falls back";
        EXPECT_EQ(load.backupPath, badPath());
        EXPECT_EQ(readFile(badPath()), edit);
    }
    // Nesting that real files and their unknown keys use is still read.
    const QByteArray shallow = withDeepValue(editKeys, "middle", 20);
    writeEdit(shallow);
    EXPECT_FALSE(loadEditSettings(project).damaged);
    writeFile(project.metaPath(), withDeepValue(metaKeys, "middle", 20));
    EXPECT_EQ(listProjects(root.path()).size(), 1u);
    EXPECT_EQ(listProjects(root.path(), MetaDetail::summary).size(), 1u);
}

TEST_F(ProjectFolder, OnlyRegularFilesOfAProjectsSizeAreRead)
{
    struct Case {
        const char* name;
        // Puts something in place of the file at the path; `limit` is that file's size limit.
        std::function<bool(const QString& path, qint64 limit)> make;
    };
    const Case cases[] = {
        { "a named pipe nobody writes to",
            [](const QString& path, qint64) {
                return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
            } },
        { "a link to an endless device",
            [](const QString& path, qint64) { return QFile::link("/dev/zero", path); } },
        { "a file larger than any project writes",
            [](const QString& path, qint64 limit) {
                QFile file(path);
                // Sparse: it takes no room on the disk.
                return file.open(QIODevice::WriteOnly) && file.resize(limit + 1);
            } },
    };
    const QByteArray meta = readFile(project.metaPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(project.metaPath());
        QFile::remove(project.editPath());
        QFile::remove(badPath());
        ASSERT_TRUE(c.make(project.metaPath(), kMaxMetaFileBytes));
        ASSERT_TRUE(c.make(project.editPath(), kMaxEditFileBytes));
        // Listed in full (as opening reads it) and as the library's summary. A blocked open would
        // hang here for ever; the pipes are opened for writing afterwards only to free such a reader.
        auto listing = std::async(std::launch::async, [&] {
            std::vector<Project> both = listProjects(root.path());
            for (Project& p : listProjects(root.path(), MetaDetail::summary))
                both.push_back(std::move(p));
            return both;
        });
        auto loading = std::async(std::launch::async, [&] { return loadEditSettings(project); });
        const bool listed = listing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const bool loaded = loading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!listed || !loaded) {
            for (const QString& path : { project.metaPath(), project.editPath() })
                ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "reading blocked";
        }
        EXPECT_TRUE(listing.get().empty()) << "the folder is left out";
        const EditSettingsLoad load = loading.get();
        EXPECT_TRUE(load.damaged);
        EXPECT_FALSE(load.backupError.isEmpty());
        EXPECT_EQ(load.settings.segments.size(), 1u) << "completed defaults";
    }
    QFile::remove(project.metaPath());
    writeFile(project.metaPath(), meta);
    EXPECT_EQ(listProjects(root.path()).size(), 1u);
}
