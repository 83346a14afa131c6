/*
 * Lays out a fixed-size, window-modal dialog with a title row at the top and an empty body, and
 * paints its own background in the theme's colour.
 */
#include "app/views/PlaceholderSheet.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KText.h"
#include "kit/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavelo {

PlaceholderSheet::PlaceholderSheet(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* header = new QHBoxLayout;
    header->addWidget(new KText(title, uiFont(16, QFont::DemiBold), Token::textPrimary, this));
    // Takes up the spare width, which pushes the close button to the right edge.
    header->addStretch();
    close_ = new KButton(
        QStringLiteral("xmark"), QString(), { KButtonStyle::Variant::ghost, KButtonStyle::Size::icon }, this);
    close_->setSymbolFont(10, QFont::DemiBold);
    close_->setToolTip(QStringLiteral("Close"));
    // Ends in the same rejected result as Escape, so a listener to finished() sees no difference.
    connect(close_, &KButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);
    // Takes the remaining height, keeping the header at the top.
    column->addStretch();
}

void PlaceholderSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
