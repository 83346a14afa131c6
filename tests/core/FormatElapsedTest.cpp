/*
 * Checks the minutes:seconds text for elapsed times, including negative and non-finite input,
 * which reads "0:00".
 */
#include "core/FormatElapsed.h"

#include <gtest/gtest.h>

#include <limits>

using tavelo::formatElapsed;

TEST(FormatElapsed, WholeMinutesAndTruncatedSeconds)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Seconds are cut, not rounded (59.9 gives "0:59"), and minutes never roll into hours: 36061 =
    // 601 × 60 + 1 gives "601:01".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { -5, "0:00" },
        { 0, "0:00" },
        { 0.99, "0:00" },
        { 59.9, "0:59" },
        { 60, "1:00" },
        { 61, "1:01" },
        { 599.5, "9:59" },
        { 3600, "60:00" },
        { 36061, "601:01" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { inf, "0:00" },
        { -inf, "0:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatElapsed(c.seconds).toStdString(), c.text) << c.seconds;
}
