// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <functional>
#include <memory>

namespace quenlar {

// The keyring as the window asks it: every question is a wait that the window shows and that
// Stop gives up, since the keyring may put up its own unlock prompt and wait for the user.
class KeyringWait final : public SecretStore {
public:
    // began and ended are called around each question, however it ends.
    KeyringWait(std::shared_ptr<SecretStore> keyring, std::function<void()> began,
                std::function<void()> ended);

    SecretResult read(const QString& name) override;
    SecretResult write(const QString& name, const QString& value) override;
    SecretResult remove(const QString& name) override;

private:
    SecretResult waitFor(const std::function<SecretResult(SecretStore&)>& question);

    std::shared_ptr<SecretStore> m_keyring;
    std::function<void()> m_began;
    std::function<void()> m_ended;
};

} // namespace quenlar
