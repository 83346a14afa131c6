#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace tavelo {

// Shows a file in the desktop's file manager with the file selected, through the
// org.freedesktop.FileManager1 service on `bus`; when no file manager answers there, opens the
// folder that holds the file instead. When that cannot be done either (no program opens folders),
// calls `notShown` on the calling thread, so that the caller can say where the file is.
// Returns at once: the bus call is asynchronous.
void revealFile(const QString& path, std::function<void()> notShown = {},
    QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace tavelo
