#include "voice/WhisperModel.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

using State = WhisperModel::State;

// The hub serves a model file of its own; the test pins its digest.
class WhisperModelTest : public ::testing::Test {
protected:
    WhisperModelTest()
    {
        hub_.route("/model.bin", [this](const HttpRequest&) {
            ++requests_;
            HttpResponse response = HttpResponse::text(status_, served_, "application/octet-stream");
            response.trickleBytes = 4096;
            response.trickleIntervalMs = 1;
            return response;
        });
    }

    std::unique_ptr<WhisperModel> makeModel(const QByteArray& digest, qint64 bytes = -1)
    {
        auto model = std::make_unique<WhisperModel>(
            WhisperModelFile { modelPath(), digest, bytes }, hub_.url("/model.bin"));
        QObject::connect(
            model.get(), &WhisperModel::stateChanged, [this](const State& state) { states_.append(state); });
        return model;
    }
    QString modelPath() const { return dir_.filePath("Whisper/ggml-base.en.bin"); }
    QStringList folder() const
    {
        return QDir(dir_.filePath("Whisper")).entryList(QDir::Files | QDir::Hidden);
    }

    static QByteArray sha256(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    QTemporaryDir dir_;
    LoopbackHttpServer hub_;
    QByteArray served_ = QByteArray(64 * 1024, 'm');
    int status_ = 200;
    int requests_ = 0;
    QList<State> states_;
};

TEST_F(WhisperModelTest, DownloadsThePinnedFileOnceWithRisingProgress)
{
    auto model = makeModel(sha256(served_));
    EXPECT_EQ(model->state(), State::notDownloaded());
    // Two callers at once (captions made twice in a row) share one download.
    QCoro::Task<bool> first = model->ensureDownloaded();
    QCoro::Task<bool> second = model->ensureDownloaded();
    EXPECT_TRUE(*awaitOutcome(std::move(first)).value);
    EXPECT_TRUE(*awaitOutcome(std::move(second)).value);
    EXPECT_EQ(requests_, 1);

    QFile file(modelPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), served_);
    EXPECT_EQ(folder(), QStringList { "ggml-base.en.bin" });
    ASSERT_GE(states_.size(), 3);
    EXPECT_EQ(states_.front(), State::downloading(0));
    EXPECT_EQ(states_.back(), State::ready());
    double fraction = 0;
    for (const State& state : states_.mid(0, states_.size() - 1)) {
        EXPECT_EQ(state.kind, State::Kind::downloading);
        EXPECT_GE(state.fraction, fraction);
        fraction = state.fraction;
    }
    EXPECT_GT(fraction, 0.5);

    // In place: no second request, and a new model object starts ready.
    EXPECT_TRUE(*awaitOutcome(model->ensureDownloaded()).value);
    EXPECT_EQ(requests_, 1);
    EXPECT_EQ(makeModel(sha256(served_))->state(), State::ready());
}

TEST_F(WhisperModelTest, AFileThatIsNotThePinnedOneOrAFailedDownloadLeavesNothingAndFails)
{
    const QString mismatch = "The speech model that arrived was not the expected file, so it was deleted.";
    const QString refusal = "Couldn't download the speech model.";
    QByteArray sameLength = served_;
    sameLength[100] = 'x';
    struct Case {
        const char* name;
        int status;
        QByteArray pin;
        qint64 bytes;
        QString message;
    };
    const QList<Case> cases {
        { "the right length, other bytes", 200, sha256(sameLength), served_.size(), mismatch },
        { "another length", 200, sha256(served_), served_.size() + 1, mismatch },
        { "the hub's no", 404, sha256(served_), served_.size(), refusal },
    };
    for (const Case& test : cases) {
        status_ = test.status;
        states_.clear();
        auto model = makeModel(test.pin, test.bytes);
        const auto outcome = awaitOutcome(model->ensureDownloaded());
        ASSERT_FALSE(outcome.error) << test.name;
        EXPECT_FALSE(*outcome.value) << test.name;
        EXPECT_EQ(model->state(), State::failed(test.message)) << test.name;
        EXPECT_TRUE(folder().isEmpty()) << test.name << ": " << folder().join(", ").toStdString();
    }
}

TEST_F(WhisperModelTest, AModelOfTheWrongLengthInPlaceIsFetchedAgain)
{
    QDir().mkpath(dir_.filePath("Whisper"));
    {
        QFile cut(modelPath());
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(served_.left(1000));
    }
    auto model = makeModel(sha256(served_), served_.size());
    EXPECT_EQ(model->state(), State::notDownloaded());
    EXPECT_TRUE(*awaitOutcome(model->ensureDownloaded()).value);
    EXPECT_EQ(requests_, 1);
    QFile file(modelPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), served_);
}

} // namespace
} // namespace tavelo::test
