#pragma once

#include "automation/SecretStore.h"

namespace tavelo {

// The desktop's Secret Service (through qtkeychain and libsecret), as generic passwords of the
// application's service. Never falls back to a plaintext file.
class KeychainSecretStore final : public SecretStore {
public:
    // The application id, under which the keys are kept.
    static QString applicationId() { return QStringLiteral("app.tavelo.Tavelo"); }

    explicit KeychainSecretStore(QString service = applicationId())
        : service_(std::move(service))
    {
    }

protected:
    QCoro::Task<std::optional<QString>> readSecret(QString account) override;
    QCoro::Task<std::optional<QString>> writeSecret(QString account, QString value) override;
    QCoro::Task<std::optional<QString>> removeSecret(QString account) override;

private:
    QString service_;
};

} // namespace tavelo
