#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace tavelo {

// The state of one catalogue model in the model store.
struct ModelStatus {
    enum class Kind { downloading, paused, failed, notDownloaded, ready };

    Kind kind = Kind::notDownloaded;
    qint64 done = 0; // downloading, paused
    qint64 total = 0; // downloading, paused
    double bytesPerSecond = 0; // downloading
    QString message; // failed

    static ModelStatus downloading(qint64 done, qint64 total, double bytesPerSecond);
    static ModelStatus paused(qint64 done, qint64 total);
    static ModelStatus failed(const QString& message);
    static ModelStatus notDownloaded() { return {}; }
    static ModelStatus ready();

    bool is(Kind other) const { return kind == other; }
    // done / total, 0 when total is below 1.
    double fraction() const;
    // The line under a running or paused download ("50% · 860 MB of 1.72 GB · 12.5 MB/s",
    // "Paused at 33% · …"); nothing for the other cases.
    std::optional<QString> progressText() const;

    bool operator==(const ModelStatus& other) const = default;
};

// Model id → status.
using ModelStatusMap = QMap<QString, ModelStatus>;

} // namespace tavelo
