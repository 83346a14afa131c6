/*
 * Checks how the version text is put together from a short version and a build number, then that
 * the values compiled into the program have a usable form.
 */
#include "core/AppVersion.h"
#include "core/BuildSettings.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

TEST(AppVersionTest, MissingPartsReadAsQuestionMarks)
{
    struct Case {
        QString shortVersion;
        QString build;
        QString expected;
    };
    const QList<Case> cases {
        { "1.4.2", "57", "1.4.2 (57)" },
        { "2.0", "", "2.0 (?)" },
        { "", "45", "? (45)" },
        { "", "", "? (?)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(versionText(c.shortVersion, c.build).toStdString(), c.expected.toStdString());
}

TEST(AppVersionTest, ComesFromTheBuildSettings)
{
    const QString text = appVersionText();
    // Demands three numeric parts and a build without spaces: "1.4.2 (57)" matches, as does "1.4.2
    // (?)", while "2.0 (57)" does not.
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+ \(\S+\)$)").match(text).hasMatch())
        << text.toStdString();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(build::kShortVersion) + " ("));

    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl endpoint(QString::fromUtf8(build::kFeedbackEndpoint), QUrl::StrictMode);
    EXPECT_TRUE(endpoint.isValid());
    EXPECT_EQ(endpoint.scheme(), "https");
    EXPECT_TRUE(QString::fromUtf8(build::kSupportEmail).contains('@'));
}

} // namespace
} // namespace tavelo::test
