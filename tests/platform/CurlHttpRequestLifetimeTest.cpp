// SPDX-License-Identifier: GPL-3.0-or-later
// CurlHttpRequest destroyed, reopened or resent at any moment of a transfer, also from its handler.
#include "platform/curl/CurlHttpRequest.h"

#include "tests/support/CannedTcpServer.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ReadyStateLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

using Ending = test::CannedTcpServer::Ending;

// The head promises 100000 bytes, far more than any script sends, so the transfer stays open.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";

// Holds its request the way the window's random source does, and is what the handler
// reaches back into.
struct Owner {
    // The owner clears the shared flag when destroyed. A handler holding only a raw pointer can
    // test the flag before touching the owner.
    explicit Owner(std::shared_ptr<bool> alive)
        : alive(std::move(alive))
    {
    }
    ~Owner() { *alive = false; }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    std::shared_ptr<bool> alive;
    std::shared_ptr<HttpRequest> request;
    std::vector<int> states;
};

// destroyAfter is compared with ready states: 1 Opened, 2 HeadersReceived, 3 Loading.
struct MidTransferCase {
    const char* name;
    test::CannedTcpServer::Script script;
    // The last state seen before the owner goes; 0 destroys it right after send.
    int destroyAfter;
};

void PrintTo(const MidTransferCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestMidTransfer : public ::testing::TestWithParam<MidTransferCase> {};

TEST_P(CurlHttpRequestMidTransfer, DestroyingTheOwnerStopsTheWorkerPromptlyAndSilently)
{
    const MidTransferCase& c = GetParam();
    test::CannedTcpServer server(c.script);
    auto alive = std::make_shared<bool>(true);
    auto lateCalls = std::make_shared<int>(0);
    auto owner = std::make_unique<Owner>(alive);
    owner->request = curlRequestFactory()();
    // A call after the owner is gone is counted and returns without dereferencing raw.
    owner->request->setOnReadyStateChange([raw = owner.get(), alive, lateCalls] {
        if (!*alive) {
            ++*lateCalls;
            return;
        }
        raw->states.push_back(raw->request->readyState());
    });
    owner->request->open("GET", server.url("/slow"), true);
    owner->request->send({});
    // Waits until the latest recorded state is the chosen one; 0 skips the wait.
    if (c.destroyAfter > 0) {
        ASSERT_TRUE(test::processEventsUntil(
            [&owner, &c] {
                return !owner->states.empty() && owner->states.back() == c.destroyAfter;
            },
            10s));
    }

    const auto started = std::chrono::steady_clock::now();
    // Dropping the owner drops its request. This must return within a second rather than wait for
    // a transfer the server holds open.
    owner.reset();
    const auto destroyTook = std::chrono::steady_clock::now() - started;
    EXPECT_LT(destroyTook, 1s) << "the destructor waited for the transfer";

    // 300 ms of event processing gives any late notification time to arrive and be counted.
    test::processEventsFor(300ms);
    EXPECT_EQ(*lateCalls, 0);
    // The transfer itself ended too: the server saw the client leave.
    EXPECT_TRUE(test::processEventsUntil([&server] { return server.openConnections() == 0; }, 2s));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CurlHttpRequestMidTransfer,
    ::testing::Values(
        MidTransferCase{"before_any_event", {"", 0ms, Ending::Hold}, 0},
        MidTransferCase{"after_opened", {"", 0ms, Ending::Hold}, HttpRequest::Opened},
        MidTransferCase{"after_headers", {kHead, 0ms, Ending::Hold}, HttpRequest::HeadersReceived},
        MidTransferCase{"while_loading", {kHead + "1", 0ms, Ending::Hold}, HttpRequest::Loading},
        MidTransferCase{
            "while_bytes_drip_in", {kHead + std::string(1000, '4'), 2ms}, HttpRequest::Loading}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurlHttpRequest, DestroyingAnUnownedRequestMidTransferIsPrompt)
{
    // The server sends the head and one byte, then holds, so the request stops at Loading.
    test::CannedTcpServer server({kHead + "1", 0ms, Ending::Hold});
    auto request = std::make_unique<CurlHttpRequest>();
    test::ReadyStateLog log;
    log.attach(*request);
    request->open("GET", server.url("/slow"), true);
    request->send({});
    ASSERT_TRUE(test::processEventsUntil(
        [&log] { return !log.states().empty() && log.states().back() == HttpRequest::Loading; },
        10s));

    const auto started = std::chrono::steady_clock::now();
    request.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    test::processEventsFor(200ms);
    // States 1 to 3 only: nothing, Done included, is notified after the destruction.
    EXPECT_EQ(log.states(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(test::processEventsUntil([&server] { return server.openConnections() == 0; }, 2s));
}

// --- From inside its own notification -----------------------------------------------------

enum class Action { Replace, Destroy };

struct InsideCase {
    const char* name;
    int atState;
    Action action;
};

void PrintTo(const InsideCase& c, std::ostream* out)
{
    *out << c.name;
}

class CurlHttpRequestInsideHandler : public ::testing::TestWithParam<InsideCase> {};

TEST_P(CurlHttpRequestInsideHandler, OwnerMayDropTheRequestFromItsNotification)
{
    const InsideCase& c = GetParam();
    test::LoopbackHttpServer server;
    server.reply("/first", 200, "first reply");
    server.reply("/second", 200, "second reply");
    const HttpRequestFactory make = curlRequestFactory();

    Owner owner(std::make_shared<bool>(true));
    std::vector<QString> replies;
    int notifications = 0;
    int notificationsAtDrop = -1;
    // Both the first and the replacement request get this same handler, so notifications counts
    // across both.
    const auto watch = [&owner, &replies, &notifications, &notificationsAtDrop, &c, &make] {
        ++notifications;
        HttpRequest& request = *owner.request;
        if (request.readyState() == HttpRequest::Done) {
            replies.push_back(request.responseText());
        }
        // notificationsAtDrop < 0 makes the drop happen once, even if the replacement later
        // reaches the same state.
        if (request.readyState() == c.atState && notificationsAtDrop < 0) {
            // The object running this handler goes away here; the handler carries on after.
            owner.request = c.action == Action::Replace ? make() : nullptr;
            notificationsAtDrop = notifications;
        }
    };
    owner.request = make();
    owner.request->setOnReadyStateChange(watch);
    owner.request->open("GET", server.url("/first"), true);
    owner.request->send({});
    ASSERT_TRUE(
        test::processEventsUntil([&notificationsAtDrop] { return notificationsAtDrop >= 0; }, 10s));
    test::processEventsFor(200ms);

    EXPECT_EQ(notifications, notificationsAtDrop) << "the dropped object notified again";
    // One notification per state from 1 up to the drop, so the count equals the state. For
    // example, 4 at Done, 2 at headers, 1 at opened.
    EXPECT_EQ(notificationsAtDrop, c.atState) << "states 1 to the drop, one each";
    if (c.atState == HttpRequest::Done) {
        EXPECT_EQ(replies, (std::vector<QString>{"first reply"}));
    } else {
        EXPECT_TRUE(replies.empty());
    }

    // A replacement starts Unsent. Its own run to Done must add exactly four notifications.
    if (c.action == Action::Replace) {
        ASSERT_NE(owner.request, nullptr);
        EXPECT_EQ(owner.request->readyState(), HttpRequest::Unsent);
        owner.request->setOnReadyStateChange(watch);
        owner.request->open("GET", server.url("/second"), true);
        owner.request->send({});
        ASSERT_TRUE(test::processEventsUntil(
            [&owner] { return owner.request->readyState() == HttpRequest::Done; }, 10s));
        test::processEventsFor(50ms);
        EXPECT_EQ(replies.back(), "second reply");
        EXPECT_EQ(notifications, notificationsAtDrop + 4) << "the new object's 1 to 4 only";
    } else {
        EXPECT_EQ(owner.request, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, CurlHttpRequestInsideHandler,
    ::testing::Values(InsideCase{"replace_at_done", HttpRequest::Done, Action::Replace},
                      InsideCase{"destroy_at_done", HttpRequest::Done, Action::Destroy},
                      InsideCase{"replace_at_headers", HttpRequest::HeadersReceived,
                                 Action::Replace},
                      InsideCase{"destroy_at_opened", HttpRequest::Opened, Action::Destroy}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Opening again --------------------------------------------------------------------------

TEST(CurlHttpRequest, OpensAgainAfterACompletedFailure)
{
    test::LoopbackHttpServer server;
    server.reply("/draw", 200, "17");
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/draw").arg(test::closedLoopbackPort());
    // One object, reused: first a refused address, then a good one, in each mode.
    for (const bool async : {false, true}) {
        CurlHttpRequest request;
        const auto run = [&request, async](const QString& url) {
            request.open("GET", url, async);
            request.send({});
            return test::processEventsUntil(
                [&request] { return request.readyState() == HttpRequest::Done; }, 10s);
        };
        ASSERT_TRUE(run(refused)) << "case: async " << async;
        EXPECT_FALSE(request.transportError().isEmpty()) << "case: async " << async;

        ASSERT_TRUE(run(server.url("/draw"))) << "case: async " << async;
        EXPECT_EQ(request.transportError(), QString()) << "case: async " << async;
        EXPECT_EQ(request.status(), 200) << "case: async " << async;
        EXPECT_EQ(request.responseText(), "17") << "case: async " << async;
    }
}

TEST(CurlHttpRequest, ResendsOnTheSameObjectFromInsideTheFailureNotification)
{
    test::LoopbackHttpServer server;
    server.reply("/draw", 200, "29");
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/draw").arg(test::closedLoopbackPort());
    auto request = curlRequestFactory()();
    std::vector<int> states;
    std::vector<QString> errors;
    // From inside the failed transfer's Done notification, the handler reopens and resends on the
    // same object.
    request->setOnReadyStateChange([raw = request.get(), &states, &errors, &server] {
        states.push_back(raw->readyState());
        if (raw->readyState() == HttpRequest::Done && !raw->transportError().isEmpty()) {
            errors.push_back(raw->transportError());
            raw->open("GET", server.url("/draw"), true);
            raw->send({});
        }
    });
    request->open("GET", refused, true);
    request->send({});

    ASSERT_TRUE(test::processEventsUntil([&states] { return states.size() >= 6; }, 10s));
    test::processEventsFor(50ms);
    // 1 and 4 for the refused attempt, which got no reply, then 1 to 4 for the resend.
    EXPECT_EQ(states, (std::vector<int>{1, 4, 1, 2, 3, 4}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(refused));
    EXPECT_EQ(request->responseText(), "29");
}

TEST(CurlHttpRequest, OpenDuringATransferDropsTheEarlierOnesNotifications)
{
    test::CannedTcpServer slow({kHead + "1", 0ms, Ending::Hold});
    test::LoopbackHttpServer fast;
    fast.reply("/draw", 200, "31");
    CurlHttpRequest request;
    test::ReadyStateLog log;
    log.attach(request);

    request.open("GET", slow.url("/slow"), true);
    request.send({});
    // Let the slow transfer get its reply going before the second open.
    std::this_thread::sleep_for(200ms);
    request.open("GET", fast.url("/draw"), true);
    request.send({});

    ASSERT_TRUE(test::processEventsUntil([&log] { return log.sawDone(); }, 10s));
    test::processEventsFor(100ms);
    EXPECT_EQ(log.states(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(request.responseText(), "31");
    // The slow server saw exactly one request; the second open went only to the fast server.
    EXPECT_EQ(slow.requests().size(), 1u);
}

// A transfer given up half-way leaves nothing behind that hinders the next ones.
TEST(CurlHttpRequest, AnAbandonedTransferLeavesTheFactorysNextOnesWhole)
{
    test::CannedTcpServer slow({kHead + "1", 0ms, Ending::Hold});
    test::LoopbackHttpServer fast;
    fast.reply("/draw", 200, "31");
    const HttpRequestFactory factory = curlRequestFactory();

    auto stalled = factory();
    stalled->open("GET", slow.url("/slow"), true);
    stalled->send({});
    ASSERT_TRUE(test::processEventsUntil(
        [&stalled] { return stalled->readyState() >= HttpRequest::Loading; }, 10s));
    // Destroyed while loading, with the server still holding the connection.
    stalled.reset();

    // Three requests from the same factory, alternating modes; each must complete normally.
    for (const bool async : {false, true, false}) {
        const auto request = factory();
        request->open("GET", fast.url("/draw"), async);
        request->send({});
        ASSERT_TRUE(test::processEventsUntil(
            [&request] { return request->readyState() == HttpRequest::Done; }, 10s));
        EXPECT_EQ(request->transportError(), QString());
        EXPECT_EQ(request->responseText(), "31");
    }
    // A single accepted connection shows the three requests shared one connection to the fast
    // server.
    EXPECT_EQ(fast.acceptedConnections(), 1);
}

} // namespace
} // namespace quenlar
