#pragma once

#include <QFont>

namespace tavelo {

// The application's one UI family (Inter), used by every view and by the captions drawn into
// videos. Sizes are in device-independent pixels (the design's points).
QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The family name uiFont() asks for.
QString uiFontFamily();

} // namespace tavelo
