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
    return RUN_ALL_TESTS();
}
