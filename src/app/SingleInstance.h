#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tavelo {

// One running copy of the application per library. The first start over a library holds a lock
// and listens on a local socket, both in the user's runtime folder and named after the library; a
// later start over the same library finds the lock held, asks the running copy to come to the
// front and is told to end. Copies over other libraries (tests, each with a home of their own)
// never meet. A lock left by a copy that was killed is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `library` is the library's folder; `folder` where the lock and the socket live.
    explicit SingleInstance(
        const QString& library, QString folder = runtimeFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR, else the temporary folder.
    static QString runtimeFolder();
    // The name of the lock (".lock") and the socket (".socket") of `library`.
    static QString baseName(const QString& library);

    // This copy runs the library. False: another one does, and was asked to show itself.
    bool isPrimary() const { return primary_; }

signals:
    // A later start over the same library asked for the window.
    void activationRequested();

private:
    void askRunningCopy();

    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};

} // namespace tavelo
