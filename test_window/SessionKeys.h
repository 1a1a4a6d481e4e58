// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <QHash>

#include <memory>

namespace quenlar {

// The keys of this run in front of the keyring: a key given without being remembered is kept
// here, in memory only, until the program ends. Reads find those first; writes and removals go
// to the keyring (none given: writes and removals find none to use).
class SessionKeys final : public SecretStore {
public:
    explicit SessionKeys(std::shared_ptr<SecretStore> keyring = {});
    ~SessionKeys() override;
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;

    // Keeps the key for this run only.
    void keep(const QString& name, const QString& key);
    // Whether a key for this run only is kept under name.
    bool kept(const QString& name) const { return m_kept.contains(name); }
    // A key the user gave: into the keyring when remember is true, else kept for this run; kept
    // for this run also when the keyring does not take it, or its wait is given up (WaitAbandoned
    // passes on). Returns the keyring's answer (Done when it was not asked).
    SecretResult give(const QString& name, const QString& key, bool remember);

    SecretResult read(const QString& name) override;
    SecretResult write(const QString& name, const QString& value) override;
    SecretResult remove(const QString& name) override;

private:
    std::shared_ptr<SecretStore> m_keyring;
    QHash<QString, QString> m_kept;
};

// The sentence for a key given to be remembered that the keyring did not take (answer), and that
// is therefore kept only until the program ends.
QString keptForTheRunOnly(const QString& name, const SecretResult& answer);

} // namespace quenlar
