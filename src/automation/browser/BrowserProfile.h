#pragma once

#include <QString>

#include <memory>

class QWebEngineProfile;

namespace tavelo {

// The one persistent website data store of the process (cookies, local storage, sign-ins), so a
// sign-in made in the interactive browser is seen by the background one and by later launches.
// Every browser holds it and drops it only after deleting its page: Qt crashes when a profile is
// destroyed while it still has pages. It is deleted (and its data flushed) with the last browser.
class BrowserProfile {
public:
    static std::shared_ptr<QWebEngineProfile> shared();
    // The XDG data folder + "/Tavelo/Browser", created with mode 0700.
    static QString storagePath();
    // The engine's own user agent without its "QtWebEngine/…" token: an ordinary desktop Chrome
    // on this system at the engine's real version, so sites serve what suits the engine.
    static QString desktopUserAgent(const QString& engineUserAgent);
};

} // namespace tavelo
