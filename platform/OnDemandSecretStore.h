// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlar {

// A secret store made when it is first asked, so that a program that needs no secret never
// loads what the store needs.
class OnDemandSecretStore final : public SecretStore {
public:
    // What making the store gave: the store, else why there is none.
    struct Made {
        std::unique_ptr<SecretStore> store;
        QString problem;
    };

    // What an answer of Unavailable (from the store, or as it could not be made) is worth.
    enum class Unavailable {
        // The answer for the rest of the run: for a short run, where every question to a
        // keyring that is not there costs time and the answer does not change.
        ForTheRun,
        // Asked again at the next question: for a program that runs for hours, while the
        // keyring may start or its bus come up.
        UntilAskedAgain,
    };

    explicit OnDemandSecretStore(std::function<Made()> make,
                                 Unavailable unavailable = Unavailable::ForTheRun);

    SecretResult read(const QString& name) override;
    SecretResult write(const QString& name, const QString& value) override;
    SecretResult remove(const QString& name) override;

private:
    SecretResult ask(const std::function<SecretResult(SecretStore&)>& question);

    std::function<Made()> m_make;
    Unavailable m_keeps;
    std::unique_ptr<SecretStore> m_store;
    // Why there is no store to ask, once that is known.
    std::optional<QString> m_unavailable;
};

} // namespace quenlar
