#include "automation/AIProvider.h"

namespace tavelo {

QList<AIProvider> allAIProviders()
{
    return { AIProvider::local, AIProvider::ollama, AIProvider::claude, AIProvider::openai };
}

QString rawValue(AIProvider provider)
{
    switch (provider) {
    case AIProvider::local:
        return QStringLiteral("local");
    case AIProvider::ollama:
        return QStringLiteral("ollama");
    case AIProvider::claude:
        return QStringLiteral("claude");
    case AIProvider::openai:
        return QStringLiteral("openai");
    }
    return {};
}

std::optional<AIProvider> aiProviderFromRaw(const QString& raw)
{
    for (AIProvider provider : allAIProviders()) {
        if (rawValue(provider) == raw) return provider;
    }
    return std::nullopt;
}

} // namespace tavelo
