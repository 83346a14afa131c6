#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavelo {

// One release as the update feed lists it.
struct FeedRelease {
    QString shortVersion; // "1.4.2"
    QString buildNumber; // "57"; empty when the feed gives none
    QUrl link; // where the user downloads it (a web page or the file), as the feed gives it

    friend bool operator==(const FeedRelease&, const FeedRelease&) = default;
};

// Compares two versions made of dotted numbers ("1.10" is newer than "1.9"; "1.2" and "1.2.0" are
// the same): negative, 0 or positive as `a` is older than, the same as or newer than `b`. None when
// either is not a dotted number (empty, a letter, a sign, a number too large).
std::optional<int> compareDottedNumbers(const QString& a, const QString& b);

// Whether `release` is newer than the version `shortVersion` (`buildNumber`): its dotted version
// first, then, for the same version, its build number. A build number that is missing or not a
// dotted number on either side counts as the same build.
bool isNewer(const FeedRelease& release, const QString& shortVersion, const QString& buildNumber);

// The newest release of an RSS appcast: each <item> gives its version in a "shortVersionString"
// element (or attribute of its <enclosure>), its build in a "version" element or attribute (any
// namespace prefix, as "sparkle:version"), and its link in <link>, else the enclosure's "url". Items
// without a dotted version are passed over. None when the text is not well-formed XML, not an RSS
// document, or lists no usable release.
std::optional<FeedRelease> newestFeedRelease(const QByteArray& xml);

} // namespace tavelo
