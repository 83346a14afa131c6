#pragma once

#include "core/Error.h"

#include <QString>

namespace tavelo {

// A request that got no HTTP answer: no connection, a refused port, a broken TLS handshake or a
// time-out. Carries Qt Network's own text, or "The request timed out.".
class TransportError : public Error {
public:
    explicit TransportError(QString message)
        : Error(std::move(message))
    {
    }

    static TransportError timedOut() { return TransportError(QStringLiteral("The request timed out.")); }

    QString logText() const { return QStringLiteral("transport: ") + message(); }

    bool operator==(const TransportError& other) const { return message() == other.message(); }
};

} // namespace tavelo
