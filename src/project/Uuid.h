#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tavelo {

// The stored form of an identifier: upper-case 8-4-4-4-12 hexadecimal digits, no braces.
QString uuidString(const QUuid& id);

// Reads the stored form in either case; anything else (braces, missing hyphens, other lengths)
// gives no value.
std::optional<QUuid> parseUuid(const QString& text);

} // namespace tavelo
