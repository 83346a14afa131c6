#include "app/views/RootView.h"

#include "app/AppModel.h"
#include "autodemo/AutoDemoSheetModel.h"
#include "autodemo/views/AutoDemoProgressCard.h"
#include "autodemo/views/AutoDemoSheet.h"
#include "editor/views/EditorView.h"
#include "home/UrlOpener.h"
#include "home/views/FeedbackSheet.h"
#include "home/views/HomeView.h"
#include "kit/KAlert.h"
#include "kit/Tokens.h"
#include "voice/views/ModelsSheet.h"

#include <QDialog>
#include <QPainter>
#include <QStackedLayout>

namespace tavelo {

RootView::RootView(AppModel& app, ModelStore& models, UrlOpener& urls, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , models_(models)
    , urls_(urls)
{
    editorFactory_ = [this](QWidget* parent) -> QWidget* {
        auto* view = new EditorView(*app_.editor(), parent);
        connect(view, &EditorView::backRequested, &app_, &AppModel::closeEditor);
        return view;
    };
    autoDemoFactory_ = [this](QWidget* parent) -> QDialog* {
        auto services = AutoDemoSheetServices::standard(
            [this](const AutoDemoRequest& request) { app_.runAutoDemo(request); },
            [this](const QUrl& url) { urls_.openUrl(url); });
        return new AutoDemoSheet(
            std::make_unique<AutoDemoSheetModel>(std::move(services), app_.autoDemo(), models_), nullptr,
            parent);
    };

    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    home_ = new HomeView(app_, this);
    home_->setProgressCard(new AutoDemoProgressCard(app_.autoDemo()));
    stack->addWidget(home_);

    connect(&app_, &AppModel::editorChanged, this, &RootView::syncScreen);
    connect(&app_, &AppModel::showAutoDemoChanged, this, &RootView::syncSheets);
    connect(&app_, &AppModel::showModelsChanged, this, &RootView::syncSheets);
    connect(&app_, &AppModel::showFeedbackChanged, this, &RootView::syncSheets);
    connect(&app_, &AppModel::errorChanged, this, &RootView::syncAlert);
    connect(&app_, &AppModel::noticeChanged, this, &RootView::syncNotice);
    connect(&app_, &AppModel::accessHelpChanged, this, &RootView::syncAccessHelp);
    syncScreen();
}

RootView::~RootView()
{
    // Sheets and the alert belong to the window; they go with the view that made
    // them.
    for (QDialog* dialog : { autoDemoSheet_.data(), modelsSheet_.data(), feedbackSheet_.data(),
             static_cast<QDialog*>(alert_.data()), static_cast<QDialog*>(accessAlert_.data()),
             static_cast<QDialog*>(noticeAlert_.data()) }) {
        if (dialog) {
            dialog->disconnect(this);
            delete dialog;
        }
    }
}

void RootView::setEditorFactory(ScreenFactory factory)
{
    editorFactory_ = std::move(factory);
}

void RootView::setAutoDemoSheetFactory(SheetFactory factory)
{
    autoDemoFactory_ = std::move(factory);
}

QWidget* RootView::currentScreen() const
{
    return static_cast<QStackedLayout*>(layout())->currentWidget();
}

void RootView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

void RootView::syncScreen()
{
    auto* stack = static_cast<QStackedLayout*>(layout());
    // A new project always gets a new editor view: the old one is bound to the
    // old editor. The new page is shown before the old one goes, so that the keyboard moves to it as
    // on a click; an editor removed while it has the keyboard would hand it on as a Tab does, with
    // the ring of a keyboard user on the next button.
    const QPointer<QWidget> old = editor_;
    if (app_.editor()) {
        editor_ = editorFactory_(this);
        stack->addWidget(editor_);
        stack->setCurrentWidget(editor_);
    } else {
        stack->setCurrentWidget(home_);
    }
    if (old) {
        stack->removeWidget(old);
        delete old.data();
    }
}

void RootView::syncSheets()
{
    syncSheet(
        autoDemoSheet_, app_.showAutoDemo(), [this] { return autoDemoFactory_(window()); },
        [this](bool show) { app_.setShowAutoDemo(show); });
    syncSheet(
        modelsSheet_, app_.showModels(), [this] { return new ModelsSheet(models_, window()); },
        [this](bool show) { app_.setShowModels(show); });
    syncSheet(
        feedbackSheet_, app_.showFeedback(), [this] { return new FeedbackSheet(models_, urls_, window()); },
        [this](bool show) { app_.setShowFeedback(show); });
}

void RootView::syncSheet(QPointer<QDialog>& sheet, bool wanted, const std::function<QDialog*()>& make,
    const std::function<void(bool)>& setFlag)
{
    if (wanted && !sheet) {
        sheet = make();
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // However it closes (its own button, Escape, the window manager), the flag
        // goes back.
        connect(sheet, &QDialog::finished, this, [&sheet, setFlag] {
            sheet.clear();
            setFlag(false);
        });
        sheet->open();
    } else if (!wanted && sheet) {
        QDialog* dialog = sheet;
        sheet.clear();
        dialog->reject();
    }
}

void RootView::syncAlert()
{
    syncTextAlert(alert_, alertTitle(), app_.error(), [this] { app_.setError(QString()); });
}

void RootView::syncNotice()
{
    syncTextAlert(noticeAlert_, noticeTitle(), app_.notice(), [this] { app_.setNotice(QString()); });
}

void RootView::syncAccessHelp()
{
    const AccessHelp help = app_.accessHelp();
    syncTextAlert(
        accessAlert_, help.title, help.isEmpty() ? QString() : help.text, [this] { app_.closeAccessHelp(); });
}

void RootView::syncTextAlert(QPointer<KAlert>& alert, const QString& title, const QString& text,
    const std::function<void()>& dismissed)
{
    // Closed by the state (or asked for under another title): the old alert goes without
    // answering for the state, which already moved on.
    if (alert && (text.isEmpty() || alert->title() != title)) {
        KAlert* old = alert;
        alert.clear();
        old->disconnect(this);
        old->reject();
    }
    if (text.isEmpty()) return;
    if (alert) {
        alert->setMessage(text);
        return;
    }
    alert = new KAlert(title, text, window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QStringLiteral("OK"), KButtonStyle::Variant::primary, true);
    connect(alert, &QDialog::finished, this, [&alert, dismissed] {
        alert.clear();
        dismissed();
    });
    alert->open();
}

} // namespace tavelo
