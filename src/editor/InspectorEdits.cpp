#include "editor/InspectorEdits.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Inspector", text);
}

// The output's proportions: the shape of each aspect in whole units (the recording's own shape is
// placed as wide).
QSizeF outputProportions(AspectPreset aspect)
{
    switch (aspect) {
    case AspectPreset::tall:
        return { 9, 16 };
    case AspectPreset::square:
        return { 1, 1 };
    case AspectPreset::wide:
    case AspectPreset::classic:
    case AspectPreset::original:
        break;
    }
    return { 16, 9 };
}

// "Not above 0" is 0 and "above 1" is 1, so a NaN reads as 0.
double unitClamped(double value)
{
    if (!(value > 0)) return 0;
    if (value > 1) return 1;
    return value;
}

} // namespace

std::optional<std::size_t> zoomIndex(const EditSettings& settings, const QUuid& id)
{
    if (id.isNull()) return std::nullopt;
    for (std::size_t i = 0; i < settings.zooms.size(); ++i) {
        if (settings.zooms[i].id == id) return i;
    }
    return std::nullopt;
}

QString zoomCountText(std::size_t count)
{
    if (count == 0) return tr("No zooms yet. Add one at the playhead.");
    return QString::number(count)
        + tr(" zooms. Click a block in the zoom lane under the timeline to edit it.");
}

QString cornerName(Corner corner)
{
    switch (corner) {
    case Corner::topLeft:
        return tr("Top left");
    case Corner::topRight:
        return tr("Top right");
    case Corner::bottomLeft:
        return tr("Bottom left");
    case Corner::bottomRight:
        return tr("Bottom right");
    }
    return {};
}

QString cornerSymbol(Corner corner)
{
    switch (corner) {
    case Corner::topLeft:
        return QStringLiteral("arrow.up.left");
    case Corner::topRight:
        return QStringLiteral("arrow.up.right");
    case Corner::bottomLeft:
        return QStringLiteral("arrow.down.left");
    case Corner::bottomRight:
        return QStringLiteral("arrow.down.right");
    }
    return {};
}

EditSettings placedInCorner(EditSettings settings, Corner corner)
{
    const QSizeF output = outputProportions(settings.aspect);
    const double side = std::min(output.width(), output.height());
    const double margin = 0.03 * side + 0.5 * settings.overlaySize * side;
    const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    const bool top = corner == Corner::topLeft || corner == Corner::topRight;
    settings.overlayX = left ? margin / output.width() : 1 - margin / output.width();
    settings.overlayY = top ? margin / output.height() : 1 - margin / output.height();
    return settings;
}

double recordingAspect(const RecordingMeta& meta)
{
    const double aspect = double(meta.pixelWidth) / std::max(double(meta.pixelHeight), 1.0);
    if (!std::isfinite(aspect) || aspect <= 0) return 16.0 / 9.0;
    return std::clamp(aspect, 0.1, 10.0);
}

QRectF zoomFocusFrame(QSizeF size, double x, double y, double scale)
{
    const double width = size.width(), height = size.height();
    if (!(width > 0) || !(height > 0)) return {};
    const double s = std::isfinite(scale) ? std::max(1.0, scale) : 1.0;
    const double frameWidth = width / s, frameHeight = height / s;
    // A non-finite focus is drawn at the middle rather than nowhere.
    const double fx = std::isfinite(x) ? x : 0.5, fy = std::isfinite(y) ? y : 0.5;
    const double cx = std::min(width - frameWidth / 2, std::max(fx * width, frameWidth / 2));
    const double cy = std::min(height - frameHeight / 2, std::max(fy * height, frameHeight / 2));
    return { cx - frameWidth / 2, cy - frameHeight / 2, frameWidth, frameHeight };
}

std::optional<QPointF> zoomFocusAt(QPointF location, QSizeF size)
{
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    return QPointF(unitClamped(location.x() / size.width()), unitClamped(location.y() / size.height()));
}

CreateCaptionsState createCaptionsState(bool transcribing, bool hasCaptions)
{
    if (transcribing) return CreateCaptionsState::running;
    return hasCaptions ? CreateCaptionsState::again : CreateCaptionsState::first;
}

QString createCaptionsText(CreateCaptionsState state)
{
    switch (state) {
    case CreateCaptionsState::running:
        return tr("Listening to your recording");
    case CreateCaptionsState::first:
        return tr("Create from my voice");
    case CreateCaptionsState::again:
        return tr("Create again");
    }
    return {};
}

QString speechModelDownloadText(double fraction)
{
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    return tr("Getting the speech model: %1%").arg(percent);
}

EditSettings withCaptionText(EditSettings settings, const QUuid& id, const QString& text)
{
    for (CaptionItem& caption : settings.captions) {
        if (caption.id == id) caption.text = text;
    }
    return settings;
}

EditSettings withoutCaption(EditSettings settings, const QUuid& id)
{
    std::erase_if(settings.captions, [&](const CaptionItem& caption) { return caption.id == id; });
    return settings;
}

QString capitalised(const QString& raw)
{
    if (raw.isEmpty()) return raw;
    return raw.left(1).toUpper() + raw.mid(1);
}

} // namespace tavelo
