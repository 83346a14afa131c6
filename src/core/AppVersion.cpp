#include "core/AppVersion.h"

#include "core/BuildSettings.h"

namespace tavelo {

QString appVersionText()
{
    return versionText(QString::fromUtf8(build::kShortVersion), QString::fromUtf8(build::kBuildNumber));
}

QString versionText(const QString& shortVersion, const QString& buildNumber)
{
    const auto part = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return part(shortVersion) + QStringLiteral(" (") + part(buildNumber) + QLatin1Char(')');
}

} // namespace tavelo
