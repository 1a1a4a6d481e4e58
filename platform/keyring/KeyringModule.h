// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <QtPlugin>

#include <memory>

namespace quenlar {

// KeychainSecretStore from a module that a program loads when it first asks for a secret, so
// that a run that needs none never maps Qt D-Bus, QtKeychain and what they bring. The module is
// a Qt plugin: Qt reads and checks what the file says of itself before it maps the file.
class KeyringModule {
public:
    virtual ~KeyringModule() = default;

    // A KeychainSecretStore that waits in a local event loop.
    virtual std::unique_ptr<SecretStore> secretStore() const = 0;
};

inline constexpr char kKeyringModuleFile[] = "libquenlar-keyring.so";

} // namespace quenlar

// The number after the slash changes with what the interface passes.
#define QUENLAR_KEYRING_MODULE_IID "org.quenlar.KeyringModule/1"
Q_DECLARE_INTERFACE(quenlar::KeyringModule, QUENLAR_KEYRING_MODULE_IID)
