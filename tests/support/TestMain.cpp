#include <QApplication>

#include <gtest/gtest.h>

// One QApplication per test binary: widget tests need it, and core tests that await coroutines or
// timers need an event loop. The Qt platform comes from the test's environment (offscreen or xcb).
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("TaveloTests"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the last test released with deleteLater (an editor left open, whose preview renders on a
    // thread of its own) ends while the application still stands, not amid the process's exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
