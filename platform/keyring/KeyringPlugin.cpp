// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyring/KeyringPlugin.h"

#include "platform/keyring/KeychainSecretStore.h"

namespace quenlar {

std::unique_ptr<SecretStore> KeyringPlugin::secretStore() const
{
    return std::make_unique<KeychainSecretStore>();
}

} // namespace quenlar
