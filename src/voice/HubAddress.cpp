#include "voice/HubAddress.h"

#include <QSettings>
#include <QStringList>

namespace tavelo {

namespace {

QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

QString defaultHubAddress()
{
    return QStringLiteral(TAVELO_HUB_ADDRESS);
}

QString hubAddress()
{
    const QString stored = QSettings().value(QStringLiteral("hub.address")).toString();
    return withoutTrailingSlash(stored.isEmpty() ? defaultHubAddress() : stored);
}

QUrl hubListingUrl(const QString& hubAddress, const QString& repositoryID)
{
    return QUrl(withoutTrailingSlash(hubAddress) + QStringLiteral("/api/models/") + repositoryID
        + QStringLiteral("/tree/main?recursive=true"));
}

QUrl hubFileUrl(const QString& hubAddress, const QString& repositoryID, const QString& path)
{
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    return QUrl(withoutTrailingSlash(hubAddress) + QLatin1Char('/') + repositoryID
        + QStringLiteral("/resolve/main/") + segments.join(QLatin1Char('/')));
}

} // namespace tavelo
