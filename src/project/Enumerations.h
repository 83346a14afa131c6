#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tavelo {

// The enumerations stored in "edit.json" by their raw strings (the case names). Making a case
// from a string accepts exactly these strings, case-sensitive.

// Shape and base size of the output: 16:9, 9:16, square, 4:3, the recording's own shape.
enum class AspectPreset { wide, tall, square, classic, original };
// What fills the output behind the screen picture.
enum class BackgroundKind { gradient, solid, image, blur, none };
// Kind of presenter bubble.
enum class OverlayMode { webcam, avatar, none };
// Photo effect of the webcam picture.
enum class CameraFilter { none, mono, noir, vivid, fade, warm, cool, instant };

inline constexpr std::array<AspectPreset, 5> kAllAspectPresets { AspectPreset::wide, AspectPreset::tall,
    AspectPreset::square, AspectPreset::classic, AspectPreset::original };
inline constexpr std::array<BackgroundKind, 5> kAllBackgroundKinds { BackgroundKind::gradient,
    BackgroundKind::solid, BackgroundKind::image, BackgroundKind::blur, BackgroundKind::none };
inline constexpr std::array<OverlayMode, 3> kAllOverlayModes { OverlayMode::webcam, OverlayMode::avatar,
    OverlayMode::none };
inline constexpr std::array<CameraFilter, 8> kAllCameraFilters { CameraFilter::none, CameraFilter::mono,
    CameraFilter::noir, CameraFilter::vivid, CameraFilter::fade, CameraFilter::warm, CameraFilter::cool,
    CameraFilter::instant };

QString rawString(AspectPreset value);
QString rawString(BackgroundKind value);
QString rawString(OverlayMode value);
QString rawString(CameraFilter value);

// No value for any string that is not one of the enumeration's raw strings.
template <typename Enum> std::optional<Enum> enumFromRawString(const QString& raw);
template <> std::optional<AspectPreset> enumFromRawString<AspectPreset>(const QString& raw);
template <> std::optional<BackgroundKind> enumFromRawString<BackgroundKind>(const QString& raw);
template <> std::optional<OverlayMode> enumFromRawString<OverlayMode>(const QString& raw);
template <> std::optional<CameraFilter> enumFromRawString<CameraFilter>(const QString& raw);

} // namespace tavelo
