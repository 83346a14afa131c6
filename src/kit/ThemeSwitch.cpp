#include "kit/ThemeSwitch.h"

#include "kit/Shapes.h"
#include "kit/Symbols.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavelo {

namespace {

constexpr int kButtonWidth = 26, kButtonHeight = 22, kInset = 3, kSpacing = 2;
constexpr qreal kTroughRadius = 9, kPillRadius = 6, kSymbolPointSize = 11;

QString symbolFor(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("circle.lefthalf.filled");
    case ThemeMode::light:
        return QStringLiteral("sun.max");
    case ThemeMode::dark:
        return QStringLiteral("moon");
    }
    return {};
}

QString tooltipFor(ThemeMode mode)
{
    QString name = rawValue(mode);
    name[0] = name[0].toUpper();
    return name + QStringLiteral(" theme");
}

} // namespace

ThemeModeButton::ThemeModeButton(ThemeMode mode, QWidget* parent)
    : QAbstractButton(parent)
    , mode_(mode)
{
    setFixedSize(kButtonWidth, kButtonHeight);
    setToolTip(tooltipFor(mode));
    setFocusPolicy(Qt::TabFocus);
    connect(
        this, &QAbstractButton::clicked, this, [this] { Theme::shared().setStoredMode(rawValue(mode_)); });
}

bool ThemeModeButton::isSelected() const
{
    return Theme::shared().storedMode() == rawValue(mode_);
}

void ThemeModeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    const QRectF frame(rect());
    if (selected) {
        painter.fillPath(continuousRoundedRect(frame, kPillRadius), kColor(Token::appBackground));
        painter.strokePath(continuousRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kPillRadius - 0.5),
            QPen(kColor(Token::border), 1));
    }
    const qreal side = symbolSide(kSymbolPointSize);
    const QRectF box(
        std::round(frame.center().x() - side / 2), std::round(frame.center().y() - side / 2), side, side);
    paintSymbol(painter, symbolFor(mode_), box, kColor(selected ? Token::textPrimary : Token::textMuted),
        QFont::Medium);
}

ThemeSwitch::ThemeSwitch(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(kSpacing);
    for (ThemeMode mode : allThemeModes())
        row->addWidget(new ThemeModeButton(mode, this), 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ThemeModeButton* ThemeSwitch::button(ThemeMode mode) const
{
    for (auto* child : findChildren<ThemeModeButton*>(Qt::FindDirectChildrenOnly)) {
        if (child->mode() == mode) return child;
    }
    return nullptr;
}

QSize ThemeSwitch::sizeHint() const
{
    return { 3 * kButtonWidth + 2 * kSpacing + 2 * kInset, kButtonHeight + 2 * kInset };
}

void ThemeSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), kTroughRadius), kColor(Token::mutedFill));
}

} // namespace tavelo
