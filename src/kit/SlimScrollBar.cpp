/*
 * Styles a scroll bar through a style sheet whose thumb colour is written in as numbers. Such a
 * sheet can't follow the theme by itself, so it is built once at the call and again at each
 * Theme::changed.
 */
#include "kit/SlimScrollBar.h"

#include "kit/Theme.h"
#include "kit/Tokens.h"

#include <QScrollBar>

namespace tavelo {

void makeSlimScrollBar(QScrollBar* bar)
{
    const auto apply = [bar] {
        const QColor thumb = kColor(Token::strongBorder, 0.6);
        const QString rgba = QStringLiteral("rgba(%1, %2, %3, %4)")
                                 .arg(thumb.red())
                                 .arg(thumb.green())
                                 .arg(thumb.blue())
                                 .arg(thumb.alpha());
        bar->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                           "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
                           "QScrollBar::handle { background: %1; border-radius: 3px; }"
                           "QScrollBar::handle:vertical { min-height: 24px; margin: 0 1px; }"
                           "QScrollBar::handle:horizontal { min-width: 24px; margin: 1px 0; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                .arg(rgba));
    };
    apply();
    // Passing the bar as context ends the connection when the bar is destroyed, so the captured
    // pointer isn't used after that. A second call for the same bar would add a second connection.
    QObject::connect(&Theme::shared(), &Theme::changed, bar, apply);
}

} // namespace tavelo
