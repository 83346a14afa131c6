#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavelo::Ollama {

// One model installed in the local Ollama server.
struct Model {
    QString name;
    bool vision = false; // the server lists "vision" among its capabilities

    bool operator==(const Model& other) const = default;
};

// The installed models in the server's order, asking for each model's details one after the
// other; nothing when the server cannot be reached or its list cannot be read, an empty list when
// it has no models. Never throws.
QCoro::Task<std::optional<QList<Model>>> models(QUrl host);
// On the server of the application's settings.
QCoro::Task<std::optional<QList<Model>>> models();

// Whether the server lists "vision" among the model's capabilities; false when that cannot be read.
QCoro::Task<bool> hasVision(QUrl host, QString name);

} // namespace tavelo::Ollama
