#pragma once

#include <QString>
#include <QUrl>

namespace tavelo {

// The model hub the downloads talk to: the setting "hub.address" (an origin such as
// "https://huggingface.co"), else the build's default. Tests point it at a loopback server.
QString hubAddress();
QString defaultHubAddress();

// The file listing of a repository: "/api/models/" + id + "/tree/main?recursive=true".
QUrl hubListingUrl(const QString& hubAddress, const QString& repositoryID);
// One file of a repository: "/" + id + "/resolve/main/" + path. The path's segments are
// percent-encoded, so a name holding "?", "#" or "%" stays a file name.
QUrl hubFileUrl(const QString& hubAddress, const QString& repositoryID, const QString& path);

} // namespace tavelo
