/*
 * Checks how a displayable message is obtained from a caught exception, and that the same text
 * comes out of what() as UTF-8.
 */
#include "core/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tavelo;

namespace {

class SampleError : public Error {
public:
    explicit SampleError(QString message)
        : Error(std::move(message))
    {
    }
};

} // namespace

TEST(Error, MessageOfAnyException)
{
    const QString fallback = QStringLiteral("Something went wrong.");
    const QString accented = QStringLiteral("Le fichier « démo » manque.");
    const struct {
        // Covers the program's own error type, a standard exception, a thrown value that is no
        // exception (42) and a null pointer; the last two have no message, so the fallback is
        // used.
        std::exception_ptr error;
        QString message;
    } table[] = {
        { std::make_exception_ptr(SampleError(accented)), accented },
        { std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full") },
        { std::make_exception_ptr(42), fallback },
        { nullptr, fallback },
    };
    for (const auto& row : table)
        EXPECT_EQ(errorMessage(row.error, fallback), row.message);
}

TEST(Error, WhatIsTheMessageInUtf8)
{
    const SampleError error(QStringLiteral("Kein Bildschirm – bitte prüfen."));
    EXPECT_STREQ(error.what(), "Kein Bildschirm – bitte prüfen.");
    // Read through the base class, as a general catch block would.
    const std::exception& base = error;
    EXPECT_EQ(QString::fromUtf8(base.what()), error.message());
}
