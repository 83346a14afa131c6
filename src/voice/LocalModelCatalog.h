#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavelo {

// One model of the local model catalogue, with the catalogue's six fields.
struct LocalModelEntry {
    QString id; // repository id on the model hub
    QString name; // display name, e.g. "Qwen3.5 4B"
    qint64 bytes = 0; // download size
    int minMemoryGB = 0;
    QString summary;
    QStringList strengths;

    bool operator==(const LocalModelEntry& other) const = default;
};

// What the local planner reads of the model store: its catalogue, its active model and whether a
// model is ready on disk. The model store provides it and is handed to the planner factory; the
// planner keeps no table of models of its own.
class LocalModelCatalog {
public:
    virtual ~LocalModelCatalog() = default;

    virtual QList<LocalModelEntry> catalog() const = 0;
    // The model the local planner uses when the environment forces none.
    virtual LocalModelEntry activeModel() const = 0;
    // Whether the model's status is ready (a model without a status is not).
    virtual bool isReady(const QString& id) const = 0;
    // The folder holding the model's files when they are complete on disk, else empty (as for a
    // catalogue that keeps no files).
    virtual QString readyFolder(const LocalModelEntry& model) const
    {
        Q_UNUSED(model);
        return {};
    }
};

} // namespace tavelo
