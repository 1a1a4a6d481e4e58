// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's keyring through QtKeychain, against a real Secret Service (gnome-keyring on a
// session bus of the test's own, see with_keyring.sh).
#include "platform/keyring/KeychainSecretStore.h"

#include "platform/qt/QtEventPump.h"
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

} // namespace
