#pragma once

#include "automation/browser/DemoBrowser.h"
#include "core/Clock.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include "FakeDemoBrowser.h"
#include "QtPrinters.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tavelo::test {

// A fixture page: UTF-8, no margins, a plain 16-px font.
inline QByteArray fixturePage(const QByteArray& body, const QByteArray& head = {})
{
    return "<!doctype html><html><head><meta charset=utf-8><title>Fixture</title>"
           "<style>body{margin:0;font:16px sans-serif}</style>"
        + head + "</head><body>" + body + "</body></html>";
}

// The shared wait, with its limit in seconds.
template <typename Predicate> bool waitUntil(Predicate done, double seconds)
{
    return waitUntil(done, std::chrono::milliseconds(qint64(seconds * 1000)));
}

// Finishes a page operation in real time, never moving a virtual clock.
template <typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto running = captureResult(std::move(task), &result);
    if (!waitUntil([&] { return result.has_value(); })) {
        ADD_FAILURE() << "the page operation did not finish";
        return T {};
    }
    return std::move(*result);
}

inline void finish(QCoro::Task<void> task)
{
    std::optional<bool> done;
    auto running = captureResult(std::move(task), &done);
    EXPECT_TRUE(waitUntil([&] { return done.has_value(); })) << "the page operation did not finish";
}

// Finishes a page operation whose waits run on `clock`: script answers arrive in real time,
// and whenever a wait is pending, virtual time jumps to it.
template <typename T> T finishOnVirtualTime(VirtualClock& clock, QCoro::Task<T> task)
{
    std::optional<T> result;
    auto running = captureResult(std::move(task), &result);
    const bool finished = waitUntil([&] {
        if (!result && clock.pendingCount() > 0) {
            clock.advance(clock.nextDeadline());
        }
        return result.has_value();
    });
    if (!finished) {
        ADD_FAILURE() << "the page operation did not finish";
        return T {};
    }
    return std::move(*result);
}

inline void finishOnVirtualTime(VirtualClock& clock, QCoro::Task<void> task)
{
    std::optional<bool> done;
    auto running = captureResult(std::move(task), &done);
    EXPECT_TRUE(waitUntil([&] {
        if (!done && clock.pendingCount() > 0) {
            clock.advance(clock.nextDeadline());
        }
        return done.has_value();
    })) << "the page operation did not finish";
}

// One shown background browser and one loopback server for the whole test binary (WebEngine
// starts once); both are deleted before the application object, the page before the profile.
class WebEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!browser) {
            server = new LoopbackHttpServer;
            browser = new DemoBrowser(false);
            browser->window()->show();
        }
    }

public:
    static void deleteShared()
    {
        delete browser;
        browser = nullptr;
        delete server;
        server = nullptr;
    }

protected:
    // Serves `html` at `path` and loads it; the load's own timers go to a throw-away clock.
    void open(const QByteArray& path, const QByteArray& html)
    {
        server->serve(path, html);
        load(server->url(QString::fromLatin1(path)));
    }
    void load(const QUrl& url)
    {
        VirtualClock loadClock;
        ScopedClock scoped(loadClock);
        finish(browser->loadPage(url));
    }
    QVariant evaluate(const QString& script) { return finish(browser->runScript(script, ScriptWorld::page)); }
    PageState read() { return finish(browser->readPage(false)); }

    static inline LoopbackHttpServer* server = nullptr;
    static inline DemoBrowser* browser = nullptr;
};

class WebEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { WebEngineTest::deleteShared(); }
};

inline ::testing::Environment* const webEngineEnvironment
    = ::testing::AddGlobalTestEnvironment(new WebEngineEnvironment);

} // namespace tavelo::test
