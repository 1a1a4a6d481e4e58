// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyring/KeyringModule.h"

#include "platform/keyring/KeychainSecretStore.h"

#include <QtGlobal>

#include <cstring>
#include <type_traits>

// Makes a store only when the caller's tag equals this module's, and returns that tag either way.
extern "C" Q_DECL_EXPORT const char*
quenlar_keyring_store(const char* tag, std::unique_ptr<quenlar::SecretStore>* store)
{
    // A store made with no pump waits for the keyring in a local event loop.
    if (std::strcmp(tag, quenlar::kKeyringModuleTag) == 0)
        *store = std::make_unique<quenlar::KeychainSecretStore>();
    return quenlar::kKeyringModuleTag;
}

static_assert(std::is_same_v<decltype(&quenlar_keyring_store), quenlar::KeyringModuleEntry>);
