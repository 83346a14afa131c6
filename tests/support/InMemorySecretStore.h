#pragma once

#include "automation/SecretStore.h"

#include <QHash>
#include <QStringList>

namespace tavelo::test {

// A SecretStore in memory, for tests: it can be told to fail reads or writes, and to take virtual
// time (on the shared Clock) for each operation.
class InMemorySecretStore final : public SecretStore {
public:
    QHash<QString, QString> secrets;
    // When set, writes and removals fail with this text and change nothing.
    std::optional<QString> writeError;
    // When set, reads find nothing.
    bool failReads = false;
    // Seconds of the shared Clock each operation takes.
    double delay = 0;
    // "read A", "write A=value", "remove A", in the order they ran.
    QStringList log;

protected:
    QCoro::Task<std::optional<QString>> readSecret(QString account) override;
    QCoro::Task<std::optional<QString>> writeSecret(QString account, QString value) override;
    QCoro::Task<std::optional<QString>> removeSecret(QString account) override;
};

} // namespace tavelo::test
