/*
 * Checks the small value types behind an auto demo directly, without a browser, a planner or a
 * recording. The caption looks are turned into text and back, each look is applied to fresh edit
 * settings, and a request's goal and notes are joined into the text of the task. Three of the
 * tests walk a table of cases and the last one builds a single long input. They share no state, so
 * they can run in any order.
 */
#include "autodemo/AutoDemoRequest.h"
#include "autodemo/DemoStyle.h"

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(DemoStyleTest, CaptionNamesRoundTripExactly)
{
    // The order matters: the loop below compares this table with kAllDemoCaptions position by
    // position, so a new look has to be added at the same place in both.
    const std::vector<std::pair<DemoStyle::Captions, QString>> names {
        { DemoStyle::Captions::boxed, "boxed" },
        { DemoStyle::Captions::bold, "bold" },
        { DemoStyle::Captions::minimal, "minimal" },
        { DemoStyle::Captions::light, "light" },
    };
    // Fatal on purpose, because the loop indexes both lists with the same i and a shorter list
    // would be read past its end.
    ASSERT_EQ(kAllDemoCaptions.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(kAllDemoCaptions[i], names[i].first);
        EXPECT_EQ(rawValue(names[i].first), names[i].second);
        EXPECT_EQ(demoCaptionsFromRaw(names[i].second), names[i].first);
    }
    // Parsing is exact: a different case, an empty text or a leading space gives no value instead
    // of the nearest look.
    for (const QString& other : { QString("Boxed"), QString("BOLD"), QString(""), QString(" light") }) {
        EXPECT_FALSE(demoCaptionsFromRaw(other).has_value()) << other.toStdString();
    }
}

TEST(DemoStyleTest, EachLookSetsItsRowAndKeepsTheRest)
{
    struct Row {
        DemoStyle::Captions captions;
        bool box;
        bool bold;
        RGBA text;
        RGBA boxColor;
        double fontSize;
        double y;
    };
    const std::vector<Row> rows {
        { DemoStyle::Captions::boxed, true, true, { 1, 1, 1, 1 }, { 0, 0, 0, 0.65 }, 44, 0.88 },
        { DemoStyle::Captions::bold, false, true, { 1, 0.86, 0.18, 1 }, { 0, 0, 0, 0.65 }, 58, 0.84 },
        { DemoStyle::Captions::minimal, false, false, { 1, 1, 1, 1 }, { 0, 0, 0, 0.65 }, 38, 0.92 },
        { DemoStyle::Captions::light, true, true, { 0.07, 0.07, 0.08, 1 }, { 1, 1, 1, 0.92 }, 44, 0.88 },
    };
    const std::vector<BackgroundKind> kinds { BackgroundKind::gradient, BackgroundKind::solid,
        BackgroundKind::image, BackgroundKind::blur, BackgroundKind::none };
    for (const Row& row : rows) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            EditSettings settings;
            // Both fields are set before the style is applied and are not repeated in `expected`,
            // which therefore holds their default values.
            settings.captionsEnabled = false;
            settings.captionX = 0.2;
            // The index runs from 1 to 5, so it differs for each kind; image, for example, is k =
            // 2 and carries index 3.
            DemoStyle style { row.captions, kinds[k], static_cast<std::int64_t>(k + 1) };
            applyDemoStyle(style, settings);

            // Starts from default settings and changes just the fields a style writes, so a style
            // that touched another compared field would show up as a difference.
            EditSettings expected;
            expected.captionBox = row.box;
            expected.captionBold = row.bold;
            expected.captionTextColor = row.text;
            expected.captionBoxColor = row.boxColor;
            expected.captionFontSize = row.fontSize;
            expected.captionY = row.y;
            expected.backgroundKind = kinds[k];
            // The index is carried whatever the kind.
            expected.gradientIndex = static_cast<std::int64_t>(k + 1);
            EXPECT_EQ(settings, expected)
                << rawValue(row.captions).toStdString() << " on " << rawString(kinds[k]).toStdString();
        }
    }
}

TEST(AutoDemoRequestTest, TaskTextJoinsGoalAndNotes)
{
    const QString heading = "\n\nNotes from the person making this video (follow them, and use their wording "
                            "for names and facts):\n";
    struct Case {
        QString goal;
        QString context;
        QString expected;
    };
    // Notes made of white space count as no notes, so the goal stands alone without the heading.
    // Notes without a goal get a fixed first sentence in its place, and the notes are trimmed
    // before they are added.
    const std::vector<Case> cases {
        { "Create an invoice", "", "Create an invoice" },
        { "Create an invoice", " \n\t \n", "Create an invoice" },
        { "", "  \n ", "" },
        { "", "", "" },
        { "Create an invoice", "\n  Use the Acme plan.  \n",
            "Create an invoice" + heading + "Use the Acme plan." },
        { "", "1) Open settings", "Follow the notes below." + heading + "1) Open settings" },
    };
    for (const Case& c : cases) {
        AutoDemoRequest request;
        request.goal = c.goal;
        request.context = c.context;
        EXPECT_EQ(request.taskText(), c.expected) << c.context.toStdString();
    }
}

TEST(AutoDemoRequestTest, TaskTextKeepsTheFirst3500UserCharactersOfTheNotes)
{
    // Every "é" is two code units (e + combining accent) but one character for the user.
    QString notes;
    for (int i = 0; i < 5000; ++i) {
        notes += QStringLiteral("e\u0301");
    }
    AutoDemoRequest request;
    request.goal = "Tour";
    // The three leading spaces must go before the limit is applied: if they counted, only 3497
    // accented letters would fit, 6997 code units with the spaces.
    request.context = "   " + notes + "\n";
    const QString text = request.taskText();
    // The marker ending the heading is 8 characters long with its line break, so this is just the
    // notes.
    const QString kept = text.mid(text.indexOf("facts):\n") + 8);
    // 3500 user characters of two code units each.
    EXPECT_EQ(kept.size(), 7000);
    // A cut between the letter and its accent would leave a bare "e" at the end.
    EXPECT_TRUE(kept.endsWith(QStringLiteral("e\u0301")));
}

} // namespace
} // namespace tavelo
