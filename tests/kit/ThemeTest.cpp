/*
 * Checks the colours behind the theme tokens and how a stored mode and the desktop's appearance
 * together decide between dark and light. The first tests compare colours with a fixed table and
 * parse the text form of the modes. The later ones work on the shared Theme and the application's
 * settings, so the switch fixture clears the setting before each test and stores the earlier mode
 * back after it. Its tests follow a click from a button to the stored setting, the appearance in
 * use and the button then shown as selected.
 */
#include "KitTestEnvironment.h"

#include "kit/Theme.h"
#include "kit/ThemeMode.h"
#include "kit/ThemeSwitch.h"
#include "kit/Tokens.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

using test::ScopedTheme;

// The light colour has no alpha of its own here because every light value is expected to be
// opaque.
struct TokenCase {
    Token token;
    QRgb dark;
    qreal darkAlpha;
    QRgb light;
};

TEST(Tokens, ResolveToTheirDarkAndLightValues)
{
    const TokenCase cases[] = {
        { Token::appBackground, 0x0A0A0A, 1, 0xFFFFFF },
        { Token::cardFill, 0x141414, 1, 0xFFFFFF },
        { Token::mutedFill, 0x212121, 1, 0xF5F5F5 },
        { Token::canvas, 0x050505, 1, 0xF4F4F5 },
        { Token::hoverFill, 0x2A2A2A, 1, 0xF0F0F0 },
        { Token::secondaryFill, 0x262626, 1, 0xF5F5F5 },
        { Token::primaryFill, 0xEDEDED, 1, 0x171717 },
        { Token::onPrimary, 0x171717, 1, 0xFAFAFA },
        { Token::textPrimary, 0xFAFAFA, 1, 0x0A0A0A },
        { Token::textMuted, 0xA3A3A3, 1, 0x737373 },
        { Token::border, 0xFFFFFF, 0.11, 0xE5E5E5 },
        { Token::inputBorder, 0xFFFFFF, 0.16, 0xE5E5E5 },
        { Token::strongBorder, 0x737373, 1, 0xA3A3A3 },
        { Token::danger, 0xEF4444, 1, 0xDC2626 },
    };
    // A token added without a row in the table fails here, before the colours are compared.
    ASSERT_EQ(std::size(cases), allTokens().size());
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(tokenName(c.token).toStdString());
        const QColor dark = tokenColor(c.token, Appearance::dark);
        const QColor light = tokenColor(c.token, Appearance::light);
        // rgb() fills the top byte with 0xFF, which the six-digit table values lack, so it is
        // masked off.
        EXPECT_EQ(dark.rgb() & 0xFFFFFF, c.dark);
        // QColor keeps alpha in 16 bits, so 0.11 comes back as about 0.110002. Rounded to 8 bits
        // it would be 28 / 255, about 0.1098, and miss the tolerance.
        EXPECT_NEAR(dark.alphaF(), c.darkAlpha, 1e-4);
        EXPECT_EQ(light.rgb() & 0xFFFFFF, c.light);
        EXPECT_EQ(light.alphaF(), 1.0);
    }
}

TEST(Tokens, OpacityMultipliesTheTokensOwnAlpha)
{
    EXPECT_NEAR(tokenColor(Token::primaryFill, Appearance::light, 0.88).alphaF(), 0.88, 1e-4);
    // The border's own 0.11 times 0.5 is 0.055. Replacing the alpha instead of multiplying it
    // would give 0.5.
    EXPECT_NEAR(tokenColor(Token::border, Appearance::dark, 0.5).alphaF(), 0.055, 1e-4);
}

TEST(Tokens, KColorFollowsTheThemeAtEveryCall)
{
    {
        ScopedTheme theme("dark");
        EXPECT_EQ(kColor(Token::primaryFill), tokenColor(Token::primaryFill, Appearance::dark));
    }
    {
        // The same call must now give the light colour, so kColor() cannot hold on to a result
        // across a theme change.
        ScopedTheme theme("light");
        EXPECT_EQ(kColor(Token::primaryFill), tokenColor(Token::primaryFill, Appearance::light));
    }
}

TEST(ThemeMode, RawValuesOrderAndStrictParsing)
{
    ASSERT_EQ(allThemeModes().size(), 3u);
    EXPECT_EQ(allThemeModes()[0], ThemeMode::system);
    EXPECT_EQ(allThemeModes()[1], ThemeMode::light);
    EXPECT_EQ(allThemeModes()[2], ThemeMode::dark);
    for (ThemeMode mode : allThemeModes())
        EXPECT_EQ(themeModeFromString(rawValue(mode)), mode);
    // Other letter case, a leading space and empty text give no mode at all, rather than falling
    // back to system.
    for (const char* text : { "Dark", "LIGHT", " dark", "", "auto" }) {
        EXPECT_FALSE(themeModeFromString(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(Theme, StoredModeResolvesAgainstTheDesktop)
{
    struct Case {
        const char* stored;
        Appearance system;
        Appearance expected;
    };
    // An exact "light" or "dark" wins over the desktop; everything else follows it. The rows
    // "Dark" and "Light" are paired with the opposite desktop, so a parser that ignored case would
    // give the wrong appearance.
    const Case cases[] = {
        { "light", Appearance::dark, Appearance::light },
        { "dark", Appearance::light, Appearance::dark },
        { "system", Appearance::dark, Appearance::dark },
        { "system", Appearance::light, Appearance::light },
        { "Dark", Appearance::light, Appearance::light }, // other letter case follows the desktop
        { "Light", Appearance::dark, Appearance::dark },
        { "", Appearance::dark, Appearance::dark },
        { "sepia", Appearance::light, Appearance::light },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::resolve(QString::fromLatin1(c.stored), c.system), c.expected) << c.stored;
    }
}

TEST(Theme, ADesktopChangeRepaintsAndNotifies)
{
    // The mode has to be system here, because a stored light or dark would hide the desktop's
    // change.
    ScopedTheme theme("system", false);
    QSignalSpy changed(&Theme::shared(), &Theme::changed);
    Theme::shared().setSystemAppearance(Appearance::dark);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(Theme::shared().isDark());
    // No event loop runs in between, so the palette must be up to date when setSystemAppearance()
    // returns.
    EXPECT_EQ(
        QApplication::palette().color(QPalette::Window), tokenColor(Token::appBackground, Appearance::dark));
}

class ThemeSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Theme::shared().storedMode();
        QSettings().remove(Theme::settingsKey());
        // The key was removed directly in the settings, so the Theme has to be told to read it
        // again.
        Theme::shared().reloadSetting();
    }
    void TearDown() override { Theme::shared().setStoredMode(saved_); }

    // Reads the setting itself rather than asking the Theme, so it shows what was really written.
    // A missing key gives an empty string.
    static QString stored() { return QSettings().value(Theme::settingsKey()).toString(); }
    // Returns a list so that no selected button, or more than one, shows up in a comparison.
    static std::vector<ThemeMode> selected(const ThemeSwitch& view)
    {
        std::vector<ThemeMode> modes;
        for (ThemeMode mode : allThemeModes()) {
            if (view.button(mode)->isSelected()) modes.push_back(mode);
        }
        return modes;
    }

    QString saved_;
};

TEST_F(ThemeSwitchTest, AbsentSettingSelectsSystem)
{
    ThemeSwitch view;
    EXPECT_EQ(Theme::shared().storedMode(), "system");
    EXPECT_EQ(selected(view), std::vector<ThemeMode> { ThemeMode::system });
}

TEST_F(ThemeSwitchTest, ClickWritesTheModeAndRethemesAtOnce)
{
    // On a light desktop, dark after the first click can only come from the click, and light after
    // the second shows that the desktop is followed again.
    Theme::shared().setSystemAppearance(Appearance::light);
    ThemeSwitch view;
    view.resize(view.sizeHint());
    view.show();
    QTest::mouseClick(view.button(ThemeMode::dark), Qt::LeftButton);
    EXPECT_EQ(stored(), "dark");
    EXPECT_TRUE(Theme::shared().isDark());
    EXPECT_EQ(selected(view), std::vector<ThemeMode> { ThemeMode::dark });

    QTest::mouseClick(view.button(ThemeMode::system), Qt::LeftButton);
    EXPECT_EQ(stored(), "system");
    EXPECT_FALSE(Theme::shared().isDark());

    // Clicking the selected button writes the same value again.
    QSignalSpy changed(&Theme::shared(), &Theme::changed);
    QTest::mouseClick(view.button(ThemeMode::system), Qt::LeftButton);
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ThemeSwitchTest, UnknownValueSelectsNothingAndFollowsTheDesktopUntilReplaced)
{
    // No button stores this value, so it is written past the switch. It differs from the valid
    // "dark" only in letter case.
    QSettings().setValue(Theme::settingsKey(), "Dark");
    Theme::shared().reloadSetting();
    Theme::shared().setSystemAppearance(Appearance::light);
    ThemeSwitch view;
    EXPECT_TRUE(selected(view).empty());
    EXPECT_FALSE(Theme::shared().isDark());

    QTest::mouseClick(view.button(ThemeMode::light), Qt::LeftButton);
    EXPECT_EQ(stored(), "light");
    EXPECT_EQ(selected(view), std::vector<ThemeMode> { ThemeMode::light });
}

TEST_F(ThemeSwitchTest, LayoutAndTooltips)
{
    ThemeSwitch view;
    // Three buttons of 26, two gaps of 2 and a padding of 3 on either side make 88; a height of 22
    // with the same padding makes 28.
    EXPECT_EQ(view.sizeHint(), QSize(3 * 26 + 2 * 2 + 2 * 3, 22 + 2 * 3));
    EXPECT_EQ(view.button(ThemeMode::system)->toolTip(), "System theme");
    EXPECT_EQ(view.button(ThemeMode::light)->toolTip(), "Light theme");
    EXPECT_EQ(view.button(ThemeMode::dark)->toolTip(), "Dark theme");
    // The view is never shown here, so the buttons must have their size without that.
    for (ThemeMode mode : allThemeModes())
        EXPECT_EQ(view.button(mode)->size(), QSize(26, 22));
}

} // namespace
} // namespace tavelo
