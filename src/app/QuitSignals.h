#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavelo {

// The session's requests to end the process, SIGTERM (log-out, shutdown) and SIGINT (Ctrl+C in a
// terminal), turned into a Qt signal on the GUI thread, so that the application ends as its Quit
// does instead of dying where it stands. The handler only writes the signal's number into a pipe,
// which is all a handler may safely do; a socket notifier reads it on the GUI thread. One at a
// time per process; the handlers that were there before come back when it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavelo
