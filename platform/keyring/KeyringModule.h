// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <memory>

namespace quenlar {

// KeychainSecretStore as a module that a program loads when it first asks for a secret, so that
// a run that needs none never maps Qt D-Bus, QtKeychain and what they bring.
inline constexpr char kKeyringModuleFile[] = "libquenlar-keyring.so";
inline constexpr char kKeyringModuleEntry[] = "quenlar_keyring_store";
// The build and the interface both sides were made for.
inline constexpr char kKeyringModuleTag[] =
    "quenlar " QUENLAR_VERSION ", keyring module interface 1";

// The module's entry. It returns the module's own tag and, only when tag is the same, sets
// *store to a KeychainSecretStore that waits in a local event loop. Taking a tag and returning
// one stays so in every build, so that a program can tell a module of another build by its
// answer.
using KeyringModuleEntry = const char* (*)(const char* tag, std::unique_ptr<SecretStore>* store);

} // namespace quenlar
