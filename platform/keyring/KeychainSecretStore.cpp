// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyring/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace quenlar {

namespace {

// What a finished job left behind; shared with the job's handler, which may come after a wait
// that gave up.
struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// The keyring's backend reports a missing Secret Service as any other failure; the session bus
// tells which it was.
QString missingService()
{
    static const QString secrets = QStringLiteral("org.freedesktop.secrets");
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return KeychainSecretStore::noSessionBus();
    const QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return KeychainSecretStore::noSessionBus();
    if (names->isServiceRegistered(secrets).value())
        return {};
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(secrets))
        return {};
    return QStringLiteral("no Secret Service (org.freedesktop.secrets) on the session bus");
}

// A locked keyring whose owner dismissed its unlock prompt answers "Cannot create an item in a
// locked collection" (AccessDenied); one that has no collection yet, when the prompt to make
// it is dismissed, "Object does not exist at path .../collection/login", which QtKeychain passes
// on as any other error. Neither is a fault of the keyring.
bool notUnlocked(const Outcome& outcome)
{
    return outcome.error == QKeychain::AccessDenied ||
           outcome.error == QKeychain::AccessDeniedByUser ||
           (outcome.error == QKeychain::OtherError &&
            outcome.errorString.contains(QLatin1String("/org/freedesktop/secrets/collection/")));
}

SecretResult resultOf(const Outcome& outcome)
{
    switch (outcome.error) {
    case QKeychain::NoError:
        return {SecretResult::State::Done, outcome.text, {}};
    case QKeychain::EntryNotFound:
        return {SecretResult::State::Missing, {}, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {SecretResult::State::Unavailable, {}, outcome.errorString};
    default:
        break;
    }
    const QString missing = missingService();
    if (!missing.isEmpty())
        return {SecretResult::State::Unavailable, {}, missing};
    if (notUnlocked(outcome))
        return {SecretResult::State::Locked, {}, QStringLiteral("it was not unlocked")};
    return {SecretResult::State::Failed, {}, outcome.errorString};
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::shared_ptr<EventPump> pump)
    : m_pump(std::move(pump))
{
}

QString KeychainSecretStore::serviceName()
{
    return QStringLiteral("Quenlar");
}

namespace {

template <typename Job> SecretResult runJob(Job* job, EventPump* pump, bool read)
{
    auto outcome = std::make_shared<Outcome>();
    job->setAutoDelete(true);
    // Never a file in the clear when the keyring cannot be had.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, read](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        if (read && outcome->error == QKeychain::NoError)
            outcome->text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
    if (!pump) {
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job->start();
        if (!outcome->finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return resultOf(*outcome);
    }
    job->start();
    {
        // The keyring may put up its unlock prompt and wait for its owner: Stop gives that up.
        // The job finishes alone; what it left is no longer looked at.
        const BlockedWait blocked(*pump);
        while (!outcome->finished && !pump->quitting()) {
            if (pump->waitsAbandoned())
                throw WaitAbandoned{};
            pump->processWhileBlocked();
        }
    }
    if (!outcome->finished)
        return {SecretResult::State::Failed,
                {},
                QStringLiteral("the keyring was not waited for: the program is closing")};
    return resultOf(*outcome);
}

} // namespace

SecretResult KeychainSecretStore::read(const QString& name)
{
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(name);
    return runJob(job, m_pump.get(), true);
}

SecretResult KeychainSecretStore::write(const QString& name, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(name);
    job->setTextData(value);
    return runJob(job, m_pump.get(), false);
}

SecretResult KeychainSecretStore::remove(const QString& name)
{
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(name);
    return runJob(job, m_pump.get(), false);
}

} // namespace quenlar
