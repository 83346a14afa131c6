#include "home/views/CameraPreview.h"

#include "home/CameraPreviewSession.h"
#include "kit/Tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tavelo {

CameraPreview::CameraPreview(const QString& deviceID, const QString& inputFormat, QWidget* parent)
    : QWidget(parent)
    , session_(new CameraPreviewSession(inputFormat, this))
{
    setFixedSize(kSide, kSide);
    connect(session_, &CameraPreviewSession::pictureChanged, this, qOverload<>(&QWidget::update));
    session_->show(deviceID);
}

CameraPreview::~CameraPreview() = default;

void CameraPreview::setDeviceID(const QString& deviceID)
{
    session_->show(deviceID);
}

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0.5, 0.5, width() - 1, height() - 1);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.fillPath(clip, kColor(Token::mutedFill));

    const QImage picture = session_->picture();
    if (!picture.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // Fill the circle, cropping the longer side, and mirror it left to right.
        const qreal scale = std::max(width() / qreal(picture.width()), height() / qreal(picture.height()));
        const QSizeF drawn(picture.width() * scale, picture.height() * scale);
        painter.translate(width(), 0);
        painter.scale(-1, 1);
        painter.drawImage(
            QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), picture);
        painter.restore();
    }
    painter.setPen(QPen(kColor(Token::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

} // namespace tavelo
