#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tavelo {

// The base of the engine's error types: one message, the sentence a user reads, also given as
// UTF-8 by what(). Each type adds its own cases; catch a type for its cases, Error for the message.
class Error : public std::exception {
public:
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

protected:
    explicit Error(QString message);

private:
    QString message_;
    QByteArray utf8_;
};

// The message of whatever `error` holds: an Error's message, another standard exception's what()
// read as UTF-8, and `fallback` for anything else or for no exception at all.
QString errorMessage(const std::exception_ptr& error, const QString& fallback);

} // namespace tavelo
