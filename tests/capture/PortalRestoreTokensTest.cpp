#include "capture/PortalRestoreTokens.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;

TEST(PortalRestoreTokens, EachKindKeepsItsLatestTokenAcrossRuns)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        PortalRestoreTokens tokens(settings);
        EXPECT_EQ(tokens.token(SourceKind::display), QString());
        tokens.keep(SourceKind::display, QStringLiteral("display-1"));
        tokens.keep(SourceKind::window, QStringLiteral("window-1"));
        // The next take of a kind hands out a new token; the old one no longer works.
        tokens.keep(SourceKind::display, QStringLiteral("display-2"));
    }
    QSettings settings(file, QSettings::IniFormat);
    PortalRestoreTokens tokens(settings);
    EXPECT_EQ(tokens.token(SourceKind::display), QStringLiteral("display-2"));
    EXPECT_EQ(tokens.token(SourceKind::window), QStringLiteral("window-1"));
    EXPECT_EQ(tokens.token(SourceKind::area), QString());

    // A session that gave no token (the user said not to remember) leaves none to replay.
    tokens.keep(SourceKind::window, QString());
    EXPECT_EQ(tokens.token(SourceKind::window), QString());
    EXPECT_EQ(tokens.token(SourceKind::display), QStringLiteral("display-2"));
}
