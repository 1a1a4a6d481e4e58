// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/KeyPrompt.h"

#include "platform/EventPump.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/EnvironmentSecrets.h"
#include "test_window/SessionKeys.h"

#include <utility>

namespace quenlar {

KeyPrompt::KeyPrompt(std::shared_ptr<SessionKeys> keys, Ask ask, QWidget& parent, Tell tell)
    : m_keys(std::move(keys))
    , m_ask(ask ? std::move(ask) : Ask(KeyDialog::ask))
    , m_parent(parent)
    , m_tell(std::move(tell))
{
}

bool KeyPrompt::keysReady(const clsTrueRnd& oRnd)
{
    const std::optional<ServiceInfo> service = oRnd.ServiceRecord(oRnd.CurrentService);
    if (!service)
        return true; // the request itself says what is wrong
    // A mix sends its sources' keys.
    for (const QString& name : oRnd.keyNames(oRnd.CurrentService)) {
        const KeyLookup lookup = lookUpKey(name, m_keys.get());
        if (lookup.found())
            continue;
        const bool keyring = lookup.source != KeyLookup::Source::StoreUnavailable;
        const std::optional<KeyAnswer> answer =
            m_ask(&m_parent, {name, service->Name, service->Description, keyring, lookup.problem});
        if (!answer || answer->key.isEmpty()) {
            // The user chose not to: no error, only the reason nothing happened.
            m_tell(&oRnd, QStringLiteral("No request was sent: service \"%1\" needs the key %2.")
                              .arg(service->Name, name));
            return false;
        }
        SecretResult stored;
        try {
            stored = m_keys->give(name, answer->key, answer->remember && keyring);
        } catch (const WaitAbandoned&) {
            // Stop while the keyring's prompt was up: nothing is sent, but the key is not lost.
            m_tell(m_keys.get(), QStringLiteral("The keyring was not waited for, so the key is "
                                                "kept only until Quenlar ends."));
            throw;
        }
        if (stored.state != SecretResult::State::Done)
            m_tell(m_keys.get(), keptForTheRunOnly(name, stored));
    }
    return true;
}

} // namespace quenlar
