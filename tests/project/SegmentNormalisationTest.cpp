/*
 * Checks how the pieces of an edit are laid out on a movie. normaliseSegments clips pieces to the
 * movie, drops those that are too short or not numbers and rounds times to 1/600 s, keeping order
 * and identifiers; a parameterised table covers this. keptLength then totals the result, and
 * editTicks is the rounding by itself.
 */
#include "project/SegmentNormalisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavelo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Piece {
    double start, end;
};

struct NormaliseCase {
    const char* name;
    double movieDuration;
    std::vector<Piece> segments;
    std::vector<Piece> expected;
};

class SegmentNormalisationTable : public testing::TestWithParam<NormaliseCase> { };

TEST_P(SegmentNormalisationTable, LaysOutTheKeptPiecesLikeTheComposition)
{
    const NormaliseCase& c = GetParam();
    std::vector<Segment> segments;
    for (const Piece& p : c.segments)
        segments.push_back({ QUuid::createUuid(), p.start, p.end });

    const std::vector<Segment> kept = normaliseSegments(segments, c.movieDuration);
    ASSERT_EQ(kept.size(), c.expected.size());
    // from moves forward and never back. A kept piece whose identifier is missing, or belongs to
    // an earlier source segment, sends the scan to the end and fails the check.
    std::size_t from = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_DOUBLE_EQ(kept[i].start, c.expected[i].start) << "piece " << i;
        EXPECT_DOUBLE_EQ(kept[i].end, c.expected[i].end) << "piece " << i;
        // Identifiers and order survive: find the source segment at or after the previous one.
        while (from < segments.size() && segments[from].id != kept[i].id)
            ++from;
        EXPECT_LT(from, segments.size()) << "piece " << i << " lost its identifier or order";
    }
}

// Times are clipped first, then measured, then rounded. { 9.99, 12 } is cut to 0.01 s and dropped;
// 0.0201 s passes the 0.02 limit before it becomes 12 ticks, which is 0.02 again. For the rounding
// case, 1.0008 * 600 = 600.48 gives 600 ticks and 2.0009 * 600 = 1200.54 gives 1201.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentNormalisationTable,
    testing::Values(NormaliseCase { "whole recording", 10, { { 0, 10 } }, { { 0, 10 } } },
        NormaliseCase { "three pieces keep their order", 10, { { 8, 10 }, { 0, 2 }, { 5, 6 } },
            { { 8, 10 }, { 0, 2 }, { 5, 6 } } },
        NormaliseCase { "start before zero is cut at zero", 10, { { -3, 2 } }, { { 0, 2 } } },
        NormaliseCase { "end past the movie is cut at its end", 10, { { 8, 14 } }, { { 8, 10 } } },
        NormaliseCase {
            "a piece wholly after the end adds nothing", 10, { { 0, 2 }, { 11, 12 } }, { { 0, 2 } } },
        NormaliseCase { "end before start adds nothing", 10, { { 5, 4 }, { 6, 7 } }, { { 6, 7 } } },
        NormaliseCase { "0.02 s is dropped", 10, { { 0, 0.02 } }, {} },
        NormaliseCase {
            "just over 0.02 s is kept, then rounded to ticks", 10, { { 0, 0.0201 } }, { { 0, 0.02 } } },
        NormaliseCase { "clamping decides the length", 10, { { 9.99, 12 } }, {} },
        NormaliseCase {
            "rounded to the nearest 1/600 s", 10, { { 1.0008, 2.0009 } }, { { 1.0, 2.0 + 1.0 / 600 } } },
        NormaliseCase {
            "the movie's own length is the limit, not the meta's", 7.25, { { 0, 10 } }, { { 0, 7.25 } } },
        NormaliseCase { "times that are not numbers are dropped", 10, { { nan, 2 }, { 3, nan }, { 4, 5 } },
            { { 4, 5 } } },
        NormaliseCase {
            "a movie of unknown length limits nothing short", inf, { { 0, 5000 } }, { { 0, 5000 } } },
        NormaliseCase { "a movie of no length keeps nothing", 0, { { 0, 5 } }, {} },
        NormaliseCase { "a length that is not a number keeps nothing", nan, { { 0, 5 } }, {} },
        NormaliseCase { "nothing in, nothing out", 10, {}, {} }),
    [](const auto& info) {
        // GoogleTest wants letters, digits and underscores in these names, so "0.02 s is dropped"
        // becomes 0_02_s_is_dropped. Names must stay distinct after the replacement.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(SegmentNormalisation, KeptLengthIsTheEditedDuration)
{
    const std::vector<Segment> kept = normaliseSegments(
        { { QUuid::createUuid(), 0, 2 }, { QUuid::createUuid(), 5, 6 }, { QUuid::createUuid(), 8, 10 } }, 10);
    EXPECT_DOUBLE_EQ(keptLength(kept), 5.0);
    EXPECT_DOUBLE_EQ(keptLength({}), 0.0);
}

TEST(SegmentNormalisation, KeptLengthAddsWholeTicks)
{
    // 600 pieces of 1/30 s each must add up to exactly 20 s, with no drift from summing doubles.
    std::vector<Segment> segments;
    // A piece of 1/30 s is 20 ticks and the starts are 60 ticks apart, so the total is 600 * 20 =
    // 12000 ticks, or 20 s.
    for (int i = 0; i < 600; ++i)
        segments.push_back({ QUuid::createUuid(), i * 0.1, i * 0.1 + 1.0 / 30 });
    EXPECT_EQ(keptLength(normaliseSegments(segments, 100)), 20.0);
}

TEST(SegmentNormalisation, EditTicksRoundToTheNearest)
{
    // 0.0009 * 600 = 0.54 rounds up to 1, and 0.0008 * 600 = 0.48 rounds down to 0.
    EXPECT_EQ(editTicks(1.0), 600);
    EXPECT_EQ(editTicks(0.0009), 1);
    EXPECT_EQ(editTicks(0.0008), 0);
    EXPECT_EQ(editTicks(2.0 + 1.0 / 600), 1201);
}

} // namespace
} // namespace tavelo
