#include "home/RecordingFacts.h"

#include "media/MovieFile.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace tavelo {

namespace {

double numberOr0(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

double editedDuration(const Project& project)
{
    const double recorded = project.meta.duration;
    const auto bytes = readProjectFile(project.editPath(), kMaxEditFileBytes);
    if (!bytes) return recorded;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject() || document.object().isEmpty()) return recorded;
    const QJsonValue segments = document.object().value(QLatin1String("segments"));
    if (!segments.isArray() || segments.toArray().isEmpty()) return recorded;
    double sum = 0;
    for (const QJsonValue& segment : segments.toArray()) {
        if (!segment.isObject()) return recorded;
        const QJsonObject piece = segment.toObject();
        sum += numberOr0(piece.value(QLatin1String("end"))) - numberOr0(piece.value(QLatin1String("start")));
    }
    return sum;
}

qint64 movieBytes(const Project& project)
{
    return sizeOf(project.screenMoviePath()) + sizeOf(project.cameraMoviePath());
}

bool recordedVoice(const Project& project)
{
    const std::optional<MovieFile> movie = MovieFile::read(project.screenMoviePath());
    const int computerSound = project.meta.hasSystemAudio.value_or(false) ? 1 : 0;
    return movie && movie->audioStreams > computerSound;
}

RecordingFacts readRecordingFacts(const Project& project)
{
    return { editedDuration(project), movieBytes(project), recordedVoice(project) };
}

QString recordingSubtitle(
    const Project& project, qint64 bytes, bool hasVoice, const LibraryCalendar& calendar)
{
    QStringList parts;
    if (isAutoDemo(project)) {
        parts << dateLabel(project, calendar);
    } else {
        parts << QStringLiteral("%1 \u00D7 %2").arg(project.meta.pixelWidth).arg(project.meta.pixelHeight);
        parts << (project.meta.hasCamera ? QStringLiteral("Webcam")
                : hasVoice               ? QStringLiteral("Screen and voice")
                                         : QStringLiteral("Screen only"));
    }
    if (bytes >= 1) parts << byteSizeText(bytes);
    return parts.join(QStringLiteral("  \u00B7  "));
}

QString fittedSubtitle(const QString& subtitle, const QFontMetricsF& metrics, qreal width)
{
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(subtitle)) return subtitle;
    const QString dot = QStringLiteral(" \u00B7 ");
    const QStringList parts = subtitle.split(QStringLiteral("  \u00B7  "));
    const QString closer = parts.join(dot);
    if (fits(closer)) return closer;
    if (parts.size() == 3) {
        const QString ends = parts.first() + dot + parts.last();
        const qreal room = width - metrics.horizontalAdvance(parts.first() + dot + dot + parts.last());
        const QString middle = metrics.elidedText(parts[1], Qt::ElideRight, room);
        // An ellipsis alone says nothing: the part goes whole.
        if (middle.size() > 1) return parts.first() + dot + middle + dot + parts.last();
        if (fits(ends)) return ends;
    }
    return metrics.elidedText(closer, Qt::ElideRight, width);
}

QString byteSizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace tavelo
