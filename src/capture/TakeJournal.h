#pragma once

#include "capture/CursorTracker.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace tavelo {

// The journal a take keeps beside its movie while it records ("meta.journal"): the take's facts
// and every pointer sample and click as they come, so that a take that never reached its stop (the
// application killed, the computer switched off, the disk full) can still become a project. It is
// removed once "meta.json" is written.
//
// Lines of text, appended; each stands alone, so a line torn by a kill is simply not read. Times
// are on the take's host clock (hostTime()), positions as the cursor tracker measures them.
class TakeJournal {
public:
    static constexpr const char* kFileName = "meta.journal";

    // What a journal tells about its take; the facts it never got to are missing.
    struct Contents {
        std::optional<std::int64_t> pixelWidth, pixelHeight;
        std::optional<double> scale;
        std::optional<bool> hasSystemAudio;
        bool cursorInPicture = false; // the desktop drew the pointer into the picture
        std::optional<double> screenStart; // host time of the screen movie's start
        std::optional<double> cameraStart; // host time of the camera movie's start
        CursorTracker::Track track; // in host time
    };

    TakeJournal() = default;
    ~TakeJournal();
    TakeJournal(const TakeJournal&) = delete;
    TakeJournal& operator=(const TakeJournal&) = delete;

    // Creates the journal in `folder` and holds it locked while this object lives, so that a
    // library read in the meantime never takes the running take for an interrupted one. False,
    // with a user-facing reason in `error`, when it cannot be created.
    bool open(const QString& folder, QString* error = nullptr);
    bool isOpen() const;

    // Any thread. Each call appends its lines to the file at once; write failures (a full disk)
    // are ignored here: the movie is what matters, and the take reports the disk itself.
    void writeTake(std::int64_t pixelWidth, std::int64_t pixelHeight, double scale, bool hasSystemAudio);
    // The desktop draws the pointer into the picture: the take has no pointer samples.
    void writeCursorInPicture();
    void writeScreenStart(double hostStart);
    void writeCameraStart(double hostStart);
    void writeTrack(const CursorTracker::Track& track);

    // Closes and deletes the journal (once "meta.json" holds everything it held).
    void remove();

    // Reads the journal in `folder`. None when there is none, or when a take still holds it.
    static std::optional<Contents> read(const QString& folder);
    static QString pathIn(const QString& folder);

private:
    void append(const QByteArray& lines);

    mutable std::mutex lock_;
    int fd_ = -1; // guarded by lock_
    QString path_; // guarded by lock_
};

} // namespace tavelo
