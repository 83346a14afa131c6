#include "KitTestEnvironment.h"

#include "kit/DesktopAppearance.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(DesktopAppearance, PortalColorScheme)
{
    EXPECT_EQ(appearanceFromColorScheme(QVariant(1u)), Appearance::dark);
    EXPECT_EQ(appearanceFromColorScheme(QVariant(2u)), Appearance::light);
    EXPECT_EQ(appearanceFromColorScheme(QVariant(0u)), std::nullopt);
    EXPECT_EQ(appearanceFromColorScheme(QVariant(7u)), std::nullopt);
    EXPECT_EQ(appearanceFromColorScheme(QVariant()), std::nullopt);
    EXPECT_EQ(appearanceFromColorScheme(QVariant(QStringLiteral("dark"))), std::nullopt);
    // The portal's Read wraps the value in a variant inside the reply's variant.
    const QVariant nested
        = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_EQ(appearanceFromColorScheme(nested), Appearance::dark);
}

TEST(DesktopAppearance, GtkSettingsText)
{
    struct Case {
        const char* text;
        std::optional<Appearance> expected;
    };
    const Case cases[] = {
        { "[Settings]\ngtk-application-prefer-dark-theme=1\n", Appearance::dark },
        { "[Settings]\ngtk-application-prefer-dark-theme = true\n", Appearance::dark },
        { "[Settings]\ngtk-application-prefer-dark-theme=0\n", Appearance::light },
        { "[Settings]\ngtk-theme-name=Adwaita-dark\n", Appearance::dark },
        { "[Settings]\ngtk-theme-name=\"Yaru-Dark\"\n", Appearance::dark },
        { "[Settings]\ngtk-theme-name=Adwaita:dark\n", Appearance::dark },
        { "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n", Appearance::light },
        { "[Settings]\ngtk-font-name=Inter 10\n", std::nullopt },
        { "# gtk-application-prefer-dark-theme=1\n[Other]\ngtk-application-prefer-dark-theme=1\n",
            std::nullopt },
        { "", std::nullopt },
        { "garbage without sections = 1", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appearanceFromGtkSettings(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST(DesktopAppearance, ReadsGtkFilesThenFallsBackToLight)
{
    const QString config = test::kitTestHome() + "/.config";
    const QString gtk3 = config + "/gtk-3.0/settings.ini";
    const QString gtk4 = config + "/gtk-4.0/settings.ini";
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };

    QFile::remove(gtk3);
    QFile::remove(gtk4);
    EXPECT_EQ(gtkAppearance(), std::nullopt);
    // The test session has no desktop portal: the answer is the fallback.
    EXPECT_EQ(desktopAppearance(), Appearance::light);

    write(gtk3, "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    EXPECT_EQ(gtkAppearance(), Appearance::dark);
    EXPECT_EQ(desktopAppearance(), Appearance::dark);

    // GTK 4's file speaks first when it says anything.
    write(gtk4, "[Settings]\ngtk-theme-name=Adwaita\n");
    EXPECT_EQ(gtkAppearance(), Appearance::light);

    QFile::remove(gtk3);
    QFile::remove(gtk4);
}

} // namespace
} // namespace tavelo
