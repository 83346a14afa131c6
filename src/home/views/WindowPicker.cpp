/*
 * Draws a grid of window cards and turns a click on one into a recording of that window. The
 * dialog gets its list once, at construction, and builds one WindowCard per entry; a card paints
 * itself and knows nothing of the model. Each way out goes through HomeModel: choose clears the
 * choices, activates the window and starts the take, in that order, while cancel and reject only
 * clear them. The dialog neither hides nor deletes itself here, so it stays up until whoever
 * follows the model's window choices takes it down.
 */
#include "home/views/WindowPicker.h"

#include "capture/WindowActivation.h"
#include "core/Fonts.h"
#include "core/JobQueue.h"
#include "home/HomeModel.h"
#include "home/views/Surfaces.h"
#include "kit/KButton.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavelo {

namespace {

constexpr int kColumns = 3;
constexpr int kSpacing = 14;
constexpr int kWellPadding = 8;

QFont appFont()
{
    return uiFont(12, QFont::Medium);
}
QFont titleFont()
{
    return uiFont(11);
}
// Height under the well: 8 above the program's name, 2 between the lines, 8 below the title.
// WindowCard::paintEvent repeats the 8 and the 2 when it places the text, so change them together.
// Rounding up keeps fractional font heights from cutting the last line.
int textBlockHeight()
{
    return int(
        std::ceil(8 + QFontMetricsF(appFont()).height() + 2 + QFontMetricsF(titleFont()).height() + 8));
}

} // namespace

WindowCard::WindowCard(const WindowChoice& choice, QWidget* parent)
    : QAbstractButton(parent)
    , choice_(choice)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kWell + 1 + textBlockHeight());
    setText(choice.app);
    // The name and title are painted, not child labels, so assistive tools read them from here, as
    // in "Notes, Shopping list".
    setAccessibleName(choice.app + QStringLiteral(", ") + choice.title);
}

QSize WindowCard::sizeHint() const
{
    // 217 is a column's share of the 720-point sheet: less two margins of 20 and two gaps of 14
    // that leaves 652, and a third of it is about 217.
    return { 217, kWell + 1 + textBlockHeight() };
}

// Fits the image into the well less its padding and centres it; small images are enlarged too. On
// a 217-point card the box is 201 × 120, so a 1920 × 1080 image becomes 201 × 113. Without an
// image the rectangle is empty, and paintEvent draws the symbol instead.
QRectF WindowCard::imageRect() const
{
    const QRectF box(kWellPadding, kWellPadding, width() - 2 * kWellPadding, kWell - 2 * kWellPadding);
    if (choice_.image.isNull()) return {};
    const QSizeF size = QSizeF(choice_.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void WindowCard::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowCard::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = QRectF(rect());
    const QPainterPath shape = continuousRoundedRect(card, 12);
    painter.fillPath(shape, kColor(Token::cardFill));
    painter.save();
    // The well and the separator are plain rectangles; the clip gives them the card's rounded
    // corners.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, width(), kWell), kColor(Token::mutedFill));
    if (!choice_.image.isNull()) {
        painter.drawImage(imageRect(), choice_.image);
    } else {
        const qreal side = symbolSide(24);
        paintSymbol(painter, QStringLiteral("macwindow"),
            QRectF((width() - side) / 2, (kWell - side) / 2, side, side), kColor(Token::textMuted));
    }
    painter.fillRect(QRectF(0, kWell, width(), 1), kColor(Token::border));
    const QFontMetricsF appMetrics(appFont());
    const QFontMetricsF titleMetrics(titleFont());
    const qreal textWidth = width() - 20;
    const qreal top = kWell + 1 + 8;
    painter.setFont(appFont());
    painter.setPen(kColor(Token::textPrimary));
    // drawText at a point takes the baseline, so the font's ascent is added to the top of the
    // line.
    painter.drawText(QPointF(10, top + appMetrics.ascent()),
        appMetrics.elidedText(choice_.app, Qt::ElideRight, textWidth));
    painter.setFont(titleFont());
    painter.setPen(kColor(Token::textMuted));
    painter.drawText(QPointF(10, top + appMetrics.height() + 2 + titleMetrics.ascent()),
        titleMetrics.elidedText(choice_.title, Qt::ElideRight, textWidth));
    // Drops the clip before the outline is drawn, so the clip cannot shave its edge.
    painter.restore();
    const qreal line = hovering_ ? 1.5 : 1.0;
    paintSurface(
        painter, card, 12, Qt::transparent, kColor(hovering_ ? Token::textPrimary : Token::border), line);
}

WindowPicker::WindowPicker(
    HomeModel& model, std::vector<WindowChoice> choices, QWidget* parent, Activator activate)
    : QDialog(parent)
    , model_(model)
    , activate_(std::move(activate))
    , cancel_(new KButton(
          QStringLiteral("Cancel"), { KButtonStyle::Variant::outline, KButtonStyle::Size::small }))
{
    // The default argument is an empty std::function, which would throw when choose calls it.
    if (!activate_) {
        activate_
            = [](std::uint32_t window) { runOnWorkerPool([window] { tavelo::activateWindow(window); }); };
    }
    setWindowTitle(QStringLiteral("Choose a window"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        new KText(QStringLiteral("Choose a window"), uiFont(16, QFont::DemiBold), Token::textPrimary));
    texts->addWidget(
        new KText(QStringLiteral("Only this window is recorded, even if other windows cover it."), uiFont(13),
            Token::textMuted));
    header->addLayout(texts);
    header->addStretch(1);
    header->addWidget(cancel_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new KSeparator);

    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(kSpacing);
    for (int c = 0; c < kColumns; ++c)
        grid->setColumnStretch(c, 1);
    int index = 0;
    for (const WindowChoice& choice : choices) {
        auto* card = new WindowCard(choice);
        cards_.push_back(card);
        // Fills row by row: the fifth card, index 4, lands in row 1, column 1.
        grid->addWidget(card, index / kColumns, index % kColumns, Qt::AlignTop);
        // Captures a copy of the choice, since the list is a parameter that ends with the
        // constructor.
        connect(card, &WindowCard::clicked, this, [this, choice] { choose(choice); });
        ++index;
    }
    // The first row below the cards takes the spare height, so the cards stay at the top: 7 cards
    // fill rows 0 to 2 and row 3 stretches.
    grid->setRowStretch(std::max(1, (index + kColumns - 1) / kColumns), 1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns this fill on. With both fills off, the background from
    // paintEvent shows through behind the cards.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(cancel_, &KButton::clicked, this, &WindowPicker::cancel);
}

void WindowPicker::choose(const WindowChoice& choice)
{
    // Closing first, so the sheet is gone before the other program comes forward.
    model_.setWindowChoices(std::nullopt);
    activate_(choice.id);
    model_.startRecording(CaptureSource::ofWindow(choice.id));
}

void WindowPicker::cancel()
{
    model_.setWindowChoices(std::nullopt);
}

// Does not call QDialog::reject, so the dialog is not hidden here; clearing the model's choices is
// what leads to its closing.
void WindowPicker::reject()
{
    // Escape and the window's close button: the same as Cancel.
    cancel();
}

void WindowPicker::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
