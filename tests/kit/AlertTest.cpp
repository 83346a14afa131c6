#include "KitTestEnvironment.h"

#include "core/Fonts.h"
#include "kit/KAlert.h"
#include "kit/KButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(KAlert, ShowsItsMessageAsPlainText)
{
    const QString message = QStringLiteral("<b>50%</b> %@ done &amp; %1 <a href=\"x\">link</a>");
    KAlert alert(QStringLiteral("Something went wrong"), message);
    alert.addButton(QStringLiteral("OK"), KButtonStyle::Variant::primary, true);
    EXPECT_EQ(alert.message(), message);
    EXPECT_EQ(alert.messageLabel()->textFormat(), Qt::PlainText);
    // Drawn as it stands: as wide as the whole text, tags and entity included.
    alert.messageLabel()->setWordWrap(false);
    EXPECT_GE(alert.messageLabel()->sizeHint().width(),
        QFontMetrics(alert.messageLabel()->font()).horizontalAdvance(message));
}

TEST(KAlert, ButtonsAcceptOrRejectAndKeysFollow)
{
    struct Case {
        const char* name;
        std::function<void(KAlert&, KButton* accept, KButton* reject)> act;
        int result;
    };
    const QList<Case> cases {
        { "accepting button", [](KAlert&, KButton* accept, KButton*) { accept->click(); },
            QDialog::Accepted },
        { "rejecting button", [](KAlert&, KButton*, KButton* reject) { reject->click(); },
            QDialog::Rejected },
        { "escape", [](KAlert& alert, KButton*, KButton*) { QTest::keyClick(&alert, Qt::Key_Escape); },
            QDialog::Rejected },
        { "return", [](KAlert& alert, KButton*, KButton*) { QTest::keyClick(&alert, Qt::Key_Return); },
            QDialog::Accepted },
        { "enter on the keypad",
            [](KAlert& alert, KButton*, KButton*) {
                QTest::keyClick(&alert, Qt::Key_Enter, Qt::KeypadModifier);
            },
            QDialog::Accepted },
        { "return while the other button has the keyboard",
            [](KAlert&, KButton*, KButton* reject) {
                reject->setFocus(Qt::TabFocusReason);
                QTest::keyClick(reject, Qt::Key_Return);
            },
            QDialog::Accepted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KAlert alert(QStringLiteral("Update"), QStringLiteral("Tavelo 2.0 is available. You have 1.0."));
        KButton* later = alert.addButton(QStringLiteral("Later"), KButtonStyle::Variant::secondary, false);
        KButton* download = alert.addButton(QStringLiteral("Download"), KButtonStyle::Variant::primary, true);
        EXPECT_EQ(alert.buttons(), (QList<KButton*> { later, download }));
        alert.show();
        c.act(alert, download, later);
        EXPECT_EQ(alert.result(), c.result);
        EXPECT_FALSE(alert.isVisible());
    }
}

// The alert is as tall as its lines need at its own width: no empty band between the title, the
// message and the buttons, whatever the message's length, also after the message changes.
TEST(KAlert, IsAsTallAsItsTextNeedsAtItsWidth)
{
    const QString paragraph = QStringLiteral(
        "Tavelo records the screen through X11. In a Wayland session, log out, choose an X11 session at "
        "the login screen, then reopen Tavelo.");
    for (const QString& message : { QStringLiteral("Short."), paragraph, paragraph + " " + paragraph }) {
        SCOPED_TRACE(message.size());
        KAlert alert(QStringLiteral("Screen recording"), QStringLiteral("Short."));
        alert.addButton(QStringLiteral("OK"), KButtonStyle::Variant::primary, true);
        alert.show();
        alert.setMessage(message);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
        QLabel* label = alert.messageLabel();
        const QWidget* button = alert.buttons().first();
        // The new message's layout runs from posted events, which a window already exposed need not
        // have had yet on a busy machine.
        (void)QTest::qWaitFor(
            [&] {
                return label->height() == label->heightForWidth(label->width())
                    && alert.height() == button->geometry().bottom() + 1 + 18;
            },
            5000);
        EXPECT_EQ(alert.width(), KAlert::kAlertWidth);
        EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << "the message's own lines";
        // Title, 8 between it and the message, the message, 8 + 12 down to the buttons.
        EXPECT_LE(label->y(), 20 + QFontMetrics(uiFont(15, QFont::DemiBold)).height() + 8 + 1);
        EXPECT_EQ(button->y(), label->geometry().bottom() + 1 + 8 + 12);
        EXPECT_EQ(alert.height(), button->geometry().bottom() + 1 + 18);
    }
}

} // namespace
} // namespace tavelo
