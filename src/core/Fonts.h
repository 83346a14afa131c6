#pragma once

#include <QFont>

namespace tavelo {

// The application's one UI family (Inter), used by every view and by the captions drawn into
// videos. Sizes are in device-independent pixels (the design's points).
QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The family name uiFont() asks for.
QString uiFontFamily();

// The one fixed-pitch family (DejaVu Sans Mono, installed with the project's packages), for logs
// and figures that line up in columns. Asked for by name: the desktop's "monospace" alias is not
// fixed-pitch everywhere (Qt's offscreen platform resolves it to a proportional face).
QFont monoFont(qreal pixelSize);

} // namespace tavelo
