#pragma once

#include "project/Project.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <vector>

namespace tavelo {

// Makes projects again of the takes in `root` that ended without "meta.json" (the application
// killed, the computer switched off, the disk full): a folder with "screen.mov" and a take journal
// but no "meta.json" gets its "meta.json" from the movie's real length and the journal, and the
// journal is removed, so each take is recovered once. A take still recording (its journal held by
// the recorder) and a movie that cannot be read are left as they are. Returns the projects it
// recovered. Reads the movies' headers: call it off the GUI thread, before listProjects().
std::vector<Project> recoverInterruptedRecordings(const QString& root);

// What the user is told once recordings were recovered: "An interrupted recording was recovered."
// (or "3 interrupted recordings were recovered."); empty for none.
QString recoveredRecordingsMessage(std::size_t count);

// The library as the home window reads it: interrupted takes recovered first, then the summary
// listing (listLibrary), both on the shared worker pool while the calling (GUI) thread goes on.
// `message` is what to tell the user about recovered takes (empty for none); as each take is
// recovered once, it is said once.
struct LibraryRead {
    std::vector<Project> projects;
    QString message;
};
QCoro::Task<LibraryRead> readLibrary(QString root);

} // namespace tavelo
