#include "autodemo/SiteOrigin.h"

namespace tavelo {

std::optional<SiteOrigin> SiteOrigin::of(const QUrl& address)
{
    if (!address.isValid() || address.isRelative()) return std::nullopt;
    const QString scheme = address.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http")) {
        defaultPort = 80;
    } else if (scheme == QLatin1String("https")) {
        defaultPort = 443;
    } else {
        return std::nullopt;
    }
    const QString host = address.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    return SiteOrigin { scheme, host, address.port(defaultPort) };
}

bool SiteOrigin::contains(const QUrl& address) const
{
    const std::optional<SiteOrigin> other = of(address);
    return other && *other == *this;
}

QString hostOrAddress(const QUrl& address)
{
    const QString host = address.host(QUrl::FullyEncoded);
    return host.isEmpty() ? address.toString(QUrl::FullyEncoded) : host;
}

} // namespace tavelo
