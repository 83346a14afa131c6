#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>

namespace tavelo {

// How one file comes from the hub into its final place.
struct CheckedDownload {
    QUrl url;
    QString destination;
    // Whether the file written (at the path given) is the one wanted; anything else never takes
    // the destination's place.
    std::function<bool(const QString&)> isWhole;
    // The message of the PlannerError thrown when the hub answers with something else.
    QString refusal;
    // Gets the share written, 0 to 1, when the size is known; may be empty.
    std::function<void(double)> progress;
    double stallSeconds = 120;
    double limitSeconds = 3600;
    // The message when a whole answer arrived but was not the file wanted; the refusal when empty.
    QString mismatch = {};
};

// The ending of the uniquely named file a download writes beside its destination; what a crash
// leaves with it can be removed.
inline constexpr QStringView kDownloadSuffix = u".download";

// Fetches `download.url` through a uniquely named file beside the destination, checks it and only
// then moves it into place (replacing what was there). Progress and the time limits are reported
// on the thread of `context`, which must outlive the download. Throws PlannerError::unavailable
// with the refusal for an HTTP answer that is not the file, with the mismatch for a file that
// fails the check,
// TransportError for the network's failures, std::runtime_error for the file system's; nothing is
// left of the partial file then.
QCoro::Task<void> downloadChecked(QNetworkAccessManager& network, QObject* context, CheckedDownload download);

} // namespace tavelo
