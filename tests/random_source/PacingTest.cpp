// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of each service: the interval after a request, the holds a service asks for, and the
// pause a Retry-After header asks for.
#include "random_source/Pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace quenlar;
using namespace std::chrono_literals;

namespace {

using Clock = Pacing::Clock;

// The moment a call made between before and after set, as far from the call as expected.
void expectAbout(const std::optional<Clock::time_point>& notBefore, Clock::time_point before,
                 Clock::time_point after, std::chrono::milliseconds expected, const char* name = "")
{
    ASSERT_TRUE(notBefore) << "case: " << name;
    EXPECT_GE(*notBefore, before + expected) << "case: " << name;
    EXPECT_LE(*notBefore, after + expected) << "case: " << name;
}

TEST(Pacing, serviceNeverAsked_mayBeAskedNowAndHoldsNothing)
{
    const Pacing pacing;
    EXPECT_TRUE(pacing.mayRequestNow(1));
    EXPECT_FALSE(pacing.notBefore(1));
}

TEST(Pacing, requestWithAnInterval_holdsThatServiceAloneForIt)
{
    Pacing pacing;
    const auto before = Clock::now();
    pacing.requestSent(2, 1h);
    const auto after = Clock::now();
    expectAbout(pacing.notBefore(2), before, after, 1h);
    EXPECT_FALSE(pacing.mayRequestNow(2));
    EXPECT_TRUE(pacing.mayRequestNow(1));
    EXPECT_FALSE(pacing.notBefore(1));
}

TEST(Pacing, requestWithoutAnInterval_holdsNothing)
{
    for (const auto interval : {0ms, -5ms}) {
        Pacing pacing;
        pacing.requestSent(1, interval);
        EXPECT_FALSE(pacing.notBefore(1)) << interval.count();
        EXPECT_TRUE(pacing.mayRequestNow(1)) << interval.count();
    }
}

TEST(Pacing, holdOfNothing_letsTheNextRequestGoAtOnce)
{
    Pacing pacing;
    const auto before = Clock::now();
    pacing.holdFor(1, 0ms);
    const auto after = Clock::now();
    expectAbout(pacing.notBefore(1), before, after, 0ms);
    EXPECT_TRUE(pacing.mayRequestNow(1));
}

// Two ways to wait on one service: whichever ends later counts.
TEST(Pacing, twoWaits_keepTheLaterEnd)
{
    struct Case {
        const char* name;
        bool firstIsARequest; // else a hold
        std::chrono::milliseconds first;
        bool secondIsARequest;
        std::chrono::milliseconds second;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {"longerHoldThenShorter", false, 1h, false, 1min, 1h},
        {"shorterHoldThenLonger", false, 1min, false, 1h, 1h},
        {"intervalThenShorterHold", true, 1h, false, 1min, 1h},
        {"intervalThenLongerHold", true, 1min, false, 1h, 1h},
        {"holdThenLongerInterval", false, 1min, true, 1h, 1h},
        {"holdThenShorterInterval", false, 1h, true, 1min, 1h},
    };
    for (const Case& c : cases) {
        Pacing pacing;
        const auto wait = [&](bool isRequest, std::chrono::milliseconds duration) {
            if (isRequest)
                pacing.requestSent(1, duration);
            else
                pacing.holdFor(1, duration);
        };
        const auto before = Clock::now();
        wait(c.firstIsARequest, c.first);
        wait(c.secondIsARequest, c.second);
        const auto after = Clock::now();
        expectAbout(pacing.notBefore(1), before, after, c.expected, c.name);
        EXPECT_FALSE(pacing.mayRequestNow(1)) << "case: " << c.name;
    }
}

// ---------------------------------------------------------------- Retry-After

TEST(RetryAfterDelay, secondsOrAnHttpDate_atMostADay)
{
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2024-03-01T12:00:00Z"), Qt::ISODate);
    ASSERT_TRUE(now.isValid());
    constexpr std::chrono::milliseconds day = 24h;
    struct Case {
        const char* name;
        QString header;
        std::optional<std::chrono::milliseconds> expected;
    };
    const Case cases[] = {
        {"seconds", "120", 120s},
        {"zero", "0", 0ms},
        {"leadingZeros", "007", 7s},
        {"blanksAround", " 5\t", 5s},
        {"exactlyADay", "86400", day},
        {"aboveADay", "86401", day},
        {"largestUnsigned64Bits", "18446744073709551615", day},
        {"beyond64Bits", "99999999999999999999999", day},
        {"leadingPlus", "+5", std::nullopt},
        {"blankThenPlus", " +5", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"blankInside", "1 2", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"dateInTheFuture", "Fri, 01 Mar 2024 12:01:30 GMT", 90s},
        {"dateNow", "Fri, 01 Mar 2024 12:00:00 GMT", 0ms},
        {"dateInThePast", "Fri, 01 Mar 2024 11:00:00 GMT", 0ms},
        {"dateMoreThanADayAhead", "Sun, 10 Mar 2024 12:00:00 GMT", day},
        {"dateWithBlanksAround", " Fri, 01 Mar 2024 12:01:30 GMT ", 90s},
        {"dateWithoutGmt", "Fri, 01 Mar 2024 12:01:30", std::nullopt},
        {"dateWithANumericZone", "Fri, 01 Mar 2024 12:01:30 +0000", std::nullopt},
        {"garbage", "soon", std::nullopt},
        {"garbageEndingInGmt", "soon GMT", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryAfterDelay(c.header, now), c.expected) << "case: " << c.name;
}

} // namespace
