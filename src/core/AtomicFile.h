#pragma once

#include <QByteArray>
#include <QString>

namespace tavelo {

// Writes `bytes` beside `path` and renames the result over it, so a crash or a full disk leaves
// either the old file or the new one, never a torn one. A link at `path` is itself replaced; what
// it leads to is never written. A regular file replaced keeps its mode. Returns false and fills `error` (when
// given) with a user-facing text on failure.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace tavelo
