/*
 * Turns identifiers into their stored text and back, checking the exact shape before Qt's more
 * lenient parser sees it.
 */
#include "project/Uuid.h"

namespace tavelo {

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        // Hyphens pass only at their four places, ASCII hexadecimal digits only elsewhere.
        if (hyphen ? u != '-' : !hex) return std::nullopt;
    }
    return QUuid::fromString(text);
}

} // namespace tavelo
