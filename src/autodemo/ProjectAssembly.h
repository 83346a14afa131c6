#pragma once

#include "autodemo/AutoDemoRequest.h"
#include "autodemo/DemoTake.h"
#include "project/EditSettings.h"
#include "project/RecordingMeta.h"

#include <QDateTime>

namespace tavelo {

// The recording facts of an auto demo whose narrated movie lasts `duration` seconds: the stopped
// recorder's frame, the pointer samples up to the end, the clicks up to 0.3 s before it (a click
// at the very end would zoom into nothing), no camera, no computer sound, the start address and
// the goal (also when empty).
RecordingMeta demoRecordingMeta(
    const AutoDemoRequest& request, const AutoDemoTake& take, double duration, const QDateTime& createdAt);

// The ready-made edit of an auto demo: zooms on the take's zoom clicks (and no automatic ones
// later), the waits cut out, every spoken line captioned, the cartoon presenter matched to the
// narrator's voice, and the request's shape and style.
EditSettings demoEditSettings(const AutoDemoRequest& request, const AutoDemoTake& take, double duration);

// The presenter for a voice: the first preset from the chosen one whose look matches a Kokoro
// voice's gender; the chosen one for any other voice.
int demoAvatarIndex(const AutoDemoRequest& request);

} // namespace tavelo
