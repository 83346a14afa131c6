#pragma once

#include "home/FeedbackForm.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace tavelo {

class BusySpinner;
class FeedbackCheckBox;
class KButton;
class KSegmented;
class KText;
class ModelStore;
class RoundedFrame;
class UrlOpener;

// "Send feedback": the window-modal sheet in which the user reports a problem, suggests an idea or
// asks a question. 460 points wide, as high as its content. It shows a FeedbackForm of its own
// (made new with each sheet) and hands every edit to it; once sent, the thanks replace the form.
// The close button, Escape and "Done" dismiss it; a submission under way goes on.
class FeedbackSheet : public QDialog {
    Q_OBJECT
public:
    FeedbackSheet(
        ModelStore& models, UrlOpener& urlOpener, QWidget* parent = nullptr, FeedbackOptions options = {});

    static constexpr int kSheetWidth = 460;

    FeedbackForm& form() { return form_; }

    KSegmented* kindControl() const { return kind_; }
    QPlainTextEdit* messageEditor() const { return message_; }
    RoundedFrame* messageFrame() const { return messageFrame_; }
    QLineEdit* emailField() const { return email_; }
    FeedbackCheckBox* detailsCheckBox() const { return details_; }
    KText* failureLabel() const { return failure_; }
    KButton* emailInsteadButton() const { return emailInstead_; }
    KButton* sendButton() const { return send_; }
    BusySpinner* sendSpinner() const { return spinner_; }
    KButton* closeButton() const { return close_; }
    KText* thanksNote() const { return thanksNote_; }
    KButton* doneButton() const { return done_; }
    // Whether the thanks show in place of the form.
    bool showsThanks() const;

    void done(int result) override;

signals:
    // The sheet closed, whichever way.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeFormPage();
    QWidget* makeThanksPage();
    void refresh();
    void fitHeight();

    // Goes before the child widgets do: every edit reaches it through a connection whose context
    // it is, so none can arrive after it is gone.
    FeedbackForm form_;
    KButton* close_;
    QWidget* formPage_;
    QWidget* thanksPage_;
    KSegmented* kind_;
    RoundedFrame* messageFrame_;
    QPlainTextEdit* message_;
    QLineEdit* email_;
    FeedbackCheckBox* details_;
    KText* failure_;
    KButton* emailInstead_;
    KButton* send_;
    BusySpinner* spinner_;
    int sendWidth_ = 0;
    KText* thanksNote_;
    KButton* done_;
};

} // namespace tavelo
