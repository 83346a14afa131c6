#pragma once

#include "app/UpdateFeed.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavelo {

// What one look at the update feed found.
struct UpdateCheck {
    enum class Outcome {
        notSetUp, // the build names no feed: nothing was fetched
        newest, // this build is as new as the feed's newest release, or newer
        available, // the feed lists a newer release
        failed, // no usable answer (see `failure`)
    };

    Outcome outcome = Outcome::notSetUp;
    QString currentVersion; // this build's short version
    std::optional<FeedRelease> release; // the newer release, when available
    QString failure; // why the check failed: a whole sentence

    // The release's link when it is an https address; empty otherwise (never offered then).
    QUrl downloadLink() const;
    // What the user is told, one plain sentence (or two).
    QString message() const;

    friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

// The application's own small updater: it reads an appcast-style feed and tells the user when a
// newer release exists. It never downloads or runs anything; "Download" opens the release's https
// link in the browser. Lives on the GUI thread.
class Updater : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QUrl feed; // empty: this build does not look for updates
        QString shortVersion;
        QString buildNumber;
        double timeoutSeconds = 30;
    };
    // The feed and version this build was made with.
    static Settings buildSettings();

    explicit Updater(Settings settings = buildSettings(), QObject* parent = nullptr);

    const Settings& settings() const { return settings_; }
    bool isSetUp() const { return !settings_.feed.isEmpty(); }

    // Fetches the feed (its time-out on the shared Clock) and compares. Never throws. The feed must
    // be an https address; plain http is accepted only from this computer itself (a local test feed).
    QCoro::Task<UpdateCheck> check();

    // The check at launch: says something (noticeReady) only when a newer release exists.
    void checkAtLaunch();
    // "Check for Updates…": always answers with noticeReady, "not set up" included. A request
    // while one of these is under way is dropped: that one's answer is on its way.
    void checkForUpdates();
    bool isCheckingForUser() const { return checkingForUser_; }

signals:
    // Something to tell the user.
    void noticeReady(const tavelo::UpdateCheck& check);

private:
    QCoro::Task<void> runCheck(bool forUser);

    Settings settings_;
    bool checkingForUser_ = false;
};

} // namespace tavelo
