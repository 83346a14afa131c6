#include "autodemo/VideoAssembly.h"

#include <QStringList>

#include <algorithm>

namespace tavelo {

std::vector<Segment> segments(const std::vector<TakeCut>& cuts, double duration)
{
    // 0.15 s on either side of a wait stays in the movie.
    std::vector<TakeCut> kept;
    for (const TakeCut& cut : cuts) {
        const TakeCut shrunk { cut.start + 0.15, cut.end - 0.15 };
        if (shrunk.end - shrunk.start > 0.4) kept.push_back(shrunk);
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const TakeCut& a, const TakeCut& b) { return a.start < b.start; });

    std::vector<Segment> result;
    double position = 0;
    for (const TakeCut& cut : kept) {
        // A cut starting inside what an earlier cut removed is dropped whole.
        if (cut.start > position) {
            result.push_back({ QUuid::createUuid(), position, std::min(duration, cut.start) });
            position = std::min(duration, cut.end);
        }
    }
    if (duration - position > 0.1) result.push_back({ QUuid::createUuid(), position, duration });
    if (result.empty()) result.push_back({ QUuid::createUuid(), 0, duration });
    return result;
}

std::vector<CaptionItem> captions(const QString& line, double at, double length)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};

    static const QString clauseEnds = QStringLiteral(",.;:!?");
    std::vector<QStringList> chunks(1);
    for (const QString& word : words) {
        QStringList& chunk = chunks.back();
        chunk.append(word);
        const bool full = chunk.size() >= 6;
        const bool clauseEnd = chunk.size() >= 3 && clauseEnds.contains(word.back());
        if (full || clauseEnd) chunks.emplace_back();
    }
    if (chunks.back().isEmpty()) chunks.pop_back();

    const double perWord = length / static_cast<double>(words.size());
    std::vector<CaptionItem> items;
    double t = at;
    for (const QStringList& chunk : chunks) {
        const double end = t + static_cast<double>(chunk.size()) * perWord;
        items.push_back({ QUuid::createUuid(), t, end, chunk.join(QLatin1Char(' ')) });
        t = end;
    }
    return items;
}

} // namespace tavelo
