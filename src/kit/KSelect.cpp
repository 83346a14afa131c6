/*
 * Shows the selected option in a painted field and lets the user pick another from a QMenu. The
 * option list and the selected value are the stored state; position and label are looked up from
 * them on demand, so no index has to be kept in step. A left press or an opening key leads to
 * openMenu(), which has makeMenu() build a fresh menu; a triggered action stores that option's
 * value, repaints and emits selectionChanged(). Values set from code are stored without a signal.
 */
#include "kit/KSelect.h"

#include "core/Fonts.h"
#include "kit/KLabelStyle.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"
#include "kit/Tokens.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace tavelo {

namespace {

constexpr qreal kFieldHeight = 30, kSideInset = 10, kSpacing = 8, kMinimumGap = 4, kRadius = 8;
constexpr qreal kChevronPointSize = 9;

QFont labelFont()
{
    // sizeHint() measures with this font and paintEvent() draws with it, so the hinted width fits
    // the text.
    return uiFont(12, QFont::Medium);
}

QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// The menu is a plain Qt menu dressed in the tokens of the moment it opens.
QString menuStyleSheet()
{
    return QStringLiteral(
        "QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
        "QMenu::item { color: %3; padding: 5px 12px; border-radius: 6px; background: transparent; }"
        "QMenu::item:selected { background: %4; }"
        "QMenu::item:disabled { color: %5; }")
        .arg(cssColor(kColor(Token::appBackground)), cssColor(kColor(Token::inputBorder)),
            cssColor(kColor(Token::textPrimary)), cssColor(kColor(Token::hoverFill)),
            cssColor(kColor(Token::textMuted)));
}

} // namespace

KSelect::KSelect(const QList<KOption>& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(kFieldHeight));
    // Tab reaches the field, but a mouse press doesn't move focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

// The selection is kept even when the new list lacks it; the label is then empty. The widest label
// may have changed, hence updateGeometry().
void KSelect::setOptions(const QList<KOption>& options)
{
    options_ = options;
    updateGeometry();
    update();
}

void KSelect::setSelection(const QVariant& value)
{
    selection_ = value;
    update();
}

QString KSelect::shownLabel() const
{
    const int index = selectedIndex();
    return index >= 0 ? options_[index].label : QString();
}

QSize KSelect::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    int widest = 0;
    for (const KOption& option : options_)
        widest = std::max(widest, metrics.horizontalAdvance(option.label));
    // The 9-point chevron is 11 wide, so a widest label of 80 gives 20 + 80 + 16 + 4 + 11 = 131.
    const qreal width = 2 * kSideInset + widest + 2 * kSpacing + kMinimumGap + symbolSide(kChevronPointSize);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(kFieldHeight) };
}

QSize KSelect::minimumSizeHint() const
{
    // The same sum without a label, 51: the text may shrink to nothing, the chevron may not.
    const qreal width = 2 * kSideInset + 2 * kSpacing + kMinimumGap + symbolSide(kChevronPointSize);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(kFieldHeight) };
}

void KSelect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF field(rect());
    painter.fillPath(
        continuousRoundedRect(field, kRadius), kColor(hovering_ ? Token::hoverFill : Token::appBackground));
    // A 1-point pen straddles its path, so the path is inset by half a point to keep the whole
    // line inside the widget.
    painter.strokePath(continuousRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5),
        QPen(kColor(hasFocus() ? Token::strongBorder : Token::inputBorder), 1));

    const qreal chevron = symbolSide(kChevronPointSize);
    const QRectF chevronBox(std::round(field.right() - kSideInset - chevron),
        std::round(field.center().y() - chevron / 2), chevron, chevron);
    paintSymbol(painter, QStringLiteral("chevron.up.chevron.down"), chevronBox, kColor(Token::textMuted),
        QFont::DemiBold);

    // At the hinted width of 131 the chevron starts at 110, which leaves 110 - 8 - 4 - 8 - 10 =
    // 80, exactly the widest label.
    const QRectF labelRect(
        kSideInset, 0, chevronBox.left() - kSpacing - kMinimumGap - kSpacing - kSideInset, field.height());
    KLabelStyle label { QString(), shownLabel(), labelFont() };
    label.paint(painter, labelRect, kColor(Token::textPrimary), Qt::AlignLeft);
}

void KSelect::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovering_ = true;
    update();
}

void KSelect::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovering_ = false;
    update();
}

void KSelect::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        openMenu();
    else
        QWidget::mousePressEvent(event);
}

void KSelect::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Down) {
        openMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

QMenu* KSelect::makeMenu()
{
    auto* menu = new QMenu(this);
    // A menu that was shown deletes itself on closing; one that never was stays a child of the
    // field and goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(uiFont(13));
    menu->setStyleSheet(menuStyleSheet());
    // Actions are added in list order, so an action's index equals its option's; openMenu() relies
    // on that.
    for (int i = 0; i < options_.size(); ++i) {
        QAction* action = menu->addAction(options_[i].label);
        // Positions, not values, identify the options.
        connect(action, &QAction::triggered, this, [this, i] {
            // setOptions() may have installed a shorter list while the menu was open.
            if (i >= options_.size()) return;
            // Stored before the signal, so a slot that calls selection() reads the new value.
            selection_ = options_[i].value;
            update();
            emit selectionChanged(selection_);
        });
    }
    return menu;
}

void KSelect::openMenu()
{
    QMenu* menu = makeMenu();
    menu->setMinimumWidth(width());
    const int selected = selectedIndex();
    if (selected >= 0) menu->setActiveAction(menu->actions().at(selected));
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

} // namespace tavelo
