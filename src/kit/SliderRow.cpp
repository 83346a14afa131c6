/*
 * Lays a title and a slider side by side and passes the slider's signal on as its own. The slider
 * holds the value, so the row has no copy to keep in step; setValue() emits nothing, since KSlider
 * signals user changes only.
 */
#include "kit/SliderRow.h"

#include "core/Fonts.h"
#include "kit/KSlider.h"
#include "kit/KText.h"

#include <QHBoxLayout>

namespace tavelo {

SliderRow::SliderRow(const QString& title, double lower, double upper, QWidget* parent)
    : QWidget(parent)
    , title_(new KText(title, uiFont(12), Token::textMuted, this))
    , slider_(new KSlider(lower, upper, 16, this))
{
    // A fixed width makes the sliders of stacked rows start at the same x.
    title_->setFixedWidth(92);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    layout->addWidget(slider_, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(slider_, &KSlider::valueChanged, this, &SliderRow::valueChanged);
}

double SliderRow::value() const
{
    return slider_->value();
}

void SliderRow::setValue(double value)
{
    slider_->setValue(value);
}

} // namespace tavelo
