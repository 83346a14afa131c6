#pragma once

#include <QString>

namespace tavelo {

// Creates a new folder `base` inside `parent` (making `parent` when missing), never reusing one
// that exists: " 2", " 3"… are appended until the name is free. Returns the new folder's path, or
// an empty string with a user-facing reason in `error`.
QString createUniqueFolder(const QString& parent, const QString& base, QString* error = nullptr);

} // namespace tavelo
