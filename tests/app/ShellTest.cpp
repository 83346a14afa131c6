#include "app/AppCommands.h"
#include "app/AppModel.h"
#include "app/AppTestSupport.h"
#include "app/Screenshots.h"
#include "app/Updater.h"
#include "app/views/MainWindow.h"
#include "app/views/RootView.h"
#include "editor/EditorModel.h"
#include "editor/views/EditorView.h"
#include "home/UrlOpener.h"
#include "home/views/FeedbackSheet.h"
#include "home/views/HomeView.h"
#include "kit/KAlert.h"
#include "kit/KButton.h"
#include "kit/KText.h"
#include "kit/Theme.h"
#include "kit/Tokens.h"
#include "media/MediaFixture.h"
#include "project/Project.h"
#include "project/RecordingMeta.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "voice/ModelStore.h"
#include "voice/views/ModelsSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

// Stands in for the desktop: remembers every address it is asked to open.
class RecordingUrlOpener : public UrlOpener {
public:
    void openUrl(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

QStringList titlesOf(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// The whole window on a fake system: the application state, an updater with no
// feed, the window with its menus, and a desktop that only remembers addresses.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QDir(home.path()).filePath(QStringLiteral("Videos/Tavelo"));
        build(unreachableDisplay(root));
    }
    // The application and its window on `capture`, in place of the ones there were.
    void build(const CaptureEnvironment& capture)
    {
        window.reset();
        app.reset();
        EditorServices editor = EditorServices::standard();
        editor.audioOutput = false;
        editor.prepareSpeech = nullptr; // captions without fetching the speech model from the hub
        const int reads = probe->permissionReads;
        app = std::make_unique<AppModel>(AppEnvironment { probe, capture, editor, std::nullopt });
        ASSERT_TRUE(spinUntil([&] { return probe->deviceReads > 0 && probe->permissionReads > reads; }));
        window = std::make_unique<MainWindow>(*app, updater, ModelStore::shared(), urls);
    }
    void TearDown() override
    {
        window.reset();
        app.reset();
    }

    // Opens a project and waits for its editor view.
    EditorModel& openProject()
    {
        const QString folder = makeProject(root, QStringLiteral("Recording 2026-01-02 10.00.00"));
        // A movie the editor can play: one it cannot would put its alert over the window, and
        // the alert would take the keys these tests send.
        EXPECT_TRUE(test::makeMediaFixture({ "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=2",
                                               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "mov" },
            QDir(folder).filePath(QStringLiteral("screen.mov"))));
        app->open(Project { folder, {} });
        EXPECT_TRUE(app->editor());
        // Its settings are read in the background; an edit made before they arrive would be
        // replaced by them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->editor()->isReady(); }, 20000));
        return *app->editor();
    }

    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    TempHome home;
    QString root;
    std::shared_ptr<FakeCaptureProbe> probe = std::make_shared<FakeCaptureProbe>();
    std::unique_ptr<AppModel> app;
    Updater updater { Updater::Settings { {}, "1.4.2", "57", 30 } };
    RecordingUrlOpener urls;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ShellTest, MenusHoldTheirItemsAndUndoRedoFollowTheOpenProject)
{
    QStringList menus;
    for (const QAction* action : window->menuBar()->actions())
        menus.append(action->text());
    EXPECT_EQ(menus, (QStringList { "Tavelo", "Edit", "Help" }));
    EXPECT_EQ(titlesOf(window->applicationMenu()),
        (QStringList { "About Tavelo", "Check for Updates…", "—", "Quit Tavelo" }));
    EXPECT_EQ(titlesOf(window->editMenu()), (QStringList { "Undo", "Redo" }));
    EXPECT_EQ(titlesOf(window->helpMenu()),
        (QStringList { "Send Feedback or Report a Bug…", "Email Support", "—", "Tavelo Website" }));
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(window->undoAction()->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(window->redoAction()->shortcut(), QKeySequence("Ctrl+Shift+Z"));

    const auto editEnabled = [&] {
        return std::pair { window->undoAction()->isEnabled(), window->redoAction()->isEnabled() };
    };
    EXPECT_EQ(editEnabled(), std::pair(false, false));
    EditorModel& editor = openProject();
    // Enabled by the open project alone, with nothing to undo yet.
    EXPECT_FALSE(editor.canUndo());
    EXPECT_EQ(editEnabled(), std::pair(true, true));
    const EditSettings before = editor.settings();
    window->undoAction()->trigger();
    window->redoAction()->trigger();
    EXPECT_EQ(editor.settings(), before);
    app->closeEditor();
    EXPECT_EQ(editEnabled(), std::pair(false, false));
    // The other items are always enabled.
    for (QAction* action : { window->aboutAction(), window->checkForUpdatesAction(), window->quitAction(),
             window->feedbackAction(), window->emailSupportAction(), window->websiteAction() })
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(ShellTest, CtrlZReachesTheEditorAlsoFromAFocusedTextField)
{
    // A caption field of the editor's window, and one in a sheet, which keeps its
    // own undo.
    showActive();
    EditorModel& editor = openProject();
    auto* field = new QLineEdit(window->rootView()->editorView());
    field->show();

    struct Step {
        const char* name;
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        double expectedPadding;
    };
    EditSettings changed = editor.settings();
    const double original = changed.padding;
    const double changedPadding = original + 0.1;
    changed.padding = changedPadding;
    editor.setSettings(changed);
    ASSERT_TRUE(editor.canUndo());

    field->setFocus();
    QTest::keyClicks(field, "caption");
    const QList<Step> steps {
        { "undo from the field", field, Qt::ControlModifier, original },
        { "redo from the field", field, Qt::ControlModifier | Qt::ShiftModifier, changedPadding },
        { "undo from the window", window.get(), Qt::ControlModifier, original },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(step.target, Qt::Key_Z, step.modifiers);
        EXPECT_DOUBLE_EQ(editor.settings().padding, step.expectedPadding);
        // The field's own text is left alone.
        EXPECT_EQ(field->text(), "caption");
    }

    // The field leaves both keys to the window's shortcuts while a project is open…
    const auto fieldClaims = [](QWidget* widget, Qt::KeyboardModifiers modifiers) {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Z, modifiers);
        override.ignore();
        QApplication::sendEvent(widget, &override);
        return override.isAccepted();
    };
    EXPECT_FALSE(fieldClaims(field, Qt::ControlModifier));
    EXPECT_FALSE(fieldClaims(field, Qt::ControlModifier | Qt::ShiftModifier));

    // …and with no project open it undoes its own typing again.
    app->closeEditor();
    auto* homeField = new QLineEdit(window->rootView()->homeView());
    homeField->show();
    homeField->setFocus();
    QTest::keyClicks(homeField, "abc");
    QTest::keyClick(homeField, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(homeField->text(), "");
    EXPECT_TRUE(fieldClaims(homeField, Qt::ControlModifier));
}

// Fault: back from the editor, "AI models" in the home window's header showed the ring of a keyboard
// user's Tab, though the way back was a click. The keyboard goes to the home window as on a click.
TEST_F(ShellTest, BackFromTheEditorTheHomeWindowTakesTheKeyboardWithoutATab)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    RootView* root = window->rootView();
    openProject();
    auto* view = qobject_cast<EditorView*>(root->editorView());
    ASSERT_TRUE(view);
    view->backButton()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(view->backButton()->hasFocus());

    struct FocusReasons : QObject {
        QList<Qt::FocusReason> seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::FocusIn) seen.append(static_cast<QFocusEvent*>(event)->reason());
            return false;
        }
    } reasons;
    qApp->installEventFilter(&reasons);
    view->backButton()->click();
    qApp->removeEventFilter(&reasons);
    ASSERT_EQ(root->currentScreen(), root->homeView());
    EXPECT_FALSE(reasons.seen.contains(Qt::TabFocusReason));
    EXPECT_FALSE(reasons.seen.contains(Qt::BacktabFocusReason));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(root->homeView()->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(ShellTest, TheRootViewShowsHomeOrTheEditor)
{
    RootView* root = window->rootView();
    EXPECT_EQ(root->currentScreen(), root->homeView());
    EXPECT_FALSE(root->editorView());

    EditorModel& editor = openProject();
    ASSERT_TRUE(root->editorView());
    EXPECT_EQ(root->currentScreen(), root->editorView());
    auto* view = qobject_cast<EditorView*>(root->editorView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->projectNameText()->text(), "Recording 2026-01-02 10.00.00");
    Q_UNUSED(editor);

    // The editor's own way back.
    view->backButton()->click();
    EXPECT_FALSE(app->editor());
    EXPECT_EQ(root->currentScreen(), root->homeView());
    EXPECT_FALSE(root->editorView());

    // The window never gets smaller than the content needs.
    window->show();
    EXPECT_GE(root->minimumSize().width(), 1120);
    EXPECT_GE(root->minimumSize().height(), 720);
    window->resize(400, 300);
    EXPECT_GE(root->width(), 1120);
    EXPECT_GE(root->height(), 720);
    EXPECT_EQ(window->windowTitle(), "Tavelo");
}

TEST_F(ShellTest, TheThemeRecoloursTheWindow)
{
    window->resize(1200, 800);
    window->show();
    openProject();
    const QString saved = Theme::shared().storedMode();
    const Appearance savedSystem = Theme::shared().systemAppearance();
    struct Case {
        QString mode;
        Appearance system;
        Appearance expected;
    };
    const QList<Case> cases {
        { "dark", Appearance::light, Appearance::dark },
        { "light", Appearance::dark, Appearance::light },
        { "system", Appearance::dark, Appearance::dark },
        { "Dark", Appearance::light, Appearance::light },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        Theme::shared().setSystemAppearance(c.system);
        Theme::shared().setStoredMode(c.mode);
        const QImage shot = window->rootView()->grab().toImage();
        // A spot of plain window background, below the editor's preview.
        const QColor painted = shot.pixelColor(4, shot.height() - 4);
        EXPECT_EQ(painted.rgb(), tokenColor(Token::appBackground, c.expected).rgb())
            << painted.name().toStdString();
    }
    Theme::shared().setStoredMode(saved);
    Theme::shared().setSystemAppearance(savedSystem);
}

TEST_F(ShellTest, TheAlertShowsTheErrorAsItCameAndClearsIt)
{
    window->show();
    const QString text = QStringLiteral("<b>50%</b> %@ done");
    app->setError(text);
    KAlert* alert = window->rootView()->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->title(), "Something went wrong");
    EXPECT_EQ(alert->message(), text);
    EXPECT_EQ(alert->messageLabel()->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "OK");

    alert->buttons().first()->click();
    EXPECT_TRUE(app->error().isEmpty());
    EXPECT_FALSE(window->rootView()->alert());

    // A new error shows again; Escape dismisses it as well.
    app->setError(QStringLiteral("Second"));
    ASSERT_TRUE(window->rootView()->alert());
    EXPECT_EQ(window->rootView()->alert()->message(), "Second");
    QTest::keyClick(window->rootView()->alert(), Qt::Key_Escape);
    EXPECT_TRUE(app->error().isEmpty());

    // Cleared by the state itself: the alert goes.
    app->setError(QStringLiteral("Third"));
    QPointer<KAlert> third = window->rootView()->alert();
    app->setError(QString());
    EXPECT_TRUE(!third || !third->isVisible());
}

// Fault: a recovered take was announced under "Something went wrong".
TEST_F(ShellTest, ANoticeShowsUnderANeutralTitleBesideAnyErrorAndOkClearsIt)
{
    window->show();
    app->setError(QStringLiteral("Earlier trouble."));
    app->setNotice(QStringLiteral("An interrupted recording was recovered."));
    KAlert* notice = window->rootView()->noticeAlert();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->title(), RootView::noticeTitle());
    EXPECT_NE(notice->title(), RootView::alertTitle());
    EXPECT_FALSE(notice->title().contains(QStringLiteral("wrong"), Qt::CaseInsensitive));
    EXPECT_EQ(notice->message(), QStringLiteral("An interrupted recording was recovered."));
    ASSERT_TRUE(window->rootView()->alert());
    EXPECT_EQ(window->rootView()->alert()->message(), QStringLiteral("Earlier trouble."));
    saveScreenshot(notice->grab().toImage(), QStringLiteral("notice-recovered"));

    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().first()->text(), "OK");
    notice->buttons().first()->click();
    EXPECT_TRUE(app->notice().isEmpty());
    EXPECT_FALSE(window->rootView()->noticeAlert());
    EXPECT_EQ(app->error(), QStringLiteral("Earlier trouble."));
}

// On Wayland the screen's box speaks of the desktop's portal, not of X11.
TEST_F(ShellTest, TheScreenBoxOnWaylandSaysWhatTheDesktopNeeds)
{
    CaptureEnvironment capture = unreachableDisplay(root);
    capture.backend = CaptureBackend::wayland;
    build(capture);
    window->show();
    app->requestScreenAccess();
    QPointer<KAlert> alert = window->rootView()->accessAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Screen recording"));
    EXPECT_EQ(alert->message(), AppModel::screenAccessHelp(CaptureBackend::wayland).text);
    EXPECT_NE(alert->message(), AppModel::screenAccessHelp(CaptureBackend::x11).text);
    saveScreenshot(renderAt(*alert, 2), QStringLiteral("allow-box-screen-wayland"));
}

TEST_F(ShellTest, AnAllowBoxShowsTheHelpTitledAsThePermissionAndOkClosesIt)
{
    // The fake system grants nothing.
    window->show();
    RootView* root = window->rootView();
    using MediaType = HomeModel::MediaType;
    const struct {
        const char* name;
        std::function<void()> allow;
        AccessHelp help;
    } boxes[] = {
        { "screen", [&] { app->requestScreenAccess(); }, AppModel::screenAccessHelp(app->captureBackend()) },
        { "camera", [&] { app->requestAccess(MediaType::video); }, AppModel::cameraAccessHelp() },
        { "microphone", [&] { app->requestAccess(MediaType::audio); }, AppModel::microphoneAccessHelp() },
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        box.allow();
        QPointer<KAlert> alert = root->accessAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), window.get());
        EXPECT_EQ(alert->title(), box.help.title);
        EXPECT_EQ(alert->message(), box.help.text);
        EXPECT_EQ(alert->messageLabel()->textFormat(), Qt::PlainText);
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().first()->text(), "OK");
        EXPECT_FALSE(root->alert()) << "not the error alert";
        saveScreenshot(renderAt(*alert, 2), QStringLiteral("allow-box-") + box.name);

        const int reads = probe->permissionReads;
        alert->buttons().first()->click();
        EXPECT_TRUE(app->accessHelp().isEmpty());
        EXPECT_FALSE(root->accessAlert());
        EXPECT_TRUE(!alert || !alert->isVisible());
        EXPECT_TRUE(spinUntil([&] { return probe->permissionReads > reads; })) << "read again";
    }

    // Another permission's box takes the place of an open one; Escape closes it as OK does.
    app->requestScreenAccess();
    QPointer<KAlert> screen = root->accessAlert();
    ASSERT_TRUE(screen);
    app->requestAccess(MediaType::video);
    ASSERT_TRUE(root->accessAlert());
    EXPECT_EQ(root->accessAlert()->title(), AppModel::cameraAccessHelp().title);
    EXPECT_TRUE(!screen || !screen->isVisible());
    EXPECT_EQ(app->accessHelp(), AppModel::cameraAccessHelp()) << "the old box did not close the new";
    QTest::keyClick(root->accessAlert(), Qt::Key_Escape);
    EXPECT_TRUE(app->accessHelp().isEmpty());
    EXPECT_FALSE(root->accessAlert());
}

TEST_F(ShellTest, SheetsFollowTheirFlagsAndWriteThemBackOnDismiss)
{
    window->show();
    RootView* root = window->rootView();
    struct Sheet {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> flag;
        std::function<QDialog*()> shown;
        std::function<bool(QDialog*)> isRightKind;
    };
    const QList<Sheet> sheets {
        { "auto demo", [&](bool on) { app->setShowAutoDemo(on); }, [&] { return app->showAutoDemo(); },
            [&] { return root->autoDemoSheet(); },
            [](QDialog* d) { return d->windowTitle() == "Auto demo"; } },
        { "models", [&](bool on) { app->setShowModels(on); }, [&] { return app->showModels(); },
            [&] { return root->modelsSheet(); }, [](QDialog* d) { return qobject_cast<ModelsSheet*>(d); } },
        { "feedback", [&](bool on) { app->setShowFeedback(on); }, [&] { return app->showFeedback(); },
            [&] { return root->feedbackSheet(); },
            [](QDialog* d) { return qobject_cast<FeedbackSheet*>(d); } },
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.set(true);
        QPointer<QDialog> dialog = sheet.shown();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(sheet.isRightKind(dialog));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->parentWidget(), window.get());
        // Asked again while shown: the same sheet stays.
        sheet.set(true);
        EXPECT_EQ(sheet.shown(), dialog);
        // Dismissed by the sheet itself (Escape): the flag goes back.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_FALSE(sheet.flag());
        EXPECT_FALSE(sheet.shown());
        EXPECT_TRUE(!dialog || !dialog->isVisible());

        // Cleared by the state: the sheet closes.
        sheet.set(true);
        dialog = sheet.shown();
        ASSERT_TRUE(dialog);
        sheet.set(false);
        EXPECT_FALSE(sheet.shown());
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }

    // The Help menu's feedback item raises the flag.
    window->feedbackAction()->trigger();
    EXPECT_TRUE(app->showFeedback());
    ASSERT_TRUE(root->feedbackSheet());
    root->feedbackSheet()->reject();
    EXPECT_FALSE(app->showFeedback());
}

TEST(AppCommandsTest, HelpAddressesAreOpenedOnlyWhenUsable)
{
    TempHome home;
    auto probe = std::make_shared<FakeCaptureProbe>();
    AppModel app(AppEnvironment { probe, unreachableDisplay(), std::nullopt, std::nullopt });
    Updater updater(Updater::Settings { {}, "1.0", "1", 30 });
    struct Case {
        QString email;
        QString website;
        QUrl mail;
        QUrl web;
    };
    const QList<Case> cases {
        { "support@tavelo.app", "https://tavelo.app", QUrl("mailto:support@tavelo.app"),
            QUrl("https://tavelo.app") },
        // Nothing that adds recipients, a subject or a body; only web addresses
        // for the website.
        { "a@b.c?subject=hi", "javascript:alert(1)", {}, {} },
        { "a@b.c,evil@x.y", "file:///etc/passwd", {}, {} },
        { "not an address", "tavelo.app", {}, {} },
        { "", "", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        RecordingUrlOpener urls;
        AppCommands commands(app, updater, urls, { c.email, c.website });
        commands.emailSupport();
        commands.openWebsite();
        QList<QUrl> expected;
        if (!c.mail.isEmpty()) expected.append(c.mail);
        if (!c.web.isEmpty()) expected.append(c.web);
        EXPECT_EQ(urls.opened, expected);
    }
    EXPECT_TRUE(AppCommands::aboutText().startsWith("Version "));
}

TEST_F(ShellTest, UpdateAnswersAreShownAndDownloadOpensOnlyAnHttpsLink)
{
    LoopbackHttpServer feed;
    const auto appcast = [](const QByteArray& version, const QByteArray& link) {
        return "<rss "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
               "sparkle\"><channel><item>"
               "<sparkle:shortVersionString>"
            + version
            + "</sparkle:shortVersionString><sparkle:version>1</"
              "sparkle:version><link>"
            + link + "</link></item></channel></rss>";
    };
    Updater online(Updater::Settings { feed.url("/appcast.xml"), "1.4.2", "57", 30 });
    MainWindow shell(*app, online, ModelStore::shared(), urls);
    shell.show();

    struct Case {
        const char* name;
        QByteArray feed;
        QString message;
        QStringList buttons;
    };
    const QList<Case> cases {
        { "newer", appcast("2.0", "https://tavelo.app/download"), "Tavelo 2.0 is available. You have 1.4.2.",
            { "Later", "Download" } },
        { "newer, plain link", appcast("2.0", "http://tavelo.app/download"),
            "Tavelo 2.0 is available. You have 1.4.2.", { "OK" } },
        { "same", appcast("1.4.2", "https://tavelo.app/download"), "Tavelo 1.4.2 is the newest version.",
            { "OK" } },
        { "malformed", "<rss", "Couldn't check for updates: The update feed could not be read.", { "OK" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed.serve("/appcast.xml", c.feed, "application/rss+xml");
        shell.checkForUpdatesAction()->trigger();
        ASSERT_TRUE(spinUntil([&] { return shell.updateNotice() && shell.updateNotice()->isVisible(); }));
        KAlert* notice = shell.updateNotice();
        EXPECT_EQ(notice->message(), c.message);
        QStringList buttons;
        for (KButton* button : notice->buttons())
            buttons.append(button->text());
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(notice->windowModality(), Qt::WindowModal);
        notice->buttons().last()->click();
        spinUntil([&] { return !shell.updateNotice(); }, 1000);
    }
    // Only "Download" of the https release opened anything.
    EXPECT_EQ(urls.opened, QList<QUrl> { QUrl("https://tavelo.app/download") });

    // A build without a feed says so.
    window->checkForUpdatesAction()->trigger();
    ASSERT_TRUE(spinUntil([&] { return window->updateNotice() != nullptr; }));
    EXPECT_EQ(window->updateNotice()->message(), "Updates are not set up for this build.");
}

} // namespace
} // namespace tavelo::test
