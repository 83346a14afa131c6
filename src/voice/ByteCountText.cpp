#include "voice/ByteCountText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

// `value` (≥ 0) with at most three significant figures and two decimals, grouped by thousands,
// without trailing zeros.
QString threeFigures(double value)
{
    if (value <= 0) return QStringLiteral("0");
    int integerDigits = std::max(1, int(std::floor(std::log10(value))) + 1);
    int decimals = std::clamp(3 - integerDigits, 0, 2);
    double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Rounding can carry into another digit (9.996 → 10.0): one decimal fewer then.
    if (rounded >= std::pow(10.0, integerDigits) && decimals > 0) {
        --decimals;
        scale = std::pow(10.0, decimals);
        rounded = std::round(value * scale) / scale;
    }
    QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(rounded, 'f', decimals);
    if (decimals > 0) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return text;
}

} // namespace

QString byteCountText(qint64 bytes)
{
    constexpr qint64 gigabyte = 1'000'000'000;
    if (bytes >= gigabyte) return threeFigures(double(bytes) / 1e9) + QStringLiteral(" GB");
    return threeFigures(double(std::max<qint64>(bytes, 0)) / 1e6) + QStringLiteral(" MB");
}

} // namespace tavelo
