// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace quenlar::test {

// A keyring in memory; `down` makes every call answer as a keyring that cannot be used would.
class FakeSecretStore final : public SecretStore {
public:
    SecretResult read(const QString& name) override
    {
        reads.push_back(name);
        if (down)
            return *down;
        const auto found = keys.constFind(name);
        if (found == keys.constEnd())
            return {SecretResult::State::Missing, {}, {}};
        return {SecretResult::State::Done, *found, {}};
    }
    SecretResult write(const QString& name, const QString& value) override
    {
        if (down)
            return *down;
        keys.insert(name, value);
        return {SecretResult::State::Done, {}, {}};
    }
    SecretResult remove(const QString& name) override
    {
        if (down)
            return *down;
        return keys.remove(name) ? SecretResult{SecretResult::State::Done, {}, {}}
                                 : SecretResult{SecretResult::State::Missing, {}, {}};
    }

    QHash<QString, QString> keys;
    std::optional<SecretResult> down;
    QStringList reads; // the names asked for, in order
};

} // namespace quenlar::test
