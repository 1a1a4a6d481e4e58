// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlar {

// A secret store made when it is first asked, so that a run that needs no secret never loads
// what the store needs. For a short run: once the store has answered Unavailable it is not
// asked again, as every question to a keyring that is not there costs time and the answer does
// not change within the run.
class OnDemandSecretStore final : public SecretStore {
public:
    // What making the store gave: the store, else why there is none.
    struct Made {
        std::unique_ptr<SecretStore> store;
        QString problem;
    };

    explicit OnDemandSecretStore(std::function<Made()> make);

    SecretResult read(const QString& name) override;
    SecretResult write(const QString& name, const QString& value) override;
    SecretResult remove(const QString& name) override;

private:
    SecretResult ask(const std::function<SecretResult(SecretStore&)>& question);

    std::function<Made()> m_make;
    std::unique_ptr<SecretStore> m_store;
    // Why there is no store to ask, once that is known.
    std::optional<QString> m_unavailable;
};

} // namespace quenlar
