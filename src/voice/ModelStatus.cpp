#include "voice/ModelStatus.h"

#include "voice/ByteCountText.h"

#include <cmath>

namespace tavelo {

ModelStatus ModelStatus::downloading(qint64 done, qint64 total, double bytesPerSecond)
{
    return { Kind::downloading, done, total, bytesPerSecond, {} };
}

ModelStatus ModelStatus::paused(qint64 done, qint64 total)
{
    return { Kind::paused, done, total, 0, {} };
}

ModelStatus ModelStatus::failed(const QString& message)
{
    return { Kind::failed, 0, 0, 0, message };
}

ModelStatus ModelStatus::ready()
{
    return { Kind::ready, 0, 0, 0, {} };
}

double ModelStatus::fraction() const
{
    return total < 1 ? 0.0 : double(done) / double(total);
}

std::optional<QString> ModelStatus::progressText() const
{
    if (kind != Kind::downloading && kind != Kind::paused) return std::nullopt;
    const qint64 percent = total > 0 ? qint64(std::trunc(double(done) / double(total) * 100)) : 0;
    const QString figures = QString::number(percent) + QStringLiteral("% · ") + byteCountText(done)
        + QStringLiteral(" of ") + byteCountText(total);
    if (kind == Kind::paused) return QStringLiteral("Paused at ") + figures;
    if (bytesPerSecond > 0) {
        return figures + QStringLiteral(" · ") + byteCountText(qint64(bytesPerSecond)) + QStringLiteral("/s");
    }
    return figures;
}

} // namespace tavelo
