#include "core/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace tavelo;

// The package list installs Inter; every weight the views use must resolve to it, not to a
// fallback family that would change the look and the caption layout.
TEST(UiFont, ResolvesInterAtEveryWeight)
{
    for (QFont::Weight weight : { QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold }) {
        const QFontInfo info(uiFont(13, weight));
        EXPECT_EQ(info.family(), QStringLiteral("Inter")) << "weight " << weight;
        EXPECT_EQ(info.weight(), weight);
    }
}

TEST(UiFont, FractionalSizesScaleTheText)
{
    const qreal small = QFontMetricsF(uiFont(20.0)).horizontalAdvance("Tavelo");
    const qreal larger = QFontMetricsF(uiFont(20.5)).horizontalAdvance("Tavelo");
    EXPECT_GT(larger, small);
}

// Logs must line up on any desktop: the family is asked for by name and must resolve to a
// fixed-pitch face, whatever the platform's "monospace" alias gives.
TEST(MonoFont, ResolvesAFixedPitchFamily)
{
    const QFont font = monoFont(11);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(info.fixedPitch());
    const QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM"));
}
