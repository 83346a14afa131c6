#include "automation/PlannerFactory.h"

#include "automation/ClaudePlanner.h"
#include "automation/LocalPlanner.h"
#include "automation/OpenAICompatiblePlanner.h"
#include "automation/SecretStore.h"
#include "core/UserCharacters.h"
#include "net/PlannerError.h"

#include <stdexcept>

namespace tavelo {

namespace {

QString withoutSpacesAndTabs(const QString& text)
{
    return trimCharacters(text, QStringLiteral(" \t"));
}

} // namespace

QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(
    AIProvider provider, ClaudeModel claudeModel, const LocalModelCatalog& catalog)
{
    // g++ 12 can destroy temporaries inside a co_await operand twice: make the task first.
    auto making = makePlanner(provider, claudeModel, catalog, PlannerSettings::read(), SecretStore::shared());
    co_return co_await std::move(making);
}

QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(AIProvider provider, ClaudeModel claudeModel,
    const LocalModelCatalog& catalog, PlannerSettings settings, SecretStore& secrets)
{
    switch (provider) {
    case AIProvider::local:
        co_return std::make_shared<LocalPlanner>(catalog);
    case AIProvider::ollama: {
        const QString model = withoutSpacesAndTabs(settings.ollamaModel);
        if (model.isEmpty()) throw PlannerError::unavailable(QStringLiteral("Choose an Ollama model first."));
        co_return std::make_shared<OpenAICompatiblePlanner>(
            QString(), settings.ollamaChatBase(), model, settings.ollamaVision);
    }
    case AIProvider::claude: {
        const std::optional<QString> key = co_await secrets.read(QString::fromLatin1(kAnthropicKeyAccount));
        if (!key || key->isEmpty())
            throw PlannerError::unavailable(QStringLiteral("Add your Claude API key first."));
        co_return std::make_shared<ClaudePlanner>(*key, claudeModel, settings.claudeHost);
    }
    case AIProvider::openai: {
        const QString model = withoutSpacesAndTabs(settings.openaiModel);
        if (model.isEmpty())
            throw PlannerError::unavailable(QStringLiteral("Enter the model name for your API."));
        const std::optional<QString> key = co_await secrets.read(QString::fromLatin1(kOpenaiKeyAccount));
        co_return std::make_shared<OpenAICompatiblePlanner>(
            key.value_or(QString()), settings.openaiBase, model, true);
    }
    }
    throw std::invalid_argument("unknown AI provider");
}

} // namespace tavelo
