// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/SessionKeys.h"

#include "platform/EventPump.h"

namespace quenlar {

namespace {

// The answer each keyring operation gives when SessionKeys has no keyring; its problem text is
// what keptForTheRunOnly puts in its message.
SecretResult noKeyring()
{
    return {SecretResult::State::Unavailable,
            {},
            QStringLiteral("the program was started without one")};
}

} // namespace

// keyring may be null; then reading a name not kept for the run, writing and removing all answer
// with noKeyring().
SessionKeys::SessionKeys(std::shared_ptr<SecretStore> keyring)
    : m_keyring(std::move(keyring))
{
}

SessionKeys::~SessionKeys() = default;

void SessionKeys::keep(const QString& name, const QString& key)
{
    m_kept.insert(name, key);
}

// Without remember the key is only kept for this run and Done is returned; with it the key goes to
// the keyring and is also kept whenever that write fails or is given up.
SecretResult SessionKeys::give(const QString& name, const QString& key, bool remember)
{
    if (!remember) {
        keep(name, key);
        return {SecretResult::State::Done, {}, {}};
    }
    SecretResult answer;
    try {
        answer = write(name, key);
    } catch (const WaitAbandoned&) {
        keep(name, key); // the keyring may still take it; this run has it either way
        throw;
    }
    // A Locked or Unavailable answer is returned after keeping the key, so the caller can say so
    // with keptForTheRunOnly while read still finds the key.
    if (answer.state != SecretResult::State::Done)
        keep(name, key);
    return answer;
}

// A key kept for this run wins over the keyring's; the keyring is asked only for names not kept.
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
    // Dropped from the run's keys first, so the name is gone from this run even when the keyring
    // cannot be reached.
    m_kept.remove(name);
    return m_keyring ? m_keyring->remove(name) : noKeyring();
}

// Locked and Unavailable get their own wording; any other state falls through to the general
// message with the keyring's problem text.
QString keptForTheRunOnly(const QString& name, const SecretResult& answer)
{
    switch (answer.state) {
    case SecretResult::State::Locked:
        return QStringLiteral("The keyring was not unlocked, so the key is kept only until "
                              "Quenlar ends.");
    case SecretResult::State::Unavailable:
        return QStringLiteral("No keyring is available (%1), so the key %2 is kept only until "
                              "Quenlar ends.")
            .arg(answer.problem, name);
    default:
        break;
    }
    return QStringLiteral("The key %1 could not be remembered in the keyring (%2); it is kept "
                          "until Quenlar ends.")
        .arg(name, answer.problem);
}

} // namespace quenlar
