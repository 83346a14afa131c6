#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavelo {

// Characters as the user sees them (grapheme clusters): a letter with its accents, an emoji or a
// CR LF pair each count as one.
QStringList userCharacters(const QString& text);
// How many of them `text` holds.
int characterCount(const QString& text);
// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count);
// `text` without any of `characters` at either end.
QString trimCharacters(const QString& text, const QString& characters);
// `bytes` as UTF-8, or nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace tavelo
