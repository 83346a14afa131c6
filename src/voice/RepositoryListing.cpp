#include "voice/RepositoryListing.h"

#include "net/HttpExchange.h"
#include "net/PlannerError.h"
#include "voice/HubAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace tavelo {

namespace {

constexpr double listingTimeoutSeconds = 60;

std::optional<qint64> integerAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toInteger();
}

} // namespace

QString hubUnreachableMessage()
{
    return QStringLiteral("Couldn't reach Hugging Face to download the model.");
}

bool isSafeRepositoryPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

std::optional<RepositoryFile> repositoryFileEntry(const QJsonObject& entry)
{
    if (entry.value(QStringLiteral("type")).toString() != QLatin1String("file")) return std::nullopt;
    const QJsonValue pathValue = entry.value(QStringLiteral("path"));
    if (!pathValue.isString()) return std::nullopt;
    const QString path = pathValue.toString();
    if (path.startsWith(QLatin1Char('.')) || path.endsWith(QLatin1String(".md"))
        || path.endsWith(QLatin1String(".png"))) {
        return std::nullopt;
    }
    // Listed paths are joined to the model folder; one that could leave it is never used.
    if (!isSafeRepositoryPath(path)) return std::nullopt;
    std::optional<qint64> size;
    const QJsonValue lfs = entry.value(QStringLiteral("lfs"));
    if (lfs.isObject()) size = integerAt(lfs.toObject(), QStringLiteral("size"));
    if (!size) size = integerAt(entry, QStringLiteral("size"));
    return RepositoryFile { path, size.value_or(0) };
}

QList<RepositoryFile> parseRepositoryListing(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw PlannerError::unavailable(error.errorString());
    if (!document.isArray()) throw PlannerError::unavailable(hubUnreachableMessage());
    QList<RepositoryFile> files;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) throw PlannerError::unavailable(hubUnreachableMessage());
        if (std::optional<RepositoryFile> file = repositoryFileEntry(value.toObject())) files.append(*file);
    }
    std::stable_sort(files.begin(), files.end(),
        [](const RepositoryFile& a, const RepositoryFile& b) { return a.size < b.size; });
    return files;
}

QCoro::Task<QList<RepositoryFile>> listRepositoryFiles(QString hubAddress, QString repositoryID)
{
    QNetworkRequest request(hubListingUrl(hubAddress, repositoryID));
    const HttpAnswer answer = co_await exchangeHttp(request, "GET", {}, listingTimeoutSeconds);
    if (answer.status != 200) throw PlannerError::unavailable(hubUnreachableMessage());
    co_return parseRepositoryListing(answer.body);
}

} // namespace tavelo
