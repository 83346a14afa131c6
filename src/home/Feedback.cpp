/*
 * Builds a feedback message as JSON and posts it, reducing every outcome to true or false.
 * submit() has requestBody() assemble the object, sends it through exchangeHttp() and judges the
 * status. The computer details are gathered separately by diagnostics() and passed in, so a caller
 * can leave them out. Nothing is kept between calls apart from constant values built on first use.
 */
#include "home/Feedback.h"

#include "core/AppVersion.h"
#include "core/BuildSettings.h"
#include "net/HttpExchange.h"
#include "voice/LocalModelCatalog.h"
#include "voice/PhysicalMemory.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSysInfo>

namespace tavelo::Feedback {

const QList<Kind>& allKinds()
{
    static const QList<Kind> kinds { Kind::bug, Kind::idea, Kind::question };
    return kinds;
}

// These strings go into the request body. A value outside the enum gives an empty string.
QString rawValue(Kind kind)
{
    switch (kind) {
    case Kind::bug:
        return QStringLiteral("bug");
    case Kind::idea:
        return QStringLiteral("idea");
    case Kind::question:
        return QStringLiteral("question");
    }
    return {};
}

// Searches allKinds(), so a kind absent from that list is not recognised. The comparison is
// case-sensitive: "bug" matches, "Bug" does not.
std::optional<Kind> kindFromRawValue(const QString& text)
{
    for (Kind kind : allKinds()) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

Diagnostics diagnostics(const LocalModelCatalog& models)
{
    return {
        { QStringLiteral("app"), appVersionText() },
        { QStringLiteral("macos"), QSysInfo::prettyProductName() },
        { QStringLiteral("chip"), cpuBrandString() },
        { QStringLiteral("memoryGB"), QString::number(physicalMemoryGB()) },
        { QStringLiteral("model"), models.activeModel().name },
    };
}

QString cpuBrandString()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A /proc file reports size 0; readAll reads on to the end.
    return cpuBrandFromCpuInfo(file.readAll());
}

// Splits each line at its first colon, so later colons stay in the value. With "model name : Chip
// X: 2" the result is "Chip X: 2".
QString cpuBrandFromCpuInfo(const QByteArray& cpuInfo)
{
    for (const QByteArray& line : cpuInfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The whole trimmed key must match; a line with the key "model" alone is passed over.
        if (colon < 0 || line.left(colon).trimmed() != "model name") continue;
        return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

QUrl endpoint()
{
    static const QUrl url(QString::fromUtf8(build::kFeedbackEndpoint));
    return url;
}

QString supportAddress()
{
    return QString::fromUtf8(build::kSupportEmail);
}

QByteArray requestBody(
    Kind kind, const QString& message, const QString& email, const std::optional<Diagnostics>& diagnostics)
{
    QJsonObject body {
        { QStringLiteral("kind"), rawValue(kind) },
        { QStringLiteral("message"), message },
        { QStringLiteral("email"), email },
    };
    // An attached but empty map still writes an empty "diagnostics" object; only a missing one
    // leaves the key out.
    if (diagnostics) {
        QJsonObject details;
        for (auto entry = diagnostics->cbegin(); entry != diagnostics->cend(); ++entry)
            details.insert(entry.key(), entry.value());
        body.insert(QStringLiteral("diagnostics"), details);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Parameters are taken by value because the coroutine outlives the call: references to the
// caller's strings could dangle once it suspends.
QCoro::Task<bool> submit(
    Kind kind, QString message, QString email, std::optional<Diagnostics> diagnostics, QUrl endpoint)
{
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body = requestBody(kind, message, email, diagnostics);
    try {
        // g++ 12 can destroy temporaries inside a co_await operand twice: make the task first.
        auto exchange = exchangeHttp(request, QByteArrayLiteral("POST"), body, kTimeoutSeconds);
        const HttpAnswer answer = co_await std::move(exchange);
        // A 204 counts as success, a 302 or 500 as failure.
        co_return answer.status >= 200 && answer.status <= 299;
    } catch (...) {
        // No connection, a refused TLS handshake or the time-out: the form shows one failure text.
        co_return false;
    }
}

} // namespace tavelo::Feedback
