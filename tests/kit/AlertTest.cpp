#include "KitTestEnvironment.h"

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

} // namespace
} // namespace tavelo
