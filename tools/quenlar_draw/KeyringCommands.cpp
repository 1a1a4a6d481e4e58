// SPDX-License-Identifier: GPL-3.0-or-later
// --store-key and --forget-key: a key into the keyring from standard input, and out of it.
#include "tools/quenlar_draw/Command.h"

#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/KeyInput.h"

#include <cstdio>

namespace quenlar::draw {

namespace {

// What both keyring commands share: the keyring, and how its failures read.
class KeyringCommand : public Command {
protected:
    explicit KeyringCommand(DrawSession& session)
        : m_session(session)
    {
    }

    const QString& keyName() const { return m_session.options().keyName; }

    // The keyring, or the error that says there is none to use.
    SecretStore& keyring() const
    {
        const auto& store = m_session.environment().secretStore;
        if (!store)
            throw Error(ErrorKind::ObjectNotSet,
                        QStringLiteral("no keyring is available to this run: set %1 in the "
                                       "environment instead")
                            .arg(keyName()));
        return *store;
    }

    [[noreturn]] void keyringFailed(const SecretResult& result, const QString& doing) const
    {
        if (result.state == SecretResult::State::Unavailable)
            throw Error(ErrorKind::ObjectNotSet,
                        QStringLiteral("no keyring is available to %1 the key %2 (%3): set %2 in "
                                       "the environment instead")
                            .arg(doing, keyName(), result.problem));
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("the keyring could not %1 the key %2: %3")
                        .arg(doing, keyName(), result.problem));
    }

    DrawSession& m_session;
};

class StoreKeyCommand final : public KeyringCommand {
public:
    explicit StoreKeyCommand(DrawSession& session)
        : KeyringCommand(session)
    {
    }

    int execute() override
    {
        SecretStore& store = keyring();
        const DrawEnvironment& environment = m_session.environment();
        const std::optional<QString> key = readKey(environment.in, environment.err, keyName());
        if (!key)
            return ExitInterrupted;
        if (key->isEmpty())
            throw UsageError{QStringLiteral("no key was given for %1 on standard input: nothing "
                                            "was stored")
                                 .arg(keyName())};
        const SecretResult result = store.write(keyName(), *key);
        if (result.state != SecretResult::State::Done)
            keyringFailed(result, QStringLiteral("store"));
        return ExitSuccess;
    }
};

class ForgetKeyCommand final : public KeyringCommand {
public:
    explicit ForgetKeyCommand(DrawSession& session)
        : KeyringCommand(session)
    {
    }

    int execute() override
    {
        SecretStore& store = keyring();
        // The keyring removes nothing without a word: a read tells whether there was a key.
        SecretResult result = store.read(keyName());
        if (result.state == SecretResult::State::Done)
            result = store.remove(keyName());
        if (result.state == SecretResult::State::Missing) {
            // Forgetting what is not there leaves the keyring as asked.
            std::fprintf(m_session.environment().err, "quenlar-draw: the keyring holds no key %s\n",
                         keyName().toUtf8().constData());
            return ExitSuccess;
        }
        if (result.state != SecretResult::State::Done)
            keyringFailed(result, QStringLiteral("remove"));
        return ExitSuccess;
    }
};

} // namespace

std::unique_ptr<Command> storeKeyCommand(DrawSession& session)
{
    return std::make_unique<StoreKeyCommand>(session);
}

std::unique_ptr<Command> forgetKeyCommand(DrawSession& session)
{
    return std::make_unique<ForgetKeyCommand>(session);
}

} // namespace quenlar::draw
