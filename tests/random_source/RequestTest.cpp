// SPDX-License-Identifier: GPL-3.0-or-later
// Building and sending a service's request and completing it, against fake request objects.
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quenlar;
using namespace quenlar::test;

namespace {

using Probe = clsTrueRndProbe;

// Same shape as the plan tests' service, with defaults of a synchronous GET whose data is
// "n=%amount%" and number limits of -5 to 250.
ServiceInfo service(QString type = QStringLiteral("get"),
                    QString data = QStringLiteral("n=%amount%"), bool async = false)
{
    ServiceInfo s = test::lineService(QStringLiteral("svc"), QStringLiteral("http://127.0.0.1/r"));
    s.RequestType = std::move(type);
    s.Async = async;
    s.Data = std::move(data);
    s.Number = {-5, 250};
    return s;
}

class Request : public ::testing::Test {
protected:
    // Each test starts with a one-service catalogue, installed through the probe.
    Request() { Probe::setServices(rnd, {service()}); }

    // The request object the random source will use next, made on demand.
    FakeHttpRequest& next()
    {
        if (!Probe::oHttp(rnd))
            Probe::oHttp(rnd) = fakes.factory()();
        return static_cast<FakeHttpRequest&>(*Probe::oHttp(rnd));
    }

    // The texts held in the random source's buffer.
    std::vector<QString> values() const { return Probe::vBuffer(rnd).texts(); }

    // fakes and pump are declared before rnd, so they are constructed before rnd's initializer
    // uses them.
    FakeHttpFactory fakes;
    std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
    clsTrueRnd rnd{fakes.factory(), pump};
};

// Each case builds its own random source, whose factory and first request both answer "1\n", so
// UpdateBuffer completes and BufferLenght shows the fitted length. With reversed limits {5, 1}, 2
// and 3 give 5, and 6 gives 1.
TEST(ClampToRange, fitsTheValueMinFirst)
{
    struct Case {
        std::int32_t value;
        LimitRange range;
        std::int32_t expected;
    };
    const Case cases[] = {{0, {1, 100}, 1},  {50, {1, 100}, 50}, {101, {1, 100}, 100},
                          {-7, {-5, 5}, -5}, {9, {9, 9}, 9},     {0, {9, 9}, 9},
                          {2, {5, 1}, 5},    {6, {5, 1}, 1},     {3, {5, 1}, 5}};
    for (const auto& c : cases) {
        ServiceInfo s = service();
        s.Amount = c.range;
        // Built with a factory but without an event pump, which a synchronous fill does not need.
        clsTrueRnd rnd{[] {
            auto r = std::make_shared<FakeHttpRequest>();
            r->text = "1\n";
            return r;
        }};
        Probe::oHttp(rnd) = std::make_shared<FakeHttpRequest>();
        static_cast<FakeHttpRequest&>(*Probe::oHttp(rnd)).text = "1\n";
        Probe::setServices(rnd, {s});
        rnd.BufferLenght = c.value;
        rnd.UpdateBuffer(false);
        EXPECT_EQ(rnd.BufferLenght, c.expected)
            << "case: " << c.value << " in " << c.range.Min << ".." << c.range.Max;
    }
}

struct FormCase {
    const char* name;
    QString type;
    QString data;
    std::int32_t length;
    // The expected "open" line of the request log.
    QString open;
    QString send;
    // The expected BufferLenght after the fill, fitted into the amount limits.
    std::int32_t lengthAfter;
};

class RequestForm : public Request, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RequestForm, joinsAddressAndBodyAsTheyStand)
{
    const FormCase& c = GetParam();
    Probe::setServices(rnd, {service(c.type, c.data)});
    rnd.BufferLenght = c.length;
    auto& request = next();
    request.text = "1\n2\n";
    rnd.UpdateBuffer(false);
    // A synchronous fill logs "handler cleared", then open, then send, and never sets a handler.
    EXPECT_EQ(request.calls, (QStringList{"handler cleared", c.open, c.send}));
    EXPECT_EQ(rnd.BufferLenght, c.lengthAfter);
}

// Nothing is percent-encoded, so "q=a b" keeps its space. In "%count%=%upperlimit%%", only
// %upperlimit% is filled, leaving "%count%=250%".
const FormCase formCases[] = {
    {"get", "get", "n=%amount%&min=%lowerlimit%&max=%upperlimit%", 10,
     "open get http://127.0.0.1/r?n=10&min=-5&max=250 sync", "send ", 10},
    {"postKeepsLetterCase", "Post", "n=%amount%", 10, "open Post http://127.0.0.1/r sync",
     "send n=10", 10},
    {"getInCapitals", "GET", "x", 10, "open GET http://127.0.0.1/r?x sync", "send ", 10},
    {"emptyTemplateGet", "get", "", 10, "open get http://127.0.0.1/r? sync", "send ", 10},
    {"emptyTemplatePost", "post", "", 10, "open post http://127.0.0.1/r sync", "send ", 10},
    {"placeholderTwiceAndInCapitals", "get", "a=%AMOUNT%&b=%Amount%&c=%amount", 7,
     "open get http://127.0.0.1/r?a=7&b=7&c=%amount sync", "send ", 7},
    {"unknownWordStays", "get", "%count%=%upperlimit%%", 7,
     "open get http://127.0.0.1/r?%count%=250% sync", "send ", 7},
    {"nothingEncoded", "get", "q=a b&c=%lowerlimit%", 7,
     "open get http://127.0.0.1/r?q=a b&c=-5 sync", "send ", 7},
    {"lengthZeroRaisedToMin", "get", "n=%amount%", 0, "open get http://127.0.0.1/r?n=1 sync",
     "send ", 1},
    {"lengthAboveMaxLowered", "post", "n=%amount%", 5000, "open post http://127.0.0.1/r sync",
     "send n=100", 100},
};

INSTANTIATE_TEST_SUITE_P(Table, RequestForm, ::testing::ValuesIn(formCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Request, synchronousFill_takesTheReplyBeforeReturning)
{
    // After the fill, bWaiting is false and the request object has been replaced by a new one from
    // the factory.
    rnd.BufferLenght = 3;
    auto& request = next();
    request.text = "4\n5\n6\n";
    rnd.UpdateBuffer(false);
    EXPECT_EQ(values(), (std::vector<QString>{"4", "5", "6"}));
    EXPECT_FALSE(Probe::bWaiting(rnd));
    EXPECT_NE(Probe::oHttp(rnd).get(), &request); // renewed
}

TEST_F(Request, typeOtherThanGetOrPost_raisesAndSendsNothing)
{
    // Each type is refused with InvalidArgument. The log shows only "handler cleared", so the
    // handler is cleared before the type is checked, and nothing is opened or sent.
    for (const char* type : {" get", "put", ""}) {
        Probe::setServices(rnd, {service(type)});
        // Resetting makes next() install a fresh fake, so each type's log starts empty.
        Probe::oHttp(rnd).reset();
        auto& request = next();
        try {
            rnd.UpdateBuffer();
            ADD_FAILURE() << "no error for " << type;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
            EXPECT_TRUE(e.message().contains(QString("\"%1\"").arg(type))) << e.what();
        }
        EXPECT_EQ(request.calls, QStringList{"handler cleared"}) << type;
        EXPECT_FALSE(Probe::bWaiting(rnd));
    }
}

TEST_F(Request, serviceOutsideTheCatalogue_failsBeforeAnythingChanges)
{
    // Index 2 is outside the one-service catalogue. The fill fails before the handler is cleared
    // and before the length is fitted, which leaves 0 rather than raising it to 1.
    rnd.CurrentService = 2;
    rnd.BufferLenght = 0;
    auto& request = next();
    EXPECT_EQ(kindOf([&] { rnd.UpdateBuffer(); }), ErrorKind::SubscriptOutOfRange);
    EXPECT_TRUE(request.calls.isEmpty());
    EXPECT_EQ(rnd.BufferLenght, 0);
}

TEST_F(Request, asynchronous_setsTheHandlerAfterSendAndCompletesThroughIt)
{
    Probe::setServices(rnd, {service("get", "n=%amount%", true)});
    rnd.BufferLenght = 2;
    auto& request = next();
    // Keeps the fake pending after send, so completion arrives only through advance.
    request.completeOnSend = false;
    rnd.UpdateBuffer();
    // For an async request, the handler is set after send, and the source waits for it.
    EXPECT_EQ(request.calls,
              (QStringList{"handler cleared", "open get http://127.0.0.1/r?n=2 async", "send ",
                           "handler set"}));
    EXPECT_TRUE(Probe::bWaiting(rnd));

    // Below 4 nothing happens, not even for the window's call.
    request.advance(HttpRequest::Loading);
    rnd.UpdateBuffer(false);
    EXPECT_TRUE(Probe::bWaiting(rnd));
    EXPECT_EQ(request.calls.size(), 4);

    // Keeping a reference keeps the old object alive, so its address cannot be reused by the new
    // one and make the comparison below pass or fail by chance.
    auto keep = Probe::oHttp(rnd); // the notification replaces it
    request.text = "8\n9\n";
    request.advance(HttpRequest::Done);
    EXPECT_FALSE(Probe::bWaiting(rnd));
    EXPECT_EQ(values(), (std::vector<QString>{"8", "9"}));
    EXPECT_NE(Probe::oHttp(rnd), keep);

    // The next call sends a new request.
    auto& again = next();
    rnd.UpdateBuffer();
    EXPECT_TRUE(again.calls.contains("handler set"));
}

TEST_F(Request, windowCallOnAnAsynchronousService_isSynchronous_andTakesACompletedReply)
{
    // The window call UpdateBuffer(false) opens a synchronous request even on an async service.
    Probe::setServices(rnd, {service("get", "", true)});
    auto& request = next();
    request.text = "1\n";
    rnd.UpdateBuffer(false);
    EXPECT_FALSE(Probe::bWaiting(rnd));
    EXPECT_EQ(values(), std::vector<QString>{"1"});

    auto& second = next();
    second.completeOnSend = false;
    rnd.UpdateBuffer();
    ASSERT_TRUE(Probe::bWaiting(rnd));
    // The state is set directly rather than through advance, so the handler never runs. The next
    // window call must then take the reply as it stands, without opening a synchronous request.
    second.state = HttpRequest::Done; // complete, its notification not yet delivered
    second.text = "2\n";
    rnd.UpdateBuffer(false);
    EXPECT_FALSE(Probe::bWaiting(rnd));
    EXPECT_EQ(values(), std::vector<QString>{"2"});
    EXPECT_FALSE(second.calls.contains("open get http://127.0.0.1/r? sync"));
}

struct ReplyFault {
    const char* name;
    // A status of 0 together with transport text stands for a failure to reach the server.
    int status;
    QString transport;
    QString text;
    // Text the error message must contain.
    const char* mentions;
};

const ReplyFault replyFaults[] = {
    {"serverError", 503, "", "Error: quota exceeded", "503"},
    {"notFound", 404, "", "", "404"},
    {"transport", 0, "http://127.0.0.1/r: Couldn't connect to server", "", "Couldn't connect"},
};

TEST_F(Request, synchronousFailure_raisesAndKeepsBufferPositionAndRequest)
{
    for (const auto& f : replyFaults) {
        Probe::oHttp(rnd).reset();
        // First fills the buffer with "7" through a working request, then moves the position to 1
        // before the failing fill.
        next().text = "7\n";
        rnd.UpdateBuffer(false);
        Probe::nBufferPos(rnd) = 1;
        auto& request = next();
        request.httpStatus = f.status;
        request.transport = f.transport;
        request.text = f.text;
        try {
            rnd.UpdateBuffer(false);
            ADD_FAILURE() << "case: " << f.name;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::RequestFailed) << "case: " << f.name;
            EXPECT_TRUE(e.message().contains(f.mentions)) << e.what();
        }
        // On failure, the buffer, its position and the failed request object all stay as they
        // were, unlike a success, which renews the request.
        EXPECT_EQ(values(), std::vector<QString>{"7"}) << "case: " << f.name;
        EXPECT_EQ(Probe::nBufferPos(rnd), 1) << "case: " << f.name;
        EXPECT_EQ(Probe::oHttp(rnd).get(), &request) << "case: " << f.name;
        EXPECT_FALSE(Probe::bWaiting(rnd));
    }
}

TEST_F(Request, asynchronousFailure_endsTheRequestAndReportsOnce)
{
    Probe::setServices(rnd, {service("get", "", true)});
    std::vector<QString> reports;
    // Async failures cannot be thrown to a caller, so they go to this handler, once per failed
    // reply.
    rnd.setAsyncErrorHandler([&](const Error& e) { reports.push_back(e.message()); });
    for (const auto& f : replyFaults) {
        auto& request = next();
        request.completeOnSend = false;
        rnd.UpdateBuffer();
        ASSERT_TRUE(Probe::bWaiting(rnd));
        request.httpStatus = f.status;
        request.transport = f.transport;
        request.text = f.text;
        const auto failed = Probe::oHttp(rnd);
        request.advance(HttpRequest::Done);
        EXPECT_FALSE(Probe::bWaiting(rnd)) << "case: " << f.name;
        EXPECT_NE(Probe::oHttp(rnd), failed) << "case: " << f.name;
        // After an async failure, the request is replaced, waiting ends and the buffer holds
        // nothing.
        EXPECT_TRUE(Probe::vBuffer(rnd).holdsNothing()) << "case: " << f.name;
    }
    ASSERT_EQ(reports.size(), std::size(replyFaults));
    EXPECT_TRUE(reports[0].contains("503"));
}

TEST_F(Request, unreadableAsynchronousReply_isTakenAgainWithTheSettingsCurrentThen)
{
    ServiceInfo s = service("get", "", true);
    s.Method = ReadMethod::Markers;
    s.BeginMark = "[";
    s.EndMark = "]";
    s.Delimiter = "%2C";
    Probe::setServices(rnd, {s});
    int reports = 0;
    rnd.setAsyncErrorHandler([&](const Error&) { ++reports; });
    // With marks "[" and "]", the reply "<1,2>" cannot be read. It is reported once, while the
    // source keeps waiting and keeps the same request, so the reply can be taken again.
    auto& request = next();
    request.completeOnSend = false;
    rnd.UpdateBuffer();
    const auto held = Probe::oHttp(rnd);
    request.text = "<1,2>";
    request.advance(HttpRequest::Done);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(Probe::bWaiting(rnd));
    EXPECT_EQ(Probe::oHttp(rnd), held);

    s.BeginMark = "<";
    s.EndMark = ">";
    Probe::setServices(rnd, {s});
    // With the marks changed to "<" and ">", the held reply is read with the settings current now,
    // giving 1 and 2 from a single send.
    rnd.UpdateBuffer(false); // takes the same reply, sends nothing
    EXPECT_FALSE(Probe::bWaiting(rnd));
    EXPECT_EQ(values(), (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(request.calls.count("send "), 1);
}

TEST_F(Request, destroyingTheRandomSource_removesItsHandler)
{
    auto request = std::make_shared<FakeHttpRequest>();
    request->completeOnSend = false;
    {
        // The factory captures the request and always returns the same object, which the test
        // still holds after the source is gone.
        clsTrueRnd local{[request] { return request; }, pump};
        Probe::setServices(local, {service("get", "", true)});
        local.UpdateBuffer();
        ASSERT_TRUE(request->handler);
    }
    // Leaving the scope destroyed the source while its async request was pending, and that removed
    // the handler from the request.
    EXPECT_FALSE(request->handler);
}

} // namespace

namespace {

// A random source made without its outside world reads its catalogue but cannot fetch or
// wait; it says so instead of reaching for a transport of its own.
TEST(WithoutOutsideWorld, fetchAndWait_raiseObjectNotSet)
{
    // A default-constructed source has no request factory, so a fetch raises ObjectNotSet.
    clsTrueRnd rnd;
    Probe::setServices(rnd, {service()});
    rnd.BufferLenght = 10;
    rnd.BufferAccuracy = 1;
    try {
        rnd.UpdateBuffer(false);
        ADD_FAILURE() << "a fetch without a request factory raised nothing";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(QStringLiteral("no HTTP request object")))
            << e.message().toStdString();
    }

    FakeHttpFactory fakes;
    // This source has a factory but no event pump.
    clsTrueRnd noPump{fakes.factory()};
    Probe::setServices(noPump,
                       {service(QStringLiteral("get"), QStringLiteral("n=%amount%"), true)});
    noPump.BufferLenght = 10;
    noPump.BufferAccuracy = 1;
    // The position equals BufferLenght, so the buffer is used up. On an async service the draw
    // would have to wait, which it cannot do without a pump.
    Probe::nBufferPos(noPump) = 10; // the buffer is used up: the draw must wait
    try {
        noPump.RandomNumber();
        ADD_FAILURE() << "a draw that must wait, without an event pump, raised nothing";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(QStringLiteral("event pump")))
            << e.message().toStdString();
    }
}

} // namespace
