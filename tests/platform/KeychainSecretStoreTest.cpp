// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's keyring through QtKeychain, against a real Secret Service (gnome-keyring on a
// session bus of the test's own, see with_keyring.sh): stored keys, a keyring left locked or
// without its collection, and a wait given up.
#include "platform/keyring/KeychainSecretStore.h"

#include "platform/qt/QtEventPump.h"
#include "tests/support/QStringPrinter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quenlar;

namespace {

using State = SecretResult::State;

// The two ways of waiting for the keyring: a local event loop (the command-line tool) and the
// event pump's blocked wait (the window).
class KeychainStore : public ::testing::TestWithParam<bool> {
protected:
    KeychainSecretStore store{GetParam() ? std::make_shared<QtEventPump>()
                                         : std::shared_ptr<EventPump>()};
};

TEST_P(KeychainStore, writeReadReplaceRemove_roundTrip)
{
    const QString name = QStringLiteral("QUENLAR_ROUND_TRIP");
    EXPECT_EQ(store.read(name).state, State::Missing);

    ASSERT_EQ(store.write(name, QStringLiteral("first key")).state, State::Done);
    SecretResult read = store.read(name);
    ASSERT_EQ(read.state, State::Done) << read.problem.toStdString();
    EXPECT_EQ(read.value, "first key");

    // Another name is another key; the same name is replaced.
    ASSERT_EQ(store.write(QStringLiteral("QUENLAR_OTHER"), QStringLiteral("other")).state,
              State::Done);
    ASSERT_EQ(store.write(name, QStringLiteral("sécond kéy \u2603")).state, State::Done);
    EXPECT_EQ(store.read(name).value, QStringLiteral("sécond kéy \u2603"));
    EXPECT_EQ(store.read(QStringLiteral("QUENLAR_OTHER")).value, "other");

    ASSERT_EQ(store.remove(name).state, State::Done);
    EXPECT_EQ(store.read(name).state, State::Missing);
    EXPECT_EQ(store.read(QStringLiteral("QUENLAR_OTHER")).value, "other");
}

INSTANTIATE_TEST_SUITE_P(Waits, KeychainStore, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "inTheBlockedWait" : "inALocalLoop";
                         });

TEST(KeychainStoreWait, blockedWait_holdsTheProgramsTimersBack)
{
    auto pump = std::make_shared<QtEventPump>();
    KeychainSecretStore store(pump);
    int ticks = 0;
    QObject owner;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &owner, [&] { ++ticks; });
    timer.start();
    // Nothing of the program runs while the keyring answers.
    ASSERT_EQ(store.write(QStringLiteral("QUENLAR_HELD"), QStringLiteral("v")).state, State::Done);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(store.read(QStringLiteral("QUENLAR_HELD")).value, "v");
    EXPECT_EQ(ticks, 0);
}

// ---------------------------------------------------------------- a keyring not unlocked

// A secret as the Secret Service takes it: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ServiceSecret)

namespace {

// The test's gnome-keyring, driven as its owner would: its "login" collection locked, or
// deleted, as when an unlock or create prompt was dismissed; and put right again with the
// password with_keyring.sh gave it (through gnome-keyring's own interface, as no prompt can
// show here), so that the next test finds it as before.
class KeyringOwner {
public:
    KeyringOwner() { qDBusRegisterMetaType<ServiceSecret>(); }

    void lock()
    {
        const QDBusMessage locked = service().call(
            QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{login()}));
        ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();
    }
    void unlock()
    {
        const QDBusMessage unlocked =
            internal().call(QStringLiteral("UnlockWithMasterPassword"),
                            QVariant::fromValue(login()), QVariant::fromValue(password()));
        ASSERT_NE(unlocked.type(), QDBusMessage::ErrorMessage)
            << unlocked.errorMessage().toStdString();
    }
    void deleteCollection()
    {
        QDBusInterface collection(kService, login().path(),
                                  QStringLiteral("org.freedesktop.Secret.Collection"), bus());
        const QDBusMessage deleted = collection.call(QStringLiteral("Delete"));
        ASSERT_NE(deleted.type(), QDBusMessage::ErrorMessage)
            << deleted.errorMessage().toStdString();
    }
    void recreateCollection()
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("login")}};
        const QDBusReply<QDBusObjectPath> made =
            internal().call(QStringLiteral("CreateWithMasterPassword"), properties,
                            QVariant::fromValue(password()));
        ASSERT_TRUE(made.isValid()) << made.error().message().toStdString();
        const QDBusMessage aliased =
            service().call(QStringLiteral("SetAlias"), QStringLiteral("default"),
                           QVariant::fromValue(made.value()));
        ASSERT_NE(aliased.type(), QDBusMessage::ErrorMessage)
            << aliased.errorMessage().toStdString();
    }

private:
    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }
    static QDBusObjectPath login()
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"));
    }
    QDBusInterface& service() { return m_service; }
    QDBusInterface& internal() { return m_internal; }
    // The password in the clear, in a session opened on this connection for it.
    ServiceSecret password()
    {
        const QDBusMessage opened =
            m_service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                           QVariant::fromValue(QDBusVariant(QString())));
        EXPECT_EQ(opened.arguments().size(), 2) << opened.errorMessage().toStdString();
        const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
        return {session, {}, QByteArrayLiteral("quenlar-test"), QStringLiteral("text/plain")};
    }

    inline static const QString kService = QStringLiteral("org.freedesktop.secrets");
    QDBusInterface m_service{kService, QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service"), bus()};
    QDBusInterface m_internal{
        kService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus()};
};

// With no display the keyring's prompt cannot show, which is what a dismissed one answers too.
// A read finds nothing in a locked keyring (it hides what it holds); a write is told apart.
TEST(KeychainStoreLocked, writeToAKeyringNotUnlocked_answersLocked_inBothWaits)
{
    KeyringOwner owner;
    struct Case {
        const char* name;
        void (KeyringOwner::*breakIt)();
        void (KeyringOwner::*mendIt)();
    };
    const Case cases[] = {
        {"locked", &KeyringOwner::lock, &KeyringOwner::unlock},
        // "Object does not exist at path .../collection/login"
        {"noCollection", &KeyringOwner::deleteCollection, &KeyringOwner::recreateCollection},
    };
    for (const Case& c : cases)
        for (const bool blocked : {false, true}) {
            KeychainSecretStore store(blocked ? std::make_shared<QtEventPump>()
                                              : std::shared_ptr<EventPump>());
            ASSERT_NO_FATAL_FAILURE((owner.*c.breakIt)()) << "case: " << c.name;
            const SecretResult written =
                store.write(QStringLiteral("QUENLAR_LOCKED"), QStringLiteral("v"));
            ASSERT_NO_FATAL_FAILURE((owner.*c.mendIt)()) << "case: " << c.name;
            EXPECT_EQ(written.state, State::Locked)
                << "case: " << c.name << ": " << written.problem.toStdString();
            EXPECT_EQ(written.problem, "it was not unlocked") << "case: " << c.name;
            // Mended, the keyring takes keys again.
            EXPECT_EQ(store.write(QStringLiteral("QUENLAR_LOCKED"), QStringLiteral("v")).state,
                      State::Done)
                << "case: " << c.name;
            EXPECT_EQ(store.remove(QStringLiteral("QUENLAR_LOCKED")).state, State::Done);
        }
}

// Stop while the keyring's prompt is up: the wait ends at once, whatever the keyring does.
TEST(KeychainStoreWait, givenUpWait_raisesWaitAbandoned_andTheNextCallWaitsAgain)
{
    auto pump = std::make_shared<QtEventPump>();
    KeychainSecretStore store(pump);
    pump->abandonWaits(true);
    EXPECT_THROW(store.read(QStringLiteral("QUENLAR_GIVEN_UP")), WaitAbandoned);
    EXPECT_THROW(store.remove(QStringLiteral("QUENLAR_GIVEN_UP")), WaitAbandoned);
    pump->abandonWaits(false);
    EXPECT_EQ(store.read(QStringLiteral("QUENLAR_GIVEN_UP")).state, State::Missing);
}

} // namespace
