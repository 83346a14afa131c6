#include "voice/RepositoryListing.h"

#include "net/HttpExchange.h"
#include "net/PlannerError.h"
#include "voice/HubAddress.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr double kListingTimeoutSeconds = 60;

using Json = nlohmann::json;

std::optional<qint64> integerAt(const Json& object, const char* key)
{
    const auto value = object.find(key);
    if (value == object.end()) return std::nullopt;
    if (value->is_number_integer()) return value->get<qint64>();
    // A size written with a fraction or an exponent counts only when it is whole.
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (number == std::floor(number) && std::abs(number) < 9.0e18) return qint64(number);
    }
    return std::nullopt;
}

// The parser's own description of what is wrong, without its "[json.exception…]" tag.
QString parserText(const Json::parse_error& error)
{
    QString text = QString::fromUtf8(error.what());
    const qsizetype tagEnd = text.indexOf(QLatin1String("] "));
    if (text.startsWith(QLatin1Char('[')) && tagEnd > 0) text.remove(0, tagEnd + 2);
    return text;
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

std::optional<RepositoryFile> repositoryFileEntry(const Json& entry)
{
    if (!entry.is_object()) return std::nullopt;
    const auto type = entry.find("type");
    if (type == entry.end() || *type != "file") return std::nullopt;
    const auto pathValue = entry.find("path");
    if (pathValue == entry.end() || !pathValue->is_string()) return std::nullopt;
    const QString path = QString::fromStdString(pathValue->get<std::string>());
    if (path.startsWith(QLatin1Char('.')) || path.endsWith(QLatin1String(".md"))
        || path.endsWith(QLatin1String(".png"))) {
        return std::nullopt;
    }
    // Listed paths are joined to the model folder; one that could leave it is never used.
    if (!isSafeRepositoryPath(path)) return std::nullopt;
    std::optional<qint64> size;
    const auto lfs = entry.find("lfs");
    if (lfs != entry.end() && lfs->is_object()) size = integerAt(*lfs, "size");
    if (!size) size = integerAt(entry, "size");
    return RepositoryFile { path, size.value_or(0) };
}

QList<RepositoryFile> parseRepositoryListing(const QByteArray& body)
{
    Json document;
    try {
        document = Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::parse_error& error) {
        throw PlannerError::unavailable(parserText(error));
    }
    if (!document.is_array()) throw PlannerError::unavailable(hubUnreachableMessage());
    QList<RepositoryFile> files;
    for (const Json& value : document) {
        if (!value.is_object()) throw PlannerError::unavailable(hubUnreachableMessage());
        if (std::optional<RepositoryFile> file = repositoryFileEntry(value)) files.append(*file);
    }
    std::stable_sort(files.begin(), files.end(),
        [](const RepositoryFile& a, const RepositoryFile& b) { return a.size < b.size; });
    return files;
}

QCoro::Task<QList<RepositoryFile>> listRepositoryFiles(QString hubAddress, QString repositoryID)
{
    QNetworkRequest request(hubListingUrl(hubAddress, repositoryID));
    const HttpAnswer answer = co_await exchangeHttp(request, "GET", {}, kListingTimeoutSeconds);
    if (answer.status != 200) throw PlannerError::unavailable(hubUnreachableMessage());
    co_return parseRepositoryListing(answer.body);
}

} // namespace tavelo
