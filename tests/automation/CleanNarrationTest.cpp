#include "automation/CleanNarration.h"

#include <QStringList>

#include <gtest/gtest.h>

using tavelo::cleanNarration;

namespace {

// "w1 w2 … wN" with an optional suffix glued to word `at` (1-based).
QStringList numberedWords(int count, const QString& word = QStringLiteral("word"))
{
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words.append(word + QString::number(i));
    return words;
}

} // namespace

TEST(CleanNarration, TableOfShortLines)
{
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        { QStringLiteral("<think>\nThe user wants\nthe pricing.\n</think>\n\nthis page shows the pricing."),
            QStringLiteral("The pricing.") },
        { QStringLiteral("This is where you sign up."), QStringLiteral("Where you sign up.") },
        { QStringLiteral("THIS SECTION EXPLAINS HOW billing works"), QStringLiteral("Billing works") },
        { QStringLiteral("You're seeing\nthe dashboard"), QStringLiteral("The dashboard") },
        { QStringLiteral("Here we see."), QStringLiteral("Here we see.") },
        { QStringLiteral("Here we seethe"), QStringLiteral("Here we seethe") },
        { QStringLiteral("Click **Save** and _then_ wait"), QStringLiteral("Click Save and then wait") },
        { QStringLiteral("# Title with `code` and \u201Cquotes\u201D or \"straight\""),
            QStringLiteral("Title with code and quotes or straight") },
        { QStringLiteral("hello\nworld"), QStringLiteral("Hello world") },
        { QStringLiteral("  \t first \n\n\t  \n second\t "), QStringLiteral("First second") },
        // CR LF is one character, so it does not split the line.
        { QStringLiteral("hello\r\nworld"), QStringLiteral("Hello\r\nworld") },
        { QStringLiteral("\u00E9lan vital"), QStringLiteral("\u00C9lan vital") },
        { QStringLiteral("e\u0301lan"), QStringLiteral("E\u0301lan") },
        { QStringLiteral("<think>only thoughts</think>"), QString() },
        { QString(), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanNarration(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(CleanNarration, KeepsThirtyWordsAndCutsThirtyOne)
{
    const QString thirty = numberedWords(30).join(QLatin1Char(' '));
    EXPECT_EQ(cleanNarration(thirty), QStringLiteral("W") + thirty.mid(1));

    const QStringList words = numberedWords(31);
    EXPECT_EQ(cleanNarration(words.join(QLatin1Char(' '))),
        QStringLiteral("W") + words.mid(0, 26).join(QLatin1Char(' ')).mid(1) + QLatin1Char('.'));
}

TEST(CleanNarration, CutsAfterASentenceThatEndsLateEnough)
{
    // 12 words of four letters: the full stop ends the 12th word, 59 characters in.
    QStringList words = numberedWords(35, QStringLiteral("ab"));
    for (int i = 0; i < 12; ++i)
        words[i] = QStringLiteral("abcd");
    words[11] += QLatin1Char('.');
    const QString line = words.join(QLatin1Char(' '));
    EXPECT_EQ(cleanNarration(line), QStringLiteral("Abcd") + words.mid(0, 12).join(QLatin1Char(' ')).mid(4));

    // The same line with the full stop 29 characters in: first 26 words and a full stop.
    QStringList early = numberedWords(35, QStringLiteral("ab"));
    for (int i = 0; i < 6; ++i)
        early[i] = QStringLiteral("abcd");
    early[5] += QLatin1Char('.');
    EXPECT_EQ(cleanNarration(early.join(QLatin1Char(' '))),
        QStringLiteral("Abcd") + early.mid(0, 26).join(QLatin1Char(' ')).mid(4) + QLatin1Char('.'));
}

TEST(CleanNarration, CountsCharactersAsTheUserSeesThem)
{
    // Each "e" + combining accent is two code units but one character: 35 characters precede the
    // full stop, so the line is not cut there.
    QStringList words = numberedWords(35, QStringLiteral("x"));
    const QString accented = QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
    for (int i = 0; i < 5; ++i)
        words[i] = accented;
    words[4] += QLatin1Char('.');
    const QString result = cleanNarration(words.join(QLatin1Char(' ')));
    EXPECT_TRUE(result.endsWith(QStringLiteral("x26."))) << result.toStdString();
}

TEST(CleanNarration, TrimsTrailingPunctuationBeforeTheAddedFullStop)
{
    QStringList words = numberedWords(40);
    words[25] += QLatin1Char(',');
    EXPECT_EQ(cleanNarration(words.join(QLatin1Char(' '))),
        QStringLiteral("W") + numberedWords(26).join(QLatin1Char(' ')).mid(1) + QLatin1Char('.'));

    QStringList dashed = numberedWords(40);
    dashed[25] = QStringLiteral("\u2014");
    EXPECT_EQ(cleanNarration(dashed.join(QLatin1Char(' '))),
        QStringLiteral("W") + numberedWords(25).join(QLatin1Char(' ')).mid(1) + QLatin1Char('.'));
}
