#pragma once

#include "project/EditSettings.h"
#include "project/RecordingMeta.h"
#include "project/VoiceTrack.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

// Everything the frame drawing needs of one project, frozen: a copy of the edit settings, a few
// facts of the recording and per-frame tracks precomputed at 60 values per second of recording
// time (voice-derived tracks at one value per voice frame). Built on the main thread on every
// change of the settings and read by the render threads; it never changes after it is built, and
// copies share one immutable body, so handing a copy to another thread costs one reference count.
//
// Recording time is seconds of "screen.mov"; output time is seconds of the edited video, in which
// only the kept segments follow each other.
class RenderSnapshot {
public:
    // An empty recording with the default settings.
    RenderSnapshot();
    // `movieDuration` is the length of "screen.mov" as the composition reads it (+infinity when
    // unknown): the kept segments are laid out for it exactly as the composition lays them out,
    // so output time maps to the picture that plays. `folder` is the recording folder (empty for
    // none).
    RenderSnapshot(const RecordingMeta& meta, const EditSettings& settings, const VoiceTrack& voice,
        double movieDuration, const QString& folder = {});

    const EditSettings& settings() const { return body_->settings; }
    double pixelWidth() const { return body_->pixelWidth; }
    double pixelHeight() const { return body_->pixelHeight; }
    double displayScale() const { return body_->displayScale; }
    // The recording's length in seconds, within 0…24 h and never beyond the movie.
    double duration() const { return body_->duration; }
    const QString& folder() const { return body_->folder; }

    // Smoothed pointer position per frame, 0…1 of the recorded frame from the top left.
    const std::vector<float>& cursorX() const { return body_->cursorX; }
    const std::vector<float>& cursorY() const { return body_->cursorY; }
    // Zoom magnification (1 = none) and focus per frame.
    const std::vector<float>& cameraScale() const { return body_->cameraScale; }
    const std::vector<float>& cameraX() const { return body_->cameraX; }
    const std::vector<float>& cameraY() const { return body_->cameraY; }
    // The voice level and mouth shape (0…4) per voice frame; read them with `voiceFrameIndex`.
    // Empty when the recording has no voice (yet).
    const std::vector<float>& envelope() const { return body_->envelope; }
    const std::vector<std::uint8_t>& mouthShapes() const { return body_->mouthShapes; }
    // Recording times of the clicks, in stored order.
    const std::vector<double>& clickTimes() const { return body_->clickTimes; }

    // The kept segments as the composition plays them (see normaliseSegments) and the length of
    // the edited video.
    const std::vector<Segment>& keptSegments() const { return body_->kept; }
    double editedDuration() const { return body_->editedDuration; }

    // Output time to recording time as the picture is read (keptSourceTime): a time at a seam
    // belongs to the later segment; past the last segment, its end. Without kept segments the
    // time is unchanged.
    double sourceTime(double outputTime) const;
    // Recording time to output time. A time inside a cut maps to where the next kept segment
    // starts; past the last, the edited duration. Without kept segments, 0.
    double outputTime(double sourceTime) const;
    // The mouth shape at a recording time; 0 (closed) without a voice.
    std::uint8_t mouthShape(double t) const;
    // The first caption, in stored order, showing at a recording time; none when captions are off.
    std::optional<CaptionItem> caption(double t) const;

private:
    struct Body {
        EditSettings settings;
        double pixelWidth = 0;
        double pixelHeight = 0;
        double displayScale = 1;
        double duration = 0;
        QString folder;
        std::vector<float> cursorX, cursorY;
        std::vector<float> cameraScale, cameraX, cameraY;
        std::vector<float> envelope;
        std::vector<std::uint8_t> mouthShapes;
        std::vector<double> clickTimes;
        std::vector<Segment> kept;
        std::vector<double> keptOutputStart; // output time at which each kept segment starts
        double editedDuration = 0;
    };

    std::shared_ptr<const Body> body_;
};

} // namespace tavelo
