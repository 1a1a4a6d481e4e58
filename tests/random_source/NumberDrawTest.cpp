// SPDX-License-Identifier: GPL-3.0-or-later
// RandomNumber: drawing numbers from the buffer, its waits, refills and errors.
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace quenlar;
using namespace quenlar::test;

namespace {

using Probe = clsTrueRndProbe;

ServiceInfo textService(LimitRange number, bool async = false)
{
    ServiceInfo s =
        test::lineService(QStringLiteral("numbers"), QStringLiteral("http://127.0.0.1/n"));
    s.Async = async;
    s.Data.clear();
    s.Amount = {1, 1000};
    s.Number = number;
    return s;
}

// Lines of a text reply, each ending in a line feed.
QString lines(const std::vector<int>& values)
{
    QString text;
    for (int v : values)
        text += QString::number(v) + u'\n';
    return text;
}

// Fixture owning a clsTrueRnd whose requests are FakeHttpRequest objects built from replyText,
// replyBody and completeOnSend at the moment each request is made, and whose waits run through a
// FakeEventPump; errors raised outside a draw are collected in reports, and the catalogue starts
// as one text service with limits 0 to 255.
class NumberDraw : public ::testing::Test {
protected:
    NumberDraw()
    {
        // Collects the message of every error passed to the asynchronous handler, so a test can
        // show that an error a draw raised was not also reported here.
        rnd.setAsyncErrorHandler([this](const Error& e) { reports.push_back(e.message()); });
        use(textService({0, 255}));
    }

    // Replaces the whole catalogue with the one service given, so each call starts the source on a
    // catalogue of exactly one entry.
    void use(const ServiceInfo& s) { Probe::setServices(rnd, {s}); }

    // Every request the random source makes answers with this text (and these bytes).
    void answer(const QString& text, const QByteArray& body = {}, bool async = false)
    {
        replyText = text;
        replyBody = body;
        completeOnSend = !async;
        // The request object already held is rewritten as well, so the next send through it
        // answers the new way. One whose reply is awaited keeps the text it was made with, which
        // is why a test that answers while waiting copies replyText into the request itself inside
        // the event rounds.
        if (Probe::oHttp(rnd) && !Probe::bWaiting(rnd)) {
            request().text = text;
            request().body = body;
            request().completeOnSend = completeOnSend;
        }
    }

    // Fills the buffer as if a reply had been taken.
    void fill(const QString& text, std::int32_t length)
    {
        // A synchronous answer, so UpdateBuffer(false) takes the reply before it returns and the
        // position starts at 0.
        answer(text);
        rnd.BufferLenght = length;
        rnd.UpdateBuffer(false);
        ASSERT_EQ(Probe::nBufferPos(rnd), 0);
        // Only requests made after the fill are counted, so a test can tell whether a draw asked
        // for a batch.
        requests = 0;
    }

    // A buffer read to its end: the next draw must wait.
    void exhaust(std::int32_t length)
    {
        // Any values do, since none of them is drawn: the position is moved straight to the end,
        // leaving BufferUsed at 1.0 and no room for the next draw.
        std::vector<int> used(std::size_t(length), 1);
        fill(lines(used), length);
        Probe::nBufferPos(rnd) = length;
    }

    // Valid only once a request exists; the cast holds because the factory in rnd makes
    // FakeHttpRequest objects alone.
    FakeHttpRequest& request() { return static_cast<FakeHttpRequest&>(*Probe::oHttp(rnd)); }

    QString replyText;
    QByteArray replyBody;
    bool completeOnSend = true;
    int requests = 0; // requests made after the last fill
    std::vector<QString> reports;
    // Shared with rnd, so the test keeps a handle to read rounds and paused and to set quit and
    // onEvents.
    std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
    // Declared after the fields its factory reads, so it is built after them and destroyed before
    // them; the factory reads the fields when a request is made, not when rnd is built, so
    // answer() before a draw decides what that draw's request delivers.
    clsTrueRnd rnd{[this] {
                       ++requests;
                       auto r = std::make_shared<FakeHttpRequest>();
                       r->text = replyText;
                       r->body = replyBody;
                       r->completeOnSend = completeOnSend;
                       return r;
                   },
                   pump};
};

TEST_F(NumberDraw, scaling_mapsMinToZeroAndMaxToOne)
{
    struct Case {
        const char* name;
        LimitRange number;
        std::vector<int> values;
        double expected;
    };
    // The results follow (sum - accuracy * low) / (high - low) / accuracy, with the accuracy at
    // its default of 2. For example twoBytesSumOver510 gives (50 - 0) / 255 / 2; middle gives (0 +
    // 2000) / 2000 / 2 = 0.5; minAboveMaxStillMaps with limits 10 and 0 gives (10 - 20) / (0 - 10)
    // / 2 = 0.5; outsideTheLimits gives 40 / 10 / 2 = 2.0.
    const Case cases[] = {
        {"allMin", {0, 255}, {0, 0}, 0.0},
        {"allMax", {0, 255}, {255, 255}, 1.0},
        {"twoBytesSumOver510", {0, 255}, {29, 21}, 50.0 / 510.0},
        {"negativeRangeMin", {-1000, 1000}, {-1000, -1000}, 0.0},
        {"negativeRangeMax", {-1000, 1000}, {1000, 1000}, 1.0},
        {"middle", {-1000, 1000}, {0, 0}, 0.5},
        {"minAboveMaxStillMaps", {10, 0}, {10, 0}, 0.5},
        {"outsideTheLimitsNotClamped", {0, 10}, {20, 20}, 2.0},
    };
    // Each case refills a buffer of two values, so its one draw of two values takes the whole
    // batch.
    for (const auto& c : cases) {
        use(textService(c.number));
        fill(lines(c.values), 2);
        EXPECT_EQ(rnd.RandomNumber(), c.expected) << "case: " << c.name;
    }
}

TEST_F(NumberDraw, byteBuffer_addsTheBytes)
{
    ServiceInfo s = textService({0, 255});
    s.Method = ReadMethod::Bytes;
    use(s);
    // With ReadMethod::Bytes the values come from the body and the text is empty; the four bytes
    // are 29, 21, 250 and 0.
    answer({}, QByteArray("\x1d\x15\xfa\x00", 4));
    rnd.BufferLenght = 4;
    rnd.UpdateBuffer(false);
    // Two bytes per draw at the default accuracy: the first draw adds 29 and 21, the second adds
    // 250 and 0.
    EXPECT_EQ(rnd.RandomNumber(), (29.0 + 21.0) / 510.0);
    EXPECT_EQ(rnd.RandomNumber(), 250.0 / 510.0);
}

struct FaultCase {
    const char* name;
    LimitRange number;
    std::int32_t accuracy;
    QString text; // what the buffer holds, split at line feeds
    ErrorKind kind;
};

// Runs the same fault check once for each row of faultCases.
class NumberDrawFault : public NumberDraw, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NumberDrawFault, raisesAndLeavesThePositionAlone)
{
    const FaultCase& c = GetParam();
    use(textService(c.number));
    fill(c.text, 4);
    rnd.BufferLenght = 4;
    rnd.BufferAccuracy = c.accuracy;
    // Each fault is raised before the position moves and before any request is made, so repeating
    // the draw meets the same values and fails the same way.
    EXPECT_EQ(kindOf([&] { rnd.RandomNumber(); }), c.kind);
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);
    EXPECT_EQ(requests, 0);
    // The same values fail again.
    EXPECT_EQ(kindOf([&] { rnd.RandomNumber(); }), c.kind);
}

// With accuracy 2: maxEqualsMin gives (3 - 10) / 0, a nonzero over zero, so DivisionByZero;
// maxEqualsMinAndValues gives (10 - 10) / 0, zero over zero, so Overflow; lowBeyond32Bits needs 2
// * -1500000000; spanBeyond32Bits needs a span of 2^32 - 1; accuracyZero gives 0 / 255 / 0; the
// text rows stop at the value that is no number; fewerValuesThanAsked needs three values from two.
const FaultCase faultCases[] = {
    {"maxEqualsMin", {5, 5}, 2, "1\n2\n3\n4\n", ErrorKind::DivisionByZero},
    {"maxEqualsMinAndValues", {5, 5}, 2, "5\n5\n5\n5\n", ErrorKind::Overflow},
    {"lowBeyond32Bits", {-1500000000, 0}, 2, "1\n2\n3\n4\n", ErrorKind::Overflow},
    {"spanBeyond32Bits",
     {std::numeric_limits<std::int32_t>::min(), 2147483647},
     2,
     "1\n2\n3\n4\n",
     ErrorKind::Overflow},
    {"accuracyZero", {0, 255}, 0, "1\n2\n3\n4\n", ErrorKind::Overflow},
    {"notANumber", {0, 255}, 2, "1\nx\n3\n4\n", ErrorKind::TypeMismatch},
    {"nan", {0, 255}, 2, "nan\n1\n3\n4\n", ErrorKind::TypeMismatch},
    {"emptyValue", {0, 255}, 2, "\n1\n3\n4\n", ErrorKind::TypeMismatch},
    {"textAfterNumber", {0, 255}, 2, "1 2\n1\n3\n4\n", ErrorKind::TypeMismatch},
    {"fewerValuesThanAsked", {0, 255}, 3, "1\n2\n", ErrorKind::SubscriptOutOfRange},
};

// Each instance is named after its case, so a failure names the row.
INSTANTIATE_TEST_SUITE_P(Table, NumberDrawFault, ::testing::ValuesIn(faultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that were no text reach the buffer as replacement characters: the message shows the
// bytes the service sent, and names it.
TEST_F(NumberDraw, valueOfBytesThatWereNoText_showsTheReplysFirstBytes)
{
    // The 0x8F byte is no valid UTF-8 and becomes U+FFFD in the text; the message quotes the
    // body's bytes, all six of them down to the line feed as \x0A, rather than the replacement
    // character the text holds.
    const QByteArray body("CK\x8F\x01\x00\n", 6);
    answer(QStringLiteral("CK\uFFFD\u0001") + QChar(0) + u'\n', body);
    rnd.BufferLenght = 1;
    rnd.BufferAccuracy = 1;
    rnd.UpdateBuffer(false);
    const auto error = caught([&] { rnd.RandomNumber(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ErrorKind::TypeMismatch);
    EXPECT_EQ(error->message(), QStringLiteral("service \"numbers\", value 1 of the buffer: the "
                                               "reply is no text and holds no number; its first "
                                               "bytes are \"CK\\x8F\\x01\\x00\\x0A\""));
    // A value that is text is quoted as it is, its controls escaped.
    answer(QStringLiteral("7\t8\n"), QByteArray("7\t8\n"));
    rnd.UpdateBuffer(false);
    const auto text = caught([&] { rnd.RandomNumber(); });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->message(), QStringLiteral("service \"numbers\", value 1 of the buffer: "
                                              "\"7\\x098\" is not a number"));
}

TEST_F(NumberDraw, beforeAnyFill_isATypeMismatch)
{
    rnd.BufferLenght = 4;
    EXPECT_EQ(kindOf([&] { rnd.RandomNumber(); }), ErrorKind::TypeMismatch);
    // Reading the texts of a buffer that was never filled raises nothing and gives an empty
    // buffer, unlike a draw.
    EXPECT_EQ(kindOf([&] { rnd.PeekArray().texts(); }), std::nullopt);
    EXPECT_TRUE(rnd.PeekArray().holdsNothing());
}

TEST_F(NumberDraw, serviceOutsideTheCatalogue_isRaisedBeforeTheBufferIsRead)
{
    fill(lines({1, 2, 3, 4}), 4);
    // Index 0 lies outside the catalogue; the check comes before the buffer is read, so the
    // position stays at 0.
    rnd.CurrentService = 0;
    EXPECT_EQ(kindOf([&] { rnd.RandomNumber(); }), ErrorKind::SubscriptOutOfRange);
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);
}

// Draws until the position reaches `draws` draws and records after which draws a batch
// was asked for (a synchronous reply resets the position to 0).
std::vector<int> reloadsOver(NumberDraw& t, clsTrueRnd& rnd, int draws)
{
    std::vector<int> reloads;
    for (int i = 1; i <= draws; ++i) {
        const auto before = Probe::oHttp(rnd);
        rnd.RandomNumber();
        if (Probe::oHttp(rnd) != before)
            reloads.push_back(i);
    }
    (void)t;
    return reloads;
}

TEST_F(NumberDraw, reload_asksForTheNextBatchWhenMoreThanTheReloadFractionIsUsed)
{
    struct Case {
        const char* name;
        std::int32_t length, accuracy;
        double reload;
        int draws;
        std::vector<int> reloads;
    };
    // Each draw takes two values. tenByTwo: draw 5 leaves 10 / 10 = 1.0, above 0.9, while draw 4
    // leaves only 0.8. oneTwentyEightByTwo: draw 58 leaves 116 / 128 = 0.906, draw 57 leaves 114 /
    // 128 = 0.891. Reload 1.0 is never exceeded, and any use is above -0.1, so then every draw
    // asks.
    const Case cases[] = {
        {"tenByTwo", 10, 2, 0.9, 10, {5, 10}},
        {"oneTwentyEightByTwo", 128, 2, 0.9, 116, {58, 116}},
        {"reloadAtOneNever", 10, 2, 1.0, 5, {}},
        {"reloadBelowZeroAlways", 10, 2, -0.1, 3, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<int> values(std::size_t(c.length), 7);
        fill(lines(values), c.length);
        rnd.BufferAccuracy = c.accuracy;
        rnd.BufferReload = c.reload;
        EXPECT_EQ(reloadsOver(*this, rnd, c.draws), c.reloads) << "case: " << c.name;
        // Restored so the next case, and the rest of the test, run with 0.9 again.
        rnd.BufferReload = 0.9;
    }
}

TEST_F(NumberDraw, tenByThree_leavesExactlyTheReloadFractionAndTheFourthDrawAsksItself)
{
    // Three draws of three values leave 9 / 10 = 0.9, exactly the fraction, which does not count
    // as above it.
    fill(lines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10);
    rnd.BufferAccuracy = 3;
    const auto first = Probe::oHttp(rnd);
    for (int i = 0; i < 3; ++i)
        rnd.RandomNumber();
    EXPECT_EQ(rnd.BufferUsed(), 0.9);
    EXPECT_EQ(Probe::oHttp(rnd), first); // not above the fraction: nothing asked
    answer(lines({100, 100, 100, 0, 0, 0, 0, 0, 0, 0}));
    // The fourth draw needs values 10 to 12 of ten, so it asks for the batch itself and draws 100
    // + 100 + 100. NEAR rather than EQ because dividing by 255 and then by 3 may differ in the
    // last bit from 300 / 765.
    EXPECT_NEAR(rnd.RandomNumber(), 300.0 / 765.0, 1e-15); // from the batch it asked for
    EXPECT_EQ(Probe::nBufferPos(rnd), 3);
}

TEST_F(NumberDraw, negativeAccuracy_movesThePositionBackAndNeverReloads)
{
    fill(lines({1, 2, 3, 4}), 4);
    Probe::nBufferPos(rnd) = 2;
    // A draw of -1 values adds nothing and moves the position back by one, from 2 to 1; 1 / 4 used
    // is not above 0.9, so the request object stays the same.
    rnd.BufferAccuracy = -1;
    const auto first = Probe::oHttp(rnd);
    // Nothing is added: (0 - (-0)) / 255 / -1.
    EXPECT_EQ(rnd.RandomNumber(), 0.0);
    EXPECT_EQ(Probe::nBufferPos(rnd), 1);
    EXPECT_EQ(Probe::oHttp(rnd), first);
}

TEST_F(NumberDraw, bufferUsed_isThePositionOverTheLength)
{
    fill(lines({1, 2, 3, 4}), 4);
    EXPECT_EQ(rnd.BufferUsed(), 0.0);
    // Above any possible use, so neither draw asks for a batch and the position stays at 4 of 4.
    rnd.BufferReload = 2;
    rnd.RandomNumber();
    rnd.RandomNumber();
    EXPECT_EQ(rnd.BufferUsed(), 1.0);
    // 4 / 0 raises DivisionByZero; with the position also at 0 it is 0 / 0, which raises Overflow,
    // as the draw's own scaling does.
    rnd.BufferLenght = 0;
    EXPECT_EQ(kindOf([&] { rnd.BufferUsed(); }), ErrorKind::DivisionByZero);
    Probe::nBufferPos(rnd) = 0;
    EXPECT_EQ(kindOf([&] { rnd.BufferUsed(); }), ErrorKind::Overflow);
}

TEST_F(NumberDraw, peekArray_isAnIndependentCopy)
{
    fill(lines({1, 2}), 2);
    RawBuffer copy = rnd.PeekArray();
    EXPECT_EQ(copy.texts(), (std::vector<QString>{"1", "2"}));
    // The refill replaces the source's buffer; the copy taken before keeps the old two values.
    fill(lines({9}), 1);
    EXPECT_EQ(copy.texts(), (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(rnd.PeekArray().texts(), std::vector<QString>{"9"});
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);
}

TEST_F(NumberDraw, usedUpBuffer_synchronousService_drawAsksForTheBatchItself)
{
    // The position sits at the end, so the draw cannot take two values and has to ask; the
    // synchronous service fills at once and the draw takes 255 + 255, giving 1.0.
    exhaust(4);
    answer(lines({255, 255, 0, 0}));
    EXPECT_EQ(rnd.RandomNumber(), 1.0);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(rnd.BufferLenght, 4);
    EXPECT_EQ(pump->rounds, 0); // filled at once, nothing to wait for
}

TEST_F(NumberDraw, wait_endsWithTheAsynchronousFillDeliveredBetweenEvents)
{
    // The fill inside exhaust is synchronous; only the later answer makes the request wait for
    // advance.
    use(textService({0, 255}, true));
    exhaust(2);
    answer(lines({255, 255}), {}, true);
    // The request completes with its notification during the third round of events, so the draw
    // waits through exactly three rounds.
    pump->onEvents = [this](int round) {
        if (round == 3)
            request().advance(HttpRequest::Done); // the notification comes with the events
    };
    EXPECT_EQ(rnd.RandomNumber(), 1.0);
    EXPECT_EQ(pump->rounds, 3);
    EXPECT_EQ(pump->paused, std::chrono::milliseconds(20));
    // The two values of the new batch are the whole batch, so 2 / 2 used is above 0.9 and the draw
    // sends the next request before returning.
    EXPECT_TRUE(Probe::bWaiting(rnd)); // the draw used the whole batch and asked for the next
}

TEST_F(NumberDraw, wait_endsWithTheWindowsUpdateTakingACompletedReply)
{
    use(textService({0, 255}, true));
    exhaust(2);
    answer(lines({0, 0}), {}, true);
    pump->onEvents = [this](int round) {
        if (round == 2) {
            // The reply completes without a notification and is taken by UpdateBuffer called from
            // inside the event round; the wait sees the filled buffer and ends after that round.
            request().state = HttpRequest::Done; // complete, no notification
            rnd.UpdateBuffer(false);             // the Update button
        }
    };
    EXPECT_EQ(rnd.RandomNumber(), 0.0);
    EXPECT_EQ(pump->rounds, 2);
}

TEST_F(NumberDraw, wait_takesACompletedReplyWhoseNotificationWasMissed)
{
    use(textService({0, 255}, true));
    exhaust(2);
    answer(lines({0, 0}), {}, true);
    pump->onEvents = [this](int round) {
        // Only the state changes, with no notification; the wait finds the completed reply itself
        // after the first round.
        if (round == 1)
            request().state = HttpRequest::Done;
    };
    EXPECT_EQ(rnd.RandomNumber(), 0.0);
    EXPECT_EQ(pump->rounds, 1);
}

TEST_F(NumberDraw, wait_thatNoBatchCanSatisfy_failsAtOnce)
{
    ServiceInfo s = textService({0, 255});
    s.Amount = {1, 4};
    use(s);
    exhaust(4);
    Probe::nBufferPos(rnd) = 0;
    // Here a draw of 5 values needs position 0 to 4 of a buffer of 4, and the service's Amount of
    // 1 to 4 allows no batch of 5, so the draw fails with both numbers before sending or waiting.
    rnd.BufferAccuracy = 5; // 0 + 5 - 1 >= 4: must wait, and no batch holds 5
    const auto before = Probe::oHttp(rnd);
    try {
        rnd.RandomNumber();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
        EXPECT_TRUE(e.message().contains("5")) << e.what();
        EXPECT_TRUE(e.message().contains("4")) << e.what();
    }
    EXPECT_EQ(Probe::oHttp(rnd), before); // nothing was sent
    EXPECT_EQ(pump->rounds, 0);
}

TEST_F(NumberDraw, wait_forARequestThatFails_failsWithItsErrorAndReportsItOnce)
{
    use(textService({0, 255}, true));
    exhaust(2);
    answer({}, {}, true);
    // The first round completes the request with status 503 and an error text; the draw turns that
    // into a RequestFailed naming the status.
    pump->onEvents = [this](int) {
        request().httpStatus = 503;
        request().text = "Error: quota";
        request().advance(HttpRequest::Done);
    };
    try {
        rnd.RandomNumber();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RequestFailed);
        EXPECT_TRUE(e.message().contains("503")) << e.what();
    }
    // The draw raised the error itself, so the handler stored in reports is not called, and no
    // request is left awaited.
    EXPECT_TRUE(reports.empty()); // the draw raised it; nobody else is told
    EXPECT_FALSE(Probe::bWaiting(rnd));
}

TEST_F(NumberDraw, wait_givesUpWhenTheProgramIsClosing)
{
    use(textService({0, 255}, true));
    exhaust(2);
    answer({}, {}, true);
    // quit is false in rounds 1 to 4 and true in round 5, so the wait ends after five rounds with
    // WaitAbandoned.
    pump->onEvents = [this](int round) { pump->quit = round == 5; };
    EXPECT_THROW(rnd.RandomNumber(), WaitAbandoned);
    EXPECT_EQ(pump->rounds, 5);
}

TEST_F(NumberDraw, asynchronousReload_drawsOnFromTheOldBufferUntilTheReplyIsTaken)
{
    ServiceInfo s = textService({0, 255}, true);
    use(s);
    answer(lines({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), {}, true);
    rnd.BufferLenght = 10;
    rnd.UpdateBuffer(false); // synchronous first fill
    // Draws 1 to 4 leave at most 8 / 10 used; the fifth reaches 10 / 10, above 0.9, and sends the
    // request without waiting for it.
    for (int i = 0; i < 5; ++i)
        rnd.RandomNumber(); // the fifth asks asynchronously
    EXPECT_TRUE(Probe::bWaiting(rnd));
    EXPECT_EQ(Probe::nBufferPos(rnd), 10);
    // The awaited request was made with the old ones and is not rewritten while waited on, so each
    // round copies replyText into it before completing it.
    answer(lines({255, 255, 1, 1, 1, 1, 1, 1, 1, 1}), {}, true);
    pump->onEvents = [this](int) {
        request().text = replyText;
        request().advance(HttpRequest::Done);
    };
    // The sixth draw finds no values left, waits for the reply, and draws 255 + 255.
    EXPECT_EQ(rnd.RandomNumber(), 1.0); // waited, then drew from the new batch
}

// The message a draw gives for a value, counted from 1, that the strict reading refuses.
QString refusal(const QString& text, std::int32_t number)
{
    try {
        strictNumber(text);
    } catch (const Error& e) {
        return QStringLiteral("service \"numbers\", value %1 of the buffer: %2")
            .arg(number)
            .arg(e.message());
    }
    return {};
}

TEST_F(NumberDraw, textValues_drawTheStrictReadingOfTheirText)
{
    // Limits 0 to 1 with accuracy 1 give (v - 0) / 1 / 1 = v, so the draw returns the value
    // exactly as read.
    use(textService({0, 1}));
    const QString cases[] = {
        "0",
        "-0",
        "+5",
        "007",
        " 7",
        "7\t",
        "-12",
        "1.5",
        "1e3",
        "2.",
        "123456789012345",
        "1234567890123456",
        "9007199254740993",
        "-999999999999999",
        "00000000000000000001",
    };
    // Each text has to be one strictNumber accepts, since the expectation calls it outside any
    // try.
    for (const QString& text : cases) {
        fill(text + u'\n', 1);
        rnd.BufferAccuracy = 1;
        // Reload 2 keeps a draw that uses the single value from asking for a batch.
        rnd.BufferReload = 2;
        EXPECT_EQ(rnd.RandomNumber(), strictNumber(text)) << "case: " << text.toStdString();
        rnd.BufferAccuracy = 2;
        rnd.BufferReload = 0.9;
    }
}

TEST_F(NumberDraw, batchReadAsTextsAlone_drawsTheSameNumbers_andRaisesTheSameErrors)
{
    use(textService({0, 1}));
    // Set before the fill, so the batch keeps its values as texts only; numberAt then gives NaN,
    // and each draw reads its value from the text.
    rnd.setValueReading(ValueReading::TextsOnly);
    fill(QStringLiteral("0.25\n1e-1\n7\nseven\n"), 4);
    EXPECT_TRUE(rnd.buffer().holdsTexts());
    EXPECT_TRUE(std::isnan(rnd.buffer().numberAt(0)));
    EXPECT_EQ(rnd.buffer().textAt(3), QStringLiteral("seven"));
    rnd.BufferAccuracy = 1;
    rnd.BufferReload = 2;
    EXPECT_EQ(rnd.RandomNumber(), 0.25);
    // 1e-1 is read as 0.1, and with limits 0 to 1 and accuracy 1 the draw returns it unchanged.
    EXPECT_EQ(rnd.RandomNumber(), 0.1);
    EXPECT_EQ(rnd.RandomNumber(), 7.0);
    try {
        rnd.RandomNumber();
        ADD_FAILURE() << "a draw of \"seven\" must fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TypeMismatch);
        EXPECT_TRUE(e.message().contains(QStringLiteral("seven"))) << e.message().toStdString();
    }
}

TEST_F(NumberDraw, valueThatIsNoNumber_isRaisedByTheDrawThatReachesIt)
{
    struct Case {
        const char* name;
        QString value;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"letters", "abc", ErrorKind::TypeMismatch},
        {"empty", "", ErrorKind::TypeMismatch},
        {"blanksOnly", " ", ErrorKind::TypeMismatch},
        {"signOnly", "-", ErrorKind::TypeMismatch},
        {"numberAndText", "12x", ErrorKind::TypeMismatch},
        {"beyondADouble", "1e999", ErrorKind::Overflow},
    };
    for (const auto& c : cases) {
        // The failing value is the third; the first draw takes values 1 and 2, (1 + 2) / 510, and
        // the second draw needs values 3 and 4.
        fill("1\n2\n" + c.value + "\n4\n", 4);
        rnd.BufferReload = 2;
        EXPECT_EQ(rnd.RandomNumber(), 3.0 / 510.0) << "case: " << c.name; // before it: fine
        // Twice, to show that the failed draw left the position at 2 and the same value fails
        // again.
        for (int again = 0; again < 2; ++again) {
            try {
                rnd.RandomNumber();
                ADD_FAILURE() << "no error; case: " << c.name;
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), c.kind) << "case: " << c.name;
                EXPECT_EQ(e.message(), refusal(c.value, 3)) << "case: " << c.name;
            }
            EXPECT_EQ(Probe::nBufferPos(rnd), 2) << "case: " << c.name;
        }
        // The buffer keeps the raw text of every value, the one that failed included.
        EXPECT_EQ(rnd.PeekArray().texts(), (std::vector<QString>{"1", "2", c.value, "4"}))
            << "case: " << c.name;
        rnd.BufferReload = 0.9;
    }
}

} // namespace

namespace {

TEST_F(NumberDraw, replyShorterThanAsked_saysWhatTheServiceSentAndWhatHelps)
{
    // The reply holds five of the ten values asked for; after two draws the position is 4, and the
    // third draw needs values 5 and 6.
    fill(lines({1, 2, 3, 4, 5}), 10); // five values of the ten asked for
    rnd.BufferAccuracy = 2;
    rnd.RandomNumber();
    rnd.RandomNumber();
    try {
        rnd.RandomNumber();
        FAIL() << "no error";
    } catch (const Error& e) {
        // The reply was shorter than the request, so the message gives both counts and what helps
        // rather than naming a missing value.
        EXPECT_EQ(e.kind(), ErrorKind::SubscriptOutOfRange);
        EXPECT_EQ(e.message(), "service \"numbers\" sent 5 values of the 10 asked for, and this "
                               "draw needs more; a smaller buffer length, or Update, helps");
    }
    EXPECT_EQ(Probe::nBufferPos(rnd), 4); // the failed draw took nothing
}

TEST_F(NumberDraw, drawPastAWholeBatch_namesTheMissingValueFromOne)
{
    // The batch held all it was asked for; the length is raised only afterwards.
    fill(lines({1, 2, 3, 4}), 4); // every value asked for
    rnd.BufferLenght = 10;        // more than the batch holds, set after it came
    rnd.BufferAccuracy = 2;
    // With 4 of 10 used and reload 2 no batch is asked for, and 4 + 2 - 1 = 5 is below 10, so the
    // draw reads past the batch instead of waiting and names value 5 as missing.
    rnd.BufferReload = 2;
    rnd.RandomNumber();
    rnd.RandomNumber();
    try {
        rnd.RandomNumber();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::SubscriptOutOfRange);
        EXPECT_EQ(e.message(), "the buffer holds 4 values; value 5 does not exist");
    }
    EXPECT_EQ(requests, 0);
}

} // namespace

namespace {

TEST_F(NumberDraw, batchObserver_seesEveryBatchTakenOnce_beforeItsValuesAreDrawn)
{
    std::vector<QStringList> seen;
    std::vector<std::int32_t> positionWhenSeen;
    // Records each batch's texts and the position at the moment the observer is called.
    rnd.setBatchObserver([&](const RawBuffer& batch) {
        QStringList texts;
        for (const QString& t : batch.texts())
            texts << t;
        seen.push_back(texts);
        positionWhenSeen.push_back(Probe::nBufferPos(rnd));
    });
    fill(lines({1, 2, 3, 4}), 4);
    rnd.BufferAccuracy = 2;
    // The next request answers with 7 to 10; the fill before it already took the first batch.
    answer(lines({7, 8, 9, 10}));
    rnd.RandomNumber();
    // Position 4 of 4 is above 0.9, so this draw asks for the next batch synchronously.
    rnd.RandomNumber(); // uses the batch up: the next one is taken
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(seen[1], QStringList({"7", "8", "9", "10"}));
    // Both batches were seen at position 0, after the position was reset and before any of their
    // values was drawn.
    EXPECT_EQ(positionWhenSeen, (std::vector<std::int32_t>{0, 0}));
}

} // namespace
