#include "RunnerFakes.h"

#include "autodemo/ProjectAssembly.h"
#include "render/AvatarRenderer.h"

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

// The files an auto demo writes, read back from disk.
TEST(ProjectFilesTest, MetaAndEditHoldWhatTheRunMade)
{
    RunnerRig rig;
    rig.duration = 20;
    auto runner = rig.makeRunner();
    AutoDemoRequest request = rig.request("");
    request.url = QUrl("https://acme.test/app?plan=pro");
    request.voiceID = "kokoro:af_heart";
    request.avatarIndex = 0;
    request.aspect = AspectPreset::tall;
    request.style = DemoStyle { DemoStyle::Captions::bold, BackgroundKind::solid, 4 };
    const auto outcome = rig.run(*runner, request);
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    const Project& project = outcome.value->project;

    QFile metaFile(project.metaPath());
    ASSERT_TRUE(metaFile.open(QIODevice::ReadOnly));
    const std::optional<RecordingMeta> meta = decodeRecordingMeta(metaFile.readAll());
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta, project.meta);
    EXPECT_EQ(meta->pixelWidth, 2560);
    EXPECT_EQ(meta->pixelHeight, 1600);
    EXPECT_EQ(meta->scale, 2);
    EXPECT_EQ(meta->duration, 20);
    // The sample at the end is kept, the one after it dropped; a click 0.2 s before the end
    // would zoom into nothing.
    EXPECT_EQ(
        meta->cursor, (std::vector<CursorSample> { { 0, 0.5, 0.55 }, { 3, 0.2, 0.3 }, { 20, 0.2, 0.3 } }));
    EXPECT_EQ(meta->clicks, (std::vector<ClickEvent> { { 3, 0.2, 0.3 } }));
    EXPECT_FALSE(meta->hasCamera);
    EXPECT_EQ(meta->cameraOffset, 0);
    EXPECT_EQ(meta->createdAt.toSecsSinceEpoch(), rig.clock.now().toSecsSinceEpoch());
    EXPECT_EQ(meta->hasSystemAudio, false);
    EXPECT_EQ(meta->sourceURL, "https://acme.test/app?plan=pro");
    ASSERT_TRUE(meta->goal);
    EXPECT_EQ(*meta->goal, "");

    QFile editFile(project.editPath());
    ASSERT_TRUE(editFile.open(QIODevice::ReadOnly));
    const std::optional<EditSettings> edit = decodeEditSettings(editFile.readAll());
    ASSERT_TRUE(edit);

    EditSettings expected;
    expected.aspect = AspectPreset::tall;
    expected.backgroundKind = BackgroundKind::solid;
    expected.gradientIndex = 4;
    expected.zooms = edit->zooms; // checked below
    expected.zoomsInitialised = true;
    expected.overlayMode = OverlayMode::avatar;
    // A female Kokoro voice moves the presenter to the first female-looking one.
    expected.avatarIndex = AvatarRenderer::avatarIndex(0, true);
    expected.captionBox = false;
    expected.captionBold = true;
    expected.captionTextColor = { 1, 0.86, 0.18, 1 };
    expected.captionFontSize = 58;
    expected.captionY = 0.84;
    expected.captions = edit->captions;
    expected.segments = edit->segments;
    EXPECT_EQ(*edit, expected);
    EXPECT_NE(edit->avatarIndex, 0);

    // Zooms from the take's zoom clicks at 1.6, within the movie.
    ASSERT_FALSE(edit->zooms.empty());
    for (const ZoomRegion& zoom : edit->zooms) {
        EXPECT_EQ(zoom.scale, 1.6);
        EXPECT_GE(zoom.start, 0);
        EXPECT_LE(zoom.end, 20);
    }
    ASSERT_EQ(edit->captions.size(), 2u);
    EXPECT_EQ(edit->captions[0].text, "Here is how to make an");
    EXPECT_EQ(edit->captions[1].text, "invoice.");
    EXPECT_DOUBLE_EQ(edit->captions[0].start, 1.0);
    EXPECT_NEAR(edit->captions[0].end, 1.0 + 2.0 * 6 / 7, 1e-9);
    EXPECT_NEAR(edit->captions[1].end, 3.0, 1e-9);
    ASSERT_EQ(edit->segments.size(), 2u);
    EXPECT_DOUBLE_EQ(edit->segments[0].end, 5.15);
    EXPECT_DOUBLE_EQ(edit->segments[1].start, 8.85);
}

// A take stopped early leaves clips it never played (the stops not reached, the closing line):
// the finished folder holds the project's own files and nothing else.
TEST(ProjectFilesTest, TheFolderHoldsOnlyTheProjectFiles)
{
    RunnerRig rig;
    rig.takes->tour = [](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        const QDir dir(inputs.folder);
        for (const char* unplayed : { "line-1.caf", "line-2.caf", "line-closing.caf" }) {
            QFile clip(dir.filePath(QString::fromLatin1(unplayed)));
            clip.open(QIODevice::WriteOnly);
            clip.write("unplayed");
        }
        co_return RunnerRig::smallTake(inputs.folder);
    };
    auto runner = rig.makeRunner();
    const auto outcome = rig.run(*runner, rig.request());
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    EXPECT_EQ(
        QDir(outcome.value->project.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "edit.json", "meta.json", "screen.mov" }));
}

TEST(ProjectFilesTest, ThePresenterFollowsAKokoroVoiceOnly)
{
    struct Case {
        std::optional<QString> voice;
        int avatar;
        int expected;
    };
    const std::vector<Case> cases {
        { std::nullopt, 7, 7 },
        { QString("com.example.system-voice"), 7, 7 },
        { QString("kokoro:unknown"), 7, 7 },
        { QString("kokoro:af_heart"), 7, AvatarRenderer::avatarIndex(7, true) },
        { QString("kokoro:am_adam"), 7, AvatarRenderer::avatarIndex(7, false) },
    };
    for (const Case& c : cases) {
        AutoDemoRequest request;
        request.voiceID = c.voice;
        request.avatarIndex = c.avatar;
        EXPECT_EQ(demoAvatarIndex(request), c.expected) << c.voice.value_or("none").toStdString();
    }
}

TEST(ProjectFilesTest, ATakeWithoutZoomClicksOrClipsStillCaptionsAndZoomsNothing)
{
    AutoDemoRequest request;
    AutoDemoTake take;
    take.clicks = { { 2, 0.5, 0.5 } };
    const EditSettings settings = demoEditSettings(request, take, 10);
    EXPECT_TRUE(settings.zooms.empty());
    EXPECT_TRUE(settings.zoomsInitialised);
    EXPECT_TRUE(settings.captions.empty());
    EXPECT_TRUE(settings.captionsEnabled);
    EXPECT_EQ(settings.segments.size(), 1u);
}

} // namespace
} // namespace tavelo::test
