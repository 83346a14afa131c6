/*
 * Stores one restore token per kind of source in QSettings, with keyOf() giving reader and writer
 * the same key.
 */
#include "capture/PortalRestoreTokens.h"

#include <QSettings>

namespace tavelo {

namespace {

QString keyOf(SourceKind kind)
{
    return QStringLiteral("capture/portalRestoreToken/") + rawValue(kind);
}

} // namespace

PortalRestoreTokens::PortalRestoreTokens(QSettings& settings)
    : settings_(settings)
{
}

QString PortalRestoreTokens::token(SourceKind kind) const
{
    // A key that was never set gives an invalid QVariant, which toString() turns into an empty
    // string.
    return settings_.value(keyOf(kind)).toString();
}

void PortalRestoreTokens::keep(SourceKind kind, const QString& token)
{
    if (token.isEmpty()) {
        settings_.remove(keyOf(kind));
    } else {
        settings_.setValue(keyOf(kind), token);
    }
}

} // namespace tavelo
