// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's keyring through QtKeychain, against a real Secret Service (gnome-keyring on a
// session bus of the test's own, see with_keyring.sh): stored keys, a keyring left locked or
// without its collection, and a wait given up.
#include "platform/keyring/KeychainSecretStore.h"

#include "platform/qt/QtEventPump.h"
#include "tests/support/KeyringOwner.h"
#include "tests/support/QStringPrinter.h"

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

using test::KeyringOwner;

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
