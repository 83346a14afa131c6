#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavelo {

// One of the nine on-device Kokoro voices. The id's first letter is the accent ("a" American,
// "b" British), its second the speaker ("f" female, "m" male).
struct KokoroVoice {
    QString id;
    QString name;
    QString detail;
    bool operator==(const KokoroVoice& other) const = default;
};

// The nine voices, in the order every voice list shows them.
const QList<KokoroVoice>& kokoroVoices();
// The first listed voice whose id is exactly `id`, or null.
const KokoroVoice* findKokoroVoice(const QString& id);

// Whether the Kokoro voice a voice identifier ("kokoro:" + id) names is female; nothing for
// no identifier, a system voice or an id the table lacks.
std::optional<bool> isFemaleVoice(const std::optional<QString>& voiceID);

inline constexpr QStringView kKokoroPrefix = u"kokoro:";

} // namespace tavelo
