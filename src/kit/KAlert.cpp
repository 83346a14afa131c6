/*
 * Builds a fixed-width message dialog whose height follows its wrapped text. Callers add buttons
 * after construction, and each is wired straight to accept or reject, so the outcome is read from
 * the usual QDialog result. The accepting button is also remembered, for keyPressEvent to click on
 * Return.
 */
#include "kit/KAlert.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KText.h"
#include "kit/Tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavelo {

KAlert::KAlert(const QString& title, const QString& message, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kAlertWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(8);

    title_ = new KText(title, uiFont(15, QFont::DemiBold), Token::textPrimary, this);
    title_->setWordWrap(true);
    column->addWidget(title_);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setFont(uiFont(13));
    message_->setForegroundRole(QPalette::PlaceholderText);
    message_->setText(message);
    // A hidden label takes no room in the layout, so an empty message leaves no gap under the
    // title.
    message_->setVisible(!message.isEmpty());
    column->addWidget(message_);

    column->addSpacing(12);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(8);
    // The leading stretch pushes the buttons added later to the right edge.
    buttonRow_->addStretch();
    column->addLayout(buttonRow_);
}

KButton* KAlert::addButton(const QString& title, KButtonStyle::Variant variant, bool accepts)
{
    auto* button = new KButton(title, { variant, KButtonStyle::Size::regular }, this);
    button->setMinimumWidth(84);
    connect(button, &KButton::clicked, this, accepts ? &QDialog::accept : &QDialog::reject);
    buttonRow_->addWidget(button);
    buttons_.append(button);
    if (accepts) {
        // With several accepting buttons, the last one added gets the focus and Return. The focus
        // reason here is not a keyboard one, so KButton shows no ring.
        button->setFocus();
        accepting_ = button;
    }
    return button;
}

QString KAlert::title() const
{
    return title_->text();
}

QString KAlert::message() const
{
    return message_->text();
}

void KAlert::setMessage(const QString& message)
{
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    // Comes after the text and visibility are set, because it resizes to sizeHint, which measures
    // both; the width stays at kAlertWidth.
    adjustSize();
}

QSize KAlert::sizeHint() const
{
    // The layout's own preferred width is narrower than the alert; measured there, the wrapped title
    // and message would ask for more lines than they take, leaving empty bands between them.
    return { kAlertWidth, layout()->totalHeightForWidth(kAlertWidth) };
}

void KAlert::keyPressEvent(QKeyEvent* event)
{
    // QDialog presses only a QPushButton for Return; the alert's buttons are the kit's own.
    const bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, which is ignored here. Return with Shift or
    // Ctrl goes on to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (confirm && plain && accepting_) {
        // click does nothing on a disabled button, and the key is still used up.
        accepting_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KAlert::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::cardFill));
}

} // namespace tavelo
