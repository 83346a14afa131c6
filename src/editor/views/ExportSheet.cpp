/*
 * Lets the user pick the export's format, quality and frame rate in a popup and starts the export.
 * The sheet keeps no copy of the choices: each control writes a changed copy of the settings to
 * the model, and settingsChanged leads back to refresh(), which updates the controls, the note and
 * the height. On opening, popUp() places the window and works out where its arrow points. That
 * position feeds outline(), which serves both the painting and the window's shape, so it has to be
 * set before the outline is taken.
 */
#include "editor/views/ExportSheet.h"

#include "core/Fonts.h"
#include "editor/EditorModel.h"
#include "kit/Compositing.h"
#include "kit/KButton.h"
#include "kit/KHint.h"
#include "kit/KSegmented.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr int kSheetWidth = 300;
constexpr int kPadding = 16;
constexpr qreal kCornerRadius = 12;
// The arrow above the panel that points at the Export button.
constexpr int kArrowHeight = 7;
constexpr qreal kArrowHalfWidth = 9;
// The least room between the sheet and the window's edges.
constexpr int kWindowInset = 8;

// The one test for GIF in this code; any other stored format, even an unknown one, is treated as
// video.
bool isGif(const EditSettings& settings)
{
    return settings.exportFormat == QStringLiteral("gif");
}

// A caption over a segmented choice.
QWidget* choiceRow(const QString& caption, KSegmented* choice, QWidget* parent)
{
    // The choice arrives as a child of the sheet and ends up inside the row, so hiding the
    // returned row hides the caption and the control together.
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new KText(caption, uiFont(12), Token::textMuted, row));
    column->addWidget(choice);
    choice->setParent(row);
    return row;
}

} // namespace

QString aspectLabel(AspectPreset aspect)
{
    switch (aspect) {
    case AspectPreset::wide:
        return QStringLiteral("16:9  YouTube");
    case AspectPreset::tall:
        return QStringLiteral("9:16  Shorts / Reels");
    case AspectPreset::square:
        return QStringLiteral("1:1  Instagram");
    case AspectPreset::classic:
        return QStringLiteral("4:3");
    case AspectPreset::original:
        return QStringLiteral("Original");
    }
    // Reached only for a value outside the enumerators above, which then gets an empty label.
    return {};
}

ExportSheet::ExportSheet(EditorModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , model_(model)
    , arrowX_(kSheetWidth / 2.0)
{
    // Without a translucent background the areas beside the arrow and outside the rounded corners
    // would be filled as part of a rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kSheetWidth);

    format_ = new KSegmented(
        { { QStringLiteral("mp4"), tr("Video (MP4)") }, { QStringLiteral("gif"), tr("GIF") } }, this);
    // The option values are qint64, and refresh() converts the stored height and frame rate to
    // qint64 before selecting, so both sides use the same type.
    quality_ = new KSegmented({ { qint64(720), tr("720p") }, { qint64(1080), tr("1080p") },
                                  { qint64(1440), tr("1440p") }, { qint64(2160), tr("4K") } },
        this);
    frameRate_ = new KSegmented({ { qint64(30), tr("30 fps") }, { qint64(60), tr("60 fps") } }, this);
    hint_ = new KHint({}, this);
    export_ = new KButton(tr("Export video"),
        KButtonStyle { KButtonStyle::Variant::primary, KButtonStyle::Size::regular }, this);
    export_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    // The extra room at the top is the strip the arrow is drawn in: 7 for the arrow plus 16 of
    // padding puts the title 23 below the window's top.
    column->setContentsMargins(kPadding, kArrowHeight + kPadding, kPadding, kPadding);
    column->setSpacing(14);
    column->addWidget(new KText(tr("Export"), uiFont(14, QFont::DemiBold), Token::textPrimary, this));
    column->addWidget(choiceRow(tr("Format"), format_, this));
    qualityRow_ = choiceRow(tr("Quality"), quality_, this);
    column->addWidget(qualityRow_);
    frameRateRow_ = choiceRow(tr("Frame rate"), frameRate_, this);
    column->addWidget(frameRateRow_);
    column->addWidget(hint_);
    column->addWidget(export_);

    connect(format_, &KSegmented::selectionChanged, this, [this](const QVariant& value) {
        EditSettings changed = model_.settings();
        changed.exportFormat = value.toString();
        model_.setSettings(changed);
    });
    connect(quality_, &KSegmented::selectionChanged, this, [this](const QVariant& value) {
        EditSettings changed = model_.settings();
        changed.exportHeight = value.toLongLong();
        model_.setSettings(changed);
    });
    connect(frameRate_, &KSegmented::selectionChanged, this, [this](const QVariant& value) {
        EditSettings changed = model_.settings();
        changed.exportFPS = value.toLongLong();
        model_.setSettings(changed);
    });
    connect(export_, &KButton::clicked, this, [this] {
        close();
        // The export outlives this click: the task runs on by itself and reports through the model.
        model_.startExport();
    });
    connect(&model_, &EditorModel::settingsChanged, this, &ExportSheet::refresh);
    // The first refresh() comes last because it uses all the controls and the finished layout.
    refresh();
}

bool ExportSheet::showsVideoChoices() const
{
    return !isGif(model_.settings());
}

// Builds the note from the current settings. For MP4 the size comes from the model and is rounded
// to whole pixels, so a wide export can read "16:9  YouTube · 1920 × 1080 · MP4".
QString ExportSheet::hintText() const
{
    const EditSettings& settings = model_.settings();
    const QString aspect = aspectLabel(settings.aspect);
    if (isGif(settings)) {
        return aspect
            + tr(" · 640 pixels on the longer side · 15 fps · no sound. Best for short clips; long ones make "
                 "very large files.");
    }
    const QSizeF size = model_.exportRenderSize();
    return aspect
        + QStringLiteral(" · %1 × %2 · MP4")
              .arg(qint64(std::llround(size.width())))
              .arg(qint64(std::llround(size.height())));
}

void ExportSheet::refresh()
{
    const EditSettings& settings = model_.settings();
    // A stored format that is neither option shows no segment chosen (and counts as MP4 below).
    format_->setSelection(settings.exportFormat);
    quality_->setSelection(qint64(settings.exportHeight));
    frameRate_->setSelection(qint64(settings.exportFPS));
    qualityRow_->setVisible(!isGif(settings));
    frameRateRow_->setVisible(!isGif(settings));
    hint_->setText(hintText());
    export_->setText(isGif(settings) ? tr("Export GIF") : tr("Export video"));
    // Runs last, since the hidden rows and the note's new text change the height the sheet needs.
    fitHeight();
}

void ExportSheet::fitHeight()
{
    // A window's own size comes from its size hint, which takes the note at its preferred measure,
    // not wrapped at the sheet's width: the GIF note's third line would push into the choices.
    layout()->activate();
    resize(kSheetWidth, layout()->totalHeightForWidth(kSheetWidth));
}

// Refreshes first, then works in global coordinates, because a popup is a window of its own. The
// left edge is settled before the arrow, which is measured from it.
void ExportSheet::popUp(QWidget* anchor)
{
    refresh();
    const QPoint tip = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    // Centred under its button, but kept inside the window (which a button near the window's
    // edge would have it stick out of): a window narrower than the sheet keeps its left edge.
    const QWidget* window = anchor->window();
    const QRect room(window->mapToGlobal(QPoint()), window->size());
    // QRect::right() is the last pixel inside, hence the + 1. For a window from 100 to 1300 and a
    // button centred at 1230, centring asks for 1080, but the limit is 1300 - 300 - 8 = 992. The
    // max() keeps the upper bound from falling below the lower one, which std::clamp requires.
    const int left = std::clamp(tip.x() - width() / 2, room.left() + kWindowInset,
        std::max(room.left() + kWindowInset, room.right() + 1 - width() - kWindowInset));
    // Keeps the arrow's base clear of the rounded corners: 12 + 9 = 21, so the tip stays between
    // 21 and 279. In the example above it lands at 1230 - 992 = 238.
    const qreal margin = kCornerRadius + kArrowHalfWidth;
    arrowX_ = std::clamp(qreal(tip.x() - left), margin, width() - margin);
    move(left, tip.y());
    // Needed here as well as in resizeEvent(), because the arrow can move while the sheet's size
    // stays the same.
    cutToShapeWithoutCompositor(*this, outline(0));
    show();
    update();
}

QPainterPath ExportSheet::outline(qreal inset) const
{
    const QRectF box = QRectF(rect()).adjusted(inset, kArrowHeight + inset, -inset, -inset);
    QPainterPath arrow;
    // The arrow's base reaches one unit into the panel so that the two shapes overlap and unite
    // into a single outline, with no line between them.
    arrow.moveTo(arrowX_ - kArrowHalfWidth, box.top() + 1);
    arrow.lineTo(arrowX_, inset);
    arrow.lineTo(arrowX_ + kArrowHalfWidth, box.top() + 1);
    arrow.closeSubpath();
    return continuousRoundedRect(box, kCornerRadius).united(arrow).simplified();
}

void ExportSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is one unit wide and centred on its path, so half a unit of inset keeps all of it
    // inside the window.
    const QPainterPath shape = outline(0.5);
    painter.fillPath(shape, kColor(Token::appBackground));
    painter.strokePath(shape, QPen(kColor(Token::border), 1));
}

void ExportSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    cutToShapeWithoutCompositor(*this, outline(0));
}

} // namespace tavelo
