// SPDX-License-Identifier: GPL-3.0-or-later
// ResponsiveHttpRequest: a synchronous send that waits in the event pump, and a close during it.
#include "platform/ResponsiveHttpRequest.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenlar {
namespace {

using test::FakeEventPump;
using test::FakeHttpRequest;

// The wrapped fake does not finish when sent, so a synchronous send can only return once a test
// advances it; its text and type show whether the reply comes through after the wait.
class ResponsiveRequest : public ::testing::Test {
protected:
    ResponsiveRequest()
    {
        inner->completeOnSend = false;
        inner->text = QStringLiteral("1\n2\n");
        inner->type = QStringLiteral("text/plain");
    }

    std::shared_ptr<FakeHttpRequest> inner = std::make_shared<FakeHttpRequest>();
    std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
    // Declared after inner and pump, so both are already built when this member is initialised
    // from them.
    ResponsiveHttpRequest request{inner, pump};
};

TEST_F(ResponsiveRequest, synchronousSend_runsInTheBackgroundAndReturnsWithTheReply)
{
    int stateWhenRound3 = -1;
    // Called once for each blocked round, with rounds counted from 1; the test advances the
    // wrapped object to Done in round 3 and expects exactly 3 rounds in total.
    pump->whileBlocked = [&](int round) {
        // A count of 1 in every round shows that a single blocked wait spans all the rounds,
        // rather than one wait per round.
        EXPECT_EQ(pump->blockedWaits, 1) << "round " << round;
        if (round == 3) {
            // Sampled before advancing, and expected to be Opened, so before completion the
            // wrapper reports the state of the wrapped object.
            stateWhenRound3 = request.readyState();
            inner->advance(HttpRequest::Done);
        }
    };
    request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/v?n=2"), false);
    request.send(QString());

    // The caller asked for a synchronous request, but the wrapped object is opened asynchronously
    // and the wrapper supplies the waiting itself.
    EXPECT_EQ(inner->calls.front(), "open GET http://127.0.0.1/v?n=2 async");
    EXPECT_EQ(stateWhenRound3, HttpRequest::Opened);
    EXPECT_EQ(pump->blockedRounds, 3);
    // Back at 0 once send returns, so the blocked wait was ended.
    EXPECT_EQ(pump->blockedWaits, 0);
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.responseText(), "1\n2\n");
    EXPECT_EQ(request.contentType(), "text/plain");
}

TEST_F(ResponsiveRequest, replyCompleteOnSend_orAsynchronousRequest_neverWaits)
{
    // Only a synchronous send whose reply is still pending waits; these three other combinations
    // must enter no blocked round, and the send must be the last call the wrapped object sees.
    const struct {
        const char* name;
        bool async;
        bool completeOnSend;
    } cases[] = {{"synchronous, complete at once", false, true},
                 {"asynchronous", true, false},
                 {"asynchronous, complete at once", true, true}};
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeHttpRequest>();
        fake->completeOnSend = c.completeOnSend;
        auto localPump = std::make_shared<FakeEventPump>();
        ResponsiveHttpRequest r(fake, localPump);
        r.open(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1/v"), c.async);
        r.send(QStringLiteral("n=1"));
        EXPECT_EQ(localPump->blockedRounds, 0) << "case: " << c.name;
        EXPECT_EQ(fake->calls.back(), "send n=1") << "case: " << c.name;
    }
}

TEST_F(ResponsiveRequest, asynchronousHandler_reachesTheWrappedObject)
{
    int notified = 0;
    request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/v"), true);
    request.send(QString());
    // The handler is set after send, and both later state changes, to Loading and then to Done,
    // must reach it.
    request.setOnReadyStateChange([&] { ++notified; });
    inner->advance(HttpRequest::Loading);
    inner->advance(HttpRequest::Done);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
}

TEST_F(ResponsiveRequest, quitDuringTheWait_abandonsTheRequestAsAFailedTransfer)
{
    // A quit requested in round 2 ends the wait after that round, so blockedRounds stays at 2.
    pump->whileBlocked = [&](int round) {
        if (round == 2)
            pump->requestQuit();
    };
    request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/slow"), false);
    request.send(QString());

    EXPECT_EQ(pump->blockedRounds, 2);
    EXPECT_EQ(pump->blockedWaits, 0);
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    // Status 0, with a transport error that names the URL, reports the abandoned request as a
    // failed transfer rather than as an HTTP reply.
    EXPECT_EQ(request.status(), 0);
    EXPECT_TRUE(request.transportError().contains("http://127.0.0.1/slow"));
    EXPECT_TRUE(request.transportError().contains("abandoned"));
    EXPECT_TRUE(request.responseText().isEmpty());
    // The wrapper clears its handler on the wrapped object as its last call before releasing it.
    EXPECT_EQ(inner->calls.back(), "handler cleared");
    // A use count of 1 means only the fixture's pointer is left, so the wrapper has let go of the
    // wrapped object.
    EXPECT_EQ(inner.use_count(), 1) << "the wrapped object is still held";
    // After a quit, the request refuses to be opened again.
    EXPECT_THROW(request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/v"), false),
                 std::logic_error);
}

TEST_F(ResponsiveRequest, waitsAbandonedDuringTheWait_dropsTheTransferAndRaisesWaitAbandoned)
{
    pump->whileBlocked = [&](int round) {
        if (round == 2)
            pump->abandonWaits(true);
    };
    request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/slow"), false);
    // Unlike a quit, a wait that is given up ends the send with WaitAbandoned instead of returning
    // a failed transfer.
    EXPECT_THROW(request.send(QString()), WaitAbandoned);

    EXPECT_EQ(pump->blockedRounds, 2);
    EXPECT_EQ(pump->blockedWaits, 0);
    // Stopping a wait does not request a quit.
    EXPECT_FALSE(pump->quit) << "stopping a wait is no close";
    EXPECT_EQ(inner->calls.back(), "handler cleared");
    EXPECT_EQ(inner.use_count(), 1) << "the wrapped object is still held";
    EXPECT_TRUE(request.transportError().contains("stopped"));
    // A late completion of the dropped transfer reaches nobody.
    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    // The completion of the dropped transfer never reaches the request, so the response text stays
    // empty.
    EXPECT_TRUE(request.responseText().isEmpty());
}

TEST_F(ResponsiveRequest, failingSend_endsTheBlockedWait)
{
    // Every round throws, standing in for an event handler that fails while the send is waiting.
    pump->whileBlocked = [&](int) { throw std::runtime_error("event handler failed"); };
    request.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/v"), false);
    EXPECT_THROW(request.send(QString()), std::runtime_error);
    // The blocked wait is still ended when the exception leaves send.
    EXPECT_EQ(pump->blockedWaits, 0);
}

TEST(ResponsiveRequestFactory, wrapsWhatTheFactoryMakes_andPassesNoObjectOn)
{
    auto pump = std::make_shared<FakeEventPump>();
    int made = 0;
    const auto make = responsiveRequestFactory(
        [&]() -> std::shared_ptr<HttpRequest> {
            // The inner factory makes a request the first time and returns null after that.
            return ++made == 1 ? std::make_shared<FakeHttpRequest>() : nullptr;
        },
        pump);
    const auto first = make();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::dynamic_pointer_cast<ResponsiveHttpRequest>(first));
    // A null from the inner factory is passed on as null, not wrapped.
    EXPECT_EQ(make(), nullptr);
}

} // namespace
} // namespace quenlar
