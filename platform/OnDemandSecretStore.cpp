// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/OnDemandSecretStore.h"

#include <utility>

namespace quenlar {

// No store is made here; m_store stays null until the first question reaches ask.
OnDemandSecretStore::OnDemandSecretStore(std::function<Made()> make, Unavailable unavailable)
    : m_make(std::move(make))
    , m_keeps(unavailable)
{
}

// The lambda captures by reference, which holds because ask calls it before returning.
SecretResult OnDemandSecretStore::read(const QString& name)
{
    return ask([&](SecretStore& store) { return store.read(name); });
}

SecretResult OnDemandSecretStore::write(const QString& name, const QString& value)
{
    return ask([&](SecretStore& store) { return store.write(name, value); });
}

SecretResult OnDemandSecretStore::remove(const QString& name)
{
    return ask([&](SecretStore& store) { return store.remove(name); });
}

SecretResult OnDemandSecretStore::ask(const std::function<SecretResult(SecretStore&)>& question)
{
    // Under ForTheRun, once a problem is recorded every question is answered Unavailable with it,
    // without calling make or any store.
    if (m_unavailable)
        return {SecretResult::State::Unavailable, {}, *m_unavailable};
    if (!m_store) {
        // Under UntilAskedAgain a failed make leaves m_store null, so the next question calls make
        // again.
        Made made = m_make();
        m_store = std::move(made.store);
        if (!m_store) {
            if (m_keeps == Unavailable::ForTheRun)
                m_unavailable = made.problem;
            return {SecretResult::State::Unavailable, {}, made.problem};
        }
    }
    SecretResult result = question(*m_store);
    // A store that was made but answers Unavailable is kept; under UntilAskedAgain it is asked
    // again next time.
    if (result.state == SecretResult::State::Unavailable && m_keeps == Unavailable::ForTheRun)
        m_unavailable = result.problem;
    return result;
}

} // namespace quenlar
