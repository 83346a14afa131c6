#include "app/views/VoiceBars.h"

#include "app/views/HudColor.h"
#include "core/Clock.h"
#include "kit/Shapes.h"

#include <QDateTime>
#include <QPainter>
#include <QTimeZone>
#include <QTimer>

#include <cmath>

namespace tavelo {

namespace {

double secondsSinceReferenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.msecsTo(Clock::shared().now()) / 1000.0;
}

} // namespace

VoiceBars::VoiceBars(std::vector<double> shape, QWidget* parent)
    : QWidget(parent)
    , shape_(std::move(shape))
    , frames_(new QTimer(this))
{
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

std::vector<double> VoiceBars::panelShape()
{
    return { 0.45, 0.8, 0.6, 1.0, 0.7, 0.9, 0.5 };
}

void VoiceBars::setLevel(double level)
{
    level_ = level;
    update();
}

qreal VoiceBars::barHeight(double level, double weight, double t, int index)
{
    const double swing = std::sin(9 * t + 1.7 * index) * 0.35 + 0.65;
    return swing * (std::min(1.0, 1.4 * level) * 13 * weight) + 3;
}

std::vector<qreal> VoiceBars::heights() const
{
    const double t = secondsSinceReferenceDate();
    std::vector<qreal> result;
    for (std::size_t i = 0; i < shape_.size(); ++i)
        result.push_back(barHeight(level_, shape_[i], t, int(i)));
    return result;
}

QSize VoiceBars::sizeHint() const
{
    const qreal n = qreal(shape_.size());
    return { int(std::ceil(n * kBarWidth + std::max(0.0, n - 1) * kSpacing)), int(kHeight) };
}

void VoiceBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hudColor(Token::textPrimary));
    const std::vector<qreal> bars = heights();
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const qreal height = std::min<qreal>(bars[i], kHeight);
        const QRectF bar(qreal(i) * (kBarWidth + kSpacing), (kHeight - height) / 2, kBarWidth, height);
        painter.drawPath(capsulePath(bar));
    }
}

void VoiceBars::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    frames_->start();
}

void VoiceBars::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    frames_->stop();
}

} // namespace tavelo
