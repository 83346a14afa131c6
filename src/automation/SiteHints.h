#pragma once

#include <QString>

namespace tavelo {

// The built-in hints for a handful of well-known web apps whose layout the planner cannot guess
// from one screen: "How this app works:\n", the hint lines and "\n"; empty for any other site, a
// file URL or a text that is not a URL.
QString siteHints(const QString& pageUrl);

} // namespace tavelo
