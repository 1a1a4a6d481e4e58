// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of the print timer: the ticks due at each wake-up of a timer that wakes late, and
// the timer that ticks them.
#include "test_window/TickSchedule.h"
#include "test_window/IntervalTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

struct Case {
    const char* name;
    std::vector<std::chrono::microseconds> wakes; // from the start
    std::vector<int> due;
};

TEST(TickSchedule, countsTheIntervalsPassed_andForgivesLatenessBeyondTheLimit)
{
    const Case cases[] = {
        {"onTime", {1000us, 2000us, 3000us}, {1, 1, 1}},
        {"early", {500us, 1000us}, {0, 1}},
        {"roundedJustBefore", {950us, 2000us}, {1, 1}},
        {"lateWithinTheLimit", {5500us, 6000us, 6500us}, {5, 1, 0}},
        {"lateBeyondTheLimit", {500ms, 500500us, 501ms, 501500us}, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        TickSchedule schedule(1ms, 0ns, 20ms);
        std::vector<int> due;
        for (const auto wake : c.wakes)
            due.push_back(schedule.due(wake));
        EXPECT_EQ(due, c.due) << "case: " << c.name;
    }
}

TEST(TickSchedule, aTimerThatWakesATenthLateEveryTime_keepsThePace)
{
    // A timer that starts its next interval when it wakes gets 1,000 wake-ups in 1.1 s.
    TickSchedule schedule(1ms, 0ns, 20ms);
    int ticks = 0;
    for (int wake = 1; wake <= 1000; ++wake)
        ticks += schedule.due(wake * 1100us);
    EXPECT_EQ(ticks, 1100);
}

TEST(TickSchedule, countsFromItsStart)
{
    TickSchedule schedule(10ms, 7s, 20ms);
    EXPECT_EQ(schedule.due(7005ms), 0);
    EXPECT_EQ(schedule.due(7010ms), 1);
    EXPECT_EQ(schedule.due(7031ms), 2);
}

TEST(IntervalTimer, aTickThatStopsOrRestartsTheTimer_endsTheTicksStillDue)
{
    // At 1 ms the timer wakes every 4 ms with about four ticks due.
    for (const std::int32_t next : {0, 500}) {
        IntervalTimer timer;
        int ticks = 0;
        QObject::connect(&timer, &IntervalTimer::timeout, [&] {
            if (++ticks == 1)
                timer.setInterval(next);
        });
        QSignalSpy spy(&timer, &IntervalTimer::timeout);
        timer.setInterval(1);
        ASSERT_TRUE(spy.wait(1000));
        QTest::qWait(30);
        EXPECT_EQ(ticks, 1) << "then interval " << next;
    }
}

} // namespace
} // namespace quenlar
