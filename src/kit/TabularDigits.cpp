/*
 * Measuring and drawing share one left-to-right pass, which hands pieces of text and their offsets
 * to a callback and returns the total advance. Measuring passes a callback that does nothing and
 * keeps the total; drawing passes one that paints and ignores it, so both agree as long as the
 * font is the same. The box overload turns an alignment into a baseline point and leaves the
 * painting to the point overload.
 */
#include "kit/TabularDigits.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tavelo {

namespace {

bool isDigit(QChar c)
{
    // ASCII only, to match the ten digits that digitCell measures; digits of other scripts go into
    // the runs.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

qreal digitCell(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

// Calls `run(text, x, width, digit)` for each digit and each run of other characters, left to right.
template <typename Run> qreal layOut(const QFontMetricsF& metrics, const QString& text, Run run)
{
    const qreal cell = digitCell(metrics);
    qreal x = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (isDigit(text[i])) {
            run(text.mid(i, 1), x, cell, true);
            x += cell;
            ++i;
            continue;
        }
        // The run has at least one character, so the loop moves on: "1:23" yields "1", ":", "2",
        // "3".
        qsizetype end = i;
        while (end < text.size() && !isDigit(text[end]))
            ++end;
        const QString piece = text.mid(i, end - i);
        const qreal width = metrics.horizontalAdvance(piece);
        run(piece, x, width, false);
        x += width;
        i = end;
    }
    return x;
}

} // namespace

qreal tabularDigitWidth(const QFont& font)
{
    return digitCell(QFontMetricsF(font));
}

qreal tabularTextWidth(const QFont& font, const QString& text)
{
    return layOut(QFontMetricsF(font), text, [](const QString&, qreal, qreal, bool) {});
}

void drawTabularText(QPainter& painter, QPointF baselineStart, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    layOut(metrics, text, [&](const QString& piece, qreal x, qreal width, bool digit) {
        // A digit 6 wide in a cell of 8 starts 1 further right.
        const qreal inset = digit ? (width - metrics.horizontalAdvance(piece)) / 2 : 0;
        painter.drawText(QPointF(baselineStart.x() + x + inset, baselineStart.y()), piece);
    });
}

void drawTabularText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal width = tabularTextWidth(painter.font(), text);
    qreal x = box.left();
    if (alignment & Qt::AlignRight)
        x = box.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = box.center().x() - width / 2;
    // Centres the span from ascent to descent: centre 20, ascent 12 and descent 4 put the baseline
    // at 24.
    qreal baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    if (alignment & Qt::AlignTop)
        baseline = box.top() + metrics.ascent();
    else if (alignment & Qt::AlignBottom)
        baseline = box.bottom() - metrics.descent();
    drawTabularText(painter, QPointF(x, baseline), text);
}

} // namespace tavelo
