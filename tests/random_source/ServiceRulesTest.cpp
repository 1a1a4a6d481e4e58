// SPDX-License-Identifier: GPL-3.0-or-later
// Headers, keys from the environment and the pace of a service, against fake request objects.
#include "random_source/clsTrueRnd.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/PaceFile.h"
#include "random_source/ZonedTime.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"
#include "tests/support/ScopedVariable.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace quenlar;
using namespace quenlar::test;
using namespace std::chrono_literals;

namespace {

using Probe = clsTrueRndProbe;
using Clock = std::chrono::steady_clock;

// Set by ScopedVariable in the tests that need it; the %env: placeholders below name it.
const char* const kVariable = "QUENLAR_TEST_KEY";
// Searched for in every message and file that must not show it.
const QString kSecret = QStringLiteral("s3cr3t-Kx9");

// A line service named "keyed" at a local address, a synchronous get unless told otherwise.
ServiceInfo keyedService(QString type = QStringLiteral("get"), bool async = false)
{
    ServiceInfo s =
        test::lineService(QStringLiteral("keyed"), QStringLiteral("http://127.0.0.1/r"));
    s.RequestType = std::move(type);
    s.Async = async;
    return s;
}

class ServiceRules : public ::testing::Test {
protected:
    ServiceRules()
    {
        // The fake pump's pause does not sleep: a short nap keeps a paced wait off the processor.
        pump->onEvents = [](int) { std::this_thread::sleep_for(1ms); };
    }

    // Hands back the request the source will use next, installing a new fake through the probe
    // when it holds none, so a test can script the reply before UpdateBuffer runs.
    FakeHttpRequest& next()
    {
        if (!Probe::oHttp(rnd))
            Probe::oHttp(rnd) = fakes.factory()();
        return static_cast<FakeHttpRequest&>(*Probe::oHttp(rnd));
    }

    // fakes and pump are declared before rnd, so both exist when rnd's initialiser takes the
    // factory and the pump.
    FakeHttpFactory fakes;
    std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
    clsTrueRnd rnd{fakes.factory(), pump};
};

TEST_F(ServiceRules, headers_goBetweenOpenAndSend_filledLikeTheData_getAndPostSyncAndAsync)
{
    const ScopedVariable key(kVariable, kSecret);
    struct Case {
        const char* type;
        bool async;
        QString open;
        QString send;
    };
    // A get carries the filled data in the query, and a post sends it as the body with the address
    // bare; sync or async only changes open's last word.
    const Case cases[] = {
        {"get", false, "open get http://127.0.0.1/r?n=7&k=s3cr3t-Kx9 sync", "send "},
        {"get", true, "open get http://127.0.0.1/r?n=7&k=s3cr3t-Kx9 async", "send "},
        {"post", false, "open post http://127.0.0.1/r sync", "send n=7&k=s3cr3t-Kx9"},
        {"post", true, "open post http://127.0.0.1/r async", "send n=7&k=s3cr3t-Kx9"},
    };
    for (const Case& c : cases) {
        ServiceInfo s = keyedService(c.type, c.async);
        s.Data = QStringLiteral("n=%amount%&k=%env:QUENLAR_TEST_KEY%");
        // %AMOUNT% is filled like %amount%; %count% and the nameless %env:% are not known and go
        // out as written.
        s.Headers = {{"x-api-key", "%env:QUENLAR_TEST_KEY%"},
                     {"X-Range", "%lowerlimit%-%upperlimit% of %AMOUNT%"},
                     {"X-Kept", "%count% %env:%"}};
        Probe::setServices(rnd, {s});
        // Each case starts with no request held and nothing pending.
        Probe::oHttp(rnd).reset();
        Probe::bWaiting(rnd) = false;
        rnd.BufferLenght = 7;
        auto& request = next();
        request.text = "1\n";
        rnd.UpdateBuffer();
        // Headers come after open and before send, in the order listed; only the first calls are
        // compared, so later ones don't matter.
        const QStringList expected{"handler cleared",
                                   c.open,
                                   "header x-api-key: s3cr3t-Kx9",
                                   "header X-Range: 0-255 of 7",
                                   "header X-Kept: %count% %env:%",
                                   c.send};
        EXPECT_EQ(request.calls.mid(0, expected.size()), expected) << "case: " << c.type << c.async;
    }
}

TEST_F(ServiceRules, keyInTheAddress_isFilledThere)
{
    const ScopedVariable key(kVariable, kSecret);
    ServiceInfo s = keyedService();
    // The upper-case %ENV: is filled too; the query n=2 follows the buffer length of 2.
    s.URL = QStringLiteral("http://127.0.0.1/%ENV:QUENLAR_TEST_KEY%/r");
    Probe::setServices(rnd, {s});
    rnd.BufferLenght = 2;
    auto& request = next();
    request.text = "1\n2\n";
    rnd.UpdateBuffer(false);
    EXPECT_EQ(request.calls.at(1), "open get http://127.0.0.1/s3cr3t-Kx9/r?n=2 sync");
}

TEST_F(ServiceRules, unsetOrEmptyVariable_raisesNamingItAndTheService_beforeAnythingIsSent)
{
    // A null value leaves the variable set but empty; QUENLAR_TEST_UNSET is never set, so the two
    // states give different messages.
    const ScopedVariable empty("QUENLAR_TEST_EMPTY", QString());
    struct Case {
        const char* name;
        QString url;
        QString data;
        std::vector<RequestHeader> headers;
        QString variable;
        QString state;
    };
    const Case cases[] = {
        {"inData",
         "http://127.0.0.1/r",
         "k=%env:QUENLAR_TEST_UNSET%",
         {},
         "QUENLAR_TEST_UNSET",
         "not set"},
        {"inAddress",
         "http://127.0.0.1/%env:QUENLAR_TEST_EMPTY%",
         "",
         {},
         "QUENLAR_TEST_EMPTY",
         "empty"},
        {"inHeader",
         "http://127.0.0.1/r",
         "",
         {{"x-api-key", "%env:QUENLAR_TEST_UNSET%"}},
         "QUENLAR_TEST_UNSET",
         "not set"},
    };
    for (const Case& c : cases) {
        ServiceInfo s = keyedService();
        s.URL = c.url;
        s.Data = c.data;
        s.Headers = c.headers;
        Probe::setServices(rnd, {s});
        Probe::oHttp(rnd).reset();
        auto& request = next();
        // caught runs the call and gives back the Error it threw, if any, so the loop can check
        // each case without stopping.
        const auto error = caught([&] { rnd.UpdateBuffer(false); });
        ASSERT_TRUE(error) << "case: " << c.name;
        EXPECT_EQ(error->kind(), ErrorKind::InvalidUseOfNull) << "case: " << c.name;
        EXPECT_EQ(error->message(),
                  QStringLiteral("service \"keyed\" needs the environment variable %1, which is %2")
                      .arg(c.variable, c.state))
            << "case: " << c.name;
        // Only "handler cleared" is recorded: no open, header or send reached the request, so
        // nothing went out before the check.
        EXPECT_EQ(request.calls, QStringList{"handler cleared"}) << "case: " << c.name;
    }
}

// Whatever the service or the transport says back, the key is shown as the placeholder.
TEST_F(ServiceRules, secret_neverAppearsInAnError_syncAsyncOrInADraw)
{
    const ScopedVariable key(kVariable, kSecret);
    ServiceInfo s = keyedService();
    s.Data = QStringLiteral("key=%env:QUENLAR_TEST_KEY%");
    s.Headers = {{"x-api-key", "%env:QUENLAR_TEST_KEY%"}};
    struct Case {
        const char* name;
        int status;
        QString transport;
        QString text;
    };
    // The key comes back in a transport message naming the filled address, in a 401's text, and
    // twice back to back in a 500's body, where both copies must be masked.
    const Case cases[] = {
        {"transportNamesTheAddress", 0,
         "The request to http://127.0.0.1/r?key=s3cr3t-Kx9 failed: Couldn't connect", ""},
        {"refusalEchoesTheKey", 401, "", "invalid key s3cr3t-Kx9 for x-api-key"},
        {"serverErrorEchoesTheKey", 500, "", "{\"error\":\"key s3cr3t-Kx9s3cr3t-Kx9\"}"},
    };
    for (const Case& c : cases) {
        for (const bool async : {false, true}) {
            s.Async = async;
            // Each pass reinstalls the service so the changed s.Async takes effect.
            Probe::setServices(rnd, {s});
            Probe::oHttp(rnd).reset();
            std::optional<Error> reported;
            rnd.setAsyncErrorHandler([&](const Error& e) { reported = e; });
            auto& request = next();
            // A sync request completes inside send; an async one stays pending until advance
            // drives it.
            request.completeOnSend = !async;
            const auto fail = [&] {
                request.httpStatus = c.status;
                request.transport = c.transport;
                request.text = c.text;
            };
            std::optional<Error> error;
            // The async failure is set only after UpdateBuffer has sent, and it arrives at the
            // handler rather than as a throw.
            if (async) {
                rnd.UpdateBuffer();
                fail();
                request.advance(HttpRequest::Done);
                error = reported;
            } else {
                // The sync failure must be in place before UpdateBuffer, which throws it.
                fail();
                error = caught([&] { rnd.UpdateBuffer(); });
            }
            ASSERT_TRUE(error) << "case: " << c.name << async;
            EXPECT_FALSE(error->message().contains(kSecret))
                << "case: " << c.name << async << ": " << error->message().toStdString();
            // The placeholder named after the variable shows that the key was masked, not just
            // dropped.
            EXPECT_TRUE(error->message().contains("%env:QUENLAR_TEST_KEY%"))
                << "case: " << c.name << async << ": " << error->message().toStdString();
        }
    }

    // A reply of values that echoes the key fails at the draw that reaches it.
    s.Async = false;
    Probe::setServices(rnd, {s});
    Probe::oHttp(rnd).reset();
    // Two values at an accuracy of 1: the first draw takes 7, and the second reaches the echoed
    // key, which is no number, and throws.
    rnd.BufferLenght = 2;
    rnd.BufferAccuracy = 1;
    next().text = "7\ns3cr3t-Kx9\n";
    rnd.UpdateBuffer(false);
    rnd.RandomNumber();
    const auto drawError = caught([&] { rnd.RandomNumber(); });
    ASSERT_TRUE(drawError);
    EXPECT_FALSE(drawError->message().contains(kSecret)) << drawError->message().toStdString();
}

TEST(MaskSecrets, replacesEveryValue_theLongerFirst)
{
    const std::vector<Secret> secrets{{"A", "ab"}, {"B", "abcd"}, {"C", ""}};
    // "abcd" is masked before "ab", so it is not left as %env:A%cd; the empty value of C masks
    // nothing, and "abab" gives two placeholders side by side.
    EXPECT_EQ(maskSecrets("x abcd ab abab", secrets), "x %env:B% %env:A% %env:A%%env:A%");
}

TEST_F(ServiceRules, interval_holdsTheNextRequestBack_whileEventsRun)
{
    ServiceInfo s = keyedService();
    s.Interval = 150;
    Probe::setServices(rnd, {s});
    rnd.BufferLenght = 1;
    next().text = "1\n";
    // Taken before the first request, whose sending starts the interval.
    const auto first = Clock::now();
    rnd.UpdateBuffer(false);
    // No pump rounds ran, so the first request went without waiting.
    EXPECT_EQ(pump->rounds, 0); // the first request goes at once

    next().text = "2\n";
    rnd.UpdateBuffer(false);
    // The second update waits until 150 ms have passed since the first, pumping events meanwhile.
    EXPECT_GE(Clock::now() - first, 150ms);
    EXPECT_GT(pump->rounds, 0);
    EXPECT_GT(pump->paused, 0ms);
    // Only the second reply's value remains in the one-place buffer.
    EXPECT_EQ(Probe::vBuffer(rnd).texts(), std::vector<QString>{"2"});
    EXPECT_EQ(fakes.made.size(), 3u);
}

TEST_F(ServiceRules, withoutInterval_requestsFollowAtOnce)
{
    Probe::setServices(rnd, {keyedService()});
    rnd.BufferLenght = 1;
    for (int i = 0; i < 5; ++i) {
        next().text = "1\n";
        rnd.UpdateBuffer(false);
    }
    EXPECT_EQ(pump->rounds, 0);
    EXPECT_EQ(pump->paused, 0ms);
}

TEST_F(ServiceRules, closeDuringAPacedWait_abandonsItAndSendsNothing)
{
    ServiceInfo s = keyedService();
    // A minute's interval makes sure the second request is still waiting when the pump quits.
    s.Interval = 60'000;
    Probe::setServices(rnd, {s});
    rnd.BufferLenght = 1;
    next().text = "1\n";
    rnd.UpdateBuffer(false);
    auto& waiting = next();
    // Quitting on the third round ends the wait with WaitAbandoned, and the waiting request sees
    // no call at all, not even open.
    pump->onEvents = [&](int round) {
        if (round == 3)
            pump->requestQuit();
    };
    EXPECT_THROW(rnd.UpdateBuffer(false), WaitAbandoned);
    EXPECT_EQ(pump->rounds, 3);
    EXPECT_TRUE(waiting.calls.isEmpty());
}

// The refill a draw starts early does not jump the queue; the draw that needs it waits for it.
TEST(PacedDraws, sendOneRequestPerInterval)
{
    std::vector<Clock::time_point> sent;
    auto pump = std::make_shared<FakeEventPump>();
    pump->onEvents = [](int) { std::this_thread::sleep_for(1ms); };
    // Replies at once with four values and notes when it was sent.
    struct TimedRequest final : HttpRequest {
        explicit TimedRequest(std::vector<Clock::time_point>& log)
            : sent(log)
        {
        }
        void open(const QString&, const QString&, bool) override {}
        void send(const QString&) override { sent.push_back(Clock::now()); }
        int readyState() const override { return Done; }
        int status() const override { return 200; }
        QString transportError() const override { return {}; }
        QString responseText() const override { return QStringLiteral("1\n2\n3\n4\n"); }
        QByteArray responseBody() const override { return responseText().toUtf8(); }
        void setOnReadyStateChange(std::function<void()>) override {}
        std::vector<Clock::time_point>& sent;
    };
    // Each request the source makes is a new TimedRequest writing into the same log.
    clsTrueRnd rnd([&] { return std::make_shared<TimedRequest>(sent); }, pump);
    ServiceInfo s = keyedService();
    s.Interval = 100;
    Probe::setServices(rnd, {s});
    // Twelve draws from buffers of four need at least three requests, including the refill a draw
    // starts early.
    rnd.BufferLenght = 4;
    rnd.BufferAccuracy = 1;
    rnd.UpdateBuffer(false); // as Start does
    for (int i = 0; i < 12; ++i)
        EXPECT_GE(rnd.RandomNumber(), 0.0);
    ASSERT_GE(sent.size(), 3u);
    // Each send comes at least the interval after the one before.
    for (std::size_t k = 1; k < sent.size(); ++k)
        EXPECT_GE(sent[k] - sent[k - 1], 100ms) << "batch " << k;
    EXPECT_GT(pump->rounds, 0);
}

TEST_F(ServiceRules, retryAfter_on429Or503_holdsTheNextRequestBackAndSaysUntilWhen)
{
    struct Case {
        const char* name;
        int status;
        QString retryAfter;
        bool holds; // whether the next request waits about a second
    };
    // The HTTP date, written with the C locale's English day and month names, lies three seconds
    // ahead; a 500 with Retry-After, or a value that is neither a number nor a date, holds
    // nothing.
    const Case cases[] = {
        {"seconds429", 429, "1", true},
        {"httpDate503", 503,
         QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(3),
                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")),
         true},
        {"otherStatus", 500, "1", false},
        {"noNumber", 429, "soon", false},
    };
    for (const Case& c : cases) {
        // A fresh source per case, so one case's hold does not reach the next.
        clsTrueRnd fresh{fakes.factory(), pump};
        Probe::setServices(fresh, {keyedService()});
        fresh.BufferLenght = 1;
        Probe::oHttp(fresh) = fakes.factory()();
        auto& refused = static_cast<FakeHttpRequest&>(*Probe::oHttp(fresh));
        refused.httpStatus = c.status;
        refused.text = "slow down";
        refused.replyHeaders["retry-after"] = c.retryAfter;
        const QDateTime before = QDateTime::currentDateTime();
        const auto error = caught([&] { fresh.UpdateBuffer(false); });
        ASSERT_TRUE(error) << "case: " << c.name;
        const QString message = error->message();
        ASSERT_EQ(message.contains("no request to it before"), c.holds)
            << "case: " << c.name << ": " << message.toStdString();
        if (c.holds) {
            // The moment named lies between now and four seconds on, in local time with its
            // offset from UTC.
            const QString until = message.section(QStringLiteral("before "), 1).chopped(1);
            const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
            // The first 19 characters are the date and time in format; what follows is the offset
            // that zonedTime appends, checked by comparing the whole.
            const QDateTime at = QDateTime::fromString(until.left(19), format);
            ASSERT_TRUE(at.isValid()) << "case: " << c.name << ": " << message.toStdString();
            EXPECT_EQ(until, zonedTime(at, format)) << "case: " << c.name;
            // The bounds run from a second before the call, for rounding to whole seconds, to four
            // seconds after, for the three-second date plus slack.
            EXPECT_GE(at, before.addSecs(-1)) << "case: " << c.name;
            EXPECT_LE(at, before.addSecs(4)) << "case: " << c.name;
        }
        Probe::oHttp(fresh) = fakes.factory()();
        static_cast<FakeHttpRequest&>(*Probe::oHttp(fresh)).text = "1\n";
        const auto start = Clock::now();
        fresh.UpdateBuffer(false);
        // Half a second separates a held request, which waits about a second or more, from one
        // that goes at once.
        EXPECT_EQ(Clock::now() - start >= 500ms, c.holds) << "case: " << c.name;
    }
}

// ---------------------------------------------------------------- the pace across runs

// Replies at once: with the status given (a 503 asks for a pause of a second), and notes when
// it was sent, by the wall clock that the state file keeps.
struct ScriptedRequest final : HttpRequest {
    ScriptedRequest(int status, std::vector<qint64>& log)
        : httpStatus(status)
        , sent(log)
    {
    }
    void open(const QString&, const QString&, bool) override {}
    void send(const QString&) override { sent.push_back(QDateTime::currentMSecsSinceEpoch()); }
    int readyState() const override { return Done; }
    int status() const override { return httpStatus; }
    QString transportError() const override { return {}; }
    QString responseText() const override { return QStringLiteral("1\n2\n"); }
    QByteArray responseBody() const override { return responseText().toUtf8(); }
    QString responseHeader(const QString& name) const override
    {
        // Retry-After is "1" whatever the status, so only a 503 makes the pause; the header name
        // is matched without regard to case.
        return name.compare(QLatin1String("Retry-After"), Qt::CaseInsensitive) == 0 ? "1" : "";
    }
    void setOnReadyStateChange(std::function<void()>) override {}
    int httpStatus;
    std::vector<qint64>& sent;
};

// Two runs of a program one after the other: two random sources, each with its own store over
// one state file, or with none as before.
TEST(PaceAcrossRuns, theSecondRunKeepsTheFirstRunsHoldAndInterval_byTheServicesAddress)
{
    const ScopedVariable key(kVariable, kSecret);
    // The address keeps its placeholder; the record is found by it, so the file need not hold the
    // filled key.
    const QString address = QStringLiteral("http://127.0.0.1/%env:QUENLAR_TEST_KEY%/r");
    struct Case {
        const char* name;
        bool stored;
        int firstStatus;       // 503 holds the service for a second
        std::int32_t interval; // of both runs' entry
        QString secondName;    // the second run's entry, by name and address
        QString secondAddress;
        std::chrono::milliseconds wait; // the least time between the two requests
    };
    // A renamed entry at the same address inherits the hold and another address does not; without
    // a store, the second run goes at once whatever the first asked for.
    const Case cases[] = {
        {"pauseAskedFor", true, 503, 0, "keyed", address, 1s},
        {"interval", true, 200, 400, "keyed", address, 400ms},
        {"renamedEntryAtTheSameAddress", true, 503, 0, "renamed", address, 1s},
        {"otherAddress", true, 503, 0, "keyed", "http://127.0.0.1/other", 0ms},
        {"noIntervalNoPause", true, 200, 0, "keyed", address, 0ms},
        {"noStore_eachRunForgets", false, 503, 400, "keyed", address, 0ms},
    };
    for (const Case& c : cases) {
        QTemporaryDir state;
        ASSERT_TRUE(state.isValid());
        const QString file = state.filePath(QStringLiteral("pace.json"));
        std::vector<qint64> sent;
        // Each run gets its own pump and source, so the only link between runs is the state file,
        // when there is one.
        const auto run = [&](const QString& name, const QString& url, int status) {
            auto pump = std::make_shared<FakeEventPump>();
            pump->onEvents = [](int) { std::this_thread::sleep_for(1ms); };
            clsTrueRnd rnd([&] { return std::make_shared<ScriptedRequest>(status, sent); }, pump,
                           c.stored ? std::make_shared<PaceFile>(file) : nullptr);
            ServiceInfo s = keyedService();
            s.Name = name;
            s.URL = url;
            s.Interval = c.interval;
            Probe::setServices(rnd, {s});
            rnd.BufferLenght = 2;
            const auto error = caught([&] { rnd.UpdateBuffer(false); });
            // Only the 503 reply raises an error.
            EXPECT_EQ(error.has_value(), status != 200) << "case: " << c.name;
            return pump->rounds;
        };
        run(QStringLiteral("keyed"), address, c.firstStatus);
        // Read between the runs, before the second run can overwrite it.
        const PaceRecord record = PaceFile(file).read(address);
        const int rounds = run(c.secondName, c.secondAddress, 200);
        ASSERT_EQ(sent.size(), 2u) << "case: " << c.name;
        // The second run pumped events exactly when it had to wait.
        EXPECT_EQ(rounds > 0, c.wait > 0ms) << "case: " << c.name << ": waited for no reason";
        if (c.wait > 0ms && c.firstStatus == 503) {
            // The pause counts from the reply, which came after the send.
            ASSERT_TRUE(record.heldUntil) << "case: " << c.name;
            // The hold ends at least a second after the first send, and the second send comes no
            // sooner.
            EXPECT_GE(*record.heldUntil, sent[0] + 1000) << "case: " << c.name;
            EXPECT_GE(sent[1], *record.heldUntil) << "case: " << c.name;
        } else if (c.wait > 0ms) {
            // The interval counts from the moment the first run took its turn, just before it
            // sent.
            ASSERT_TRUE(record.lastRequest) << "case: " << c.name;
            // The turn is recorded no later than the send, and the second send comes at least the
            // interval after it.
            EXPECT_LE(*record.lastRequest, sent[0]) << "case: " << c.name;
            EXPECT_GE(sent[1], *record.lastRequest + c.interval) << "case: " << c.name;
        }

        QFile kept(file);
        if (!c.stored) {
            // Without a store, no state file is written at all.
            EXPECT_FALSE(kept.exists()) << "case: " << c.name;
            continue;
        }
        // Kept by the address as the catalogue writes it, never with the key.
        const QByteArray text = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
        EXPECT_FALSE(text.contains(kSecret.toUtf8())) << "case: " << c.name;
        if (c.wait > 0ms) {
            EXPECT_TRUE(text.contains(address.toUtf8())) << "case: " << c.name << "\n"
                                                         << text.toStdString();
        }
    }
}

} // namespace
