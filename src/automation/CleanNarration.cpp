#include "automation/CleanNarration.h"

#include "core/UserCharacters.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace tavelo {

namespace {

// Every "<think>…</think>" block, shortest first, left to right. Done by hand: the regular
// expression would scan to the end once for every "<think>" of a reply that never closes one.
QString withoutReasoning(const QString& text)
{
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    QString kept;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0) break;
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0) break;
        kept += QStringView(text).mid(from, start - from);
        from = end + close.size();
    }
    if (from == 0) return text;
    kept += QStringView(text).mid(from);
    return kept;
}

// Splits at line feeds that are not the second half of a CR LF pair, which counts as one character.
QStringList linesOf(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

// The first `count` words of `text` (runs of anything but spaces), and whether more follow.
QStringList firstWords(const QString& text, qsizetype count, bool* more)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype size = text.size();
    *more = false;
    while (i < size) {
        while (i < size && text.at(i) == u' ')
            ++i;
        if (i == size) break;
        if (words.size() == count) {
            *more = true;
            break;
        }
        const qsizetype start = i;
        while (i < size && text.at(i) != u' ')
            ++i;
        words.append(text.mid(start, i - start));
    }
    return words;
}

// The end of the last ".", "!" or "?" that is a character of its own, and how many characters
// precede it; nothing when there is none.
std::optional<std::pair<qsizetype, qsizetype>> lastSentenceMark(const QString& text)
{
    std::optional<std::pair<qsizetype, qsizetype>> found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype characters = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end <= start) continue;
        const QChar first = text.at(start);
        if (end - start == 1 && (first == u'.' || first == u'!' || first == u'?'))
            found = { { characters, end } };
        ++characters;
        start = end;
    }
    return found;
}

QString capitaliseFirst(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    if (end <= 0) return text;
    const QString first = text.left(end);
    const char32_t codePoint = first.toUcs4().value(0);
    if (!QChar::isLower(codePoint)) return text;
    return first.toUpper() + text.mid(end);
}

} // namespace

QString cleanNarration(const QString& line)
{
    static const QRegularExpression markup(QStringLiteral("[*_#`\"\u201C\u201D]"));
    static const QRegularExpression opener(
        QStringLiteral("^(You're seeing|You are seeing|Here we see|This page shows|"
                       "This section (shows|explains|highlights)( how| that)?|This is)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString spaceAndTab = QStringLiteral(" \t");

    QString text = withoutReasoning(line);
    text.remove(markup);

    QStringList pieces;
    for (const QString& piece : linesOf(text)) {
        const QString kept = trimCharacters(piece, spaceAndTab);
        if (!kept.isEmpty()) pieces.append(kept);
    }
    text = pieces.join(QLatin1Char(' '));
    text.remove(opener);

    bool longer = false;
    const QStringList first30 = firstWords(text, 30, &longer);
    if (longer) {
        const QString joined = first30.join(QLatin1Char(' '));
        const auto mark = lastSentenceMark(joined);
        if (mark && mark->first > 40) {
            text = joined.left(mark->second);
        } else {
            text = trimCharacters(first30.mid(0, 26).join(QLatin1Char(' ')), QStringLiteral(",;:\u2014- "))
                + QLatin1Char('.');
        }
    }

    text = capitaliseFirst(text);
    return text.trimmed();
}

} // namespace tavelo
