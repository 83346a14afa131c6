#pragma once

#include "automation/FlowStep.h"
#include "automation/PageElement.h"
#include "automation/QtPrinters.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

namespace tavelo {

inline void PrintTo(const FlowStep& step, std::ostream* out)
{
    *out << step.describe().toStdString() << " / say: " << step.say.toStdString();
}

} // namespace tavelo

namespace tavelo::test {

// Points TAVELO_DEBUG_DIR at a folder inside a fresh temporary folder (not yet created) for the
// life of a test, or unsets it; restores the previous value afterwards.
class ScopedDebugDir {
public:
    explicit ScopedDebugDir(bool enabled = true)
    {
        had_ = qEnvironmentVariableIsSet(name);
        saved_ = qgetenv(name);
        if (enabled) {
            qputenv(name, path().toUtf8());
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedDebugDir()
    {
        if (had_) {
            qputenv(name, saved_);
        } else {
            qunsetenv(name);
        }
    }
    QString path() const { return root_.filePath(QStringLiteral("debug/dumps")); }
    QString logPath() const { return QDir(path()).filePath(QStringLiteral("agent.log")); }
    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static constexpr const char* name = "TAVELO_DEBUG_DIR";
    QTemporaryDir root_;
    bool had_ = false;
    QByteArray saved_;
};

inline PageElement control(qint64 id, const QString& role, const QString& label, const QString& extra = {},
    std::optional<QString> where = std::nullopt)
{
    PageElement element;
    element.id = id;
    element.role = role;
    element.label = label;
    element.extra = extra;
    element.where = std::move(where);
    return element;
}

} // namespace tavelo::test
