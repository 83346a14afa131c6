#pragma once

#include "project/EditSettings.h"
#include "project/RecordingMeta.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <optional>

// What the inspector's controls compute before they write the settings: kept apart from the
// widgets so that every rule can be checked without a window.

namespace tavelo {

// The place of zoom `id` in `settings.zooms`: the first region with that id; none for a null id or
// an id no region carries (say after an undo removed it).
std::optional<std::size_t> zoomIndex(const EditSettings& settings, const QUuid& id);

// The note under "New zoom level": how many zooms there are, and where to edit them.
QString zoomCountText(std::size_t count);

// The corners the presenter bubble can be sent to, in the order of their buttons.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr std::array<Corner, 4> kAllCorners { Corner::topLeft, Corner::topRight, Corner::bottomLeft,
    Corner::bottomRight };
// "Top left" …: the button's tooltip.
QString cornerName(Corner corner);
// The symbol on the corner's button.
QString cornerSymbol(Corner corner);

// `settings` with the bubble's centre set so that a bubble of `overlaySize` sits in `corner` of an
// output of the settings' aspect, a margin of 3 % of the shorter side from both edges. Only
// `overlayX` and `overlayY` change.
EditSettings placedInCorner(EditSettings settings, Corner corner);

// Width over height of the recorded picture, as the focus picker draws it: pixelWidth over
// max(pixelHeight, 1), kept within 1:10…10:1, and 16:9 when the sizes give no usable ratio (no width
// or a non-finite value) so that the picker always has a drawable height.
double recordingAspect(const RecordingMeta& meta);

// The part of a picker of `size` that a zoom of `scale` focused on (x, y) shows: 1/scale of each side
// (the whole picture at scale 1 or less), centred on the focus but kept inside the picture. Empty
// for an empty size.
QRectF zoomFocusFrame(QSizeF size, double x, double y, double scale);

// The focus stored for a press or drag at `location` in a picker of `size`: the location as
// fractions of the size, each limited to 0…1 (the pointer itself, not the frame's clamped centre).
// None when the picker has no area, since no location in it means anything.
std::optional<QPointF> zoomFocusAt(QPointF location, QSizeF size);

// The captions' create button.
enum class CreateCaptionsState { running, first, again };
CreateCaptionsState createCaptionsState(bool transcribing, bool hasCaptions);
QString createCaptionsText(CreateCaptionsState state);
// The create button's text while the speech model downloads before the first captions, with the
// share done (0 to 1) as a whole percentage.
QString speechModelDownloadText(double fraction);

// `settings` with the text of every caption carrying `id` replaced; unchanged when none does.
EditSettings withCaptionText(EditSettings settings, const QUuid& id, const QString& text);
// `settings` without the captions carrying `id`, the others in their order.
EditSettings withoutCaption(EditSettings settings, const QUuid& id);

// A raw enumeration string with its first letter in capitals ("webcam" → "Webcam").
QString capitalised(const QString& raw);

} // namespace tavelo
