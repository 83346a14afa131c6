#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavelo {

// Page scripts cut texts in UTF-16 units; a cut inside a surrogate pair makes JSON.stringify write
// a lone "\ud83d" escape, which a strict parser rejects along with the whole answer. Every
// \uD800–\uDFFF escape that is not half of a valid pair becomes \uFFFD.
QByteArray mendLoneSurrogates(const QByteArray& json);

// Parses a script's JSON text answer after mending it; nothing for text that is not JSON.
std::optional<nlohmann::json> parseScriptAnswer(const QString& answer);

// Strict field readers for the decoders: nothing when the key is missing or has another type.
std::optional<QString> jsonString(const nlohmann::json& object, const char* key);
std::optional<double> jsonNumber(const nlohmann::json& object, const char* key);

} // namespace tavelo
