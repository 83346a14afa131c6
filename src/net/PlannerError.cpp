#include "net/PlannerError.h"

namespace tavelo {

PlannerError::PlannerError(Kind kind, QString text, QString provider, int status)
    : kind_(kind)
    , text_(std::move(text))
    , provider_(std::move(provider))
    , status_(status)
{
    what_ = message().toStdString();
}

PlannerError PlannerError::unavailable(const QString& message)
{
    return { Kind::unavailable, message };
}

PlannerError PlannerError::badResponse(const QString& text)
{
    return { Kind::badResponse, text };
}

PlannerError PlannerError::http(const QString& provider, int status, const QString& message)
{
    return { Kind::http, message, provider, status };
}

PlannerError PlannerError::refused()
{
    return { Kind::refused, {} };
}

QString PlannerError::message() const
{
    switch (kind_) {
    case Kind::unavailable:
        return text_;
    case Kind::badResponse:
        return QStringLiteral("The AI gave an answer Tavelo couldn't use: ") + text_;
    case Kind::http:
        return provider_ + QStringLiteral(" returned an error (") + QString::number(status_)
            + QStringLiteral("): ") + text_;
    case Kind::refused:
        return QStringLiteral("The AI declined this request. Try rewording what the demo should show.");
    }
    return {};
}

namespace {

// Keeps a log entry on one line.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

QString PlannerError::logText() const
{
    switch (kind_) {
    case Kind::unavailable:
        return QStringLiteral("unavailable: ") + oneLine(text_);
    case Kind::badResponse:
        return QStringLiteral("badResponse: ") + oneLine(text_);
    case Kind::http:
        return QStringLiteral("http(%1, %2): ").arg(provider_).arg(status_) + oneLine(text_);
    case Kind::refused:
        return QStringLiteral("refused");
    }
    return {};
}

} // namespace tavelo
