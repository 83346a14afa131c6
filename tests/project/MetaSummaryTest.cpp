#include "project/Project.h"
#include "project/RecordingMeta.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

// A file as the recorder writes it, with samples and clicks, and whatever extra keys a case adds
// in front of and behind them.
QByteArray recordedFile(const QByteArray& before = {}, const QByteArray& after = {})
{
    return "{" + before + R"("pixelWidth":1920,"pixelHeight":1080,"scale":2,"duration":61.5,)"
        + R"("cursor":[{"t":0,"x":0.5,"y":0.5},{"t":0.008,"x":0.51,"y":0.49}],)"
        + R"("clicks":[{"t":1,"x":0.1,"y":0.9}],"hasCamera":true,"cameraOffset":0.25,)"
        + R"("createdAt":800000000.25,"hasSystemAudio":false)" + after + "}";
}

// What a summary of `bytes` must be: the full decoding without its samples.
std::optional<RecordingMeta> expectedSummary(const QByteArray& bytes)
{
    auto meta = decodeRecordingMeta(bytes);
    if (meta) {
        meta->cursor.clear();
        meta->clicks.clear();
        meta->samplesRead = false;
    }
    return meta;
}

std::optional<RecordingMeta> summaryInChunks(const QByteArray& bytes, qsizetype chunkSize)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodeRecordingMetaSummary(buffer, nullptr, chunkSize);
}

} // namespace

// The summary accepts and refuses what the full decoding does, field for field, whatever sits
// between the keys it reads.
TEST(MetaSummary, AgreesWithTheFullDecoding)
{
    const QByteArray full = recordedFile();
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        { "as recorded", full },
        { "auto demo texts with brackets, quotes and escapes",
            recordedFile({}, R"(,"sourceURL":"https://ex.com/a?b=[1]","goal":"Say \"hi\" {now} \\ [x]\n")") },
        { "unicode escapes in a key and a value",
            recordedFile({}, R"(,"go\u0061l":"caf\u00e9 \ud83d\udc4b")") },
        { "unknown nested keys with brackets in strings",
            recordedFile(
                R"("extra":{"a":["]","\"[",{"b":"}"}],"c":[[],[[]]]},)", R"(,"tail":[1,{"x":"]]"}])") },
        { "spaces and line breaks everywhere",
            " \n{ \"pixelWidth\" : 1 ,\t\"pixelHeight\":2,\"scale\":1,\"duration\":3,\"cursor\" : [ ] ,"
            "\"clicks\":\r\n[],\"hasCamera\":false,\"cameraOffset\":0,\"createdAt\":0 } \n" },
        { "keys in another order",
            R"({"createdAt":5,"clicks":[],"hasCamera":false,"cameraOffset":0,"cursor":[],"duration":1,"scale":1,"pixelHeight":2,"pixelWidth":3})" },
        { "a whole number written with a fraction",
            QByteArray(full).replace("\"pixelWidth\":1920", "\"pixelWidth\":1920.0") },
        { "nulls for the optional keys", recordedFile({}, R"(,"sourceURL":null,"goal":null)") },
        { "the pointer drawn into the picture", recordedFile({}, R"(,"cursorInPicture":true)") },
        { "a number for the pointer drawn in", recordedFile({}, R"(,"cursorInPicture":1)") },
        { "an integer with a fraction", QByteArray(full).replace("1920", "29.97") },
        { "a number for a boolean", QByteArray(full).replace("\"hasCamera\":true", "\"hasCamera\":1") },
        { "a text for a number", QByteArray(full).replace("61.5", "\"61.5\"") },
        { "a list for a number", QByteArray(full).replace("61.5", "[61.5]") },
        { "a required key missing", QByteArray(full).replace("\"scale\":2,", "") },
        { "a required key null", QByteArray(full).replace("\"scale\":2", "\"scale\":null") },
        { "samples that are not a list",
            QByteArray(full).replace("\"clicks\":[{\"t\":1,\"x\":0.1,\"y\":0.9}]", "\"clicks\":{}") },
        { "samples missing", QByteArray(full).replace("\"clicks\":[{\"t\":1,\"x\":0.1,\"y\":0.9}],", "") },
        { "a date beyond any calendar", QByteArray(full).replace("800000000.25", "1e300") },
        { "a text for the address", recordedFile({}, R"(,"sourceURL":5)") },
        { "cut off inside the samples", full.left(full.indexOf("0.51")) },
        { "cut off inside a text", recordedFile({}, R"(,"goal":"Sign)").chopped(1) },
        { "cut off after the last value", full.chopped(1) },
        { "text after the object", full + "x" },
        { "a list at the top", "[" + full + "]" },
        { "empty", "" },
        { "an empty object", "{}" },
        { "a key that is not a text", "{1:2}" },
        { "a value that is not JSON", QByteArray(full).replace("61.5", "6-1") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = expectedSummary(c.file);
        QString error;
        const auto summary = decodeRecordingMetaSummary(c.file, &error);
        ASSERT_EQ(summary.has_value(), expected.has_value()) << error.toStdString();
        if (summary) {
            EXPECT_EQ(*summary, *expected);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// The samples themselves are the full reading's business: the library lists such a folder, and
// opening it reports the damage.
TEST(MetaSummary, LeavesTheSamplesUnchecked)
{
    const QByteArray file = QByteArray(recordedFile()).replace("{\"t\":0.008,", "{\"t\":\"late\",");
    EXPECT_FALSE(decodeRecordingMeta(file));
    const auto summary = decodeRecordingMetaSummary(file);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->pixelWidth, 1920);
}

// A file read in chunks of any size gives the same summary, wherever the chunks split an escape,
// a text or a list, and whether brackets inside texts sit in runs without escapes or beside them.
TEST(MetaSummary, ChunkEdgesChangeNothing)
{
    QByteArray plainTexts = "\"plain\":[";
    QByteArray escapedTexts = "\"escaped\":{";
    for (int i = 0; i < 40; ++i) {
        plainTexts
            += QByteArray(i % 7, ' ') + "\"a]b[" + QByteArray::number(i) + "\",{\"k\":\"}]\"},[[],\"[\"],";
        escapedTexts += "\"k" + QByteArray::number(i) + "\":\"\\\"}]" + QByteArray(i % 5, '\\')
            + QByteArray(i % 5, '\\') + "\",";
    }
    plainTexts += "0],";
    escapedTexts += "\"end\":0},";
    const QByteArray file = recordedFile(plainTexts + escapedTexts, R"(,"goal":"a \\\" b \" c \\\\")");
    const auto whole = decodeRecordingMetaSummary(file);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(decodeRecordingMeta(file));
    EXPECT_EQ(whole->goal, QStringLiteral("a \\\" b \" c \\\\"));
    for (qsizetype chunk : { 1, 2, 3, 5, 7, 11, 13, 17, 19, 63, 64, 65, 100, 127, 128, 129, 1000 }) {
        SCOPED_TRACE(chunk);
        const auto summary = summaryInChunks(file, chunk);
        ASSERT_TRUE(summary);
        EXPECT_EQ(*summary, *whole);
        EXPECT_FALSE(summaryInChunks(file.chopped(3), chunk));
    }
}

TEST(MetaSummary, IsNeverWrittenBack)
{
    auto summary = decodeRecordingMetaSummary(recordedFile());
    ASSERT_TRUE(summary);
    QString error;
    EXPECT_FALSE(encodeRecordingMeta(*summary, &error));
    EXPECT_FALSE(error.isEmpty());

    QTemporaryDir folder;
    QFile original(folder.filePath("meta.json"));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write(recordedFile());
    original.close();
    EXPECT_FALSE(saveRecordingMeta(folder.path(), *summary));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), recordedFile());
}

namespace {

void writeProject(const QString& root, const QString& name, double createdAt, int samples)
{
    const QString folder = root + "/" + name;
    ASSERT_TRUE(QDir().mkpath(folder));
    RecordingMeta meta;
    meta.pixelWidth = 640;
    meta.pixelHeight = 400;
    meta.duration = 10;
    meta.createdAt = dateFromReferenceSeconds(createdAt);
    for (int i = 0; i < samples; ++i)
        meta.cursor.push_back({ i / 120.0, 0.5, 0.25 });
    meta.clicks = { { 2, 0.3, 0.3 }, { 6, 0.7, 0.7 } };
    ASSERT_TRUE(saveRecordingMeta(folder, meta));
    QFile screen(folder + "/screen.mov");
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
}

} // namespace

// The library's listing holds the same projects in the same order as the full one, without their
// samples; opening a listed project gets them back.
TEST(MetaSummary, LibraryListingAndOpening)
{
    QTemporaryDir root;
    for (int i = 0; i < 40; ++i)
        writeProject(root.path(), QStringLiteral("Recording %1").arg(i), 1000.0 * (i % 7), 50 + i);
    QDir(root.path()).mkpath("Not a project");

    const auto full = listProjects(root.path(), MetaDetail::full);
    const auto summary = listProjects(root.path(), MetaDetail::summary);
    ASSERT_EQ(full.size(), 40u);
    ASSERT_EQ(summary.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(summary[i].folder, full[i].folder) << "same order, equal dates included";
        EXPECT_FALSE(summary[i].meta.samplesRead);
        EXPECT_TRUE(summary[i].meta.cursor.empty());
        EXPECT_EQ(summary[i].meta.createdAt, full[i].meta.createdAt);

        EXPECT_EQ(withSamples(summary[i]).meta, full[i].meta);
    }

    // The home window reads the same listing off its own thread.
    const std::vector<Project> listed = QCoro::waitFor(listLibrary(root.path()));
    ASSERT_EQ(listed.size(), summary.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i].meta, summary[i].meta);

    // Fresh settings of a summary still get their zooms from the recorded clicks.
    const EditSettingsLoad load = loadEditSettings(summary.front());
    EXPECT_EQ(load.settings.zooms.size(), 2u);

    // A folder gone bad since it was listed opens as the summary it was, and says why.
    QString error;
    QFile::remove(summary.front().screenMoviePath());
    const Project kept = withSamples(summary.front(), &error);
    EXPECT_FALSE(kept.meta.samplesRead);
    EXPECT_EQ(kept.folder, summary.front().folder);
    EXPECT_FALSE(error.isEmpty());
}
