#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tavelo {

// A request that got no HTTP answer: no connection, a refused port, a broken TLS handshake or a
// time-out. Carries Qt Network's own text, or "The request timed out.".
class TransportError : public std::exception {
public:
    explicit TransportError(QString message)
        : message_(std::move(message))
        , what_(message_.toStdString())
    {
    }

    static TransportError timedOut() { return TransportError(QStringLiteral("The request timed out.")); }

    const QString& message() const { return message_; }
    QString logText() const { return QStringLiteral("transport: ") + message_; }
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const TransportError& other) const { return message_ == other.message_; }

private:
    QString message_;
    std::string what_;
};

} // namespace tavelo
