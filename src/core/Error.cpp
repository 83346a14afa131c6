#include "core/Error.h"

namespace tavelo {

Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

QString errorMessage(const std::exception_ptr& error, const QString& fallback)
{
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return fallback;
    }
}

} // namespace tavelo
