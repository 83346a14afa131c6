#pragma once

#include <QString>

namespace tavelo {

// Shared by the home area (feedback), the application shell and the updater.

// The application's version as users quote it: the short version, a space and the build number in
// parentheses, "0.1.0 (1)". Both come from the build settings. Safe from any thread.
QString appVersionText();

// The same text from its two parts; an empty part reads "?", so "2.0" without a build is "2.0 (?)".
QString versionText(const QString& shortVersion, const QString& buildNumber);

} // namespace tavelo
