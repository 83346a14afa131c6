#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace tavelo::test {

// Points HOME and the XDG folders at a fresh temporary folder for the life of a test, so that
// nothing a test writes (settings, projects, downloads) reaches the real home folder.
class TempHome {
public:
    TempHome()
    {
        saved_ = qgetenv("HOME");
        savedData_ = qgetenv("XDG_DATA_HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
        QStandardPaths::setTestModeEnabled(false);
    }
    ~TempHome()
    {
        qputenv("HOME", saved_);
        restore("XDG_DATA_HOME", savedData_);
        restore("XDG_CONFIG_HOME", savedConfig_);
    }
    QString path() const { return dir_.path(); }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir dir_;
    QByteArray saved_, savedData_, savedConfig_;
};

} // namespace tavelo::test
