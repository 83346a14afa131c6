#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavelo {

// One file of a model repository, as the hub lists it.
struct RepositoryFile {
    QString path; // relative, "/"-separated; checked by isSafeRepositoryPath()
    qint64 size = 0;

    bool operator==(const RepositoryFile& other) const = default;
};

// Whether a listed path stays inside the model folder when joined to it: relative, no backslash,
// and no empty, "." or ".." segment.
bool isSafeRepositoryPath(const QString& path);

// One listing entry as a file to fetch, or nothing: only entries of type "file" with a text path
// that is safe, not hidden (leading ".") and not ".md" or ".png". The size is "lfs"."size" when
// present, else "size", else 0.
std::optional<RepositoryFile> repositoryFileEntry(const nlohmann::json& entry);

// The files of a listing body in fetch order (smallest first, equal sizes in listing order).
// Throws PlannerError `unavailable` with the JSON parser's text when the body is not JSON, and with
// "Couldn't reach Hugging Face to download the model." when it is not an array of objects.
QList<RepositoryFile> parseRepositoryListing(const QByteArray& body);

// Fetches and parses the listing of `repositoryID` from the hub. An answer other than 200 throws
// PlannerError `unavailable` with the message above; a request without a whole answer throws
// TransportError.
QCoro::Task<QList<RepositoryFile>> listRepositoryFiles(QString hubAddress, QString repositoryID);

// "Couldn't reach Hugging Face to download the model."
QString hubUnreachableMessage();

} // namespace tavelo
