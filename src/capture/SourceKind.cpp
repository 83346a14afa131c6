#include "capture/SourceKind.h"

namespace tavelo {

QString rawValue(SourceKind kind)
{
    switch (kind) {
    case SourceKind::display:
        return QStringLiteral("display");
    case SourceKind::window:
        return QStringLiteral("window");
    case SourceKind::area:
        return QStringLiteral("area");
    }
    return {};
}

std::optional<SourceKind> sourceKindFromString(const QString& raw)
{
    for (SourceKind kind : kAllSourceKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

} // namespace tavelo
