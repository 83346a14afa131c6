#pragma once

#include "capture/CaptureBackend.h"
#include "capture/Permissions.h"
#include "capture/SourceKind.h"

#include <QString>

namespace tavelo {

// The set-up panel's words and symbols for each capture source.
struct SourceTexts {
    QString title; // the card's title
    QString symbol; // the card's symbol
    QString note; // the hint under the cards
    QString recordTitle; // the record button's title
};
SourceTexts sourceTexts(SourceKind kind, CaptureBackend backend = CaptureBackend::x11);

// The set-up panel's line on what takes of this back end can't have; empty when nothing.
QString captureLimitNote(CaptureBackend backend);

// What the camera box under the webcam switch holds.
enum class CameraBox {
    preview, // the live picture of the chosen camera, with its note
    nothing, // access is granted but there is no camera chosen, or a take or an auto demo runs
    accessHint, // "Allow camera access below to see a preview."
};
CameraBox cameraBoxFor(const Permissions& permissions, const QString& cameraID, bool isBusy);

// The record button (and with it Ctrl+R) is disabled while a take or an auto demo runs and while
// the windows are being listed.
bool canRecord(bool isBusy, bool loadingWindows);

// The note under the screen-recording row of the permissions card when it is not granted.
QString screenAccessNote(CaptureBackend backend = CaptureBackend::x11);

// The permissions card's three rows.
struct PermissionRow {
    QString title;
    bool granted = false;
};
PermissionRow screenPermissionRow(const Permissions& permissions);
PermissionRow cameraPermissionRow(const Permissions& permissions);
PermissionRow microphonePermissionRow(const Permissions& permissions);

} // namespace tavelo
