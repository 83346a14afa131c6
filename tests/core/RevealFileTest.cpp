#include "core/RevealFile.h"
#include "support/AwaitTask.h"
#include "support/PrivateSessionBus.h"
#include "support/SavedEnvironment.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Receives the addresses the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(RevealFileTest, TheFileManagerOnTheBusShowsTheFile)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the tests run inside a D-Bus session";
    FakeFileManager manager;
    ASSERT_TRUE(
        bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");

    revealFile("/tmp/some folder/clip #1.mp4");
    EXPECT_TRUE(spinUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList { "file:///tmp/some folder/clip %231.mp4" });
    EXPECT_TRUE(opened.urls.isEmpty());

    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDesktopServices::unsetUrlHandler("file");
}

// On a bus where no file manager answers, the folder opens instead; where nothing opens folders
// either, the caller hears that the file was not shown.
TEST(RevealFileTest, WithoutAFileManagerTheFolderOpensOrTheCallerIsTold)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.connection().isConnected());
    struct Case {
        const char* name;
        bool folderOpener;
    };
    for (const Case c :
        { Case { "a program opens folders", true }, Case { "nothing opens folders", false } }) {
        SCOPED_TRACE(c.name);
        // No launcher to be found: the desktop's own opener is looked for on the PATH.
        SavedEnvironment saved { "PATH", "BROWSER", "DEFAULT_BROWSER" };
        QTemporaryDir empty;
        qputenv("PATH", QFile::encodeName(empty.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        OpenedUrls opened;
        if (c.folderOpener) QDesktopServices::setUrlHandler("file", &opened, "open");
        bool told = false;
        revealFile(
            "/tmp/exports/clip.gif", [&] { told = true; }, bus.connection());
        EXPECT_TRUE(spinUntil([&] { return told || !opened.urls.isEmpty(); }, 30000));
        if (c.folderOpener) {
            EXPECT_EQ(opened.urls, QList<QUrl> { QUrl::fromLocalFile("/tmp/exports") });
            EXPECT_FALSE(told);
            QDesktopServices::unsetUrlHandler("file");
        } else {
            EXPECT_TRUE(told);
        }
    }
}

} // namespace

#include "RevealFileTest.moc"
