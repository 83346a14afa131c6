#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace tavelo {

// A voice of the system speech synthesiser (an espeak-ng voice).
struct SystemVoice {
    QString identifier; // espeak's identifier, for example "gmw/en-US"
    QString name; // espeak's name, for example "English (America)"
    QString language; // the voice's first language code, for example "en-us"
    bool operator==(const SystemVoice& other) const = default;
};

// The voices fit for narration, best first: English ones, without mbrola voices (whose data is
// not installed). espeak's voices all have one quality, so they sort by name.
QList<SystemVoice> preferredVoices(const QList<SystemVoice>& voices);
// The same for the installed voices, without waiting for the espeak worker.
QCoro::Task<QList<SystemVoice>> preferredVoices();

} // namespace tavelo
