#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tavelo {

// A button showing one background gradient, from its top-left colour to its bottom-right one,
// with a ring around it while it is the chosen one. Its height is the caller's; it stretches across.
class KGradientSwatch : public QAbstractButton {
    Q_OBJECT
public:
    KGradientSwatch(int index, QColor from, QColor to, const QString& name, QWidget* parent = nullptr);

    int index() const { return index_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    QColor from_;
    QColor to_;
    bool chosen_ = false;
};

} // namespace tavelo
