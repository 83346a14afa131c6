#include "automation/CleanNarration.h"

#include "core/UserCharacters.h"

#include <QRegularExpression>
#include <QStringList>

namespace tavelo {

namespace {

// Splits at line feeds that are not the second half of a CR LF pair, which counts as one character.
QStringList linesOf(const QString& text)
{
    QStringList lines;
    QString current;
    for (const QString& character : userCharacters(text)) {
        if (character == QLatin1String("\n")) {
            lines.append(current);
            current.clear();
        } else {
            current += character;
        }
    }
    lines.append(current);
    return lines;
}

QString capitaliseFirst(const QString& text)
{
    const QStringList characters = userCharacters(text);
    if (characters.isEmpty()) return text;
    const QString& first = characters.first();
    const char32_t codePoint = first.toUcs4().value(0);
    if (!QChar::isLower(codePoint)) return text;
    return first.toUpper() + text.mid(first.size());
}

} // namespace

QString cleanNarration(const QString& line)
{
    static const QRegularExpression thinkBlock(QStringLiteral("<think>[\\s\\S]*?</think>"));
    static const QRegularExpression markup(QStringLiteral("[*_#`\"\u201C\u201D]"));
    static const QRegularExpression opener(
        QStringLiteral("^(You're seeing|You are seeing|Here we see|This page shows|"
                       "This section (shows|explains|highlights)( how| that)?|This is)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString spaceAndTab = QStringLiteral(" \t");

    QString text = line;
    text.remove(thinkBlock);
    text.remove(markup);

    QStringList pieces;
    for (const QString& piece : linesOf(text)) {
        const QString kept = trimCharacters(piece, spaceAndTab);
        if (!kept.isEmpty()) pieces.append(kept);
    }
    text = pieces.join(QLatin1Char(' '));
    text.remove(opener);

    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() > 30) {
        const QString first30 = words.mid(0, 30).join(QLatin1Char(' '));
        const QStringList characters = userCharacters(first30);
        qsizetype lastMark = -1;
        for (qsizetype i = characters.size() - 1; i >= 0; --i) {
            const QString& c = characters.at(i);
            if (c == QLatin1String(".") || c == QLatin1String("!") || c == QLatin1String("?")) {
                lastMark = i;
                break;
            }
        }
        if (lastMark > 40) {
            text = characters.mid(0, lastMark + 1).join(QString());
        } else {
            text = trimCharacters(words.mid(0, 26).join(QLatin1Char(' ')), QStringLiteral(",;:\u2014- "))
                + QLatin1Char('.');
        }
    }

    text = capitaliseFirst(text);
    return text.trimmed();
}

} // namespace tavelo
