// The small rules of the takes: the intro line, the numbered notes, the keys, the tour's page
// addresses and scroll times.
#include "autodemo/TaskTake.h"
#include "autodemo/TourTake.h"

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(TakeLinesTest, TheIntroLine)
{
    const QString longGoal = QString("export ") + QString(193, QLatin1Char('a'));
    struct Case {
        QString title;
        QString goal;
        QString line;
    };
    const std::vector<Case> cases {
        { "How to export a report", "export a report",
            "In this tutorial, you'll see how to export a report." },
        { "", "export a report", "Here's how to export a report." },
        { "Exporting reports", "export a report", "Exporting reports" },
        { "how To share", "", "In this tutorial, you'll see how To share." },
        { "", longGoal, "Here's how to " + longGoal.left(80) + "." },
        // Notes only and no title: nothing to say.
        { "", "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taskIntroLine(c.title, c.goal), c.line)
            << c.title.toStdString() << " / " << c.goal.toStdString();
    }
}

TEST(TakeLinesTest, NumberedNoteLines)
{
    EXPECT_EQ(numberedNoteCount("1. Open Settings\n2) Choose Privacy\nStep 3: save"), 2);
    EXPECT_EQ(numberedNoteCount("  10.\tPick a plan\n3.no blank\n\n4) "), 2);
    EXPECT_EQ(numberedNoteCount(""), 0);
}

TEST(TakeLinesTest, OnlyTwoKeysArePressed)
{
    EXPECT_EQ(&PressedKey::forTarget("Esc key"), &PressedKey::kEscape);
    EXPECT_EQ(&PressedKey::forTarget("ESCAPE"), &PressedKey::kEscape);
    EXPECT_EQ(&PressedKey::forTarget("Return"), &PressedKey::kEnter);
    EXPECT_EQ(&PressedKey::forTarget("'); alert(1); ('"), &PressedKey::kEnter);
    EXPECT_EQ(PressedKey::kEscape.name, "Escape");
    EXPECT_EQ(PressedKey::kEscape.code, 27);
    EXPECT_EQ(PressedKey::kEnter.name, "Enter");
    EXPECT_EQ(PressedKey::kEnter.code, 13);
    const QString script = pressKeyScript(PressedKey::kEscape);
    EXPECT_TRUE(script.contains(
        "{key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true, composed: true}"));
    EXPECT_TRUE(script.contains("if ('Escape' === 'Enter' && el.form"));
}

TEST(TakeLinesTest, TourPagesLoadOnlyOnTheStartOrigin)
{
    const QUrl start("https://acme.test/");
    const std::optional<SiteOrigin> origin = SiteOrigin::of(start);
    struct Case {
        QString page;
        QUrl loaded;
    };
    const std::vector<Case> cases {
        { "https://acme.test/pricing", QUrl("https://acme.test/pricing") },
        { "https://acme.test:443/a?b=1", QUrl("https://acme.test:443/a?b=1") },
        { "https://ACME.test/", QUrl("https://ACME.test/") },
        { "https://acme.test", QUrl("https://acme.test") },
        { "http://acme.test/pricing", start },
        { "https://evil.test/", start },
        { "https://acme.test:8443/", start },
        { "file:///etc/passwd", start },
        { "javascript:alert(1)", start },
        { "/pricing", start },
        { "", start },
        { "http://[bad", start },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tourLoadAddress(c.page, start, origin), c.loaded) << c.page.toStdString();
    }
    EXPECT_EQ(tourLoadAddress("https://acme.test/pricing", start, std::nullopt), start)
        << "a start page that is no http(s) page has no origin to stay on";
}

TEST(TakeLinesTest, TourScrollTimes)
{
    EXPECT_DOUBLE_EQ(samePageScrollTime(9000), 2.2);
    EXPECT_DOUBLE_EQ(samePageScrollTime(300), 1.1);
    EXPECT_DOUBLE_EQ(samePageScrollTime(1500), 1.5);
    EXPECT_DOUBLE_EQ(newPageScrollTime(9000), 2.0);
    EXPECT_DOUBLE_EQ(newPageScrollTime(600), 1.2);
}

} // namespace
} // namespace tavelo
