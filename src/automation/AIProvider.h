#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavelo {

// Which planner an auto demo uses. The raw value is the case name.
enum class AIProvider { local, ollama, claude, openai };

QList<AIProvider> allAIProviders();
QString rawValue(AIProvider provider);
// Exactly "local", "ollama", "claude" or "openai"; nothing for any other text.
std::optional<AIProvider> aiProviderFromRaw(const QString& raw);

} // namespace tavelo
