// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/SessionKeys.h"

namespace quenlar {

namespace {

SecretResult noKeyring()
{
    return {SecretResult::State::Unavailable,
            {},
            QStringLiteral("the program was started without one")};
}

} // namespace

SessionKeys::SessionKeys(std::shared_ptr<SecretStore> keyring)
    : m_keyring(std::move(keyring))
{
}

SessionKeys::~SessionKeys() = default;

void SessionKeys::keep(const QString& name, const QString& key)
{
    m_kept.insert(name, key);
}

SecretResult SessionKeys::read(const QString& name)
{
    const auto kept = m_kept.constFind(name);
    if (kept != m_kept.constEnd())
        return {SecretResult::State::Done, *kept, {}};
    return m_keyring ? m_keyring->read(name) : noKeyring();
}

SecretResult SessionKeys::write(const QString& name, const QString& value)
{
    if (!m_keyring)
        return noKeyring();
    SecretResult result = m_keyring->write(name, value);
    if (result.state == SecretResult::State::Done) {
        // The remembered key replaces one given earlier in this run.
        m_kept.remove(name);
    }
    return result;
}

SecretResult SessionKeys::remove(const QString& name)
{
    m_kept.remove(name);
    return m_keyring ? m_keyring->remove(name) : noKeyring();
}

} // namespace quenlar
