// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/keyring/KeyringModule.h"

#include <QObject>

namespace quenlar {

// What the module libquenlar-keyring.so holds: its one object, made by Qt's plugin loader.
class KeyringPlugin final : public QObject, public KeyringModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QUENLAR_KEYRING_MODULE_IID FILE "QuenlarModule.json")
    Q_INTERFACES(quenlar::KeyringModule)
    Q_DISABLE_COPY_MOVE(KeyringPlugin)

public:
    KeyringPlugin() = default;

    std::unique_ptr<SecretStore> secretStore(std::shared_ptr<EventPump> pump) const override;
};

} // namespace quenlar
