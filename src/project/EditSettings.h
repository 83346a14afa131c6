#pragma once

#include "project/Enumerations.h"
#include "project/RGBA.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

// One span of the recording shown magnified around a focus point (normalised, top left origin).
struct ZoomRegion {
    QUuid id;
    double start = 0; // seconds of recording time
    double end = 0;
    double x = 0.5;
    double y = 0.5;
    double scale = 1; // magnification, 1 is none

    bool operator==(const ZoomRegion&) const = default;
};

// One caption shown from `start` to `end` (seconds of recording time).
struct CaptionItem {
    QUuid id;
    double start = 0;
    double end = 0;
    QString text;

    bool operator==(const CaptionItem&) const = default;
};

// One kept piece of the recording (seconds of recording time); everything outside the kept
// segments is cut, and they play in the order of the list.
struct Segment {
    QUuid id;
    double start = 0;
    double end = 0;

    bool operator==(const Segment&) const = default;
};

// Every editing decision of one project; stored as "edit.json". The initialisers are the
// defaults a new project starts with. Lengths "at 1080" are pixels for an output whose shorter
// side is 1080 and scale with the output's shorter side.
//
// Stored values are kept as read; whoever draws or exports applies the limits of
// "project/Bounds.h" where a value could crash or exhaust memory.
struct EditSettings {
    AspectPreset aspect = AspectPreset::wide;
    BackgroundKind backgroundKind = BackgroundKind::gradient;
    QString backgroundImage; // file name inside the folder; read it only via safeBackgroundImagePath
    std::int64_t gradientIndex = 0; // row of gradientPresets(); clamped into 0…5 where drawn
    RGBA solidColor { 0.1, 0.11, 0.14, 1.0 };
    double padding = 0.06; // fraction of the output's shorter side
    double cornerRadius = 22; // pixels at 1080
    double shadow = 0.5; // 0…1
    bool showCursor = true;
    double cursorSize = 1.6;
    double cursorSmoothing = 0.6;
    double zoomScale = 1.8; // given to new zoom regions
    std::vector<ZoomRegion> zooms;
    bool zoomsInitialised = false; // the automatic zooms have been made once
    OverlayMode overlayMode = OverlayMode::webcam;
    double overlaySize = 0.24; // fraction of the output's shorter side
    double overlayX = 0.88; // bubble centre, fraction of output width from the left
    double overlayY = 0.82; // bubble centre, fraction of output height from the top
    double overlayRoundness = 1.0; // 0 square, 1 circle
    double overlayBorderWidth = 4.0; // pixels at 1080; none at 0.25 or less
    RGBA overlayBorderColor { 1.0, 1.0, 1.0, 1.0 };
    CameraFilter cameraFilter = CameraFilter::none;
    bool mirrorCamera = true;
    std::int64_t avatarIndex = 0; // avatar preset; clamped where drawn
    bool captionsEnabled = true;
    double captionFontSize = 44; // points at 1080
    bool captionBold = true;
    RGBA captionTextColor { 1.0, 1.0, 1.0, 1.0 };
    RGBA captionBoxColor { 0.0, 0.0, 0.0, 0.65 };
    bool captionBox = true; // false: outlined text instead of a box
    double captionX = 0.5; // caption centre, fraction of output width from the left
    double captionY = 0.88; // caption centre, fraction of output height from the top
    std::vector<CaptionItem> captions;
    std::vector<Segment> segments; // kept pieces in playback order; empty only before loading
    std::int64_t exportHeight = 1080; // shorter side of an MP4 export
    std::int64_t exportFPS = 60;
    QString exportFormat = QStringLiteral("mp4"); // "gif", anything else means MP4
    // The keys of the file read that are none of the above (a newer version's), as the members of
    // a compact JSON object without its braces; written back after them as they were.
    QByteArray otherKeys;

    bool operator==(const EditSettings&) const = default;
};

// The 37 keys of "edit.json", in stored order.
const std::vector<QString>& editSettingsKeys();

// The bytes of "edit.json" (compact UTF-8, all 37 keys, then `otherKeys`). Fails, with a reason in `error`,
// when a number is not finite.
std::optional<QByteArray> encodeEditSettings(const EditSettings& settings, QString* error = nullptr);

// Strict decoding: every key of the value and of each nested object is required; a null, a
// wrongly typed value, a non-finite number, an unknown enumeration string or a bad UUID fails.
std::optional<EditSettings> decodeEditSettings(const QByteArray& bytes, QString* error = nullptr);

// The result of reading a possibly partial or damaged "edit.json" key by key over `defaults`.
struct EditSettingsDecoding {
    EditSettings settings;
    bool validJson = true; // false when the bytes were not a JSON object
    std::vector<QString> fallenBackKeys; // keys whose stored value could not be used
};

// Lenient decoding for the loader: a key that is missing keeps its default, a key whose value
// does not decode falls back to the default and is listed, unknown keys go to `otherKeys`.
EditSettingsDecoding decodeEditSettingsOver(const QByteArray& bytes, const EditSettings& defaults);

} // namespace tavelo
