#pragma once

#include "kit/Tokens.h"

#include <QWidget>

#include <optional>

namespace tavelo {

// A rounded rectangle (continuous corners) filled with one token and outlined 1 point in another,
// around whatever its layout holds: the sheet's text fields and boxes. A field's frame can show a
// placeholder of its own, wrapped inside an inset, under a child that paints no background; and,
// given a focus token, it draws its outline in that token while a child has the keyboard focus.
class RoundedFrame : public QWidget {
    Q_OBJECT
public:
    RoundedFrame(Token fill, Token stroke, qreal radius, QWidget* parent = nullptr);

    void setFocusStroke(Token token);
    void setPlaceholder(const QString& text, const QFont& font, Token token, qreal inset);
    QString placeholder() const { return placeholder_; }
    void setPlaceholderVisible(bool visible);
    bool isPlaceholderVisible() const { return placeholderVisible_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool hasFocusInside() const;

    Token fill_;
    Token stroke_;
    std::optional<Token> focusStroke_;
    qreal radius_;
    QString placeholder_;
    QFont placeholderFont_;
    Token placeholderToken_ = Token::textMuted;
    qreal placeholderInset_ = 0;
    bool placeholderVisible_ = false;
};

} // namespace tavelo
