#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace tavelo {

// Helpers shared by the hosted planners to read a service's answer.

// The body as a JSON object; an empty object when it is not JSON or not an object.
nlohmann::json replyObject(const QByteArray& body);

// The text of an error answer: the "message" string of the "error" object when both exist, else
// the whole body as UTF-8 (empty when it is not UTF-8); cut to its first 300 characters, and with
// every occurrence of `apiKey` masked first, since services may echo the key they were sent.
QString errorAnswerText(const nlohmann::json& object, const QByteArray& body, const QString& apiKey);

// `text` with every occurrence of a non-empty `secret` replaced by "[key]".
QString withoutSecret(QString text, const QString& secret);

// A UTF-8 text value for a JSON body.
std::string jsonText(const QString& text);
// A JSON value as compact UTF-8 bytes.
QByteArray jsonBytes(const nlohmann::json& value);

} // namespace tavelo
