/*
 * Drives the feedback sheet with simulated clicks and keys, then checks its widgets, the form
 * behind them, the requests that reach the server and the dismissed signal. The fixture builds a
 * model store on a temporary folder and the test server, and makeSheet() shows each sheet and runs
 * the event loop once, since the tests read focus, visibility and sizes straight away. After a
 * click on Send, tests spin the event loop until the form stops sending or the thanks appear. The
 * last test also saves pictures of each state in both themes.
 */
#include "FeedbackTestSupport.h"

#include "home/views/BusySpinner.h"
#include "home/views/FeedbackCheckBox.h"
#include "home/views/FeedbackSheet.h"
#include "home/views/RoundedFrame.h"
#include "kit/KButton.h"
#include "kit/KSegmented.h"
#include "kit/KText.h"
#include "kit/Theme.h"
#include "support/AwaitTask.h"
#include "voice/ModelStore.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <memory>

namespace tavelo::test {
namespace {

using Kind = Feedback::Kind;
using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

class FeedbackSheetTest : public FeedbackTest {
protected:
    FeedbackSheetTest()
    {
        // Both folders lie in the temporary directory and the hub address is the test server, so
        // the store does not look at the user's own models. A fixed memoryGB gives it the same
        // figure on every machine.
        ModelStore::Options options;
        options.modelsRoot = folder_.path() + "/Models";
        options.hubCacheRoot = folder_.path() + "/hub";
        options.hubAddress = QString::fromLatin1(endpoint_.server.origin());
        options.memoryGB = 16;
        models_ = std::make_unique<ModelStore>(options);
    }

    std::unique_ptr<FeedbackSheet> makeSheet()
    {
        auto sheet = std::make_unique<FeedbackSheet>(
            *models_, opener_, nullptr, FeedbackOptions { endpoint_.endpoint(), "help@tavelo.test" });
        sheet->show();
        // Showing a window leaves events pending; they are handled here so that layout and focus
        // have settled when a test gets the sheet.
        QCoreApplication::processEvents();
        return sheet;
    }

    static void clickSegment(KSegmented* control, int index)
    {
        // The click point is in the control's own coordinates, as mouseClick() expects, and
        // toPoint() rounds it to whole pixels.
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center().toPoint());
    }

    // Members are destroyed in reverse order, so the model store goes before the server and the
    // folder whose address and paths it was given.
    QTemporaryDir folder_;
    FeedbackServer endpoint_;
    std::unique_ptr<ModelStore> models_;
    RecordingUrlOpener opener_;
};

TEST_F(FeedbackSheetTest, StartsAsAnEmptyFormOfKitControls)
{
    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowTitle(), "Send feedback");

    QStringList labels;
    for (const KOption& option : sheet->kindControl()->options())
        labels.append(option.label);
    EXPECT_EQ(labels, (QStringList { "Something’s broken", "An idea", "A question" }));
    EXPECT_EQ(sheet->kindControl()->selection().toString(), "bug");

    // Each row pins the symbol, title and style of one button. A style mismatch prints the title,
    // which is empty for the close button.
    struct Button {
        KButton* button;
        QString symbol;
        QString title;
        KButtonStyle style;
    };
    for (const Button& b : QList<Button> {
             { sheet->closeButton(), "xmark", "", { Variant::ghost, Size::icon } },
             { sheet->emailInsteadButton(), "", "Email us instead", { Variant::ghost, Size::small } },
             { sheet->sendButton(), "", "Send", { Variant::primary, Size::regular } },
             { sheet->doneButton(), "", "Done", { Variant::primary, Size::regular } },
         }) {
        EXPECT_EQ(b.button->symbol(), b.symbol);
        EXPECT_EQ(b.button->text(), b.title);
        EXPECT_EQ(b.button->buttonStyle(), b.style) << b.title.toStdString();
    }
    // An empty message is too short to send, so Send starts disabled.
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_FALSE(sheet->sendSpinner()->isVisible());
    EXPECT_TRUE(sheet->messageFrame()->isPlaceholderVisible());
    EXPECT_EQ(sheet->messageFrame()->placeholder(), FeedbackForm::placeholder(Kind::bug));
    EXPECT_EQ(sheet->emailField()->placeholderText(), "Your email, so we can reply (optional)");
    EXPECT_EQ(
        sheet->detailsCheckBox()->text(), "Include app version, OS version, chip, memory and AI model name");
    EXPECT_TRUE(sheet->detailsCheckBox()->isChecked());
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    EXPECT_FALSE(sheet->showsThanks());
    // hasFocus() is true only in the active window, so this relies on makeSheet() having shown the
    // sheet and processed its events.
    EXPECT_TRUE(sheet->messageEditor()->hasFocus());
}

TEST_F(FeedbackSheetTest, EditsReachTheForm)
{
    const auto sheet = makeSheet();
    FeedbackForm& form = sheet->form();

    // The placeholder follows the kind while the message is empty.
    clickSegment(sheet->kindControl(), 1);
    EXPECT_EQ(form.kind(), Kind::idea);
    EXPECT_EQ(sheet->messageFrame()->placeholder(), FeedbackForm::placeholder(Kind::idea));

    // Any character hides it; Send waits for three that are not white space.
    QTest::keyClicks(sheet->messageEditor(), " ");
    EXPECT_FALSE(sheet->messageFrame()->isPlaceholderVisible());
    QTest::keyClicks(sheet->messageEditor(), "ab");
    // The form keeps the leading space, so the message is three characters long while only two of
    // them count.
    EXPECT_EQ(form.message(), " ab");
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    QTest::keyClicks(sheet->messageEditor(), "c");
    EXPECT_TRUE(sheet->sendButton()->isEnabled());

    QTest::keyClicks(sheet->emailField(), " me@example.org ");
    // The address is stored as typed, spaces included, without any send. The second sheet below
    // depends on that.
    EXPECT_EQ(QSettings().value("feedback.email").toString(), " me@example.org ");

    // With no position given, the click lands in the middle of the widget, so the check box has to
    // react over its whole area. The space key then switches it back on.
    QTest::mouseClick(sheet->detailsCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(form.includeDetails());
    QTest::keyClick(sheet->detailsCheckBox(), Qt::Key_Space);
    EXPECT_TRUE(form.includeDetails());

    // A new sheet starts over, with the address filled in.
    const auto again = makeSheet();
    // The first sheet still exists with its own kind and text; only the stored address passes to
    // the new one.
    EXPECT_EQ(again->emailField()->text(), " me@example.org ");
    EXPECT_EQ(again->messageEditor()->toPlainText(), "");
    EXPECT_EQ(again->kindControl()->selection().toString(), "bug");
}

TEST_F(FeedbackSheetTest, SendsFailsAndThanks)
{
    endpoint_.answers = { 500, 204 };
    const auto sheet = makeSheet();
    QTest::keyClicks(sheet->messageEditor(), "Export stops at 99 %");
    // Both sizes are baselines. Send must keep its width when the spinner replaces its text, and
    // the sheet must be taller than this with a failure and shorter with the thanks.
    const int sendWidth = sheet->sendButton()->width();
    const int formHeight = sheet->height();

    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
    // The test has not spun the event loop since the click, so the sheet has to take on its
    // sending look within the click itself.
    EXPECT_TRUE(sheet->sendSpinner()->isVisible());
    EXPECT_TRUE(sheet->sendSpinner()->isSpinning());
    EXPECT_EQ(sheet->sendButton()->text(), "");
    EXPECT_EQ(sheet->sendButton()->width(), sendWidth);
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    // Only Send waits; everything else stays usable.
    for (QWidget* widget :
        QList<QWidget*> { sheet->kindControl(), sheet->messageEditor(), sheet->emailField(),
            sheet->detailsCheckBox(), sheet->emailInsteadButton(), sheet->closeButton() })
        EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();

    ASSERT_TRUE(spinUntil([&] { return !sheet->form().isSending(); }));
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    EXPECT_EQ(
        sheet->failureLabel()->text(), "Couldn’t send. Check your connection, or email help@tavelo.test.");
    EXPECT_EQ(sheet->failureLabel()->token(), Token::danger);
    // The sheet grows to make room for the failure line.
    EXPECT_GT(sheet->height(), formHeight);
    EXPECT_EQ(sheet->sendButton()->text(), "Send");
    EXPECT_FALSE(sheet->sendSpinner()->isVisible());

    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
    // The old failure disappears as the second attempt starts, before its answer.
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return sheet->showsThanks(); }));
    // The fixture cleared the stored address and none was typed, so the note promises no reply.
    EXPECT_EQ(sheet->thanksNote()->text(), "A person reads every message.");
    EXPECT_TRUE(sheet->doneButton()->hasFocus());
    EXPECT_LT(sheet->height(), formHeight);
    // Body 1 is the retry. The expected name is read from the store, so the check holds for
    // whichever model is active.
    EXPECT_EQ(endpoint_.bodies().value(1).value("diagnostics").toObject().value("model").toString(),
        models_->activeModel().name);

    // The spy must exist before the click, as it counts only signals emitted after it was made.
    QSignalSpy dismissed(sheet.get(), &FeedbackSheet::dismissed);
    // Done spans the sheet's width less 40, so 420.
    EXPECT_EQ(sheet->doneButton()->width(), 460 - 40);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(FeedbackSheetTest, CloseButtonAndEscapeDismiss)
{
    for (const bool escape : { false, true }) {
        const auto sheet = makeSheet();
        QTest::keyClicks(sheet->messageEditor(), "Typed, then closed");
        QSignalSpy dismissed(sheet.get(), &FeedbackSheet::dismissed);
        // Escape is sent to the editor, so it has to get past the editor to close the sheet.
        if (escape)
            QTest::keyClick(sheet->messageEditor(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // Hiding the sheet must not add a second signal to the first. The printed flag tells which
        // way of closing failed.
        EXPECT_EQ(dismissed.count(), 1) << escape;
        EXPECT_FALSE(sheet->isVisible());
    }
    // The typed text was long enough to send, yet closing drops it without a request.
    EXPECT_EQ(endpoint_.server.requestCount(), 0);
}

TEST_F(FeedbackSheetTest, EmailUsInsteadOpensAMail)
{
    const auto sheet = makeSheet();
    QTest::mouseClick(sheet->emailInsteadButton(), Qt::LeftButton);
    ASSERT_EQ(opener_.opened.size(), 1);
    // The app version follows the encoded space, so only the fixed beginning is compared.
    EXPECT_TRUE(opener_.opened.first()
                    .toString(QUrl::FullyEncoded)
                    .startsWith("mailto:help@tavelo.test?subject=Tavelo%20"));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(FeedbackSheetTest, WritesScreenshots)
{
    const QByteArray artifacts = qgetenv("TAVELO_ARTIFACTS_DIR");
    QTemporaryDir temporary(QDir::tempPath() + "/tavelo-feedback-sheet-XXXXXX");
    // The folder is kept after the test so the pictures can be looked at when no artifacts folder
    // is named.
    temporary.setAutoRemove(false);
    const QString folder
        = artifacts.isEmpty() ? temporary.path() : QString::fromUtf8(artifacts) + "/feedback-sheet";
    QDir().mkpath(folder);

    // The theme is shared by the whole process, so its mode is put back after the loop for the
    // tests that follow.
    const QString savedMode = Theme::shared().storedMode();
    for (const QString mode : { "light", "dark" }) {
        // Each theme's sheet fails first, then sends.
        endpoint_.answers = { 500, 204 };
        Theme::shared().setStoredMode(mode);
        // Otherwise the dark sheet would start with the address from the light one, and the keys
        // typed below would add to it.
        QSettings().remove("feedback.email");
        const auto sheet = makeSheet();
        // A failed ASSERT_TRUE in the lambda returns only from the lambda, so the test records the
        // failure and goes on with the next state.
        const auto save = [&](const QString& state) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(sheet->grab().toImage().save(folder + "/feedback-" + state + "-" + mode + ".png"));
        };
        save("empty");
        clickSegment(sheet->kindControl(), 0);
        QTest::keyClicks(sheet->messageEditor(),
            "I recorded a window with the camera on. After stopping, the editor opened but the preview "
            "stayed black until I moved the playhead.");
        QTest::keyClicks(sheet->emailField(), "sam@example.org");
        save("filled");
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        save("sending");
        ASSERT_TRUE(spinUntil([&] { return !sheet->form().isSending(); }));
        save("failed");
        ASSERT_TRUE(sheet->failureLabel()->isVisible());
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return sheet->showsThanks(); }));
        save("thanks");

        // A message longer than the editor scrolls in it.
        const auto longer = makeSheet();
        // Each repeat ends in a line break, so the editor holds fourteen lines of text and an
        // empty one.
        longer->messageEditor()->setPlainText(
            QStringLiteral("One more thing I tried, and what happened.\n").repeated(14));
        // The scroll bar appears through layout, which needs the event loop to run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(longer->messageEditor()->verticalScrollBar()->isVisible());
        ASSERT_TRUE(longer->grab().toImage().save(folder + "/feedback-long-" + mode + ".png"));
    }
    Theme::shared().setStoredMode(savedMode);
    std::cout << "Feedback sheet screenshots written to " << folder.toStdString() << std::endl;
}

} // namespace
} // namespace tavelo::test
