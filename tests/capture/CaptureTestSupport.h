#pragma once

#include "capture/RecordingCoordinator.h"
#include "capture/RecordingError.h"
#include "capture/ScreenRecorder.h"

#include <QCoreApplication>
#include <QDir>

#include <iostream>
#include <optional>

namespace tavelo::test {

// Runs a throwing coroutine to its end on the event loop; its RecordingError comes back as a value.
template <typename Start> std::optional<RecordingError> awaitStart(Start start)
{
    std::optional<RecordingError> error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await start();
        } catch (const RecordingError& e) {
            error = e;
            // An assertion on the result shows only that it failed: the reason goes to the log.
            std::cerr << "start refused: " << e.message().toStdString() << std::endl;
        }
        done = true;
    };
    auto task = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return error;
}

inline std::optional<RecordingError> startTake(RecordingCoordinator& coordinator, const CaptureSource& source,
    std::optional<QString> camera = {}, std::optional<QString> microphone = {}, bool systemAudio = false)
{
    return awaitStart([&] { return coordinator.start(source, camera, microphone, systemAudio); });
}

inline std::optional<RecordingError> startRecorder(ScreenRecorder& recorder, const QString& path,
    const CaptureSource& source, std::optional<QString> microphone = {}, bool systemAudio = false)
{
    return awaitStart([&] { return recorder.start(path, source, microphone, systemAudio); });
}

inline RecordingResult stopTake(RecordingCoordinator& coordinator)
{
    return QCoro::waitFor(coordinator.stop());
}

inline void stopRecorder(ScreenRecorder& recorder)
{
    QCoro::waitFor(recorder.stop());
}

inline QStringList entriesOf(const QString& root)
{
    return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace tavelo::test
