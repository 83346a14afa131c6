#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace tavelo {

class AppModel;
class Updater;
class UrlOpener;

// What the menu bar's own items do and when they are enabled, apart from the
// widgets: the Help items, "Check for Updates…", and Undo and Redo, which act
// on the open editor whichever view has the keyboard focus. Lives on the GUI
// thread beside the window.
class AppCommands : public QObject {
    Q_OBJECT
public:
    // The two addresses of the Help menu; the build settings by default.
    struct Addresses {
        QString supportEmail;
        QString website;
        static Addresses fromBuild();
    };

    AppCommands(AppModel& app, Updater& updater, UrlOpener& urls,
        Addresses addresses = Addresses::fromBuild(), QObject* parent = nullptr);

    // The About box's line: "Version " and the version text, "Version 0.1.0 (1)".
    static QString aboutText();

    // Undo and Redo are enabled exactly while a project is open, whether or not
    // it has a step to undo (the editor then changes nothing).
    bool editCommandsEnabled() const;
    void undo();
    void redo();

    void checkForUpdates();
    void sendFeedback();
    // "mailto:" and the support address, with no subject or body; nothing when it
    // is not an address.
    void emailSupport();
    // The product's website in the browser; nothing when it is not an http(s)
    // address.
    void openWebsite();

    // The addresses the two Help items open; empty when the setting is not
    // usable.
    QUrl supportMailUrl() const;
    QUrl websiteUrl() const;

signals:
    void editCommandsEnabledChanged(bool enabled);

private:
    AppModel& app_;
    Updater& updater_;
    UrlOpener& urls_;
    Addresses addresses_;
};

} // namespace tavelo
