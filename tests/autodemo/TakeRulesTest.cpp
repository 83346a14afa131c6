#include "autodemo/TakeHelpers.h"
#include "autodemo/VideoAssembly.h"

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(TakeRulesTest, PageKeyIsHostAndPathWithoutTrailingSlashes)
{
    struct Case {
        std::optional<QUrl> address;
        QString key;
    };
    const std::vector<Case> cases {
        { std::nullopt, "" },
        { QUrl(), "" },
        { QUrl("https://acme.test/"), "acme.test" },
        { QUrl("https://acme.test"), "acme.test" },
        { QUrl("https://acme.test/docs/"), "acme.test/docs" },
        { QUrl("https://acme.test/docs//"), "acme.test/docs" },
        { QUrl("http://user@acme.test:8080/docs?page=2#intro"), "acme.test/docs" },
        { QUrl("https://acme.test/Docs"), "acme.test/Docs" },
        { QUrl("file:///srv/demo/index.html"), "/srv/demo/index.html" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageKey(c.address), c.key) << (c.address ? c.address->toString().toStdString() : "none");
    }
}

TEST(TakeRulesTest, LookAheadTestsForTyping)
{
    const auto step = [](FlowStep::Action action, const QString& target) {
        FlowStep s;
        s.action = action;
        s.target = target;
        return s;
    };
    using A = FlowStep::Action;
    struct Case {
        FlowStep step;
        bool searchLike;
        bool nonEscapePress;
    };
    const std::vector<Case> cases {
        { step(A::click, "Search"), true, false },
        { step(A::click, "Go!"), true, false },
        { step(A::click, "OK, continue to checkout"), true, false },
        { step(A::click, "  submit form"), true, false },
        { step(A::click, "Google"), false, false },
        { step(A::click, "Gold plan"), false, false },
        { step(A::type, "Search"), false, false },
        { step(A::press, "Enter"), false, true },
        { step(A::press, "Tab"), false, true },
        { step(A::press, "Escape"), false, false },
        { step(A::press, "ESC key"), false, false },
        { step(A::press, "esc"), false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSearchLikeClick(c.step), c.searchLike) << c.step.target.toStdString();
        EXPECT_EQ(isNonEscapePress(c.step), c.nonEscapePress) << c.step.target.toStdString();
    }
}

TEST(TakeRulesTest, DoneStepSummariesDescribeEachStep)
{
    FlowStep click { FlowStep::Action::click, "New invoice", "top bar", "", "" };
    FlowStep type { FlowStep::Action::type, "Customer", "", "Acme Ltd", "" };
    FlowStep press { FlowStep::Action::press, "Enter", "", "", "" };
    EXPECT_EQ(doneStepSummaries({ click, type, press }),
        QStringList({ "Click \"New invoice\" in the top bar", "Type \"Acme Ltd\" into \"Customer\"",
            "Press Enter" }));
    EXPECT_TRUE(doneStepSummaries({}).isEmpty());
}

std::vector<std::pair<double, double>> ranges(const std::vector<Segment>& segments)
{
    std::vector<std::pair<double, double>> result;
    for (const Segment& segment : segments) {
        result.emplace_back(segment.start, segment.end);
    }
    return result;
}

TEST(TakeRulesTest, SegmentsKeepWhatTheCutsLeave)
{
    struct Case {
        const char* name;
        std::vector<TakeCut> cuts;
        double duration;
        std::vector<std::pair<double, double>> kept;
    };
    const std::vector<Case> cases {
        { "a short cut is dropped", { { 2.0, 2.5 }, { 5.0, 9.0 } }, 12, { { 0, 5.15 }, { 8.85, 12 } } },
        { "no cut", {}, 7.5, { { 0, 7.5 } } },
        { "nothing usable", { { 1.0, 1.6 } }, 7.5, { { 0, 7.5 } } },
        { "overlapping after sorting", { { 3.0, 6.0 }, { 1.0, 4.0 } }, 10, { { 0, 1.15 }, { 3.85, 10 } } },
        { "no tail when the cut ends near the end", { { 2.0, 9.9 } }, 9.8, { { 0, 2.15 } } },
        { "a cut from the start", { { 0.0, 3.0 } }, 10, { { 0, 0.15 }, { 2.85, 10 } } },
        { "a cut past the end", { { 8.0, 20.0 } }, 10, { { 0, 8.15 } } },
    };
    for (const Case& c : cases) {
        const std::vector<Segment> result = segments(c.cuts, c.duration);
        const auto kept = ranges(result);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_NEAR(kept[i].first, c.kept[i].first, 1e-9) << c.name;
            EXPECT_NEAR(kept[i].second, c.kept[i].second, 1e-9) << c.name;
            EXPECT_FALSE(result[i].id.isNull());
        }
    }
}

TEST(TakeRulesTest, CaptionsChunkALineByWordsAndClauses)
{
    struct Case {
        QString line;
        double at;
        double length;
        QStringList texts;
        std::vector<std::pair<double, double>> times;
    };
    const std::vector<Case> cases {
        { "one two three four five six seven eight", 10, 4, { "one two three four five six", "seven eight" },
            { { 10, 13 }, { 13, 14 } } },
        { "Hello, there friend of mine today", 0, 6, { "Hello, there friend of mine today" }, { { 0, 6 } } },
        { "We open it. Then we save the file", 0, 8, { "We open it.", "Then we save the file" },
            { { 0, 3 }, { 3, 8 } } },
        { "  Click   Save  ", 2, 1, { "Click Save" }, { { 2, 3 } } },
        { "   ", 0, 3, {}, {} },
        { "", 0, 3, {}, {} },
    };
    for (const Case& c : cases) {
        const std::vector<CaptionItem> items = captions(c.line, c.at, c.length);
        ASSERT_EQ(items.size(), static_cast<size_t>(c.texts.size())) << c.line.toStdString();
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].text, c.texts[qsizetype(i)]);
            EXPECT_NEAR(items[i].start, c.times[i].first, 1e-9);
            EXPECT_NEAR(items[i].end, c.times[i].second, 1e-9);
        }
    }
}

} // namespace
} // namespace tavelo
