/*
 * Shows the newest frame from the player inside a centred frame of the output's shape and turns
 * mouse drags on it into model edits. The geometry is worked out afresh from the widget's size and
 * the model's settings whenever painting, the mouse or the player needs it, so there is no stored
 * rectangle to go stale. Model and player signals schedule repaints, and a resize or a settings
 * change also tells the player how many pixels to render. A drag runs from press through moves to
 * release, and the press point is what links these steps.
 */
#include "editor/views/PreviewArea.h"

#include "editor/EditorModel.h"
#include "editor/PreviewPlayer.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"
#include "project/ExportSize.h"
#include "render/GaussianBlur.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr qreal kInset = 24;
constexpr qreal kCornerRadius = 10;
// A press becomes a drag once the pointer has moved this far.
constexpr qreal kDragThreshold = 2;
// The picture's shadow: black at 0.18, blurred with a 20-point radius, 10 points down.
constexpr double kShadowOpacity = 0.18;
constexpr qreal kShadowSigma = 10;
constexpr QPointF shadowOffset(0, 10);
// The blur fades out within three sigma.
constexpr qreal kShadowReach = 3 * kShadowSigma + 1;

} // namespace

PreviewArea::PreviewArea(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , spinner_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(900);
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spinnerAngle_ = value.toDouble();
        update(pictureRect().toAlignedRect());
    });
    connect(&model_.player(), &PreviewPlayer::frameReady, this,
        [this] { update(pictureRect().toAlignedRect().adjusted(-1, -1, 1, 1)); });
    connect(&model_, &EditorModel::isReadyChanged, this, [this] {
        updateSpinner();
        update();
    });
    // The whole widget is repainted, because a new shape leaves the old picture and its shadow
    // outside the new picture's rectangle.
    connect(&model_, &EditorModel::settingsChanged, this, [this] {
        // The output's shape may have changed with the aspect.
        tellPlayerSize();
        update();
    });
    // The signal reports later changes only, so the state the model is already in is picked up
    // here.
    updateSpinner();
}

QRectF PreviewArea::pictureRect() const
{
    // A 960 by 540 widget leaves 912 by 492 of room. A 16:9 output would be 513 high at full
    // width, so height decides: the picture is 874.67 by 492 with its top left corner at (42.67,
    // 24). Without room or output size the result is empty, and callers must expect that.
    const QRectF room = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const QSizeF output = exportSize(model_.settings().aspect, model_.project().meta);
    if (room.width() <= 0 || room.height() <= 0 || output.width() <= 0 || output.height() <= 0) return {};
    const QSizeF fitted = output.scaled(room.size(), Qt::KeepAspectRatio);
    return { room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2, fitted.width(),
        fitted.height() };
}

bool PreviewArea::isSpinning() const
{
    return spinner_->state() == QAbstractAnimation::Running;
}

void PreviewArea::updateSpinner()
{
    if (model_.isReady())
        spinner_->stop();
    else if (spinner_->state() != QAbstractAnimation::Running)
        spinner_->start();
}

void PreviewArea::tellPlayerSize()
{
    // The player is told device pixels, not points, so its frames stay sharp on a dense screen.
    // Fractions round up: 874.67 points at ratio 1 ask for 875 pixels. An empty picture asks for 0
    // by 0.
    const QSizeF size = pictureRect().size() * devicePixelRatioF();
    model_.player().setViewSize(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))));
}

void PreviewArea::resizeEvent(QResizeEvent*)
{
    tellPlayerSize();
}

void PreviewArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kColor(Token::canvas));
    const QRectF frame = pictureRect();
    if (frame.isEmpty()) return;

    // The shadow goes down first, so that the opaque picture covers its middle and only the soft
    // rim remains visible.
    paintShadow(painter, frame);

    const QPainterPath shape = continuousRoundedRect(frame, kCornerRadius);
    painter.save();
    painter.setClipPath(shape);
    // Black shows until the first frame arrives, and beside a frame whose shape differs from the
    // picture's.
    painter.fillRect(frame, Qt::black);
    const QImage picture = model_.player().latestFrame();
    if (!picture.isNull()) {
        const QSizeF fitted = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
    painter.restore();
    // Drawn after the restore, so the rounded clip does not cut it. The half-point inset keeps the
    // 1-point line wholly inside the picture.
    painter.strokePath(continuousRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5),
        QPen(kColor(Token::border), 1));

    if (isSpinning()) {
        const QRectF ring(frame.center() - QPointF(12, 12), QSizeF(24, 24));
        painter.setPen(QPen(QColor(255, 255, 255, 50), 2.5));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor(255, 255, 255, 230), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. An
        // angle of 0 therefore starts the arc at the top and 90 at three o'clock, so the spinner
        // turns clockwise; the negative span draws 100 degrees clockwise from there.
        painter.drawArc(ring, int((90 - spinnerAngle_) * 16), -100 * 16);
    }
}

void PreviewArea::paintShadow(QPainter& painter, const QRectF& frame)
{
    // Blurring the whole picture's outline is far too slow for every paint, so it is done only when
    // the picture's size or the screen's pixel ratio changes.
    const qreal ratio = devicePixelRatioF();
    if (shadow_.isNull() || shadowFrameSize_ != frame.size() || shadow_.devicePixelRatio() != ratio) {
        // The reach of 31 points on each side gives the blur room to fade out. A 400 by 300
        // picture at ratio 2 needs 462 by 362 points, a mask of 924 by 724 pixels.
        const QSizeF area = frame.size() + QSizeF(2 * kShadowReach, 2 * kShadowReach);
        QImage mask(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
            QImage::Format_Alpha8);
        if (mask.isNull()) return;
        mask.fill(0);
        {
            // This painter lives in its own block because it must have finished with the mask
            // before the blur changes the pixels.
            QPainter maskPainter(&mask);
            maskPainter.setRenderHint(QPainter::Antialiasing);
            maskPainter.scale(ratio, ratio);
            maskPainter.fillPath(
                continuousRoundedRect(
                    QRectF(QPointF(kShadowReach, kShadowReach), frame.size()), kCornerRadius),
                QColor::fromRgbF(0, 0, 0, float(kShadowOpacity)));
        }
        gaussianBlur(mask, kShadowSigma * ratio, BlurEdges::transparent);
        shadow_ = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, drawing lays the image out in points again. The size and ratio
        // stored here are what the next paint compares.
        shadow_.setDevicePixelRatio(ratio);
        shadowFrameSize_ = frame.size();
    }
    painter.drawImage(frame.topLeft() - QPointF(kShadowReach, kShadowReach) + shadowOffset, shadow_);
}

void PreviewArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QRectF frame = pictureRect();
    if (!frame.contains(event->position())) return;
    // Kept relative to the picture's corner, the form in which moves are measured and the model is
    // asked what lies there.
    pressPoint_ = event->position() - frame.topLeft();
    dragging_ = false;
    dragTarget_.reset();
}

void PreviewArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return;
    const QRectF frame = pictureRect();
    if (frame.isEmpty()) return;
    const QPointF point = event->position() - frame.topLeft();
    if (!dragging_) {
        const QPointF moved = point - *pressPoint_;
        // A move of (1, 1) is 1.41 points and still a press; (2, 0) starts the drag. Once started,
        // it stays a drag even if the pointer comes back.
        if (std::hypot(moved.x(), moved.y()) < kDragThreshold) return;
        dragging_ = true;
    }
    // The item is looked up where the button went down, not where the pointer is now, since the
    // threshold may already have carried the pointer off a small item.
    if (!dragTarget_) dragTarget_ = model_.previewItemAt(*pressPoint_, frame.size());
    if (!dragTarget_) return;
    // The pointer itself becomes the new centre: the offset at the press is not kept.
    model_.movePreviewItem(*dragTarget_, point.x() / frame.width(), point.y() / frame.height());
}

void PreviewArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    pressPoint_.reset();
    dragging_ = false;
    dragTarget_.reset();
}

} // namespace tavelo
