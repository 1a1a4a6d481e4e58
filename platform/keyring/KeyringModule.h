// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/SecretStore.h"

#include <QtPlugin>

#include <memory>

namespace quenlar {

// KeychainSecretStore from a module that a program loads when it first asks for a secret, so
// that a program that needs none never maps QtKeychain and what it brings. The module is
// a Qt plugin: Qt reads and checks what the file says of itself before it maps the file.
class KeyringModule {
public:
    virtual ~KeyringModule() = default;

    // A KeychainSecretStore that waits in the pump's blocked wait, or in a local event loop
    // without one.
    virtual std::unique_ptr<SecretStore> secretStore(std::shared_ptr<EventPump> pump) const = 0;
};

inline constexpr char kKeyringModuleFile[] = "libquenlar-keyring.so";

} // namespace quenlar

// The number after the slash changes with what the interface passes.
#define QUENLAR_KEYRING_MODULE_IID "org.quenlar.KeyringModule/2"
Q_DECLARE_INTERFACE(quenlar::KeyringModule, QUENLAR_KEYRING_MODULE_IID)
