// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quenlar {

// What a secret store answered. A value is only ever in the answer of a read that found it.
struct SecretResult {
    enum class State {
        Done,        // read: found (value); write, remove: done
        Missing,     // read, remove: nothing is stored under the name
        Unavailable, // there is no store to ask (no keyring service on the session bus)
        Failed,      // the store answered with an error
        Locked,      // the store stayed locked: its owner did not unlock it when asked
    };

    State state = State::Missing;
    QString value;   // the secret, after a read that found it
    QString problem; // why, when Unavailable, Failed or Locked
};

// Secrets kept for the program under a name, outside every file of its own: the desktop's
// keyring for the programs, a map for the tests. Each call returns when the store has answered;
// one that waits in an event pump raises WaitAbandoned when the pump's waits are given up.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under name.
    virtual SecretResult read(const QString& name) = 0;
    // Stores value under name, replacing what was there.
    virtual SecretResult write(const QString& name, const QString& value) = 0;
    // Removes what is stored under name.
    virtual SecretResult remove(const QString& name) = 0;
};

} // namespace quenlar
