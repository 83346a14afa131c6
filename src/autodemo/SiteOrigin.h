#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tavelo {

// The scheme, host and port of the page a run started on. Addresses that come from a page (links
// of a scan, a tour stop's page) are loaded only when they lie on it: a page could otherwise send
// the browser to a file or another site and have its text read out to a hosted planner. The page
// scripts drop other-origin links too, but they run where the page can change their answers.
struct SiteOrigin {
    QString scheme; // "http" or "https"
    QString host; // lower case
    int port = 0; // the scheme's default when the address names none

    // The origin of an http or https address with a host; nothing for any other address.
    static std::optional<SiteOrigin> of(const QUrl& address);

    // Whether `address` is an http or https address on this origin.
    bool contains(const QUrl& address) const;

    bool operator==(const SiteOrigin&) const = default;
};

// The host of an address as written in it (percent-encoded), or the whole address when it has
// none: how the run names a site in its lines.
QString hostOrAddress(const QUrl& address);

} // namespace tavelo
