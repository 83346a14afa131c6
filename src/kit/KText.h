#pragma once

#include "kit/Tokens.h"

#include <QFont>
#include <QWidget>

namespace tavelo {

// A line (or, with word wrap, a paragraph) of text in one of the kit's fonts and colour tokens.
// Views use it for titles and notes; it repaints with the theme.
class KText : public QWidget {
    Q_OBJECT
public:
    KText(const QString& text, const QFont& font, Token token, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setToken(Token token);
    Token token() const { return token_; }
    // Wrapped text grows in height as needed; unwrapped text stays on one line and is cut with an
    // ellipsis when narrower than it needs.
    void setWordWrap(bool wrap);
    bool wordWrap() const { return wrap_; }
    // Digits of equal width (kit/TabularDigits.h), for times and counts that change in place.
    // Applies to unwrapped text.
    void setTabularDigits(bool tabular);
    bool tabularDigits() const { return tabular_; }

    // Where the lines sit across the widget: leading (the default), centred or trailing.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    Token token_;
    bool wrap_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool tabular_ = false;
};

} // namespace tavelo
