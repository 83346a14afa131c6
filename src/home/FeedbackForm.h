#pragma once

#include "home/Feedback.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavelo {

class LocalModelCatalog;
class UrlOpener;

// Where the form sends to and whom it names when sending fails; the build settings unless a test
// points them elsewhere.
struct FeedbackOptions {
    QUrl endpoint = Feedback::endpoint();
    QString supportAddress = Feedback::supportAddress();
};

// The state and rules of the feedback form, without widgets: the kind, the message, the reply
// address (kept in the setting "feedback.email" as typed), the choice to attach details, and the
// send with its outcome. Each presentation of the sheet makes a new one; only the address outlives
// it. Lives on the GUI thread.
class FeedbackForm : public QObject {
    Q_OBJECT
public:
    using Kind = Feedback::Kind;

    FeedbackForm(const LocalModelCatalog& models, UrlOpener& urlOpener, FeedbackOptions options = {},
        QObject* parent = nullptr);

    static QString emailSettingsKey();

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    QString message() const { return message_; }
    void setMessage(const QString& message);
    // As typed; every change is written to the settings at once.
    QString email() const { return email_; }
    void setEmail(const QString& email);
    bool includeDetails() const { return includeDetails_; }
    void setIncludeDetails(bool include);

    // A submission is under way.
    bool isSending() const { return sending_; }
    // The failure text of the last attempt; none before one failed and from the next send on.
    std::optional<QString> result() const { return result_; }
    // The feedback went through: the thanks replace the form for the rest of this presentation.
    bool isSent() const { return sent_; }

    // The Send button's state: not while sending, and only for a message of 3 or more characters.
    bool canSend() const;
    // Sends what the form holds now (later edits do not reach this submission). Does nothing while
    // canSend() is false. The submission runs on even when the form is destroyed.
    void send();
    // Opens a new mail to the support address with the version in its subject.
    void emailInstead();

    // The label of `kind` in the kind control, and the message placeholder for it.
    static QString label(Kind kind);
    static QString placeholder(Kind kind);
    QString placeholder() const { return placeholder(kind_); }
    QString failureText() const;
    QString thanksNote() const;

    // Whether `message` holds at least 3 characters as the user sees them once white space and
    // line breaks are trimmed from both ends.
    static bool hasEnoughText(const QString& message);
    // `email` without Unicode space separators and tabs at either end; line breaks stay.
    static QString trimmedEmail(const QString& email);
    // "mailto:<address>?subject=Tavelo%20<version, percent-encoded for a query>".
    static QString mailFallbackText(const QString& supportAddress, const QString& versionText);

signals:
    // Any of the fields above changed.
    void changed();

private:
    static QCoro::Task<void> submit(QPointer<FeedbackForm> self, Kind kind, QString message, QString email,
        std::optional<Feedback::Diagnostics> diagnostics, QUrl endpoint);
    void finishSending(bool succeeded);

    const LocalModelCatalog& models_;
    UrlOpener& urlOpener_;
    FeedbackOptions options_;
    Kind kind_ = Kind::bug;
    QString message_;
    QString email_;
    bool includeDetails_ = true;
    bool sending_ = false;
    std::optional<QString> result_;
    bool sent_ = false;
};

} // namespace tavelo
