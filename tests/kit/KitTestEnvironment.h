#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace tavelo::test {

// The temporary home every kit test runs in: settings, GTK files and the theme live there.
QString kitTestHome();

// Sets the stored theme mode and the desktop's preference for one test, restoring both after it.
class ScopedTheme {
public:
    ScopedTheme(const QString& storedMode, bool systemDark = false);
    ~ScopedTheme();

private:
    QString savedMode_;
    bool savedDark_;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 2000);

// Lays out and renders `widget` at `scale` device pixels per point.
QImage renderWidget(QWidget& widget, qreal scale = 1.0);

} // namespace tavelo::test
