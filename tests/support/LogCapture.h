#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>

namespace tavelo::test {

// Turns on the info lines of one logging category ("tavelo.project") for its life and keeps what
// that category writes; every other message goes on to the handler that was there before.
class LogCapture {
public:
    explicit LogCapture(const QString& category)
    {
        std::lock_guard guard(lock());
        category_ = category;
        lines_.clear();
        previous_ = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(category + QStringLiteral(".info=true"));
    }
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        std::lock_guard guard(lock());
        category_.clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard guard(lock());
        return lines_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard guard(lock());
            if (!category_.isEmpty() && context.category && category_ == QLatin1String(context.category)) {
                lines_.append(message);
                return;
            }
        }
        if (previous_) previous_(type, context, message);
    }
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }

    static inline QString category_;
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace tavelo::test
