#pragma once

#include "kit/Tokens.h"

#include <QWidget>

class QVariantAnimation;

namespace tavelo {

// A small indeterminate progress indicator: an arc turning once every 0.9 s while visible, in one
// colour token over a faint ring of the same. It stays at full strength inside a dimmed button, so
// the wait reads clearly.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(Token token, qreal side = 14, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Token token_;
    qreal side_;
    qreal angle_ = 0;
    QVariantAnimation* animation_;
};

} // namespace tavelo
