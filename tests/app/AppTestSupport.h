#pragma once

#include "app/AppModel.h"
#include "app/CaptureProbe.h"
#include "app/WindowStage.h"
#include "automation/QtPrinters.h"
#include "core/Clock.h"
#include "project/Project.h"
#include "project/RecordingMeta.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace tavelo::test {

// A system with the devices, permissions and windows a test sets; counts the reads.
class FakeCaptureProbe final : public CaptureProbe {
public:
    DeviceLists readDevices() override
    {
        std::lock_guard guard(lock);
        ++deviceReads;
        return devices;
    }
    Permissions readPermissions() override
    {
        std::lock_guard guard(lock);
        ++permissionReads;
        return permissions;
    }
    WindowListing listWindows() override
    {
        std::lock_guard guard(lock);
        ++windowLists;
        return windows;
    }
    std::unique_ptr<DeviceWatch> watchDevices() override
    {
        auto made = std::make_unique<DeviceWatch>();
        watch = made.get();
        return made;
    }
    // The system says its devices changed.
    void announceDeviceChange()
    {
        if (watch) emit watch->changed();
    }

    void setDevices(DeviceLists lists)
    {
        std::lock_guard guard(lock);
        devices = std::move(lists);
    }
    void setPermissions(Permissions value)
    {
        std::lock_guard guard(lock);
        permissions = value;
    }
    void setWindows(WindowListing listing)
    {
        std::lock_guard guard(lock);
        windows = std::move(listing);
    }

    std::atomic<int> deviceReads { 0 };
    std::atomic<int> permissionReads { 0 };
    std::atomic<int> windowLists { 0 };

private:
    std::mutex lock;
    QPointer<DeviceWatch> watch; // the model's
    // A microphone, so that a take may start with the microphone switched on.
    DeviceLists devices { {}, { { QStringLiteral("mic"), QStringLiteral("Microphone") } }, {},
        QStringLiteral("mic") };
    Permissions permissions;
    WindowListing windows;
};

// Stands in for the application's windows and writes what the flow asked of them into `log`.
class FakeStage final : public WindowStage {
public:
    explicit FakeStage(std::vector<std::string>& log)
        : log_(log)
    {
    }
    void hideOwnWindows() override
    {
        log_.push_back("hide");
        hidden = true;
    }
    void restoreOwnWindows() override
    {
        log_.push_back("restore");
        hidden = false;
    }
    void showRecordingPanel() override
    {
        log_.push_back("panel");
        panel = true;
    }
    void closeRecordingPanel() override
    {
        log_.push_back("close panel");
        panel = false;
    }
    QCoro::Task<std::optional<QRect>> pickArea() override
    {
        log_.push_back("pick");
        co_return area;
    }

    std::optional<QRect> area;
    bool hidden = false;
    bool panel = false;

private:
    std::vector<std::string>& log_;
};

// An X display that cannot exist: a take fails at once with the no-display error.
inline CaptureEnvironment unreachableDisplay(const QString& projectsRoot = {})
{
    CaptureEnvironment environment;
    environment.x11Display = QStringLiteral(":65000");
    environment.projectsRoot = projectsRoot;
    return environment;
}

// Processes events until `done`, moving `clock` on by `step` at a time; at most `limit` seconds of
// virtual time. Each step also lets a few milliseconds of real time pass, so that threads that
// report back (the screen recorder's) keep up with the virtual waits. Returns `done()`.
inline bool runVirtual(
    VirtualClock& clock, const std::function<bool()>& done, double limit = 10, double step = 0.02)
{
    for (double spent = 0; !done() && spent < limit; spent += step) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) break;
        QThread::msleep(5);
        QCoreApplication::processEvents();
        // What that reached (work done on another thread arrives there) must not be moved on.
        if (done()) break;
        clock.advance(step);
    }
    QCoreApplication::processEvents();
    return done();
}

// A project folder the library lists: an (empty) movie and a "meta.json".
inline QString makeProject(const QString& root, const QString& name)
{
    const QString folder = QDir(root).filePath(name);
    QDir().mkpath(folder);
    QFile movie(QDir(folder).filePath(QStringLiteral("screen.mov")));
    movie.open(QIODevice::WriteOnly);
    RecordingMeta meta;
    meta.pixelWidth = 640;
    meta.pixelHeight = 360;
    meta.duration = 2;
    meta.createdAt = QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);
    QString error;
    EXPECT_TRUE(saveRecordingMeta(folder, meta, &error)) << error.toStdString();
    return folder;
}

// Processes events for `ms` of real time.
inline void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace tavelo::test
