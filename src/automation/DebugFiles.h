#pragma once

#include <QByteArray>
#include <QString>

namespace tavelo {

// The debug folder holds the text of signed-in pages, their screenshots and planner replies, so
// only its owner may read it: missing folders are made 0700 and files are written 0600.

// Makes `folder` and any missing parents, each new one 0700; an existing folder keeps its mode.
// False when the folder is not there afterwards.
bool makeDebugFolder(const QString& folder);

// Replaces `path` atomically with `bytes`, mode 0600. False on any error.
bool writeDebugFile(const QString& path, const QByteArray& bytes);

} // namespace tavelo
