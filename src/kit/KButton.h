#pragma once

#include "kit/KButtonStyle.h"

#include <QAbstractButton>
#include <QFont>

class QPainter;
class QVariantAnimation;

namespace tavelo {

// A push button painted in KButtonStyle, with an optional symbol before its title.
class KButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KButton(KButtonStyle style = {}, QWidget* parent = nullptr);
    KButton(const QString& title, KButtonStyle style, QWidget* parent = nullptr);
    KButton(const QString& symbol, const QString& title, KButtonStyle style, QWidget* parent = nullptr);

    KButtonStyle buttonStyle() const { return style_; }
    void setButtonStyle(KButtonStyle style);

    // A symbol name of symbolNames(); empty for none.
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // The symbol's size and weight when they differ from the title's (0 keeps the size's font size).
    void setSymbolFont(qreal pointSize, QFont::Weight weight);

    bool isHovering() const { return hovering_; }
    // 0…1: how far the hover fill has faded in.
    qreal hoverProgress() const { return hoverProgress_; }
    // The opacity the whole button is drawn with: dimmed when disabled, lighter while held down,
    // times the fade.
    qreal paintOpacity() const;
    // 0…1: for a button that fades in and out with its container's hover (1 by default). Cheaper
    // than an opacity effect, and it still shows inside a parent that carries an effect of its own.
    qreal fade() const { return fade_; }
    void setFade(qreal fade);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Draws the label inside the insets of the button's size; buttons with a label of their own
    // override it. `color` is the style's label colour.
    virtual void paintContent(QPainter& painter, const QRectF& content, const QColor& color);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);
    void updateSizePolicy();
    QFont titleFont() const;

    KButtonStyle style_;
    QString symbol_;
    qreal symbolPointSize_ = 0;
    QFont::Weight symbolWeight_ = QFont::Medium;
    bool symbolWeightSet_ = false;
    bool hovering_ = false;
    bool keyboardFocus_ = false;
    qreal hoverProgress_ = 0;
    qreal fade_ = 1;
    QVariantAnimation* hoverAnimation_;
};

} // namespace tavelo
