#include "voice/WhisperModel.h"

#include "media/WhisperTranscriber.h"
#include "net/PlannerError.h"
#include "net/TransportError.h"
#include "voice/CheckedDownload.h"
#include "voice/HubAddress.h"
#include "voice/VoiceLogging.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavelo {

WhisperModel& WhisperModel::shared()
{
    static WhisperModel* model = new WhisperModel(WhisperModelFile::standard(),
        hubFileUrl(hubAddress(), WhisperModelFile::kRepository,
            WhisperModelFile::kFileName)); // lives as long as the process
    return *model;
}

WhisperModel::WhisperModel(WhisperModelFile file, QUrl url, QObject* parent)
    : QObject(parent)
    , file_(std::move(file))
    , url_(std::move(url))
{
    const QFileInfo model(file_.path);
    const QDir dir = model.dir();
    for (const QString& leftover :
        dir.entryList({ model.fileName() + QStringLiteral(".*") + kDownloadSuffix.toString() },
            QDir::Files | QDir::Hidden)) {
        QFile::remove(dir.filePath(leftover));
    }
    if (inPlace()) state_ = State::ready();
}

bool WhisperModel::inPlace() const
{
    // A model of the wrong length (cut short by a full disk, say) would never be used, nor
    // replaced; the full check is left to the recogniser, which makes it before every use.
    const QFileInfo model(file_.path);
    return model.isFile() && (file_.bytes < 0 || model.size() == file_.bytes);
}

void WhisperModel::setState(const State& state)
{
    if (state == state_) return;
    state_ = state;
    emit stateChanged(state_);
}

QCoro::Task<bool> WhisperModel::ensureDownloaded()
{
    // A download already under way is waited for rather than started twice.
    while (state_.kind == State::Kind::downloading)
        co_await qCoro(this, &WhisperModel::stateChanged);
    if (inPlace()) {
        setState(State::ready());
        co_return true;
    }
    if (QFile::exists(file_.path)) {
        qCWarning(lcVoice) << "The speech model" << file_.path
                           << "has the wrong length; it is fetched again.";
        QFile::remove(file_.path);
    }

    setState(State::downloading(0));
    QString failure;
    try {
        if (!QDir().mkpath(QFileInfo(file_.path).path()))
            throw std::runtime_error("The folder for the speech model could not be created.");
        CheckedDownload download { url_, file_.path,
            [digest = file_.digest, bytes = file_.bytes](
                const QString& path) { return WhisperTranscriber::isPinned(path, digest, bytes); },
            QStringLiteral("Couldn't download the speech model."),
            [this](double fraction) { setState(State::downloading(fraction)); } };
        download.mismatch
            = QStringLiteral("The speech model that arrived was not the expected file, so it was deleted.");
        QCoro::Task<void> fetching = downloadChecked(network_, this, std::move(download));
        co_await std::move(fetching);
    } catch (const PlannerError& refused) {
        failure = refused.message();
    } catch (const TransportError& network) {
        failure = network.message();
    } catch (const std::exception& other) {
        failure = QString::fromUtf8(other.what());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcVoice) << "The speech model could not be fetched:" << failure;
        setState(State::failed(failure));
        co_return false;
    }
    setState(State::ready());
    co_return true;
}

} // namespace tavelo
