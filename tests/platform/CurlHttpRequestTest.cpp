// SPDX-License-Identifier: GPL-3.0-or-later
// CurlHttpRequest against loopback servers: methods, bodies, headers, states and kept connections.
#include "platform/curl/CurlHttpRequest.h"

#include "tests/support/CannedTcpServer.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ReadyStateLog.h"
#include "tests/support/SelfSignedCertificate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace quenlar {
namespace {

// Every request in these tests is expected to carry exactly this User-Agent. The value is built by
// joining the literal with the QUENLAR_VERSION macro at compile time.
const std::string kUserAgent = "Quenlar/" QUENLAR_VERSION;

// --- What reaches the server --------------------------------------------------------------

struct MethodCase {
    // Used both as the test's display name and as a printable identifier for the case.
    const char* name;
    // The method exactly as handed to open, in whatever case the case chooses.
    QString method;
    // The method the server must record, so a difference between this and method shows
    // normalisation.
    std::string wireMethod;
    // The text handed to send; an empty QString stands for no body.
    QString body;
    // The exact bytes the server must record as the body, for instance the UTF-8 encoding of the
    // text in method.
    std::string wireBody;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter in
// failure messages. Only the name is printed, so the QString fields need no printer of their own.
void PrintTo(const MethodCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestMethod : public ::testing::TestWithParam<MethodCase> {};

// Each case sends one synchronous request to a path with a query. It then checks the method as
// recorded by the server, the untouched path and query, and the body bytes. It also checks that no
// Expect header was added, which would make the client wait for a continue reply before sending
// the body.
TEST_P(CurlHttpRequestMethod, ArrivesAsAnXmlHttpRequestSendsIt)
{
    const MethodCase& c = GetParam();
    test::LoopbackHttpServer server;
    server.reply("/draw", 200, "ok");

    CurlHttpRequest request;
    // The last argument false makes the request synchronous, so send returns only once the reply
    // is in.
    request.open(c.method, server.url("/draw?n=3&max=49"), false);
    request.send(c.body);

    // An empty transportError means the transfer itself completed; status is checked separately.
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.status(), 200);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.wireMethod);
    EXPECT_EQ(received[0].path, "/draw");
    EXPECT_EQ(received[0].query, "n=3&max=49");
    EXPECT_EQ(received[0].body, c.wireBody);
    EXPECT_EQ(received[0].header("User-Agent"), kUserAgent);
    EXPECT_FALSE(received[0].hasHeader("Expect"));
}

// "numbers=" plus 3000 sevens makes a body of 3008 bytes. This gives the continue check a large
// body.
const std::string kLongForm = "numbers=" + std::string(3000, '7');

// The lambda names each instance after its case, so names must be unique and made only of letters,
// digits and underscores. Taken together, the cases show that GET and POST go in capitals whatever
// case they were given. GET drops its body. Text is sent as UTF-8, so "ä" becomes the two bytes C3
// A4. PUT and DELETE appear in capitals here because other methods keep their case.
INSTANTIATE_TEST_SUITE_P(
    Methods, CurlHttpRequestMethod,
    ::testing::Values(MethodCase{"get_lower_case_goes_in_capitals", "get", "GET", {}, ""},
                      MethodCase{"get_ignores_a_body", "Get", "GET", "ignored=1", ""},
                      MethodCase{"post_mixed_case_goes_in_capitals", "Post", "POST",
                                 "n=3&name=äöü€", "n=3&name=\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC"},
                      MethodCase{"post_sends_an_empty_body", "post", "POST", {}, ""},
                      MethodCase{"post_sends_a_long_body_without_waiting_for_continue", "POST",
                                 "POST", QString::fromStdString(kLongForm), kLongForm},
                      MethodCase{"put_in_capitals_with_body", "PUT", "PUT", "v=1", "v=1"},
                      MethodCase{"delete_in_capitals", "DELETE", "DELETE", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A POST with no body must still state Content-Length 0 rather than leave the length out.
TEST(CurlHttpRequest, EmptyPostBodyIsAnnouncedAsEmpty)
{
    test::LoopbackHttpServer server;
    server.reply("/form", 200, "ok");
    CurlHttpRequest request;
    request.open("POST", server.url("/form"), false);
    request.send({});

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Content-Length"), "0");
}

// One case for a method that is not GET or POST, checked against the raw bytes of the request.
struct RawMethodCase {
    const char* name;
    QString method;
    QString body;
    // The first line of the request as sent, up to but not including its CRLF.
    std::string requestLine;
    // Everything after the blank line that ends the headers.
    std::string bodyOnWire;
};

void PrintTo(const RawMethodCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestOtherMethod : public ::testing::TestWithParam<RawMethodCase> {};

// Methods other than GET and POST keep the case they were given; a strict server would
// refuse "Put", so these go to the canned server, which records the raw request.
TEST_P(CurlHttpRequestOtherMethod, IsSentAsWritten)
{
    // The canned server answers every connection with these fixed bytes and keeps the raw
    // requests. Content-Length 2 together with Connection: close lets the client know where the
    // reply ends.
    const RawMethodCase& c = GetParam();
    test::CannedTcpServer server(
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"});

    CurlHttpRequest request;
    request.open(c.method, server.url("/thing?id=7"), false);
    request.send(c.body);

    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line is the text before the first CRLF, for instance "Put /thing?id=7 HTTP/1.1".
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), c.requestLine);
    // The headers end at the first CRLF CRLF. The body starts four bytes later.
    const auto headEnd = requests[0].find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(requests[0].substr(headEnd + 4), c.bodyOnWire);
}

// "delete" goes out in lower case here, unlike "get" and "post", which the other suite shows in
// capitals.
INSTANTIATE_TEST_SUITE_P(
    Methods, CurlHttpRequestOtherMethod,
    ::testing::Values(
        RawMethodCase{"put_mixed_case_with_body", "Put", "v=2", "Put /thing?id=7 HTTP/1.1", "v=2"},
        RawMethodCase{"delete_lower_case", "delete", {}, "delete /thing?id=7 HTTP/1.1", ""},
        RawMethodCase{"unknown_method", "FROB", {}, "FROB /thing?id=7 HTTP/1.1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each method is refused without any connection being made. Afterwards the request is Done with
// status 0, and its transportError names the URL. The loop uses a fresh request for each method so
// that no state carries from one case to the next.
TEST(CurlHttpRequest, MethodThatIsNoTokenIsRefusedWithoutContactingTheServer)
{
    test::LoopbackHttpServer server;
    server.reply("/x", 200, "ok");
    // The first method holds CR LF and a second header line. The second is empty. The third
    // contains a space.
    const QString methods[] = {QStringLiteral("GET /y HTTP/1.1\r\nX-Injected: 1\r\n"),
                               QStringLiteral(""), QStringLiteral("GE T")};
    for (const QString& method : methods) {
        CurlHttpRequest request;
        request.open(method, server.url("/x"), false);
        request.send({});
        EXPECT_EQ(request.readyState(), HttpRequest::Done) << "case: " << method.toStdString();
        EXPECT_EQ(request.status(), 0) << "case: " << method.toStdString();
        EXPECT_TRUE(request.transportError().contains(server.url("/x")))
            << "case: " << method.toStdString();
    }
    // The server must have seen none of the three attempts.
    EXPECT_TRUE(server.received().empty());
}

// --- Synchronous and asynchronous filling ---------------------------------------------------

TEST(CurlHttpRequest, SynchronousSendReturnsWithTheReplyAndRunsNoEvents)
{
    test::LoopbackHttpServer server;
    server.reply("/numbers", 200, "4 8 15 16", "text/plain; charset=utf-8");
    CurlHttpRequest request;
    int notifications = 0;
    request.setOnReadyStateChange([&notifications] { ++notifications; });
    bool eventRan = false;
    // The lambda is queued on the application's event loop, so it can run only when this thread
    // processes events. Queuing it before send lets the test check whether send runs events.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&eventRan] { eventRan = true; }, Qt::QueuedConnection);

    request.open("GET", server.url("/numbers"), false);
    EXPECT_EQ(request.readyState(), HttpRequest::Opened);
    request.send({});

    // The queued lambda has not run, so the synchronous send finished without processing this
    // thread's events.
    EXPECT_FALSE(eventRan);
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "4 8 15 16");
    EXPECT_EQ(request.responseBody(), QByteArray("4 8 15 16"));

    // The queued lambda does run once events are processed, which shows the earlier false was not
    // caused by a broken queue.
    EXPECT_TRUE(test::processEventsUntil([&eventRan] { return eventRan; }, 5s));
    test::processEventsFor(50ms);
    EXPECT_EQ(notifications, 0);
}

struct AsyncCase {
    const char* name;
    // Sets the reply up on the server and gives the address to ask.
    std::function<QString(test::LoopbackHttpServer&)> prepare;
    // The readyState values the log must hold, in order.
    std::vector<int> states;
    // The status expected at the Done notification.
    int status;
    // The expected decoded text of the response.
    QString text;
    // Whether transportError must be non-empty and must name the URL.
    bool fails;
};

void PrintTo(const AsyncCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestAsync : public ::testing::TestWithParam<AsyncCase> {};

// The transfer runs on a worker thread. Notifications reach the owner only when it processes
// events, and they arrive in order with the reply already complete at state 4. No notification
// follows state 4.
TEST_P(CurlHttpRequestAsync, DeliversEachStateInOrderOnlyThroughTheEventLoop)
{
    const AsyncCase& c = GetParam();
    test::LoopbackHttpServer server;
    const QString url = c.prepare(server);
    CurlHttpRequest request;
    test::ReadyStateLog log;
    log.attach(request);

    request.open("GET", url, true);
    request.send({});
    // However long the worker has had, nothing shows until this thread runs its events.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(log.entries().empty());
    // Without events the state visible to the owner stays Opened too, not only the callbacks.
    EXPECT_EQ(request.readyState(), HttpRequest::Opened);

    // This runs events until the log holds state 4, and fails after 10 seconds.
    ASSERT_TRUE(test::processEventsUntil([&log] { return log.sawDone(); }, 10s));
    EXPECT_EQ(log.states(), c.states);
    const auto entries = log.entries();
    for (const auto& entry : entries) {
        // Every callback must have run on the thread that owns the request, not on the worker.
        EXPECT_TRUE(entry.onOwnerThread) << "state " << entry.readyState;
    }
    // At the state 4 notification the reply is already complete.
    const auto& done = entries.back();
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.text, c.text);
    EXPECT_EQ(done.error.isEmpty(), !c.fails) << done.error.toStdString();
    if (c.fails) {
        EXPECT_TRUE(done.error.contains(url)) << done.error.toStdString();
    }
    test::processEventsFor(100ms);
    // Another 100 ms of events must add no entry.
    EXPECT_EQ(log.entries().size(), entries.size()) << "nothing follows state 4";
}

// With a body the log holds 1, 2, 3, 4. With no body bytes the sequence has no 3. A redirect shows
// the same states as a plain reply, and its status and text come only from the final target. A
// refused connection gives 1 then 4, with status 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, CurlHttpRequestAsync,
    ::testing::Values(AsyncCase{"body",
                                [](test::LoopbackHttpServer& server) {
                                    server.reply("/r", 200, "23 42");
                                    return server.url("/r");
                                },
                                {1, 2, 3, 4},
                                200,
                                "23 42",
                                false},
                      AsyncCase{"empty_body",
                                [](test::LoopbackHttpServer& server) {
                                    server.reply("/r", 200, "");
                                    return server.url("/r");
                                },
                                {1, 2, 4},
                                200,
                                "",
                                false},
                      AsyncCase{"redirect_reports_only_the_final_headers",
                                [](test::LoopbackHttpServer& server) {
                                    server.handle("/old", [](const httplib::Request&,
                                                             httplib::Response& res) {
                                        res.set_redirect("/new");
                                        res.set_content("moved", "text/plain");
                                    });
                                    server.reply("/new", 200, "fresh");
                                    return server.url("/old");
                                },
                                {1, 2, 3, 4},
                                200,
                                "fresh",
                                false},
                      AsyncCase{"connection_refused",
                                [](test::LoopbackHttpServer&) {
                                    // closedLoopbackPort gives a loopback port that nothing
                                    // listens on, so the connect is refused at once.
                                    return QStringLiteral("http://127.0.0.1:%1/r")
                                        .arg(test::closedLoopbackPort());
                                },
                                {1, 4},
                                0,
                                "",
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply of "1\n2\n" sent a byte at a time over about the given time.
test::CannedTcpServer::Script slowReply(std::chrono::milliseconds over)
{
    // The reply is 42 bytes: a 17-byte status line, a 19-byte length header, a 2-byte blank line
    // and the 4-byte body.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n1\n2\n";
    // The per-byte pause is over divided by 42 in whole milliseconds. For example, 200 ms gives 4
    // ms a byte, about 168 ms in all, and 1000 ms gives 23 ms, about 966 ms.
    return {reply, over / int(reply.size())};
}

// finishHere runs an asynchronous transfer on the calling thread until it is done, within the
// given limit. It delivers states 1 to 4 itself, and the other queued event does not run
// meanwhile. That event runs only once events are processed afterwards, and no second round of
// notifications follows.
TEST(CurlHttpRequest, FinishHere_runsTheTransferToItsEnd_andTellsItsStatesAloneBeforeItReturns)
{
    test::CannedTcpServer server(slowReply(200ms));
    CurlHttpRequest request;
    test::ReadyStateLog log;
    log.attach(request);
    bool otherEventRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&otherEventRan] { otherEventRan = true; },
        Qt::QueuedConnection);
    request.open("GET", server.url("/slow"), true);
    request.send({});

    request.finishHere(20s);
    EXPECT_FALSE(otherEventRan);
    ASSERT_TRUE(log.sawDone());
    EXPECT_EQ(log.states(), (std::vector<int>{1, 2, 3, 4}));
    for (const auto& entry : log.entries())
        EXPECT_TRUE(entry.onOwnerThread) << "state " << entry.readyState;
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "1\n2\n");
    test::processEventsFor(50ms);
    EXPECT_TRUE(otherEventRan);
    EXPECT_EQ(log.states(), (std::vector<int>{1, 2, 3, 4})) << "nothing follows state 4";
}

TEST(CurlHttpRequest, FinishHere_pastItsPatience_leavesTheRestToAWorker)
{
    test::CannedTcpServer server(slowReply(1000ms));
    CurlHttpRequest request;
    test::ReadyStateLog log;
    log.attach(request);
    request.open("GET", server.url("/slow"), true);
    request.send({});

    request.finishHere(50ms);
    // sendPostedEvents delivers whatever has been posted so far. Done must still be missing,
    // because the rest of the transfer went back to the worker.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(log.sawDone());
    ASSERT_TRUE(test::processEventsUntil([&log] { return log.sawDone(); }, 10s));
    EXPECT_EQ(log.states().back(), HttpRequest::Done);
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "1\n2\n");
    // Nothing is left to run here.
    request.finishHere(1s);
    test::processEventsFor(50ms);
    EXPECT_EQ(log.states().back(), HttpRequest::Done);
}

// The limit of 300 ms is set after open and before send. The owner then stays away for 900 ms, and
// the reply, read by the worker, must still come through without a timeout error.
TEST(CurlHttpRequest, AnOwnerBusyElsewhere_hasItsReplyReadInTime_notTimedOut)
{
    test::LoopbackHttpServer server;
    server.reply("/r", 200, "ok");
    CurlHttpRequest request;
    request.open("GET", server.url("/r"), true);
    request.setTimeout(300ms);
    request.send({});
    // Neither events nor finishHere for longer than the time limit, as while writing to a
    // reader that has paused.
    std::this_thread::sleep_for(900ms);
    ASSERT_TRUE(test::processEventsUntil(
        [&request] { return request.readyState() == HttpRequest::Done; }, 10s));
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "ok");
}

// Response headers are looked up without regard to case. A header sent twice is joined with ", ",
// and a missing one gives an empty string. A second open drops the request headers set for the
// first request.
TEST(CurlHttpRequest, RequestHeadersGoAsSet_andAnOpenClearsThem)
{
    test::LoopbackHttpServer server;
    server.handle("/h", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Retry-After", "7");
        response.set_header("X-Twice", "a");
        response.set_header("X-Twice", "b");
        response.set_content("ok", "text/plain");
    });
    CurlHttpRequest request;
    request.open("post", server.url("/h"), false);
    request.setRequestHeader("x-api-key", "k1 k2");
    request.setRequestHeader("Content-Type", "application/json");
    request.send("{}");
    EXPECT_EQ(request.responseHeader("retry-after"), "7");
    EXPECT_EQ(request.responseHeader("X-TWICE"), "a, b");
    EXPECT_EQ(request.responseHeader("X-Missing"), "");
    request.open("get", server.url("/h"), false);
    request.send({});

    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].header("x-api-key"), "k1 k2");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    // The second request was opened afresh and set no header, so x-api-key must be absent.
    EXPECT_FALSE(received[1].hasHeader("x-api-key"));
}

// setRequestHeader throws std::logic_error before open. After open it also throws for a name with
// a space, an empty name, or a value holding CR LF or a bare LF. No send follows, so port 1 is
// never contacted.
TEST(CurlHttpRequest, HeaderThatCouldSplitTheRequestIsRefused)
{
    CurlHttpRequest request;
    EXPECT_THROW(request.setRequestHeader("x-key", "v"), std::logic_error); // before open
    request.open("get", "http://127.0.0.1:1/", false);
    for (const auto& [name, value] : {std::pair<QString, QString>{"x key", "v"},
                                      {"", "v"},
                                      {"x-key", "a\r\nHost: evil"},
                                      {"x-key", "a\nb"}})
        EXPECT_THROW(request.setRequestHeader(name, value), std::logic_error)
            << "case: " << name.toStdString() << "=" << value.toStdString();
}

// The object's own limit is 300 ms, and the reply takes about 966 ms. setTimeout(20s) after the
// first open lets that request finish. The next open restores the 300 ms limit, so the same reply
// then times out.
TEST(CurlHttpRequest, TimeLimitHoldsForTheRequestOpenedLast_andAnOpenRestoresTheObjectsOwn)
{
    // A reply that takes about a second, byte by byte: past the object's own limit, well within
    // the one set for the request.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n1\n2\n";
    // Here 1000 ms divided by the 42 bytes gives a pause of 23 ms between bytes.
    test::CannedTcpServer server({reply, std::chrono::milliseconds(1000 / int(reply.size()))});
    CurlOptions options;
    options.totalTimeout = 300ms;
    CurlHttpRequest request(options);

    request.open("GET", server.url("/slow"), false);
    request.setTimeout(20s);
    request.send({});
    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseText(), "1\n2\n");

    request.open("GET", server.url("/slow"), false);
    request.send({});
    EXPECT_TRUE(request.transportError().contains("Timeout was reached"))
        << request.transportError().toStdString();
}

TEST(CurlHttpRequest, WhileASynchronousTransferWaits_theCallerHearsOfIt_andMayAbandonIt)
{
    // This server accepts the connection, sends nothing and holds it open, so the transfer can
    // only wait.
    test::CannedTcpServer silent({"", 0ms, test::CannedTcpServer::Ending::Hold});
    int calls = 0;
    CurlOptions options;
    // The 20-second limit is far beyond what the test takes, so the stop must come from the
    // callback rather than a timeout.
    options.totalTimeout = 20s;
    // The callback returns true on calls 1 and 2 and false on call 3. The false return abandons
    // the transfer, which is why calls ends at exactly 3.
    options.whileWaiting = [&calls] { return ++calls < 3; };
    CurlHttpRequest request(options);
    request.open("GET", silent.url("/stall"), false);
    request.send({});
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    EXPECT_EQ(request.status(), 0);
    EXPECT_TRUE(request.transportError().contains("was cancelled"))
        << request.transportError().toStdString();

    // An asynchronous transfer waits on its own thread, where the caller is not.
    test::LoopbackHttpServer server;
    server.reply("/r", 200, "ok");
    calls = 0;
    request.open("GET", server.url("/r"), true);
    request.send({});
    EXPECT_TRUE(test::processEventsUntil(
        [&request] { return request.readyState() == HttpRequest::Done; }, 10s));
    EXPECT_EQ(request.responseText(), "ok");
    // whileWaiting is never called for an asynchronous transfer.
    EXPECT_EQ(calls, 0);
}

// setTimeout throws std::logic_error before open, and also for zero or a negative duration.
TEST(CurlHttpRequest, TimeLimitOutsideOpenAndSendOrNotPositive_isRefused)
{
    CurlHttpRequest request;
    EXPECT_THROW(request.setTimeout(5s), std::logic_error); // before open
    request.open("GET", "http://127.0.0.1:1/", false);
    EXPECT_THROW(request.setTimeout(0ms), std::logic_error);
    EXPECT_THROW(request.setTimeout(-1ms), std::logic_error);
}

// send needs a matching open. A second send after a completed one throws too, and the server sees
// only the first request.
TEST(CurlHttpRequest, SendWithoutOpenThrows)
{
    test::LoopbackHttpServer server;
    server.reply("/r", 200, "ok");
    CurlHttpRequest fresh;
    EXPECT_THROW(fresh.send({}), std::logic_error);

    CurlHttpRequest used;
    used.open("GET", server.url("/r"), false);
    used.send({});
    EXPECT_THROW(used.send({}), std::logic_error);
    EXPECT_EQ(server.received().size(), 1u);
}

// --- Decoding -------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // The Content-Type header the server sends, whose charset parameter is tried first.
    std::string contentType;
    // The raw body bytes, which responseBody must return unchanged.
    std::string body;
    // The text that responseText must give.
    QString text;
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The charset parameter decides first, then a byte order mark, and UTF-8 is used otherwise.
// responseTextTask is taken before responseText and is run on another thread. It must give the
// same text.
TEST_P(CurlHttpRequestDecoding, DecodesByCharsetThenByteOrderMarkThenUtf8)
{
    const DecodeCase& c = GetParam();
    test::LoopbackHttpServer server;
    server.reply("/text", 200, c.body, c.contentType);
    CurlHttpRequest request;
    request.open("GET", server.url("/text"), false);
    request.send({});

    EXPECT_EQ(request.transportError(), QString());
    EXPECT_EQ(request.responseBody(), QByteArray::fromStdString(c.body));
    // The task decodes alike, on another thread.
    auto task = request.responseTextTask();
    EXPECT_EQ(request.responseText(), c.text);
    EXPECT_EQ(request.contentType(), QString::fromStdString(c.contentType));
    QString decodedAside;
    // join completes before the comparison, so decodedAside is fully written when it is read.
    std::thread([&] { decodedAside = task(); }).join();
    EXPECT_EQ(decodedAside, c.text);
}

// The s suffix makes std::string literals that keep their embedded NUL bytes. In "\0004" the octal
// escape takes three zeros, so the literal is a NUL followed by '4'. Under ISO-8859-1 byte 0x80
// gives U+0080, while windows-1252 gives "€", and its unmapped 0x81 passes through as U+0081. A
// byte order mark is honoured even under application/json. An unknown charset falls back to UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Charsets, CurlHttpRequestDecoding,
    ::testing::Values(
        DecodeCase{"utf8_charset", "text/plain; charset=utf-8", "\xC3\xA4\xE2\x82\xAC", u"ä€"_qs},
        DecodeCase{"quoted_upper_case_charset", "text/plain; Charset=\"UTF-8\"", "\xC3\xA4",
                   u"ä"_qs},
        DecodeCase{"utf16le_charset", "text/plain; charset=utf-16le", "4\0002\0"s, u"42"_qs},
        DecodeCase{"utf16be_charset", "text/plain;charset=UTF-16BE", "\0004\0002"s, u"42"_qs},
        DecodeCase{"utf32le_charset", "text/plain; charset=utf-32le", "7\0\0\0"s, u"7"_qs},
        DecodeCase{"latin1_charset", "text/html; charset=ISO-8859-1", "caf\xE9 \x80",
                   u"café \u0080"_qs},
        DecodeCase{"us_ascii_charset", "text/plain; charset=us-ascii", "1\xB0", u"1°"_qs},
        DecodeCase{"windows_1252_charset", "text/plain; charset=windows-1252",
                   "\x80 \x93x\x94 \x81 \xE9", u"€ “x” \u0081 é"_qs},
        DecodeCase{"utf8_byte_order_mark", "text/plain", "\xEF\xBB\xBF\xC3\xA4", u"ä"_qs},
        DecodeCase{"utf16be_byte_order_mark", "application/json", "\xFE\xFF\0004\0002"s, u"42"_qs},
        DecodeCase{"utf32le_byte_order_mark", "text/plain",
                   "\xFF\xFE\0\0"
                   "9\0\0\0"s,
                   u"9"_qs},
        DecodeCase{"unknown_charset_reads_as_utf8", "text/plain; charset=x-unknown", "\xC3\xA4",
                   u"ä"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A synchronous send in two halves ----------------------------------------------------

// --- Kept connections -----------------------------------------------------------------------

struct KeptCase {
    const char* name;
    // When true the server speaks TLS with a self-signed certificate, which caFile makes trusted.
    bool tls;
    std::vector<bool> async; // one request object per entry, in turn
    bool oneFactory;         // all made by one factory, or each by its own
    int connections;         // what the server accepts for them
};

void PrintTo(const KeptCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestKept : public ::testing::TestWithParam<KeptCase> {};

// Requests are sent one after another, each waited on until Done. Then the test counts both
// requests received and connections accepted. With one factory every request shares a single
// connection. With a factory per request each opens its own connection.
TEST_P(CurlHttpRequestKept, ObjectsOfOneFactoryReuseTheConnection)
{
    const KeptCase& c = GetParam();
    std::unique_ptr<test::SelfSignedCertificate> certificate;
    std::unique_ptr<test::LoopbackHttpServer> server;
    CurlOptions options;
    options.connectTimeout = 5s;
    options.totalTimeout = 10s;
    if (c.tls) {
        certificate = std::make_unique<test::SelfSignedCertificate>();
        server = std::make_unique<test::LoopbackHttpServer>(*certificate);
        options.caFile = certificate->certificatePath();
    } else {
        server = std::make_unique<test::LoopbackHttpServer>();
    }
    server->reply("/draw", 200, "4 8 15");
    // Calling a factory makes a new request object. All objects from this shared one may reuse its
    // connections.
    const HttpRequestFactory shared = curlRequestFactory(options);

    for (std::size_t k = 0; k < c.async.size(); ++k) {
        // When oneFactory is false, a new factory is made and called at once, so nothing is shared
        // with earlier requests.
        const auto request = c.oneFactory ? shared() : curlRequestFactory(options)();
        request->open("GET", server->url("/draw"), c.async[k]);
        request->send({});
        // A synchronous request is already Done when send returns, so only asynchronous ones need
        // events here.
        ASSERT_TRUE(test::processEventsUntil(
            [&request] { return request->readyState() == HttpRequest::Done; }, 10s))
            << "request " << k;
        EXPECT_EQ(request->transportError(), QString()) << "request " << k;
        EXPECT_EQ(request->responseText(), "4 8 15") << "request " << k;
    }
    EXPECT_EQ(server->received().size(), c.async.size());
    EXPECT_EQ(server->acceptedConnections(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, CurlHttpRequestKept,
    ::testing::Values(
        KeptCase{"tls_synchronous", true, {false, false, false, false}, true, 1},
        KeptCase{"tls_asynchronous", true, {true, true, true, true}, true, 1},
        KeptCase{"tls_mixed", true, {false, true, false, true}, true, 1},
        KeptCase{"plain_http", false, {false, true, false}, true, 1},
        KeptCase{"tls_separate_factories_share_nothing", true, {false, false, false}, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The objects of one factory take over the handles of earlier transfers: nothing of a request
// may reach the one after it.
TEST(CurlHttpRequestKept, NothingOfOneRequestReachesTheNext)
{
    test::LoopbackHttpServer server;
    server.reply("/draw", 200, "4 8 15");
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/draw").arg(test::closedLoopbackPort());
    CurlOptions options;
    options.connectTimeout = 5s;
    options.totalTimeout = 10s;
    const HttpRequestFactory factory = curlRequestFactory(options);

    struct Step {
        QString method;
        QString url;
        bool async;
        QString header; // sent as X-Key when not empty
        QString body;
    };
    const QString draw = server.url("/draw");
    const std::vector<Step> steps{
        {"POST", draw, false, "k1", "a=1"}, {"HEAD", draw, true, {}, {}},
        {"GET", draw, false, {}, {}},       {"PUT", draw, true, "k2", "b"},
        {"GET", refused, false, {}, {}},    {"GET", draw, true, {}, {}},
        {"GET", draw, false, {}, {}},
    };
    // The number of requests the server should have seen so far. The refused step is not counted.
    std::size_t served = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        const auto request = factory();
        request->open(step.method, step.url, step.async);
        if (!step.header.isEmpty())
            request->setRequestHeader("X-Key", step.header);
        request->send(step.body);
        ASSERT_TRUE(test::processEventsUntil(
            [&request] { return request->readyState() == HttpRequest::Done; }, 10s))
            << "request " << k;
        if (step.url == refused) {
            EXPECT_TRUE(request->transportError().contains(refused))
                << "request " << k << ": " << request->transportError().toStdString();
            // The refused request never reached the server, so there is nothing of it to check
            // there.
            continue;
        }
        EXPECT_EQ(request->transportError(), QString()) << "request " << k;
        // A HEAD reply has no body, so its text is empty.
        EXPECT_EQ(request->responseText(), step.method == "HEAD" ? "" : "4 8 15")
            << "request " << k;
        const auto received = server.received();
        ASSERT_EQ(received.size(), ++served) << "request " << k;
        const test::ReceivedRequest& got = received.back();
        EXPECT_EQ(got.method, step.method.toStdString()) << "request " << k;
        EXPECT_EQ(got.body, step.body.toStdString()) << "request " << k;
        // Steps without a header expect an empty value, so an X-Key left from an earlier step
        // fails here.
        EXPECT_EQ(got.header("X-Key"), step.header.toStdString()) << "request " << k;
        EXPECT_EQ(got.header("User-Agent"), kUserAgent) << "request " << k;
    }
    // Six requests were served over one accepted connection, even with the refused request between
    // them.
    EXPECT_EQ(server.acceptedConnections(), 1);
}

} // namespace
} // namespace quenlar
