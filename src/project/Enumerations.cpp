#include "project/Enumerations.h"

namespace tavelo {

namespace {

template <typename Enum, size_t N>
std::optional<Enum> findRaw(const std::array<Enum, N>& cases, const QString& raw)
{
    for (Enum value : cases)
        if (rawString(value) == raw) return value;
    return std::nullopt;
}

} // namespace

QString rawString(AspectPreset value)
{
    switch (value) {
    case AspectPreset::wide:
        return QStringLiteral("wide");
    case AspectPreset::tall:
        return QStringLiteral("tall");
    case AspectPreset::square:
        return QStringLiteral("square");
    case AspectPreset::classic:
        return QStringLiteral("classic");
    case AspectPreset::original:
        return QStringLiteral("original");
    }
    return {};
}

QString rawString(BackgroundKind value)
{
    switch (value) {
    case BackgroundKind::gradient:
        return QStringLiteral("gradient");
    case BackgroundKind::solid:
        return QStringLiteral("solid");
    case BackgroundKind::image:
        return QStringLiteral("image");
    case BackgroundKind::blur:
        return QStringLiteral("blur");
    case BackgroundKind::none:
        return QStringLiteral("none");
    }
    return {};
}

QString rawString(OverlayMode value)
{
    switch (value) {
    case OverlayMode::webcam:
        return QStringLiteral("webcam");
    case OverlayMode::avatar:
        return QStringLiteral("avatar");
    case OverlayMode::none:
        return QStringLiteral("none");
    }
    return {};
}

QString rawString(CameraFilter value)
{
    switch (value) {
    case CameraFilter::none:
        return QStringLiteral("none");
    case CameraFilter::mono:
        return QStringLiteral("mono");
    case CameraFilter::noir:
        return QStringLiteral("noir");
    case CameraFilter::vivid:
        return QStringLiteral("vivid");
    case CameraFilter::fade:
        return QStringLiteral("fade");
    case CameraFilter::warm:
        return QStringLiteral("warm");
    case CameraFilter::cool:
        return QStringLiteral("cool");
    case CameraFilter::instant:
        return QStringLiteral("instant");
    }
    return {};
}

template <> std::optional<AspectPreset> enumFromRawString<AspectPreset>(const QString& raw)
{
    return findRaw(kAllAspectPresets, raw);
}

template <> std::optional<BackgroundKind> enumFromRawString<BackgroundKind>(const QString& raw)
{
    return findRaw(kAllBackgroundKinds, raw);
}

template <> std::optional<OverlayMode> enumFromRawString<OverlayMode>(const QString& raw)
{
    return findRaw(kAllOverlayModes, raw);
}

template <> std::optional<CameraFilter> enumFromRawString<CameraFilter>(const QString& raw)
{
    return findRaw(kAllCameraFilters, raw);
}

} // namespace tavelo
