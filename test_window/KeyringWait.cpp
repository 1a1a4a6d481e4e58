// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/KeyringWait.h"

#include <QScopeGuard>

#include <utility>

namespace quenlar {

KeyringWait::KeyringWait(std::shared_ptr<SecretStore> keyring, std::function<void()> began,
                         std::function<void()> ended)
    : m_keyring(std::move(keyring))
    , m_began(std::move(began))
    , m_ended(std::move(ended))
{
}

SecretResult KeyringWait::read(const QString& name)
{
    // The lambda captures name by reference, which holds because waitFor calls it before it
    // returns.
    return waitFor([&](SecretStore& keyring) { return keyring.read(name); });
}

SecretResult KeyringWait::write(const QString& name, const QString& value)
{
    return waitFor([&](SecretStore& keyring) { return keyring.write(name, value); });
}

SecretResult KeyringWait::remove(const QString& name)
{
    return waitFor([&](SecretStore& keyring) { return keyring.remove(name); });
}

// Calls m_began before the question. The scope guard calls m_ended when waitFor exits, whether by
// return or by an exception from the keyring, so each began is paired with exactly one ended.
SecretResult KeyringWait::waitFor(const std::function<SecretResult(SecretStore&)>& question)
{
    m_began();
    const auto ended = qScopeGuard([this] { m_ended(); });
    return question(*m_keyring);
}

} // namespace quenlar
