/*
 * Lets the user place a zoom's focus by pressing or dragging on a still picture. Only the zoom's
 * id is held here; its position and scale are read from the model's settings for each paint, so
 * edits made elsewhere and undo show up too. A press or move is converted to a focus and written
 * to the model, whose settings signal then repaints the widget. If the id no longer matches a
 * zoom, the still is shown without a frame and mouse input changes nothing.
 */
#include "editor/views/ZoomFocusPicker.h"

#include "editor/EditorModel.h"
#include "editor/InspectorEdits.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavelo {

ZoomFocusPicker::ZoomFocusPicker(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , aspect_(recordingAspect(model.project().meta))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask for a height that fits the width, which keeps the widget in the
    // recording's shape.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::CrossCursor);
    connect(&model_, &EditorModel::settingsChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &EditorModel::zoomThumbnailChanged, this, qOverload<>(&QWidget::update));
}

void ZoomFocusPicker::setZoom(const QUuid& id)
{
    if (id == zoom_) return;
    zoom_ = id;
    // A drag begun on the previous zoom must not go on writing to the new one while the button is
    // still down. Setting the same id again returns earlier and leaves a drag running.
    dragging_ = false;
    update();
}

std::optional<ZoomRegion> ZoomFocusPicker::region() const
{
    const auto index = zoomIndex(model_.settings(), zoom_);
    if (!index) return std::nullopt;
    // Returned as a copy, so changing it does not change the settings; edits go through the model.
    return model_.settings().zooms[*index];
}

QRectF ZoomFocusPicker::frameRect() const
{
    const auto zoom = region();
    if (!zoom) return {};
    return zoomFocusFrame(QSizeF(size()), zoom->x, zoom->y, zoom->scale);
}

int ZoomFocusPicker::heightForWidth(int width) const
{
    // A width of 296 at an aspect of 1.6 gives 185. A negative width gives 0.
    return std::max(0, int(std::lround(width / aspect_)));
}

QSize ZoomFocusPicker::sizeHint() const
{
    return { 296, heightForWidth(296) };
}

QSize ZoomFocusPicker::minimumSizeHint() const
{
    // Lets a layout shrink the widget to nothing, which is why painting first checks for a size.
    return { 0, 0 };
}

void ZoomFocusPicker::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    const QPainterPath shape = continuousRoundedRect(area, 8);

    painter.save();
    painter.setClipPath(shape);
    const QImage& still = model_.zoomThumbnail();
    if (still.isNull())
        painter.fillRect(area, kColor(Token::mutedFill));
    else
        painter.drawImage(area, still);
    const QRectF frame = frameRect();
    if (!frame.isEmpty()) {
        QPainterPath dim;
        // With the odd-even rule the frame's inside lies in two rectangles and stays clear, while
        // the rest lies in one and is darkened.
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(area);
        dim.addRect(frame);
        painter.fillPath(dim, QColor(0, 0, 0, 128));
        painter.strokePath(continuousRoundedRect(frame, 3), QPen(Qt::white, 2));
    }
    painter.restore();
    painter.strokePath(
        continuousRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7.5), QPen(kColor(Token::border), 1));
}

void ZoomFocusPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // The press itself already moves the focus, so a plain click is enough.
    moveFocusTo(event->position());
}

void ZoomFocusPicker::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton)) moveFocusTo(event->position());
}

void ZoomFocusPicker::mouseReleaseEvent(QMouseEvent* event)
{
    // The drag's last place was written by the moves; ending it writes nothing.
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

void ZoomFocusPicker::moveFocusTo(QPointF location)
{
    const auto focus = zoomFocusAt(location, QSizeF(size()));
    if (!focus) return;
    // Across first, then down: two changes, which the editor's undo takes as one step.
    for (const bool across : { true, false }) {
        // The settings and the index are read again for each pass. A copy taken before the loop
        // would undo the first change when the second was written, and the zoom might no longer be
        // at the same index, or exist, after the model has reacted.
        EditSettings settings = model_.settings();
        const auto index = zoomIndex(settings, zoom_);
        if (!index) return;
        ZoomRegion& zoom = settings.zooms[*index];
        (across ? zoom.x : zoom.y) = across ? focus->x() : focus->y();
        model_.setSettings(settings);
    }
}

} // namespace tavelo
