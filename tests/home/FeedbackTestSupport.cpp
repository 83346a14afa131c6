/*
 * Gives the feedback tests a server with scripted answers and a stored address that is cleared
 * before and after each test.
 */
#include "FeedbackTestSupport.h"

#include "home/FeedbackForm.h"
#include "support/AwaitTask.h"
#include "support/TemporarySettings.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

namespace tavelo::test {

namespace {

// Initialised at program start, so the temporary settings are registered before the tests run.
[[maybe_unused]] ::testing::Environment* const settingsEnvironment = useTemporarySettings();

} // namespace

FeedbackServer::FeedbackServer()
{
    server.route("/api/feedback", [this](const HttpRequest&) {
        // The last status stays in the list and repeats: { 500, 204 } gives 500, then 204 from
        // there on. An empty list gives 204.
        const int status = answers.size() > 1 ? answers.takeFirst() : answers.value(0, 204);
        return HttpResponse::text(status, {});
    });
}

QList<QJsonObject> FeedbackServer::bodies() const
{
    QList<QJsonObject> parsed;
    for (const HttpRequest& request : server.requests())
        parsed.append(QJsonDocument::fromJson(request.body).object());
    return parsed;
}

bool FeedbackServer::waitForRequests(int count, int timeoutMs) const
{
    return spinUntil([&] { return server.requestCount() >= count; }, timeoutMs);
}

FeedbackTest::FeedbackTest()
{
    QSettings().remove(FeedbackForm::emailSettingsKey());
}

FeedbackTest::~FeedbackTest()
{
    QSettings().remove(FeedbackForm::emailSettingsKey());
}

} // namespace tavelo::test
