#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace tavelo {

// A voice of the system speech synthesisers: a flite voice or an espeak-ng voice.
struct SystemVoice {
    QString identifier; // "flite/cmu_us_rms", or espeak's identifier, for example "gmw/en-US"
    QString name; // "Flite RMS", or espeak's name, for example "English (America)"
    QString language; // the voice's first language code, for example "en-us"
    QString languageName = {}; // the language as voice lists show it ("English"); empty: the code
    bool operator==(const SystemVoice& other) const = default;
};

// The voices fit for narration, best first: English ones, without mbrola voices (whose data is
// not installed). flite's voices come first, in their own order, because they are the clearer;
// espeak's voices all have one quality, so they follow sorted by name.
QList<SystemVoice> preferredVoices(const QList<SystemVoice>& voices);
// The same for the installed voices, without waiting for the speech worker.
QCoro::Task<QList<SystemVoice>> preferredVoices();

} // namespace tavelo
