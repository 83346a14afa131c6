#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavelo {

// The hosted Claude model; the raw value is the model id sent to the service.
enum class ClaudeModel { opus, sonnet, haiku };

QList<ClaudeModel> allClaudeModels();
QString rawValue(ClaudeModel model);
// Exactly one of the three model ids; nothing for any other text.
std::optional<ClaudeModel> claudeModelFromRaw(const QString& raw);

} // namespace tavelo
