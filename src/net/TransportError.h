#pragma once

#include "core/Error.h"

#include <QString>

namespace tavelo {

// A request that got no usable HTTP answer: no connection, a refused port, a broken TLS handshake,
// a time-out, a body larger than the caller accepts, or a successful answer whose body Qt could
// not read whole (a compressed body that breaks off or unpacks to far more than was sent).
// Carries Qt Network's own text, or one of the texts below.
class TransportError : public Error {
public:
    enum class Kind { failed, timedOut, tooLarge, unreadable };

    explicit TransportError(QString message, Kind kind = Kind::failed)
        : Error(std::move(message))
        , kind_(kind)
    {
    }

    static TransportError timedOut()
    {
        return TransportError(QStringLiteral("The request timed out."), Kind::timedOut);
    }
    // `limit` in bytes, said in megabytes.
    static TransportError tooLarge(qint64 limit)
    {
        return TransportError(QStringLiteral("The answer was larger than %1 MB.")
                                  .arg(QString::number(double(limit) / 1e6, 'g', 4)),
            Kind::tooLarge);
    }

    static TransportError unreadable()
    {
        return TransportError(QStringLiteral("The answer could not be read."), Kind::unreadable);
    }

    Kind kind() const { return kind_; }

    // The message ending as a sentence: Qt's own texts come without a full stop.
    QString sentence() const
    {
        const QString& text = message();
        const bool ended = text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!'))
            || text.endsWith(QLatin1Char('?'));
        return ended ? text : text + QLatin1Char('.');
    }

    QString logText() const { return QStringLiteral("transport: ") + message(); }

    bool operator==(const TransportError& other) const
    {
        return kind_ == other.kind_ && message() == other.message();
    }

private:
    Kind kind_;
};

} // namespace tavelo
