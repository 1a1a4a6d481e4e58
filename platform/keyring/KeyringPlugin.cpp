// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyring/KeyringPlugin.h"

#include "platform/keyring/KeychainSecretStore.h"

#include <utility>

namespace quenlar {

std::unique_ptr<SecretStore> KeyringPlugin::secretStore(std::shared_ptr<EventPump> pump) const
{
    // A null pump makes the store wait in a local event loop; a pump makes it wait in the pump's
    // blocked wait, which can raise WaitAbandoned.
    return std::make_unique<KeychainSecretStore>(std::move(pump));
}

} // namespace quenlar
