/*
 * Checks the level and brightness curves that readVoiceTrack() takes from a movie's sound. Each
 * test has a small file made from generated tones or silence, reads it back and compares the
 * curves with values known from the tone. The curves hold one value for every 266 samples of 16
 * kHz mono sound, about 60 a second, and the expected sizes follow from that. The last test runs
 * the same analysis through analyzeVoice() and its future.
 */
#include "media/VoiceAnalysis.h"

#include "media/MediaFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavelo {
namespace {

using test::makeMediaFixture;

class VoiceAnalysisTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }

    // A failed conversion is recorded as a test failure, but the path is returned all the same, so
    // the test goes on and may fail again when it reads the file.
    QString make(const QString& name, const QStringList& arguments)
    {
        QString error;
        EXPECT_TRUE(makeMediaFixture(arguments, path(name), &error)) << error.toStdString();
        return path(name);
    }

    // Gives the arguments of one input. Inputs are numbered in the order in which these lists are
    // joined, and the -map options count on that.
    static QStringList picture(double seconds)
    {
        return { "-f", "lavfi", "-i", QStringLiteral("color=c=black:s=64x64:r=30:d=%1").arg(seconds) };
    }
    static QStringList sine(int hertz, int rate, double seconds)
    {
        return { "-f", "lavfi", "-i",
            QStringLiteral("sine=f=%1:sample_rate=%2:d=%3").arg(hertz).arg(rate).arg(seconds) };
    }

    QTemporaryDir dir_;
};

// Leaves out the first values, where the curves may still be settling. The list must be longer
// than `from`, or there is nothing to divide by.
float average(const std::vector<float>& values, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < values.size(); ++i)
        sum += values[i];
    return float(sum / double(values.size() - from));
}

TEST_F(VoiceAnalysisTest, AToneAtTheAnalysisRateGivesFullLevelAndItsBrightness)
{
    const QString movie = make("tone.mov",
        picture(2) + sine(1000, 16000, 2) + QStringList { "-c:v", "libx264", "-c:a", "pcm_s16le" });
    const VoiceTrack track = readVoiceTrack(movie);
    // Two seconds are 32000 samples, which make 120 whole frames; the 80 samples left over give no
    // value.
    ASSERT_EQ(track.level.size(), 32000u / 266);
    ASSERT_EQ(track.bright.size(), track.level.size());
    EXPECT_NEAR(average(track.level, 10), 1.0, 0.01);
    // Brightness grows with the pitch: 1000 Hz gives 0.5 here, and 250 Hz gives 0.125 in the test
    // with two tracks.
    EXPECT_NEAR(average(track.bright, 20), 0.5, 0.02);
}

TEST_F(VoiceAnalysisTest, CompressedStereoAtAnotherRateIsResampledToSixteenKilohertzMono)
{
    const QString movie
        = make("stereo.m4a", sine(1000, 48000, 3) + QStringList { "-ac", "2", "-c:a", "aac" });
    const VoiceTrack track = readVoiceTrack(movie);
    // Three seconds of 16 kHz audio, give or take the encoder's padding.
    EXPECT_NEAR(double(track.level.size()), 48000.0 / 266, 3);
    EXPECT_NEAR(average(track.bright, 20), 0.5, 0.03);
}

TEST_F(VoiceAnalysisTest, SilenceGivesLevelZeroEverywhere)
{
    // The silent source has no end of its own, so -t 1 limits the file to one second.
    const QString movie = make("silent.mov",
        picture(1)
            + QStringList { "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1", "-c:v", "libx264",
                "-c:a", "pcm_s16le" });
    const VoiceTrack track = readVoiceTrack(movie);
    ASSERT_EQ(track.level.size(), 16000u / 266);
    EXPECT_TRUE(std::all_of(track.level.begin(), track.level.end(), [](float v) { return v == 0; }));
}

TEST_F(VoiceAnalysisTest, OnlyTheLastAudioTrackIsAnalysed)
{
    // Computer sound first (1 kHz, bright 0.5), microphone last (250 Hz, bright 0.125).
    const QString movie = make("two.mov",
        picture(2) + sine(1000, 16000, 2) + sine(250, 16000, 2)
            + QStringList {
                "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-c:a", "pcm_s16le" });
    const VoiceTrack track = readVoiceTrack(movie);
    ASSERT_FALSE(track.empty());
    // Reading the first track instead would give about 0.5, far outside the tolerance.
    EXPECT_NEAR(average(track.bright, 30), 0.125, 0.01);
}

TEST_F(VoiceAnalysisTest, SoundThatStartsLateIsPlacedAtItsTime)
{
    const QString tone = make("tone.wav", sine(1000, 16000, 2));
    // -itsoffset applies to the input that follows it, so the tone begins at 1 s while the picture
    // begins at 0.
    const QString movie = make("late.mov",
        picture(3)
            + QStringList { "-itsoffset", "1", "-i", tone, "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                "-c:a", "pcm_s16le" });
    const VoiceTrack track = readVoiceTrack(movie);
    ASSERT_EQ(track.level.size(), 48000u / 266);
    const std::size_t first = 16000 / 266; // frame 60 holds 0.9975 s to 1.0141 s
    // The 60 frames before the tone end at sample 15959, just short of its start at 16000, so they
    // must be exactly 0.
    for (std::size_t i = 0; i < first; ++i)
        ASSERT_EQ(track.level[i], 0.0f) << "frame " << i;
    for (std::size_t i = first; i < first + 60; ++i)
        ASSERT_GT(track.level[i], 0.3f) << "frame " << i;
}

TEST_F(VoiceAnalysisTest, NoUsableSoundGivesTheEmptyTrack)
{
    const QString mute = make("mute.mov", picture(1) + QStringList { "-c:v", "libx264" });
    const QString tiny = make("tiny.wav", sine(1000, 16000, 0.006)); // 96 samples, less than a frame
    const QString garbage = path("garbage.mov");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    // No sound track, too little sound, an unreadable file and a missing one all end the same way,
    // without an exception.
    for (const QString& movie : { mute, tiny, garbage, path("missing.mov") }) {
        const VoiceTrack track = readVoiceTrack(movie);
        EXPECT_TRUE(track.level.empty()) << movie.toStdString();
        EXPECT_TRUE(track.bright.empty()) << movie.toStdString();
    }
}

TEST_F(VoiceAnalysisTest, AnalysisOnTheWorkerPoolGivesTheSameTrack)
{
    const QString movie = make("tone.wav", sine(700, 16000, 1));
    QFuture<VoiceTrack> future = analyzeVoice(movie);
    future.waitForFinished();
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result(), readVoiceTrack(movie));
    // Two empty tracks would also be equal, so the comparison above proves something only if there
    // is sound in them.
    EXPECT_FALSE(future.result().empty());
}

} // namespace
} // namespace tavelo
