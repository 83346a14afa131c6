/*
 * Builds the main window around the root view, wires the menu items to the command object, and
 * shows the About box and the update notices. The constructor creates the commands first, because
 * both the menus and the application-wide key filter use them. Quitting is only signalled
 * outwards, while update notices arrive through the updater's signal. Placement is saved and
 * restored under one settings key, with a centred rectangle worked out when nothing usable is
 * stored.
 */
#include "app/views/MainWindow.h"

#include "app/AppCommands.h"
#include "app/AppModel.h"
#include "app/Updater.h"
#include "app/views/EditCommandKeys.h"
#include "app/views/RootView.h"
#include "core/Fonts.h"
#include "home/UrlOpener.h"
#include "kit/KAlert.h"
#include "kit/KButton.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>

namespace tavelo {

// The window keeps a reference to `urls` for the Download button of a notice, so the opener must
// outlive it.
MainWindow::MainWindow(AppModel& app, Updater& updater, ModelStore& models, UrlOpener& urls, QWidget* parent)
    : QMainWindow(parent)
    , urls_(urls)
    , commands_(new AppCommands(app, updater, urls, AppCommands::Addresses::fromBuild(), this))
{
    setWindowTitle(QStringLiteral("Tavelo"));
    setWindowIcon(QIcon(QStringLiteral(":/app/tavelo.svg")));

    root_ = new RootView(app, models, urls, this);
    root_->setMinimumSize(kMinimumContentSize);
    setCentralWidget(root_);
    buildMenus();

    keys_ = new EditCommandKeys(*commands_, *this, this);
    // On the application rather than on this window, because a key event goes first to the focused
    // child, which could claim it before a filter on the window saw it.
    qApp->installEventFilter(keys_);

    connect(&updater, &Updater::noticeReady, this, &MainWindow::showUpdateNotice);
}

MainWindow::~MainWindow()
{
    // The filter holds a reference to the commands, so it has to stop seeing events before the
    // window's children are torn down.
    qApp->removeEventFilter(keys_);
}

namespace {
const QString kPlacementKey = QStringLiteral("windowGeometry");
}

QRect MainWindow::openingGeometry(const QRect& available, const QSize& wanted, const QSize& minimum)
{
    // The order lets the minimum win: 1280 × 890 wanted on a free area of 1024 × 700 is first cut
    // to 1024 × 700, then raised to a minimum of 1120 × 750.
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    QRect rect(QPoint(), size);
    rect.moveCenter(available.center());
    // Larger than the free area (a small screen at the minimum size): its top left stays on
    // screen, where the title bar and menus are.
    if (size.width() > available.width()) rect.moveLeft(available.left());
    if (size.height() > available.height()) rect.moveTop(available.top());
    return rect;
}

void MainWindow::restorePlacement(const QSettings& settings)
{
    // An empty or unreadable value makes restoreGeometry return false, so a first start falls
    // through to the computed placement.
    if (restoreGeometry(settings.value(kPlacementKey).toByteArray())) return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The menu bar lies inside the window above the content, so its height is added to both
    // content sizes; with a bar 24 high, 1280 × 860 becomes 1280 × 884.
    const QSize bar(0, menuBar()->sizeHint().height());
    setGeometry(
        openingGeometry(screen->availableGeometry(), kOpeningContentSize + bar, kMinimumContentSize + bar));
}

void MainWindow::savePlacement(QSettings& settings) const
{
    settings.setValue(kPlacementKey, saveGeometry());
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setFont(uiFont(13));

    appMenu_ = bar->addMenu(QStringLiteral("Tavelo"));
    about_ = appMenu_->addAction(QStringLiteral("About Tavelo"), this, &MainWindow::showAbout);
    // Without this, Qt may pick the item by its text on macOS and move it to the system's
    // application menu.
    about_->setMenuRole(QAction::NoRole);
    checkForUpdates_
        = appMenu_->addAction(QStringLiteral("Check for Updates…"), commands_, &AppCommands::checkForUpdates);
    appMenu_->addSeparator();
    // The application decides how it leaves: a take under way is stopped first.
    quit_ = appMenu_->addAction(QStringLiteral("Quit Tavelo"), this, &MainWindow::quitRequested);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    editMenu_ = bar->addMenu(QStringLiteral("Edit"));
    undo_ = editMenu_->addAction(QStringLiteral("Undo"), commands_, &AppCommands::undo);
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = editMenu_->addAction(QStringLiteral("Redo"), commands_, &AppCommands::redo);
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // A disabled action does not answer its shortcut, and EditCommandKeys asks the same flag, so
    // while it is off Ctrl+Z stays with the focused text field.
    const auto syncEdit = [this] {
        undo_->setEnabled(commands_->editCommandsEnabled());
        redo_->setEnabled(commands_->editCommandsEnabled());
    };
    connect(commands_, &AppCommands::editCommandsEnabledChanged, this, syncEdit);
    // The signal reports later changes only; this call sets the state at the start.
    syncEdit();

    helpMenu_ = bar->addMenu(QStringLiteral("Help"));
    feedback_ = helpMenu_->addAction(
        QStringLiteral("Send Feedback or Report a Bug…"), commands_, &AppCommands::sendFeedback);
    emailSupport_
        = helpMenu_->addAction(QStringLiteral("Email Support"), commands_, &AppCommands::emailSupport);
    helpMenu_->addSeparator();
    website_ = helpMenu_->addAction(QStringLiteral("Tavelo Website"), commands_, &AppCommands::openWebsite);
    // Menus are windows of their own, and by default Qt does not pass a parent's font on to a
    // window.
    for (QMenu* menu : { appMenu_, editMenu_, helpMenu_ })
        menu->setFont(uiFont(13));
}

void MainWindow::showAbout()
{
    // The guarded pointer empties itself once the closed box is deleted, so the item works again
    // afterwards.
    if (aboutBox_) return;
    aboutBox_ = new KAlert(QStringLiteral("Tavelo"), AppCommands::aboutText(), this);
    aboutBox_->setAttribute(Qt::WA_DeleteOnClose);
    aboutBox_->addButton(QStringLiteral("OK"), KButtonStyle::Variant::primary, true);
    aboutBox_->open();
}

void MainWindow::showUpdateNotice(const UpdateCheck& check)
{
    // The newest answer replaces an older one still on screen.
    if (KAlert* old = updateNotice_) {
        updateNotice_.clear();
        // Rejected, not accepted: accepting would run the handler below and open the old notice's
        // download link.
        old->reject();
    }
    auto* notice = new KAlert(QStringLiteral("Software Update"), check.message(), this);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    const QUrl download = check.downloadLink();
    if (download.isEmpty()) {
        notice->addButton(QStringLiteral("OK"), KButtonStyle::Variant::primary, true);
    } else {
        notice->addButton(QStringLiteral("Later"), KButtonStyle::Variant::secondary, false);
        notice->addButton(QStringLiteral("Download"), KButtonStyle::Variant::primary, true);
        // The link is captured by value, because `check` is a reference that need not outlast this
        // call.
        connect(notice, &QDialog::accepted, this, [this, download] { urls_.openUrl(download); });
    }
    updateNotice_ = notice;
    notice->open();
}

} // namespace tavelo
