#pragma once

#include "kit/KAlert.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace tavelo {

class AppModel;
class HomeView;

class ModelStore;
class UrlOpener;

// The window's content: the editor while a project is open, the home window
// otherwise, on the app background. It presents the three sheets (auto demo,
// local models, feedback) as window-modal dialogs while their flags on the
// application state are set, writing the flag back when a sheet is dismissed,
// the one alert "Something went wrong" while the state holds an error, a box under a
// neutral title while it holds a notice, and the
// box of a permission the user asked to allow (titled as the permission) while
// the state holds one. It keeps nothing of its own: every decision is read from
// AppModel.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Makes the sheet of the auto demo (tests put their own in its place).
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;
    // Makes the editor's view for the open project.
    using ScreenFactory = std::function<QWidget*(QWidget* parent)>;

    RootView(AppModel& app, ModelStore& models, UrlOpener& urls, QWidget* parent = nullptr);
    ~RootView() override;

    // The view that stands for the editor; a simple one by default.
    void setEditorFactory(ScreenFactory factory);
    void setAutoDemoSheetFactory(SheetFactory factory);

    HomeView* homeView() const { return home_; }
    // The editor's view while a project is open, else null.
    QWidget* editorView() const { return editor_; }
    // The screen that fills the window now.
    QWidget* currentScreen() const;

    QDialog* autoDemoSheet() const { return autoDemoSheet_; }
    QDialog* modelsSheet() const { return modelsSheet_; }
    QDialog* feedbackSheet() const { return feedbackSheet_; }
    KAlert* alert() const { return alert_; }
    // The "Allow" box of a permission while one is shown, else null.
    KAlert* accessAlert() const { return accessAlert_; }
    // The box of the state's notice while one is shown, else null.
    KAlert* noticeAlert() const { return noticeAlert_; }

    static QString alertTitle() { return QStringLiteral("Something went wrong"); }
    static QString noticeTitle() { return QStringLiteral("Recovered after an interruption"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncScreen();
    void syncSheets();
    void syncAlert();
    void syncNotice();
    void syncAccessHelp();
    // Shows `text` in `alert` under `title` with one OK, or closes it when `text` is empty;
    // `dismissed` tells the state when the user closes it.
    void syncTextAlert(QPointer<KAlert>& alert, const QString& title, const QString& text,
        const std::function<void()>& dismissed);
    // Shows or closes one sheet as its flag says; `setFlag` writes the flag back
    // on dismissal.
    void syncSheet(QPointer<QDialog>& sheet, bool wanted, const std::function<QDialog*()>& make,
        const std::function<void(bool)>& setFlag);

    AppModel& app_;
    ModelStore& models_;
    UrlOpener& urls_;
    ScreenFactory editorFactory_;
    SheetFactory autoDemoFactory_;
    HomeView* home_;
    QPointer<QWidget> editor_;
    QPointer<QDialog> autoDemoSheet_;
    QPointer<QDialog> modelsSheet_;
    QPointer<QDialog> feedbackSheet_;
    QPointer<KAlert> alert_;
    QPointer<KAlert> accessAlert_;
    QPointer<KAlert> noticeAlert_;
};

} // namespace tavelo
