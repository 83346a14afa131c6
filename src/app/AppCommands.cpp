#include "app/AppCommands.h"

#include "app/AppModel.h"
#include "app/Updater.h"
#include "core/AppVersion.h"
#include "core/BuildSettings.h"
#include "editor/EditorModel.h"
#include "home/UrlOpener.h"

#include <QRegularExpression>

namespace tavelo {

AppCommands::Addresses AppCommands::Addresses::fromBuild()
{
    return { QString::fromUtf8(build::kSupportEmail), QString::fromUtf8(build::kWebsite) };
}

AppCommands::AppCommands(
    AppModel& app, Updater& updater, UrlOpener& urls, Addresses addresses, QObject* parent)
    : QObject(parent)
    , app_(app)
    , updater_(updater)
    , urls_(urls)
    , addresses_(std::move(addresses))
{
    connect(&app_, &AppModel::editorChanged, this,
        [this] { emit editCommandsEnabledChanged(editCommandsEnabled()); });
}

QString AppCommands::aboutText()
{
    return QStringLiteral("Version ") + appVersionText();
}

bool AppCommands::editCommandsEnabled() const
{
    return app_.editor() != nullptr;
}

void AppCommands::undo()
{
    if (EditorModel* editor = app_.editor()) editor->undo();
}

void AppCommands::redo()
{
    if (EditorModel* editor = app_.editor()) editor->redo();
}

void AppCommands::checkForUpdates()
{
    updater_.checkForUpdates();
}

void AppCommands::sendFeedback()
{
    app_.setShowFeedback(true);
}

void AppCommands::emailSupport()
{
    const QUrl url = supportMailUrl();
    if (!url.isEmpty()) urls_.openUrl(url);
}

void AppCommands::openWebsite()
{
    const QUrl url = websiteUrl();
    if (!url.isEmpty()) urls_.openUrl(url);
}

QUrl AppCommands::supportMailUrl() const
{
    // One plain address: anything that could add a recipient, a subject or a body
    // is refused.
    static const QRegularExpression plainAddress(
        QStringLiteral(R"(^[^@\s,;:?&=<>"%/\\]+@[^@\s,;:?&=<>"%/\\]+$)"));
    if (!plainAddress.match(addresses_.supportEmail).hasMatch()) return {};
    const QUrl url(QStringLiteral("mailto:") + addresses_.supportEmail, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QUrl AppCommands::websiteUrl() const
{
    const QUrl url(addresses_.website, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    return url.isValid() && web && !url.host().isEmpty() ? url : QUrl();
}

} // namespace tavelo
