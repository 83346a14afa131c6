#pragma once

#include "kit/KAlert.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMenu;
class QSettings;

namespace tavelo {

class AppCommands;
class AppModel;
class EditCommandKeys;

class ModelStore;
class RootView;
class UrlOpener;
class Updater;
struct UpdateCheck;

// The application's one window: the menu bar ("Tavelo", "Edit", "Help") above
// the root view, whose content is at least 1120 × 720. The window manager keeps
// its own title bar, so the window moves and resizes as every other. It shows
// what the updater has to say.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kMinimumContentSize { 1120, 720 };
    // Tall enough for the whole set-up column down to its record button, which at the
    // minimum height is below the fold.
    static constexpr QSize kOpeningContentSize { 1280, 860 };

    MainWindow(
        AppModel& app, Updater& updater, ModelStore& models, UrlOpener& urls, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the window opens: where it was left, else at the opening size centred on the
    // screen's free area (never larger than that area, never below the minimum). Only the
    // application's start and end call these, so windows made by tests keep their plain size.
    void restorePlacement(const QSettings& settings);
    void savePlacement(QSettings& settings) const;
    static QRect openingGeometry(const QRect& available, const QSize& wanted, const QSize& minimum);

    RootView* rootView() const { return root_; }
    AppCommands& commands() const { return *commands_; }

    QMenu* applicationMenu() const { return appMenu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    QAction* aboutAction() const { return about_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* quitAction() const { return quit_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QAction* feedbackAction() const { return feedback_; }
    QAction* emailSupportAction() const { return emailSupport_; }
    QAction* websiteAction() const { return website_; }

    // The open About box and update notice, if any.
    KAlert* aboutBox() const { return aboutBox_; }
    KAlert* updateNotice() const { return updateNotice_; }

signals:
    // "Quit Tavelo" was chosen; the application ends the window and itself once it may.
    void quitRequested();

private:
    void buildMenus();
    void showAbout();
    void showUpdateNotice(const UpdateCheck& check);

    UrlOpener& urls_;
    AppCommands* commands_;
    RootView* root_;
    EditCommandKeys* keys_;
    QMenu* appMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* about_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* feedback_ = nullptr;
    QAction* emailSupport_ = nullptr;
    QAction* website_ = nullptr;
    QPointer<KAlert> aboutBox_;
    QPointer<KAlert> updateNotice_;
};

} // namespace tavelo
