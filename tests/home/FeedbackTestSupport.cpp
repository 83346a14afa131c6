#include "FeedbackTestSupport.h"

#include "home/FeedbackForm.h"
#include "support/AwaitTask.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

namespace tavelo::test {

namespace {

// The settings must point at a temporary folder before anything reads them.
class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }

private:
    QTemporaryDir dir_;
};

[[maybe_unused]] ::testing::Environment* const settingsEnvironment
    = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

} // namespace

FeedbackServer::FeedbackServer()
{
    server.route("/api/feedback", [this](const HttpRequest&) {
        const int status = answers.at(std::min<int>(answered_, answers.size() - 1));
        ++answered_;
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
