#pragma once

#include "media/SpeechCaptions.h"
#include "voice/KokoroEngine.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace tavelo {

// The whisper model captions use: fetched from the model hub the first time captions are made,
// with the same download states as the Kokoro voices, and put in place only when it is the pinned
// file. Lives on the GUI thread.
class WhisperModel : public QObject {
    Q_OBJECT
public:
    using State = KokoroEngine::State;

    // The one model of the process (the standard file, from the "hub.address" hub), made on first use.
    static WhisperModel& shared();

    // `file` downloaded from `url`. Removes what interrupted downloads left; `ready` when the
    // file is already in place.
    WhisperModel(WhisperModelFile file, QUrl url, QObject* parent = nullptr);

    const State& state() const { return state_; }
    const WhisperModelFile& file() const { return file_; }

    // Makes sure the model is in place, downloading it when it is missing; a second call during a
    // download waits for the same one; a file of the wrong length is fetched again. True when the
    // model is there; false when the download failed or its file was not the pinned one (deleted;
    // state `failed`), so captions come from pocketsphinx.
    // Never throws.
    QCoro::Task<bool> ensureDownloaded();

signals:
    void stateChanged(const tavelo::KokoroEngine::State& state);

private:
    bool inPlace() const;
    void setState(const State& state);

    WhisperModelFile file_;
    QUrl url_;
    State state_;
    QNetworkAccessManager network_;
};

} // namespace tavelo
