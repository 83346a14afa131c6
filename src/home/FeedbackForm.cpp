/*
 * Holds what the user enters in the feedback form and carries it through one submission at a time.
 * The setters store a value and emit changed() only when it differs. send() marks the form busy,
 * takes copies of the fields and starts a coroutine, which reports back through finishSending() if
 * the form still exists. The address is the one field read from and written to QSettings. The
 * remaining functions derive the texts and the mail link from this state.
 */
#include "home/FeedbackForm.h"

#include "core/AppVersion.h"
#include "core/UserCharacters.h"
#include "home/UrlOpener.h"

#include <QSettings>

namespace tavelo {

// Keeps references to the catalog and the opener, so both must outlive the form. The stored
// address goes straight into the field, without a signal or a write back.
FeedbackForm::FeedbackForm(
    const LocalModelCatalog& models, UrlOpener& urlOpener, FeedbackOptions options, QObject* parent)
    : QObject(parent)
    , models_(models)
    , urlOpener_(urlOpener)
    , options_(std::move(options))
    , email_(QSettings().value(emailSettingsKey()).toString())
{
}

QString FeedbackForm::emailSettingsKey()
{
    return QStringLiteral("feedback.email");
}

void FeedbackForm::setKind(Kind kind)
{
    // Returning on an equal value stops a view that writes back on changed() from looping; the
    // other setters do the same.
    if (kind_ == kind) return;
    kind_ = kind;
    emit changed();
}

void FeedbackForm::setMessage(const QString& message)
{
    if (message_ == message) return;
    message_ = message;
    emit changed();
}

void FeedbackForm::setEmail(const QString& email)
{
    if (email_ == email) return;
    email_ = email;
    // Stored untrimmed, so a reopened form shows what was typed; trimming happens only in send().
    QSettings().setValue(emailSettingsKey(), email_);
    emit changed();
}

void FeedbackForm::setIncludeDetails(bool include)
{
    if (includeDetails_ == include) return;
    includeDetails_ = include;
    emit changed();
}

bool FeedbackForm::canSend() const
{
    return !sending_ && hasEnoughText(message_);
}

// Sets the busy state before emitting changed(), so a slot that calls send() again is turned away
// by canSend(). An earlier failure text is cleared in the same step.
void FeedbackForm::send()
{
    if (!canSend()) return;
    sending_ = true;
    result_.reset();
    emit changed();
    std::optional<Feedback::Diagnostics> details;
    // Gathered here because the coroutine may outlive the form and must not reach for its catalog
    // reference.
    if (includeDetails_) details = Feedback::diagnostics(models_);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    submit(this, kind_, message_, trimmedEmail(email_), std::move(details), options_.endpoint);
}

// Static and given everything by value, so it touches no member after suspending.
QCoro::Task<void> FeedbackForm::submit(QPointer<FeedbackForm> self, Kind kind, QString message, QString email,
    std::optional<Feedback::Diagnostics> diagnostics, QUrl endpoint)
{
    // g++ 12 can destroy temporaries inside a co_await operand twice: make the task first.
    auto submission = Feedback::submit(
        kind, std::move(message), std::move(email), std::move(diagnostics), std::move(endpoint));
    const bool succeeded = co_await std::move(submission);
    // The guarded pointer turns null when the form is destroyed during the wait; the outcome is
    // then discarded.
    if (self) self->finishSending(succeeded);
}

// The message stays as it is, so after a failure the user can send again without retyping.
void FeedbackForm::finishSending(bool succeeded)
{
    sending_ = false;
    if (succeeded)
        sent_ = true;
    else
        result_ = failureText();
    emit changed();
}

void FeedbackForm::emailInstead()
{
    const QUrl url(mailFallbackText(options_.supportAddress, appVersionText()), QUrl::StrictMode);
    // An address that makes the link malformed under strict parsing opens nothing.
    if (!url.isValid()) return;
    urlOpener_.openUrl(url);
}

QString FeedbackForm::label(Kind kind)
{
    switch (kind) {
    case Kind::bug:
        return QStringLiteral("Something’s broken");
    case Kind::idea:
        return QStringLiteral("An idea");
    case Kind::question:
        return QStringLiteral("A question");
    }
    return {};
}

QString FeedbackForm::placeholder(Kind kind)
{
    switch (kind) {
    case Kind::bug:
        return QStringLiteral("What did you do, what happened, and what did you expect? For auto demos, "
                              "include the link and the task.");
    case Kind::idea:
        return QStringLiteral("What would make Tavelo better for you?");
    case Kind::question:
        return QStringLiteral("What would you like to know?");
    }
    return {};
}

QString FeedbackForm::failureText() const
{
    return QStringLiteral("Couldn’t send. Check your connection, or email ") + options_.supportAddress
        + QLatin1Char('.');
}

QString FeedbackForm::thanksNote() const
{
    if (email_.isEmpty()) return QStringLiteral("A person reads every message.");
    return QStringLiteral("A person reads every message and replies to ") + email_
        + QStringLiteral(", usually within a day.");
}

// Counts characters rather than UTF-16 units, so one emoji made of several units doesn't pass as
// three characters. " ok " trims to 2 and is refused; "yes" has 3 and is enough.
bool FeedbackForm::hasEnoughText(const QString& message)
{
    // QString::trimmed() drops exactly the white space and line breaks (Unicode separators, tab,
    // CR, LF, VT, FF, NEL).
    return characterCount(message.trimmed()) >= 3;
}

// Moves two indexes inward over blanks and copies what lies between. For " me " they stop at 1 and
// 3, giving "me"; blanks inside the text are kept.
QString FeedbackForm::trimmedEmail(const QString& email)
{
    const auto isBlank
        = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = email.size();
    while (begin < end && isBlank(email.at(begin)))
        ++begin;
    // Bounded by `begin`, so a text of blanks only leaves both indexes at its end and yields an
    // empty string.
    while (end > begin && isBlank(email.at(end - 1)))
        --end;
    return email.mid(begin, end - begin);
}

// The version "1.2 (3)" becomes "1.2%20(3)": the space is encoded, while the parentheses are in
// the allowed set. The address is inserted as given, without encoding.
QString FeedbackForm::mailFallbackText(const QString& supportAddress, const QString& versionText)
{
    // The characters a URL query may hold as they are; everything else is percent-encoded.
    static const QByteArray queryAllowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");
    return QStringLiteral("mailto:") + supportAddress + QStringLiteral("?subject=Tavelo%20")
        + QString::fromLatin1(QUrl::toPercentEncoding(versionText, queryAllowed));
}

} // namespace tavelo
