// SPDX-License-Identifier: GPL-3.0-or-later
// RunState: Stop during nested waits (for a service or the keyring) gives every wait up and does
// Stop's work once, when the outermost has ended; a wait for the keyring is told as such.
#include "test_window/RunState.h"
#include "test_window/MessageLine.h"
#include "tests/support/FakeEventPump.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace quenlar {
namespace {

struct Case {
    const char* name;
    // B begins a wait shown at once (the user's request), b one that is not (a tick's draw),
    // e ends the innermost, k begins a wait for the keyring and K ends it, s is Stop's click.
    const char* steps;
    const char* abandoned; // whether the pump gives waits up, after each step
    const char* stops;     // Stop's work done so far, after each step
    const char* givenUp;   // for each s: whether it gave a wait up (y) or left it to Stop (n)
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class RunStateSteps : public ::testing::TestWithParam<Case> {};

TEST_P(RunStateSteps, stopGivesTheWaitsUp_andStopsOnceTheOutermostHasEnded)
{
    const Case& c = GetParam();
    QWidget window;
    auto* start = new QWidget(&window);
    auto* stop = new QWidget(&window);
    auto* update = new QWidget(&window);
    auto* settings = new QWidget(&window);
    auto* messages = new MessageLine(&window);
    auto pump = std::make_shared<test::FakeEventPump>();
    RunState run({start, stop, update, settings, messages}, pump,
                 [] { return QStringLiteral("Local"); });
    run.setRunning(true);
    QSignalSpy stopped(&run, &RunState::stopAfterWait);

    std::string abandoned;
    std::string stops;
    std::string givenUp;
    for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
        case 'B':
            run.beginWait(true);
            break;
        case 'b':
            run.beginWait(false);
            break;
        case 'e':
            run.endWait();
            break;
        case 'k':
            run.beginKeyringWait();
            break;
        case 'K':
            run.endKeyringWait();
            break;
        case 's':
            givenUp += run.giveUpWait() ? 'y' : 'n';
            break;
        }
        abandoned += pump->abandoned ? '1' : '0';
        stops += char('0' + stopped.count());
    }
    EXPECT_EQ(abandoned, c.abandoned);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(givenUp, c.givenUp);
    EXPECT_FALSE(run.waiting());
    EXPECT_TRUE(messages->text().isEmpty()) << messages->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunStateSteps,
    ::testing::Values(Case{"noWait_leftToStopsHandler", "s", "0", "0", "n"},
                      Case{"waitsEndedWithoutStop", "Bbee", "0000", "0000", ""},
                      Case{"stopInATicksWaitInsideTheUsersRequest", "Bbsee", "00110", "00001", "y"},
                      Case{"stopClickedTwice_stopsOnce", "Bsse", "0110", "0001", "yy"},
                      Case{"stopAfterTheWait_givesNothingUp", "Bes", "000", "000", "n"},
                      Case{"stopWhileTheKeyringIsAsked", "ksK", "010", "001", "y"},
                      Case{"stopInAKeyringWaitInsideTheUsersRequest", "BksKe", "00110", "00001",
                           "y"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RunStateText, keyringWait_isToldAsSuch_thenTheServiceAgain)
{
    QWidget window;
    auto* messages = new MessageLine(&window);
    RunState run({new QWidget(&window), new QWidget(&window), new QWidget(&window),
                  new QWidget(&window), messages},
                 std::make_shared<test::FakeEventPump>(), [] { return QStringLiteral("Local"); });
    const QString keyring = QStringLiteral("Waiting for the keyring\u2026");

    // Inside the user's request, shown at once.
    run.beginWait(true);
    EXPECT_EQ(messages->message(), QStringLiteral("Waiting for \"Local\"\u2026 0 s"));
    run.beginKeyringWait();
    EXPECT_EQ(messages->message(), keyring);
    run.endKeyringWait();
    EXPECT_EQ(messages->message(), QStringLiteral("Waiting for \"Local\"\u2026 0 s"));
    run.endWait();
    EXPECT_EQ(messages->message(), "");

    // Alone, once it lasts: a quick answer is not worth a word.
    run.beginKeyringWait();
    EXPECT_EQ(messages->message(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages->message() == keyring; }, 2000));
    run.endKeyringWait();
    EXPECT_EQ(messages->message(), "");
}

} // namespace
} // namespace quenlar
