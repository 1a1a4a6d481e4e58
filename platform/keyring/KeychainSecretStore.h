// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/SecretStore.h"

#include <QString>

#include <memory>

namespace quenlar {

// The desktop's keyring: the Secret Service on Linux desktops (KWallet on KDE), reached
// through QtKeychain, with Quenlar's secrets kept under the service name "Quenlar". Never falls
// back to a file. The keyring answers asynchronously: with an event pump the call waits in its
// blocked wait, so that the window paints while nothing else of the program runs, and raises
// WaitAbandoned when the pump's waits are given up; without one it waits in a local event loop,
// as a command-line tool may. A keyring left locked (its unlock prompt dismissed, or none could
// be shown) answers Locked. Needs a QCoreApplication.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(std::shared_ptr<EventPump> pump = {});

    SecretResult read(const QString& name) override;
    SecretResult write(const QString& name, const QString& value) override;
    SecretResult remove(const QString& name) override;

    // The name the secrets are kept under in the keyring.
    static QString serviceName();
    // Why there is no keyring when no session bus can be reached; inline, for a program that
    // can tell so without loading the store.
    static QString noSessionBus()
    {
        return QStringLiteral("there is no session bus to reach one on");
    }

private:
    std::shared_ptr<EventPump> m_pump;
};

} // namespace quenlar
