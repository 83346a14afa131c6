#pragma once

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavelo {

// What became of a saved key, for the request sheet to show beside the field.
struct SecretSaveResult {
    enum class Outcome { stored, removed, noSecretStore };

    Outcome outcome = Outcome::stored;
    // The secret store's own error text when it could not store or remove the key.
    QString detail;

    QString message() const;
    bool operator==(const SecretSaveResult& other) const = default;
};

// Where the API keys live. Saves and reads of one account run in the order they were asked for,
// so a read right after typing a key sees the new key. Never blocks the GUI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The account's secret; nothing when there is none or it cannot be read.
    QCoro::Task<std::optional<QString>> read(QString account);
    // Stores `value` with one replacing write: the old secret stays until the new one is stored.
    // An empty value removes the secret.
    QCoro::Task<SecretSaveResult> save(QString account, QString value);

    // The process-wide store: the system keyring unless a test installed another.
    static SecretStore& shared();
    static void setShared(SecretStore* store);

protected:
    // Nothing on any failure or when there is no such secret.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString account) = 0;
    // Nothing on success, else the store's error text. Must not remove the old secret first.
    virtual QCoro::Task<std::optional<QString>> writeSecret(QString account, QString value) = 0;
    // Nothing on success (also when there was no such secret), else the store's error text.
    virtual QCoro::Task<std::optional<QString>> removeSecret(QString account) = 0;

private:
    struct Turn;
    // Waits until every earlier operation on `account` is done; the returned turn ends the caller's.
    QCoro::Task<std::shared_ptr<Turn>> waitForTurn(QString account);
    void endTurn(const QString& account, const std::shared_ptr<Turn>& turn);

    QHash<QString, std::shared_ptr<Turn>> lastTurn_;
};

// The two API key accounts.
inline constexpr const char* kAnthropicKeyAccount = "anthropic-api-key";
inline constexpr const char* kOpenaiKeyAccount = "openai-api-key";

// The shared store's secret of `account`.
QCoro::Task<std::optional<QString>> keychainRead(QString account);
// Saves `value` under `account` in the shared store; an empty value removes the key.
QCoro::Task<SecretSaveResult> keychainSave(QString value, QString account);

} // namespace tavelo
