#include "automation/browser/BrowserProfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebEngineProfile>

namespace tavelo {

QString BrowserProfile::desktopUserAgent(const QString& engineUserAgent)
{
    static const QRegularExpression engineToken(QStringLiteral("\\s*QtWebEngine/\\S*"));
    return QString(engineUserAgent).remove(engineToken).simplified();
}

QString BrowserProfile::storagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tavelo/Browser");
}

std::shared_ptr<QWebEngineProfile> BrowserProfile::shared()
{
    static std::weak_ptr<QWebEngineProfile> current;
    if (auto profile = current.lock()) {
        return profile;
    }
    const QString path = storagePath();
    constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QDir().mkpath(QFileInfo(path).path());
    if (!QDir().mkdir(path, ownerOnly)) {
        QFile::setPermissions(path, ownerOnly);
    }
    auto profile = std::make_shared<QWebEngineProfile>(QStringLiteral("Tavelo"));
    profile->setPersistentStoragePath(path);
    profile->setCachePath(path + QStringLiteral("/Cache"));
    // Sign-ins that should outlast the browser set persistent cookies ("remember me"); session
    // cookies end with the browser, as in any browser. No fixture needs more.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpUserAgent(desktopUserAgent(profile->httpUserAgent()));
    current = profile;
    return profile;
}

} // namespace tavelo
