// SPDX-License-Identifier: GPL-3.0-or-later
// The next request sent ahead: taken by the same request, dropped by another, never after a
// failed reply or when the draw is not sure to ask again.
#include "tools/quenlar_draw/LookAhead.h"

#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

using test::FakeHttpFactory;
using test::FakeHttpRequest;

// A request as the random source sends it; each test changes what it needs.
struct Batch {
    // The defaults reproduce kSentAhead exactly. Each Differs case changes one field so that it no
    // longer matches.
    QString url = QStringLiteral("http://127.0.0.1:1/draw");
    QString key = QStringLiteral("k1");
    std::chrono::milliseconds timeout = 30s;
    QString body = QStringLiteral("n=10");
};

// The false third argument opens a synchronous request; only synchronous requests are sent ahead
// (see the last test).
void sendBatch(HttpRequest& request, const Batch& batch = {})
{
    request.open(QStringLiteral("POST"), batch.url, false);
    request.setRequestHeader(QStringLiteral("X-Key"), batch.key);
    request.setTimeout(batch.timeout);
    request.send(batch.body);
}

// The calls a request sent ahead records on its fake: the same open, header and timeout, but
// startSend instead of send. finishSend is added only when a later request takes it.
const QStringList kSentAhead{"open POST http://127.0.0.1:1/draw sync", "header X-Key: k1",
                             "timeout 30000 ms", "startSend n=10"};

class LookAheadTest : public ::testing::Test {
protected:
    FakeHttpFactory fakes;
    draw::LookAhead ahead{fakes.factory()};
    HttpRequestFactory requests = ahead.requests();
};

TEST_F(LookAheadTest, theSameRequestAgain_takesTheReplySentAhead)
{
    ahead.setSureToRepeat([] { return true; });
    const auto first = requests();
    sendBatch(*first);
    // The first reply is in: the same request has gone again, whole, before the first is read.
    ASSERT_EQ(fakes.made.size(), 2u);
    EXPECT_EQ(fakes.made[1]->calls, kSentAhead);
    EXPECT_TRUE(ahead.pending());

    // The reply text is set on the fake that was sent ahead, before the second request is sent, so
    // the text can only reach second->responseText() through that fake.
    fakes.made[1]->text = QStringLiteral("7 8 9");
    const auto second = requests();
    sendBatch(*second);
    // Its own object sent nothing; the reply is the one sent ahead, finished now.
    EXPECT_FALSE(fakes.made[2]->calls.contains("send n=10"));
    // mid(4) skips the four calls in kSentAhead, leaving only what happened when the reply was
    // taken.
    EXPECT_EQ(fakes.made[1]->calls.mid(4), QStringList{"finishSend"});
    EXPECT_EQ(second->readyState(), HttpRequest::Done);
    EXPECT_EQ(second->responseText(), "7 8 9");
    // And the third is ahead already.
    ASSERT_EQ(fakes.made.size(), 4u);
    EXPECT_EQ(fakes.made[3]->calls, kSentAhead);
}

struct Differs {
    const char* name;
    Batch batch;
};

void PrintTo(const Differs& d, std::ostream* out)
{
    *out << d.name;
}

class LookAheadOtherRequest : public LookAheadTest,
                              public ::testing::WithParamInterface<Differs> {};

// No setSureToRepeat here; sendNext() sends ahead on request, so the drop does not depend on the
// callback.
TEST_P(LookAheadOtherRequest, dropsTheRequestSentAhead_andSendsItsOwn)
{
    const auto first = requests();
    sendBatch(*first);
    ahead.sendNext();
    ASSERT_EQ(fakes.made.size(), 2u);

    const auto other = requests();
    sendBatch(*other, GetParam().batch);
    // Differing in any one field must discard the pending request. The new fake then ends with a
    // real send, and the dropped one never gets finishSend.
    EXPECT_FALSE(ahead.pending());
    EXPECT_TRUE(fakes.made[2]->calls.last().startsWith("send"))
        << fakes.made[2]->calls.join(u'|').toStdString();
    EXPECT_FALSE(fakes.made[1]->calls.contains("finishSend"));
    // A count of 1 means only fakes.made still holds the dropped fake, so LookAhead kept no
    // reference to it.
    EXPECT_EQ(fakes.made[1].use_count(), 1) << "the request sent ahead is still held";
}

// Designated initializers change one Batch field each; every other field keeps its default and so
// matches kSentAhead.
INSTANTIATE_TEST_SUITE_P(
    Requests, LookAheadOtherRequest,
    ::testing::Values(Differs{"anotherBody", {.body = QStringLiteral("n=5")}},
                      Differs{"anotherHeaderValue", {.key = QStringLiteral("k2")}},
                      Differs{"anotherTimeLimit", {.timeout = 5s}},
                      Differs{"anotherAddress",
                              {.url = QStringLiteral("http://127.0.0.1:2/draw")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Here `sure` is what the callback returns, and `sentAhead` is the expected result.
struct Reply {
    const char* name;
    int status;
    QString transportError;
    bool sure;
    bool sentAhead;
};

void PrintTo(const Reply& r, std::ostream* out)
{
    *out << r.name;
}

class LookAheadAfterReply : public LookAheadTest, public ::testing::WithParamInterface<Reply> {};

// The fake's status and transport error are set before send, so the reply the LookAhead sees is
// already a success or a failure.
TEST_P(LookAheadAfterReply, goesAhead_onlyAfterASuccess_whenTheDrawIsSure)
{
    const Reply& r = GetParam();
    int asked = 0;
    ahead.setSureToRepeat([&] {
        ++asked;
        return r.sure;
    });
    const auto request = requests();
    request->open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:1/draw?n=10"), false);
    fakes.made[0]->httpStatus = r.status;
    fakes.made[0]->transport = r.transportError;
    request->send({});
    EXPECT_EQ(ahead.pending(), r.sentAhead);
    EXPECT_EQ(fakes.made.size(), r.sentAhead ? 2u : 1u);
    // Nobody is asked about a reply that failed.
    EXPECT_EQ(asked, r.status == 200 && r.transportError.isEmpty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, LookAheadAfterReply,
                         ::testing::Values(Reply{"success_sure", 200, {}, true, true},
                                           Reply{"success_notSure", 200, {}, false, false},
                                           Reply{"serviceUnavailable", 503, {}, true, false},
                                           Reply{"redirectNotFollowed", 302, {}, true, false},
                                           Reply{"transferFailed", 0, QStringLiteral("refused"),
                                                 true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookAheadTest, asynchronousRequests_passUntouched_andNothingGoesBeforeTheFirstRequest)
{
    ahead.setSureToRepeat([] { return true; });
    // Before any request has been made, sendNext has nothing to repeat and creates no fake.
    ahead.sendNext();
    EXPECT_TRUE(fakes.made.empty());

    const auto request = requests();
    request->open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:1/draw?n=10"), true);
    request->send({});
    EXPECT_EQ(fakes.made.size(), 1u);
    // The asynchronous request records a plain send with its empty body. It is not turned into
    // startSend.
    EXPECT_EQ(fakes.made[0]->calls.last(), "send ");
    // An asynchronous request does not count as the last request to repeat, so sendNext still
    // creates nothing.
    ahead.sendNext(); // the last synchronous request: none yet
    EXPECT_EQ(fakes.made.size(), 1u);
}

} // namespace
} // namespace quenlar
