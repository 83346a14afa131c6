#include "core/RevealFile.h"
#include "support/AwaitTask.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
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

TEST(RevealFileTest, WithoutAFileManagerTheFolderOpens)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    revealFile("/tmp/exports/clip.gif");
    EXPECT_TRUE(spinUntil([&] { return !opened.urls.isEmpty(); }, 30000));
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl::fromLocalFile("/tmp/exports") });
    QDesktopServices::unsetUrlHandler("file");
}

} // namespace

#include "RevealFileTest.moc"
