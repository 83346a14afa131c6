#include "core/UserCharacters.h"

#include <gtest/gtest.h>

using namespace tavelo;

// Captions measure their lines and the auto demo cuts its texts by the same count.
TEST(UserCharacters, CountsWhatTheReaderSeesAsOneCharacter)
{
    const struct {
        QString text;
        int count;
    } table[] = {
        { QString(), 0 }, { QStringLiteral("abc"), 3 },
        { QStringLiteral("e\u0301te\u0301"), 3 }, // letters with combining accents
        { QString::fromUtf8("🇩🇪 ok"), 4 }, // a flag is two code points, four UTF-16 units
        { QString::fromUtf8("👩‍👩‍👧"), 1 }, // joined emoji
        { QStringLiteral("a\r\nb"), 3 }, // CR LF is one
    };
    for (const auto& row : table) {
        EXPECT_EQ(characterCount(row.text), row.count) << row.text.toStdString();
        EXPECT_EQ(userCharacters(row.text).size(), row.count) << row.text.toStdString();
        EXPECT_EQ(userCharacters(row.text).join(QString()), row.text);
    }
}
