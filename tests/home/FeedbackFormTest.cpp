/*
 * Exercises the feedback form without its widgets: what counts as enough text, how the address is
 * trimmed, and how a submission runs, fails, is repeated and outlives the form. The fixture gives
 * each form a fixed model catalog, an opener that records URLs, and a server whose answers a test
 * can script. send() returns while the request is still pending, so tests spin the event loop
 * until the form's state changes before they read results or bodies.
 */
#include "FeedbackTestSupport.h"

#include "core/AppVersion.h"
#include "home/FeedbackForm.h"
#include "support/AwaitTask.h"

#include <QSettings>

#include <memory>

namespace tavelo::test {
namespace {

using Kind = Feedback::Kind;

// The members are destroyed after a test body's locals, so the catalog, opener and server outlive
// the forms made there.
class FeedbackFormTest : public FeedbackTest {
protected:
    // Each call makes a fresh form on the same server and settings, which lets a test see what
    // carries over from one form to the next.
    std::unique_ptr<FeedbackForm> makeForm()
    {
        return std::make_unique<FeedbackForm>(
            models_, opener_, FeedbackOptions { endpoint_.endpoint(), QStringLiteral("help@tavelo.test") });
    }

    FixedCatalog models_;
    RecordingUrlOpener opener_;
    FeedbackServer endpoint_;
};

TEST_F(FeedbackFormTest, SendNeedsThreeCharactersAsTheUserSeesThem)
{
    // White space at the ends does not count but inner white space does: "  ab " has two
    // characters and fails, "a b" has three and passes. Characters are those the user sees, not
    // code units: the toned thumb plus a plain one takes six UTF-16 units, yet counts as two.
    const QList<std::pair<QString, bool>> cases {
        { "", false },
        { "ab", false },
        { "  ab ", false },
        { "ab\n\n", false },
        { " \n \n\t ", false },
        { QStringLiteral("\u3000ab\u2003"), false }, // wide spaces are white space too
        { "abc", true },
        { "a b", true },
        { "a\nb", true },
        { "\n\nabc\n", true },
        { QStringLiteral("👍🏽👍"), false }, // a toned thumb is one character
        { QStringLiteral("👍🏽👍👍"), true },
        { QStringLiteral("👨‍👩‍👧x"), false }, // a family is one character
        { QStringLiteral("e\u0301e\u0301"), false },
        { QStringLiteral("e\u0301e\u0301e"), true },
    };
    // One form takes all messages in turn, so canSend() also has to fall back to false after a
    // message that was long enough.
    const auto form = makeForm();
    for (const auto& [message, enough] : cases) {
        EXPECT_EQ(FeedbackForm::hasEnoughText(message), enough) << message.toStdString();
        form->setMessage(message);
        EXPECT_EQ(form->canSend(), enough) << message.toStdString();
    }
}

TEST_F(FeedbackFormTest, EmailLosesSpacesAndTabsButNotLineBreaks)
{
    const QList<std::pair<QString, QString>> cases {
        { "me@example.org", "me@example.org" },
        { " \tme@example.org  ", "me@example.org" },
        { QStringLiteral("\u00A0me@example.org\u2003"), "me@example.org" },
        { "me@example.org\n", "me@example.org\n" },
        { "my name@example.org", "my name@example.org" },
        { "  ", "" },
    };
    for (const auto& [typed, sent] : cases)
        EXPECT_EQ(FeedbackForm::trimmedEmail(typed), sent) << typed.toStdString();
}

TEST_F(FeedbackFormTest, FailureThenSuccessWithTheValuesAsTyped)
{
    // The first request gets 500 and the second 204.
    endpoint_.answers = { 500, 204 };
    const auto form = makeForm();
    form->setKind(Kind::idea);
    form->setMessage("\nDark timeline, please\n\n");
    form->setEmail("  me@example.org\t");
    ASSERT_TRUE(form->canSend());

    form->send();
    EXPECT_TRUE(form->isSending());
    EXPECT_FALSE(form->canSend());
    form->send(); // a second press while sending does nothing
    ASSERT_TRUE(spinUntil([&] { return !form->isSending(); }));
    // Two calls to send() made one request.
    EXPECT_EQ(endpoint_.server.requestCount(), 1);
    EXPECT_FALSE(form->isSent());
    EXPECT_EQ(form->result(), "Couldn’t send. Check your connection, or email help@tavelo.test.");

    form->send();
    // A new attempt clears the old failure at once, before its answer arrives.
    EXPECT_EQ(form->result(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !form->isSending(); }));
    EXPECT_TRUE(form->isSent());
    EXPECT_EQ(form->result(), std::nullopt);

    ASSERT_EQ(endpoint_.bodies().size(), 2);
    // Body 0 belongs to the attempt that failed; body 1 is the retry.
    const QJsonObject body = endpoint_.bodies().at(1);
    EXPECT_EQ(body.value("kind").toString(), "idea");
    // The message keeps its outer line breaks, since trimming serves only the length check. The
    // address is sent trimmed.
    EXPECT_EQ(body.value("message").toString(), "\nDark timeline, please\n\n");
    EXPECT_EQ(body.value("email").toString(), "me@example.org");
    EXPECT_EQ(body.value("diagnostics").toObject().value("model").toString(), "Qwen3.5 4B");
    EXPECT_EQ(body.value("diagnostics").toObject().value("app").toString(), appVersionText());

    // The setting and the thanks keep the address as typed.
    EXPECT_EQ(QSettings().value("feedback.email").toString(), "  me@example.org\t");
    // The three spaces after "to" are the sentence's own and the two that were typed.
    EXPECT_EQ(form->thanksNote(),
        "A person reads every message and replies to   me@example.org\t, usually within a day.");
}

TEST_F(FeedbackFormTest, ASubmissionKeepsTheValuesItStartedWith)
{
    const auto form = makeForm();
    form->setMessage("First words");
    // The event loop does not run between send() and the edits below, so a submission that read
    // the form any later would pick up the new values.
    form->send();
    form->setMessage("Second thoughts");
    form->setKind(Kind::question);
    form->setIncludeDetails(false);
    ASSERT_TRUE(spinUntil([&] { return form->isSent(); }));
    // value(0) gives an empty object if nothing arrived, so the checks fail instead of reading
    // past the end.
    const QJsonObject body = endpoint_.bodies().value(0);
    EXPECT_EQ(body.value("message").toString(), "First words");
    EXPECT_EQ(body.value("kind").toString(), "bug");
    EXPECT_TRUE(body.contains("diagnostics"));
    EXPECT_EQ(body.value("email").toString(), ""); // present even when empty
    EXPECT_EQ(form->thanksNote(), "A person reads every message.");
}

TEST_F(FeedbackFormTest, DetailsOffSendsNone)
{
    const auto form = makeForm();
    form->setMessage("No details");
    form->setIncludeDetails(false);
    form->send();
    ASSERT_TRUE(spinUntil([&] { return form->isSent(); }));
    // QJsonObject lists its keys sorted, hence the order. The diagnostics key is left out, not
    // sent empty.
    EXPECT_EQ(endpoint_.bodies().value(0).keys(), (QStringList { "email", "kind", "message" }));
}

TEST_F(FeedbackFormTest, ASubmissionOutlivesItsForm)
{
    auto form = makeForm();
    form->setMessage("Closing right away");
    form->send();
    // The form is gone before the event loop has run to deliver the request.
    form.reset();
    ASSERT_TRUE(endpoint_.waitForRequests(1));
    // The condition never holds, so this just runs the event loop for 100 ms, in which the answer
    // can arrive with no form left to take it.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(endpoint_.bodies().value(0).value("message").toString(), "Closing right away");
}

TEST_F(FeedbackFormTest, ANewFormStartsOverWithTheLastAddress)
{
    {
        const auto form = makeForm();
        form->setKind(Kind::question);
        form->setMessage("Something");
        form->setIncludeDetails(false);
        form->setEmail(" me@example.org ");
    }
    const auto form = makeForm();
    EXPECT_EQ(form->kind(), Kind::bug);
    EXPECT_EQ(form->message(), "");
    EXPECT_TRUE(form->includeDetails());
    EXPECT_FALSE(form->isSending());
    EXPECT_FALSE(form->isSent());
    EXPECT_EQ(form->result(), std::nullopt);
    EXPECT_EQ(form->email(), " me@example.org ");
}

TEST_F(FeedbackFormTest, MailFallbackAddress)
{
    // The subject is percent-encoded as UTF-8: a space becomes %20, é becomes %C3%A9, and #
    // becomes %23, as a bare # would start the URL's fragment.
    EXPECT_EQ(FeedbackForm::mailFallbackText("support@tavelo.app", "2.1 (45)"),
        "mailto:support@tavelo.app?subject=Tavelo%202.1%20(45)");
    EXPECT_EQ(FeedbackForm::mailFallbackText("a@b.c", QStringLiteral("1.0 béta#2")),
        "mailto:a@b.c?subject=Tavelo%201.0%20b%C3%A9ta%232");

    const auto form = makeForm();
    form->setMessage("Unchanged");
    form->emailInstead();
    ASSERT_EQ(opener_.opened.size(), 1);
    EXPECT_EQ(opener_.opened.first().toString(QUrl::FullyEncoded),
        FeedbackForm::mailFallbackText("help@tavelo.test", appVersionText()));
    EXPECT_EQ(opener_.opened.first().scheme(), "mailto");
    EXPECT_EQ(form->message(), "Unchanged");
    EXPECT_FALSE(form->isSending());

    // An address that makes no URL opens nothing.
    FeedbackForm broken(models_, opener_, { endpoint_.endpoint(), QStringLiteral("help@tavelo.test%zz") });
    // "%zz" is no valid percent escape. The count of 1 below is the URL the first form opened.
    broken.emailInstead();
    EXPECT_EQ(opener_.opened.size(), 1);
}

} // namespace
} // namespace tavelo::test
