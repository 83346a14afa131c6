#pragma once

#include "home/UrlOpener.h"
#include "support/LoopbackHttpServer.h"
#include "voice/LocalModelCatalog.h"

#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace tavelo {

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

} // namespace tavelo

namespace tavelo::test {

// A model catalogue whose active model is fixed.
class FixedCatalog : public LocalModelCatalog {
public:
    explicit FixedCatalog(QString activeName = QStringLiteral("Qwen3.5 4B"))
    {
        active_.id = QStringLiteral("mlx-community/test-model");
        active_.name = std::move(activeName);
    }
    QList<LocalModelEntry> catalog() const override { return { active_ }; }
    LocalModelEntry activeModel() const override { return active_; }
    bool isReady(const QString&) const override { return false; }

private:
    LocalModelEntry active_;
};

// Stands in for the desktop: remembers every address it is asked to open.
class RecordingUrlOpener : public UrlOpener {
public:
    void openUrl(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

// A loopback feedback endpoint answering with the status of `answers` in turn, each taken from the
// list as it is used (the last one stays and repeats); requests are recorded by the server.
class FeedbackServer {
public:
    FeedbackServer();
    QUrl endpoint() const { return server.url(QStringLiteral("/api/feedback")); }
    // The bodies of the requests so far, parsed.
    QList<QJsonObject> bodies() const;
    bool waitForRequests(int count, int timeoutMs = 10000) const;

    QList<int> answers { 204 };
    LoopbackHttpServer server;
};

// Points the settings at a temporary folder and clears "feedback.email" around each test.
class FeedbackTest : public ::testing::Test {
protected:
    FeedbackTest();
    ~FeedbackTest() override;
};

} // namespace tavelo::test
