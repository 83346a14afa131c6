#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tavelo {

class AppCommands;

// Keeps text fields from claiming Ctrl+Z and Ctrl+Shift+Z while a project is
// open, so that Undo and Redo of the Edit menu reach the editor even with a
// caption field focused. Only widgets of `window` are concerned: a field in a
// sheet keeps its own undo. Installed on the application.
class EditCommandKeys : public QObject {
    Q_OBJECT
public:
    EditCommandKeys(AppCommands& commands, QWidget& window, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppCommands& commands_;
    QPointer<QWidget> window_;
};

} // namespace tavelo
