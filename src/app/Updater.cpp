/*
 * Fetches the update feed, compares its newest release with the running version and reports the
 * result. Both entry points go through runCheck, which awaits check() and emits noticeReady: a
 * check the user asked for reports any outcome, one at launch only a newer release. check() turns
 * feed, transport and status problems into a failed UpdateCheck, and message() and downloadLink()
 * derive from the result what to show.
 */
#include "app/Updater.h"

#include "core/BuildSettings.h"
#include "net/HttpExchange.h"
#include "net/TransportError.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QPointer>

namespace tavelo {

namespace {

// The threshold is warning, so the qCInfo lines below stay silent unless a logging rule turns them
// on.
Q_LOGGING_CATEGORY(lcUpdates, "tavelo.updates", QtWarningMsg)

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Plain http only to this computer itself, where a test or a developer serves a feed.
bool isAllowedFeed(const QUrl& url)
{
    if (isHttps(url)) return true;
    if (!url.isValid() || url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// Qt's transport texts come without a full stop ("Connection refused").
QString asSentence(QString text)
{
    text = text.trimmed();
    if (text.isEmpty()) return QStringLiteral("No answer came from the update server.");
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!'))
        && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

UpdateCheck failedCheck(const QString& currentVersion, const QString& reason)
{
    UpdateCheck result;
    result.outcome = UpdateCheck::Outcome::failed;
    result.currentVersion = currentVersion;
    result.failure = reason;
    return result;
}

} // namespace

QUrl UpdateCheck::downloadLink() const
{
    // The link comes from the feed and is only offered when it is https, so an available release
    // can still have an empty link here.
    if (outcome != Outcome::available || !release || !isHttps(release->link)) return {};
    return release->link;
}

QString UpdateCheck::message() const
{
    switch (outcome) {
    case Outcome::notSetUp:
        return QStringLiteral("Updates are not set up for this build.");
    case Outcome::newest:
        return QStringLiteral("Tavelo %1 is the newest version.").arg(currentVersion);
    case Outcome::available:
        return QStringLiteral("Tavelo %1 is available. You have %2.")
            .arg(release ? release->shortVersion : QString(), currentVersion);
    case Outcome::failed:
        break;
    }
    return QStringLiteral("Couldn't check for updates: ") + failure;
}

Updater::Settings Updater::buildSettings()
{
    Settings settings;
    settings.feed = QUrl(QString::fromUtf8(build::kUpdateFeed), QUrl::StrictMode);
    settings.shortVersion = QString::fromUtf8(build::kShortVersion);
    settings.buildNumber = QString::fromUtf8(build::kBuildNumber);
    return settings;
}

Updater::Updater(Settings settings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
{
}

QCoro::Task<UpdateCheck> Updater::check()
{
    // Copies: the check may outlive a caller that drops the updater.
    const Settings settings = settings_;
    UpdateCheck result;
    result.currentVersion = settings.shortVersion;
    if (settings.feed.isEmpty()) co_return result;
    if (!isAllowedFeed(settings.feed))
        co_return failedCheck(
            settings.shortVersion, QStringLiteral("The update feed is not an https address."));

    QNetworkRequest request(settings.feed);
    // Never from https down to http on a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tavelo/") + settings.shortVersion);

    HttpAnswer answer;
    // A TransportError becomes a failed result, so code that awaits the check need not catch it.
    try {
        QCoro::Task<HttpAnswer> exchange = exchangeHttp(request, "GET", {}, settings.timeoutSeconds);
        answer = co_await std::move(exchange);
    } catch (const TransportError& error) {
        qCInfo(lcUpdates) << "update check failed:" << error.logText();
        co_return failedCheck(settings.shortVersion, asSentence(error.message()));
    }
    if (answer.status < 200 || answer.status > 299) {
        qCInfo(lcUpdates) << "update feed answered with status" << answer.status;
        co_return failedCheck(settings.shortVersion,
            QStringLiteral("The update server answered with status %1.").arg(answer.status));
    }
    const std::optional<FeedRelease> newest = newestFeedRelease(answer.body);
    // Malformed XML, a document that is not RSS and a feed without a usable release all end here.
    if (!newest) {
        qCInfo(lcUpdates) << "update feed unreadable," << answer.body.size() << "bytes";
        co_return failedCheck(settings.shortVersion, QStringLiteral("The update feed could not be read."));
    }
    // An equal or older release counts as being up to date: running 1.5 against a feed with 1.4.2
    // gives `newest`.
    if (isNewer(*newest, settings.shortVersion, settings.buildNumber)) {
        result.outcome = UpdateCheck::Outcome::available;
        result.release = newest;
    } else {
        result.outcome = UpdateCheck::Outcome::newest;
    }
    co_return result;
}

void Updater::checkAtLaunch()
{
    // Keeps the launch quiet; checkForUpdates has no such test, so a user who asks still gets an
    // answer.
    if (!isSetUp()) return;
    runCheck(false);
}

void Updater::checkForUpdates()
{
    // A second request while one is running is dropped, since the first will report. A launch
    // check does not set the flag and so does not block the user's.
    if (checkingForUser_) return;
    runCheck(true);
}

QCoro::Task<void> Updater::runCheck(bool forUser)
{
    // Taken before the wait, because the updater may be destroyed during it; after that neither
    // the flag nor the signal may be touched.
    QPointer<Updater> self(this);
    if (forUser) checkingForUser_ = true;
    QCoro::Task<UpdateCheck> checking = check();
    const UpdateCheck result = co_await std::move(checking);
    if (!self) co_return;
    if (forUser) checkingForUser_ = false;
    if (forUser || result.outcome == UpdateCheck::Outcome::available) emit noticeReady(result);
}

} // namespace tavelo
