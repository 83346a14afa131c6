#pragma once

#include <QAbstractButton>

namespace tavelo {

// A checkbox drawn from the kit's tokens: a small rounded box (filled with the primary colour and
// ticked when on) and its title at 12 points in the muted text colour. Space toggles it.
class FeedbackCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit FeedbackCheckBox(const QString& title, QWidget* parent = nullptr);

    static constexpr qreal kBoxSide = 14;
    static constexpr qreal kSpacing = 8;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hovering_ = false;
    bool keyboardFocus_ = false;
};

} // namespace tavelo
