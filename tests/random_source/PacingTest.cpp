// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of each service: the interval after a request, the holds a service asks for, the
// pace shared through a store, the pause a Retry-After header asks for and how its end is
// written.
#include "random_source/Pacing.h"

#include "random_source/PaceFile.h"
#include "random_source/ZonedTime.h"
#include "tests/support/ScopedVariable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace quenlar;
using namespace std::chrono_literals;

namespace {

using Clock = Pacing::Clock;

PacedService service(std::int32_t index, std::chrono::milliseconds interval = 0ms)
{
    return {index, QStringLiteral("http://127.0.0.1/%1").arg(index), interval};
}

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
    EXPECT_TRUE(pacing.mayRequestNow(service(1)));
    EXPECT_FALSE(pacing.notBefore(service(1)));
}

TEST(Pacing, requestWithAnInterval_holdsThatServiceAloneForIt)
{
    Pacing pacing;
    const auto before = Clock::now();
    pacing.requestSent(service(2, 1h));
    const auto after = Clock::now();
    expectAbout(pacing.notBefore(service(2)), before, after, 1h);
    EXPECT_FALSE(pacing.mayRequestNow(service(2)));
    EXPECT_TRUE(pacing.mayRequestNow(service(1)));
    EXPECT_FALSE(pacing.notBefore(service(1)));
}

TEST(Pacing, requestWithoutAnInterval_holdsNothing)
{
    for (const auto interval : {0ms, -5ms}) {
        Pacing pacing;
        pacing.requestSent(service(1, interval));
        EXPECT_FALSE(pacing.notBefore(service(1))) << interval.count();
        EXPECT_TRUE(pacing.mayRequestNow(service(1))) << interval.count();
    }
}

TEST(Pacing, holdOfNothing_letsTheNextRequestGoAtOnce)
{
    Pacing pacing;
    const auto before = Clock::now();
    pacing.holdFor(service(1), 0ms);
    const auto after = Clock::now();
    expectAbout(pacing.notBefore(service(1)), before, after, 0ms);
    EXPECT_TRUE(pacing.mayRequestNow(service(1)));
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
                pacing.requestSent(service(1, duration));
            else
                pacing.holdFor(service(1), duration);
        };
        const auto before = Clock::now();
        wait(c.firstIsARequest, c.first);
        wait(c.secondIsARequest, c.second);
        const auto after = Clock::now();
        expectAbout(pacing.notBefore(service(1)), before, after, c.expected, c.name);
        EXPECT_FALSE(pacing.mayRequestNow(service(1))) << "case: " << c.name;
    }
}

// ---------------------------------------------------------------- with a store

// Two programs at once: each with its own pace over one file.
TEST(PacingWithAStore, whatOneProgramRecordsHoldsTheOther_andATurnGoesToOneOfThem)
{
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const QString file = state.filePath(QStringLiteral("pace.json"));
    Pacing first(std::make_shared<PaceFile>(file));
    Pacing second(std::make_shared<PaceFile>(file));
    // The same address at other places in the two catalogues.
    const PacedService paced{1, QStringLiteral("http://127.0.0.1/paced"), 1h};
    const PacedService pacedThere{7, paced.address, 1h};

    const auto before = Clock::now();
    ASSERT_TRUE(first.takeTurn(paced));
    EXPECT_FALSE(second.takeTurn(pacedThere));
    const auto after = Clock::now();
    expectAbout(second.notBefore(pacedThere), before - 1ms, after + 1ms, 1h);
    EXPECT_FALSE(second.mayRequestNow(pacedThere));

    const PacedService busy{2, QStringLiteral("http://127.0.0.1/busy"), 0ms};
    EXPECT_TRUE(second.takeTurn(busy));
    first.holdFor(busy, 1min);
    EXPECT_FALSE(second.takeTurn(busy));
    EXPECT_FALSE(second.mayRequestNow(busy));
}

// A record that cannot be right (the clock set back, the file edited) would hold a service for
// good; it counts as none. A service without an interval only looks: nothing is written.
TEST(PacingWithAStore, storedTimes_holdAsTheyShould_impossibleOnesCountAsNone)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    constexpr qint64 hour = 3'600'000;
    struct Case {
        const char* name;
        PaceRecord record;
        std::chrono::milliseconds interval;
        std::optional<std::chrono::milliseconds> heldFor; // from now, about
    };
    const Case cases[] = {
        {"pauseAnHourAhead", {now + hour, {}}, 0ms, 1h},
        {"pauseOver", {now - 1000, {}}, 0ms, std::nullopt},
        {"pauseTwoDaysAhead", {now + 48 * hour, {}}, 0ms, std::nullopt},
        {"requestAMinuteAgo_intervalAnHour", {{}, now - 60'000}, 1h, 59min},
        {"requestAMinuteAgo_noInterval", {{}, now - 60'000}, 0ms, std::nullopt},
        {"requestStillToCome", {{}, now + hour}, 1h, std::nullopt},
        {"laterOfPauseAndInterval", {now + hour, now - 60'000}, 2h, 119min},
    };
    for (const Case& c : cases) {
        QTemporaryDir state;
        ASSERT_TRUE(state.isValid());
        const QString address = QStringLiteral("http://127.0.0.1/r");
        const auto store = std::make_shared<PaceFile>(state.filePath(QStringLiteral("pace.json")));
        store->update(address, [&](PaceRecord& record) {
            record = c.record;
            return true;
        });
        Pacing pacing(store);
        const PacedService paced{1, address, c.interval};
        const auto notBefore = pacing.notBefore(paced);
        if (!c.heldFor) {
            EXPECT_TRUE(pacing.mayRequestNow(paced)) << "case: " << c.name;
            EXPECT_TRUE(pacing.takeTurn(paced)) << "case: " << c.name;
            continue;
        }
        // Within a few seconds of the figure: the record's times were taken before.
        ASSERT_TRUE(notBefore) << "case: " << c.name;
        EXPECT_GE(*notBefore, Clock::now() + *c.heldFor - 5s) << "case: " << c.name;
        EXPECT_LE(*notBefore, Clock::now() + *c.heldFor + 5s) << "case: " << c.name;
        EXPECT_FALSE(pacing.takeTurn(paced)) << "case: " << c.name;
        EXPECT_EQ(store->read(address), c.record) << "case: " << c.name << ": a refused turn";
    }

    QTemporaryDir state;
    const QString file = state.filePath(QStringLiteral("pace.json"));
    Pacing pacing(std::make_shared<PaceFile>(file));
    EXPECT_TRUE(pacing.takeTurn({1, QStringLiteral("http://127.0.0.1/r"), 0ms}));
    EXPECT_FALSE(QFile::exists(file));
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
        {"obsoleteDate", "Friday, 01-Mar-24 12:01:30 GMT", 90s},
        {"obsoleteDateOfTheLastCentury", "Tuesday, 01-Mar-94 12:01:30 GMT", 0ms},
        {"obsoleteDateWithoutGmt", "Friday, 01-Mar-24 12:01:30", std::nullopt},
        {"asctimeDate", "Fri Mar  1 12:01:30 2024", 90s},
        {"asctimeDateTwoDigitDay", "Sun Mar 10 12:00:00 2024", day},
        {"asctimeDateWithGmt", "Fri Mar  1 12:01:30 2024 GMT", std::nullopt},
        {"dateOfNoMonth", "Fri, 01 Mrz 2024 12:01:30 GMT", std::nullopt},
        {"dateOfNoDay", "Fri, 31 Feb 2024 12:01:30 GMT", std::nullopt},
        {"dateOfNoTime", "Fri, 01 Mar 2024 25:01:30 GMT", std::nullopt},
        {"dateWithoutGmt", "Fri, 01 Mar 2024 12:01:30", std::nullopt},
        {"dateWithANumericZone", "Fri, 01 Mar 2024 12:01:30 +0000", std::nullopt},
        {"garbage", "soon", std::nullopt},
        {"garbageEndingInGmt", "soon GMT", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryAfterDelay(c.header, now), c.expected) << "case: " << c.name;
}

// ---------------------------------------------------------------- the end of a pause, written

TEST(ZonedTime, theTimeInItsOwnZone_withItsOffsetOrUtc)
{
    const QDateTime utc =
        QDateTime::fromString(QStringLiteral("2026-01-05T06:06:46Z"), Qt::ISODate);
    ASSERT_TRUE(utc.isValid());
    struct Case {
        const char* name;
        int offsetSeconds;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"utc", 0, "HH:mm:ss", "06:06:46 UTC"},
        {"anHourEast", 3600, "HH:mm:ss", "07:06:46 +01:00"},
        {"halfHoursWest", -(4 * 3600 + 30 * 60), "HH:mm:ss", "01:36:46 -04:30"},
        {"quarterHoursEast", 5 * 3600 + 45 * 60, "HH:mm:ss", "11:51:46 +05:45"},
        {"withTheDate", -8 * 3600, "yyyy-MM-dd HH:mm:ss", "2026-01-04 22:06:46 -08:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zonedTime(utc.toOffsetFromUtc(c.offsetSeconds), c.format), c.expected)
            << "case: " << c.name;

    // The local time, as the messages give it, in a zone an hour east of UTC.
    const test::ScopedVariable zone("TZ", QStringLiteral("QLT-1"));
    EXPECT_EQ(zonedTime(utc.toLocalTime(), QStringLiteral("HH:mm:ss")), "07:06:46 +01:00");
}

} // namespace
