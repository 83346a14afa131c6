#pragma once

#include "kit/KLabelStyle.h"
#include "kit/Tokens.h"

#include <QWidget>

namespace tavelo {

// A symbol-and-title label laid out by KLabelStyle, in one of the colour tokens (or a fixed colour
// for labels drawn over pictures). The title is cut with an ellipsis when the label gets less
// width than it needs.
class KLabel : public QWidget {
    Q_OBJECT
public:
    KLabel(const QString& symbol, const QString& title, const QFont& font, Token token = Token::textPrimary,
        QWidget* parent = nullptr);

    KLabelStyle labelStyle() const { return label_; }
    void setTitle(const QString& title);
    void setSymbol(const QString& symbol);
    void setSymbolFont(qreal pointSize, QFont::Weight weight);
    void setToken(Token token, qreal opacity = 1.0);
    // A colour that is not a token (white on a thumbnail, say); an invalid colour returns to the token.
    void setFixedColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KLabelStyle label_;
    Token token_;
    qreal opacity_ = 1.0;
    QColor fixedColor_;
};

} // namespace tavelo
