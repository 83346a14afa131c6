#include "home/views/FeedbackSheet.h"

#include "core/Fonts.h"
#include "home/views/BusySpinner.h"
#include "home/views/FeedbackCheckBox.h"
#include "home/views/RoundedFrame.h"
#include "kit/KButton.h"
#include "kit/KLabel.h"
#include "kit/KSegmented.h"
#include "kit/KText.h"
#include "kit/SlimScrollBar.h"
#include "kit/Tokens.h"
#include "voice/ModelStore.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

constexpr int kMessageHeight = 140;
constexpr int kEmailHeight = 34;

// Text widgets inside a RoundedFrame leave the frame's fill showing.
void clearBase(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

} // namespace

FeedbackSheet::FeedbackSheet(
    ModelStore& models, UrlOpener& urlOpener, QWidget* parent, FeedbackOptions options)
    : QDialog(parent)
    , form_(models, urlOpener, std::move(options))
{
    setWindowTitle(QStringLiteral("Send feedback"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(
        new KText(QStringLiteral("Send feedback"), uiFont(16, QFont::DemiBold), Token::textPrimary, this));
    header->addStretch();
    close_ = new KButton(QStringLiteral("xmark"), QString(), { Variant::ghost, Size::icon }, this);
    close_->setSymbolFont(10, QFont::DemiBold);
    close_->setToolTip(QStringLiteral("Close"));
    connect(close_, &KButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);

    formPage_ = makeFormPage();
    column->addWidget(formPage_);
    thanksPage_ = makeThanksPage();
    column->addWidget(thanksPage_);

    setTabOrder(kind_, message_);
    setTabOrder(message_, email_);
    setTabOrder(email_, details_);
    setTabOrder(details_, emailInstead_);
    setTabOrder(emailInstead_, send_);
    setTabOrder(send_, close_);

    connect(&form_, &FeedbackForm::changed, this, &FeedbackSheet::refresh);
    refresh();
}

QWidget* FeedbackSheet::makeFormPage()
{
    auto* page = new QWidget(this);
    auto* items = new QVBoxLayout(page);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);

    QList<KOption> kinds;
    for (FeedbackForm::Kind kind : Feedback::allKinds())
        kinds.append({ Feedback::rawValue(kind), FeedbackForm::label(kind) });
    kind_ = new KSegmented(kinds, page);
    connect(kind_, &KSegmented::selectionChanged, &form_, [this](const QVariant& value) {
        if (const auto kind = Feedback::kindFromRawValue(value.toString())) form_.setKind(*kind);
    });
    items->addWidget(kind_);

    messageFrame_ = new RoundedFrame(Token::appBackground, Token::inputBorder, 8, page);
    messageFrame_->setFocusStroke(Token::strongBorder);
    messageFrame_->setFixedHeight(kMessageHeight);
    auto* messageInset = new QVBoxLayout(messageFrame_);
    // The document's own 5-point margin puts the text where the placeholder is, 13 points in.
    messageInset->setContentsMargins(8, 8, 8, 8);
    message_ = new QPlainTextEdit(messageFrame_);
    message_->setFrameShape(QFrame::NoFrame);
    message_->setFont(uiFont(13));
    message_->document()->setDocumentMargin(5);
    message_->setBackgroundVisible(false);
    message_->viewport()->setAutoFillBackground(false);
    clearBase(message_);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeSlimScrollBar(message_->verticalScrollBar());
    message_->setTabChangesFocus(true);
    messageInset->addWidget(message_);
    messageFrame_->setPlaceholder(QString(), uiFont(13), Token::textMuted, 13);
    connect(message_, &QPlainTextEdit::textChanged, &form_,
        [this] { form_.setMessage(message_->toPlainText()); });
    items->addWidget(messageFrame_);

    auto* emailFrame = new RoundedFrame(Token::appBackground, Token::inputBorder, 8, page);
    emailFrame->setFocusStroke(Token::strongBorder);
    emailFrame->setFixedHeight(kEmailHeight);
    auto* emailInset = new QHBoxLayout(emailFrame);
    emailInset->setContentsMargins(10, 0, 10, 0);
    email_ = new QLineEdit(emailFrame);
    email_->setFrame(false);
    email_->setFont(uiFont(13));
    email_->setPlaceholderText(QStringLiteral("Your email, so we can reply (optional)"));
    clearBase(email_);
    emailInset->addWidget(email_);
    connect(email_, &QLineEdit::textEdited, &form_, &FeedbackForm::setEmail);
    items->addWidget(emailFrame);

    // The endpoint's key says "macos"; the label says what is sent from here.
    details_ = new FeedbackCheckBox(
        QStringLiteral("Include app version, OS version, chip, memory and AI model name"), page);
    connect(details_, &FeedbackCheckBox::clicked, &form_, &FeedbackForm::setIncludeDetails);
    items->addWidget(details_);

    failure_ = new KText(QString(), uiFont(12), Token::danger, page);
    failure_->setWordWrap(true);
    items->addWidget(failure_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    emailInstead_ = new KButton(QStringLiteral("Email us instead"), { Variant::ghost, Size::small }, page);
    connect(emailInstead_, &KButton::clicked, &form_, &FeedbackForm::emailInstead);
    footer->addWidget(emailInstead_);
    footer->addStretch();
    send_ = new KButton(QStringLiteral("Send"), { Variant::primary, Size::regular }, page);
    // The button keeps its width while the spinner stands in for its title.
    send_->setMinimumWidth(send_->sizeHint().width());
    spinner_ = new BusySpinner(Token::onPrimary, 14, send_);
    auto* spinnerPlace = new QHBoxLayout(send_);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(spinner_, 0, Qt::AlignCenter);
    connect(send_, &KButton::clicked, &form_, &FeedbackForm::send);
    footer->addWidget(send_);
    items->addLayout(footer);
    return page;
}

QWidget* FeedbackSheet::makeThanksPage()
{
    auto* page = new QWidget(this);
    auto* items = new QVBoxLayout(page);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);

    auto* box = new RoundedFrame(Token::cardFill, Token::border, 12, page);
    auto* boxItems = new QVBoxLayout(box);
    boxItems->setContentsMargins(16, 16, 16, 16);
    boxItems->setSpacing(8);
    boxItems->addWidget(
        new KLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Thanks, it’s on its way."),
            uiFont(13, QFont::Medium), Token::textPrimary, box),
        0, Qt::AlignLeft);
    thanksNote_ = new KText(QString(), uiFont(12), Token::textMuted, box);
    thanksNote_->setWordWrap(true);
    boxItems->addWidget(thanksNote_);
    items->addWidget(box);

    done_ = new KButton(QStringLiteral("Done"), { Variant::primary, Size::regular }, page);
    done_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(done_, &KButton::clicked, this, &QDialog::accept);
    items->addWidget(done_);
    return page;
}

bool FeedbackSheet::showsThanks() const
{
    return thanksPage_->isVisibleTo(this);
}

void FeedbackSheet::refresh()
{
    const bool sent = form_.isSent();
    const bool thanksAppear = sent && !thanksPage_->isVisibleTo(this);
    formPage_->setVisible(!sent);
    thanksPage_->setVisible(sent);
    // The focused field went with the form; "Done" is what comes next (and the keyboard ring must
    // not jump onto the close button).
    if (thanksAppear) done_->setFocus(Qt::OtherFocusReason);

    kind_->setSelection(Feedback::rawValue(form_.kind()));
    if (message_->toPlainText() != form_.message()) message_->setPlainText(form_.message());
    messageFrame_->setPlaceholder(form_.placeholder(), uiFont(13), Token::textMuted, 13);
    messageFrame_->setPlaceholderVisible(form_.message().isEmpty());
    if (email_->text() != form_.email()) email_->setText(form_.email());
    details_->setChecked(form_.includeDetails());

    const std::optional<QString> result = form_.result();
    failure_->setText(result.value_or(QString()));
    failure_->setVisible(result.has_value());

    const bool sending = form_.isSending();
    send_->setText(sending ? QString() : QStringLiteral("Send"));
    spinner_->setVisible(sending);
    send_->setEnabled(form_.canSend());

    thanksNote_->setText(form_.thanksNote());
    fitHeight();
}

void FeedbackSheet::fitHeight()
{
    QLayout* column = layout();
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(kSheetWidth)
                                                   : column->totalSizeHint().height();
    setFixedHeight(height);
}

void FeedbackSheet::done(int result)
{
    QDialog::done(result);
    emit dismissed();
}

void FeedbackSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

void FeedbackSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!form_.isSent()) message_->setFocus(Qt::OtherFocusReason);
}

} // namespace tavelo
