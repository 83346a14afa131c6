#pragma once

#include <QString>

namespace tavelo {

// Shows a file in the desktop's file manager with the file selected, through the
// org.freedesktop.FileManager1 service on the session bus; when no file manager answers there, opens
// the folder that holds the file instead. Returns at once: the bus call is asynchronous.
void revealFile(const QString& path);

} // namespace tavelo
