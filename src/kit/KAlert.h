#pragma once

#include "kit/KButtonStyle.h"

#include <QDialog>
#include <QList>

class QHBoxLayout;
class QLabel;

namespace tavelo {

class KButton;
class KText;

// The application's alert: a small window-modal dialog with a title, a message and a row of
// buttons on the right. The message is always plain text, so an error that carries a page title, a
// server's answer or a percent sign reads exactly as it came; it can be selected and copied.
class KAlert : public QDialog {
    Q_OBJECT
public:
    KAlert(const QString& title, const QString& message, QWidget* parent = nullptr);

    static constexpr int kAlertWidth = 380;

    // A button that accepts (`accepts` true) or rejects the alert. Buttons appear left to right in
    // the order added; the accepting one is the default for Return, a rejecting one answers Escape.
    KButton* addButton(const QString& title, KButtonStyle::Variant variant, bool accepts);

    QString title() const;
    QString message() const;
    void setMessage(const QString& message);
    QLabel* messageLabel() const { return message_; }
    const QList<KButton*>& buttons() const { return buttons_; }

    // Its fixed width, and the height its wrapped lines take at that width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    KText* title_;
    QLabel* message_;
    QHBoxLayout* buttonRow_;
    QList<KButton*> buttons_;
    KButton* accepting_ = nullptr;
};

} // namespace tavelo
