#pragma once

#include <QAbstractButton>

class QGraphicsOpacityEffect;

namespace tavelo {

// The set-up panel's "Tutorial from a link" card, which opens the auto-demo request sheet.
class TutorialCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit TutorialCard(QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hovering_ = false;
    QGraphicsOpacityEffect* dimming_;
};

} // namespace tavelo
