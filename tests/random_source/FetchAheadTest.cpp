// SPDX-License-Identifier: GPL-3.0-or-later
// The next batch asked for before the run needs it: the same numbers and the same requests as
// without, never into a pause, its turn counted from its send; and the road a mix's sources take
// with every other request: keys from the keyring, Stop heard.
#include "random_source/clsTrueRnd.h"

#include "random_source/Error.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// What a scripted service was asked: one entry a request sent, in order.
struct Sent {
    QString address;
    bool async = false;
    qint64 openedMs = 0; // wall-clock time its request object was ready
    qint64 atMs = 0;     // wall-clock time of the send
};

// A service that answers request k (counted from 1) with batch values of its own, one a line,
// completing each request at once. onSend runs as a request goes.
struct ScriptedService {
    std::vector<Sent> sent;
    std::function<void(int request)> onSend;
    std::chrono::milliseconds openTakes{0};
    int mostValues = 0; // the most values a batch gives; 0: as many as asked for

    static int value(int request, int i) { return (request * 7919 + i * 104729) % 256; }

    HttpRequestFactory factory()
    {
        return
            [this]() -> std::shared_ptr<HttpRequest> { return std::make_shared<Request>(*this); };
    }

private:
    class Request final : public HttpRequest {
    public:
        explicit Request(ScriptedService& service)
            : m_service(service)
        {
        }
        void open(const QString&, const QString& url, bool async) override
        {
            std::this_thread::sleep_for(m_service.openTakes);
            m_url = url;
            m_async = async;
            m_state = Opened;
            m_openedMs = QDateTime::currentMSecsSinceEpoch();
        }
        void send(const QString&) override
        {
            m_service.sent.push_back(
                {m_url, m_async, m_openedMs, QDateTime::currentMSecsSinceEpoch()});
            const int k = int(m_service.sent.size());
            if (m_service.onSend)
                m_service.onSend(k);
            int n = m_url.section(QStringLiteral("n="), 1).section(u'&', 0, 0).toInt();
            if (m_service.mostValues > 0)
                n = std::min(n, m_service.mostValues);
            m_text.clear();
            for (int i = 0; i < n; ++i)
                m_text += QString::number(value(k, i)) + u'\n';
            m_state = Done;
        }
        void setRequestHeader(const QString&, const QString&) override {}
        int readyState() const override { return m_state; }
        int status() const override { return m_state == Done ? 200 : 0; }
        QString transportError() const override { return {}; }
        QString responseText() const override { return m_text; }
        QByteArray responseBody() const override { return m_text.toUtf8(); }
        void setOnReadyStateChange(std::function<void()>) override {}

    private:
        ScriptedService& m_service;
        QString m_url;
        bool m_async = false;
        qint64 m_openedMs = 0;
        int m_state = Unsent;
        QString m_text;
    };
};

// Pace kept in memory and open to the test, as another program sharing the state file sees it.
class OtherRunsPaceStore final : public PaceStore {
public:
    PaceRecord read(const QString& address) const override
    {
        const auto found = records.find(address);
        return found == records.end() ? PaceRecord{} : found->second;
    }
    void update(const QString& address,
                const std::function<bool(PaceRecord& record)>& change) override
    {
        PaceRecord record = read(address);
        if (change(record))
            records[address] = record;
    }
    std::map<QString, PaceRecord> records;
};

const QString kUrl = QStringLiteral("http://127.0.0.1:9/lines");

struct DrawCase {
    const char* name;
    std::int32_t batch;
    std::int32_t accuracy;
    std::int64_t count;
    bool async;       // the service answers asynchronously
    std::size_t used; // batches the numbers are drawn from
    int lastAsks;     // values the last of them asks for: what the numbers drawn from it read
};

void PrintTo(const DrawCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawAhead : public ::testing::TestWithParam<DrawCase> {};

// Numbers drawn as the window's Start draws them; told what the run still reads, or not.
std::vector<double> drawNumbers(ScriptedService& service, const DrawCase& c, bool tell)
{
    ServiceInfo s = test::lineService(QStringLiteral("Lines"), kUrl);
    s.Amount = {1, 1000};
    s.Async = c.async;
    clsTrueRnd rnd(service.factory(), std::make_shared<test::FakeEventPump>());
    rnd.ReplaceServices({s});
    rnd.BufferLenght = c.batch;
    rnd.BufferAccuracy = c.accuracy;
    if (tell)
        rnd.setStillToRead(c.count * c.accuracy);
    std::vector<double> numbers;
    rnd.UpdateBuffer(false);
    for (std::int64_t i = 0; i < c.count; ++i)
        numbers.push_back(rnd.RandomNumber());
    return numbers;
}

TEST_P(DrawAhead, sameNumbersAsWithout_theRefillsReplyAskedForEarly_noBatchLeftUnread)
{
    const DrawCase& c = GetParam();
    ScriptedService plain;
    ScriptedService told;
    const std::vector<double> expected = drawNumbers(plain, c, false);
    EXPECT_EQ(drawNumbers(told, c, true), expected);
    // The requests of a run that does not tell, up to the last batch drawn from: a refill on
    // the last numbers would go unread, and so would the values of the last batch that the
    // numbers do not read.
    ASSERT_EQ(told.sent.size(), c.used);
    ASSERT_GE(plain.sent.size(), c.used);
    const auto asked = [](const Sent& sent) {
        return sent.address.section(QStringLiteral("n="), 1).section(u'&', 0, 0).toInt();
    };
    const auto withoutCount = [](const Sent& sent) {
        return sent.address.left(sent.address.indexOf(QStringLiteral("n=")));
    };
    int ahead = 0;
    for (std::size_t k = 0; k < told.sent.size(); ++k) {
        EXPECT_EQ(withoutCount(told.sent[k]), withoutCount(plain.sent[k])) << "request " << k + 1;
        EXPECT_EQ(asked(told.sent[k]), k + 1 < c.used ? c.batch : c.lastAsks)
            << "request " << k + 1;
        ahead += told.sent[k].async && !plain.sent[k].async;
    }
    // Every request after the first goes early for a synchronous service; an asynchronous
    // one's refill asks in its own way.
    EXPECT_EQ(ahead, c.async ? 0 : int(told.sent.size()) - 1);
}

// Batches drawn from: a batch of 100 gives 91 numbers before its refill (the 91st leaves more
// than nine tenths used), one of 10 gives 10; with accuracy 3, a batch of 30 gives 10 numbers
// and one of 10 gives 3 (the third leaves exactly nine tenths, the fourth waits).
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawAhead,
    ::testing::Values(DrawCase{"oneBatchEnough", 100, 1, 50, false, 1, 50},
                      DrawCase{"refillOnTheLastNumber", 100, 1, 91, false, 1, 91},
                      DrawCase{"justBelowTheRefill", 100, 1, 90, false, 1, 90},
                      DrawCase{"twoBatchesRefillOnTheLast", 100, 1, 182, false, 2, 91},
                      DrawCase{"wholeBatchRefillOnTheLast", 10, 1, 10, false, 1, 10},
                      DrawCase{"manyBatches", 10, 1, 95, false, 10, 5},
                      DrawCase{"accuracyThree", 30, 3, 100, false, 10, 30},
                      DrawCase{"accuracyNotDividingTheBatch", 10, 3, 40, false, 14, 3},
                      DrawCase{"asynchronousService", 10, 1, 45, true, 5, 5},
                      DrawCase{"asynchronousRefillOnTheLast", 10, 1, 40, true, 4, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that copies whole batches, as quenlar-draw --raw does.
TEST(FetchAhead, wholeBatches_eachAskedForWhileTheOneBeforeIsRead_noneBeyondWhatIsRead)
{
    for (const std::int64_t count : {std::int64_t(25), std::int64_t(30), std::int64_t(31)}) {
        ScriptedService service;
        clsTrueRnd rnd(service.factory(), std::make_shared<test::FakeEventPump>());
        rnd.ReplaceServices({test::lineService(QStringLiteral("Lines"), kUrl)});
        rnd.BufferLenght = 10;
        std::vector<double> read;
        while (std::int64_t(read.size()) < count) {
            rnd.setStillToRead(count - std::int64_t(read.size()),
                               clsTrueRnd::Reading::WholeBatches);
            rnd.UpdateBuffer(false);
            for (qsizetype i = 0; i < rnd.buffer().size() && std::int64_t(read.size()) < count; ++i)
                read.push_back(rnd.buffer().numberAt(i));
        }
        const std::size_t batches = std::size_t((count + 9) / 10);
        ASSERT_EQ(service.sent.size(), batches) << "count " << count;
        for (std::size_t k = 0; k < read.size(); ++k)
            EXPECT_EQ(read[k], ScriptedService::value(int(k / 10) + 1, int(k % 10)))
                << "count " << count << ", value " << k + 1;
        for (std::size_t k = 1; k < batches; ++k)
            EXPECT_TRUE(service.sent[k].async) << "count " << count << ", request " << k + 1;
    }
}

// What a run of whole batches did, in order: "sent k" for request k, "read n" for a batch of n
// values taken into the buffer.
std::vector<std::string> wholeBatchRun(ScriptedService& service, std::int64_t count)
{
    std::vector<std::string> steps;
    service.onSend = [&steps](int request) { steps.push_back("sent " + std::to_string(request)); };
    clsTrueRnd rnd(service.factory(), std::make_shared<test::FakeEventPump>());
    rnd.ReplaceServices({test::lineService(QStringLiteral("Lines"), kUrl)});
    rnd.BufferLenght = 10;
    rnd.setBatchObserver([&steps](const RawBuffer& batch) {
        steps.push_back("read " + std::to_string(batch.size()));
    });
    std::int64_t read = 0;
    while (read < count) {
        rnd.setStillToRead(count - read, clsTrueRnd::Reading::WholeBatches);
        rnd.UpdateBuffer(false);
        if (rnd.buffer().size() == 0)
            break;
        read += rnd.buffer().size();
    }
    return steps;
}

TEST(FetchAhead, wholeBatches_theNextGoesBeforeTheBatchReceivedIsRead)
{
    ScriptedService service;
    // The first batch is read before the service is known to give what it is asked for.
    EXPECT_EQ(wholeBatchRun(service, 40),
              (std::vector<std::string>{"sent 1", "read 10", "sent 2", "sent 3", "read 10",
                                        "sent 4", "read 10", "read 10"}));
}

TEST(FetchAhead, aServiceThatGivesFewerValuesThanAskedFor_isNeverAskedBeforeTheRunNeedsIt)
{
    ScriptedService service;
    service.mostValues = 9;
    EXPECT_EQ(wholeBatchRun(service, 27), (std::vector<std::string>{"sent 1", "read 9", "sent 2",
                                                                    "read 9", "sent 3", "read 9"}));
    for (const Sent& sent : service.sent)
        EXPECT_FALSE(sent.async) << sent.address.toStdString();
}

TEST(FetchAhead, aPauseAnotherRunRecorded_holdsTheNextRequest_nothingGoesEarly)
{
    auto store = std::make_shared<OtherRunsPaceStore>();
    ScriptedService service;
    qint64 heldUntil = 0;
    // While the first request is answered, another run is told to pause.
    service.onSend = [&](int request) {
        if (request != 1)
            return;
        heldUntil = QDateTime::currentMSecsSinceEpoch() + 300;
        store->records[kUrl].heldUntil = heldUntil;
    };
    auto pump = std::make_shared<test::FakeEventPump>();
    pump->onEvents = [](int) { std::this_thread::sleep_for(5ms); };
    clsTrueRnd rnd(service.factory(), pump, store);
    rnd.ReplaceServices({test::lineService(QStringLiteral("Lines"), kUrl)});
    rnd.BufferLenght = 10;
    rnd.setStillToRead(30, clsTrueRnd::Reading::WholeBatches);
    rnd.UpdateBuffer(false);
    EXPECT_EQ(service.sent.size(), 1u);

    rnd.setStillToRead(20, clsTrueRnd::Reading::WholeBatches);
    rnd.UpdateBuffer(false);
    ASSERT_GE(service.sent.size(), 2u);
    EXPECT_GE(service.sent[1].atMs, heldUntil);
    EXPECT_FALSE(service.sent[1].async); // sent when the run asked, not early
}

TEST(FetchAhead, aTurnCountsFromTheSendOfItsRequest_notFromItsClaim)
{
    auto store = std::make_shared<OtherRunsPaceStore>();
    ScriptedService service;
    service.openTakes = 50ms; // a request object slow to prepare
    ServiceInfo s = test::lineService(QStringLiteral("Paced"), kUrl);
    s.Interval = 3000;
    clsTrueRnd rnd(service.factory(), std::make_shared<test::FakeEventPump>(), store);
    rnd.ReplaceServices({s});
    rnd.UpdateBuffer(false);
    ASSERT_EQ(service.sent.size(), 1u);
    ASSERT_TRUE(store->records[kUrl].lastRequest);
    EXPECT_GE(*store->records[kUrl].lastRequest, service.sent[0].openedMs);
}

// A mix of a keyed service and the machine's generator.
std::vector<ServiceInfo> keyedMix(const QString& url)
{
    ServiceInfo keyed = test::keyedLineService(QStringLiteral("Keyed"), url,
                                               QStringLiteral("QUENLAR_TEST_AHEAD_KEY"));
    ServiceInfo mix;
    mix.Name = QStringLiteral("Mixed");
    mix.Amount = {1, 10};
    mix.Number = {0, 1000};
    mix.Mix = MixInfo{MixMode::All,
                      {MixSource{false, QStringLiteral("Keyed"), 1}, MixSource{true, {}, 0}}};
    return {keyed, mix};
}

TEST(MixRoad, aSourcesKeyComesFromTheKeyring_andIsNamedForTheMix)
{
    ScriptedService service;
    auto keyring = std::make_shared<test::FakeSecretStore>();
    keyring->keys.insert(QStringLiteral("QUENLAR_TEST_AHEAD_KEY"), QStringLiteral("s3cret"));
    clsTrueRnd rnd(service.factory(), std::make_shared<test::FakeEventPump>(), {}, keyring);
    rnd.ReplaceServices(keyedMix(kUrl));
    EXPECT_EQ(rnd.keyNames(2), QStringList{QStringLiteral("QUENLAR_TEST_AHEAD_KEY")});
    rnd.CurrentService = 2;
    rnd.BufferLenght = 5;
    rnd.BufferAccuracy = 1;
    rnd.UpdateBuffer(false);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_TRUE(service.sent[0].address.contains(QStringLiteral("key=s3cret")))
        << service.sent[0].address.toStdString();
    EXPECT_EQ(rnd.buffer().size(), 5);
}

// A source that never answers, so that the mix waits.
class SilentRequest final : public HttpRequest {
public:
    void open(const QString&, const QString&, bool) override {}
    void send(const QString&) override {}
    void setRequestHeader(const QString&, const QString&) override {}
    int readyState() const override { return Loading; }
    int status() const override { return 0; }
    QString transportError() const override { return {}; }
    QString responseText() const override { return {}; }
    QByteArray responseBody() const override { return {}; }
    void setOnReadyStateChange(std::function<void()>) override {}
};

TEST(MixRoad, stopDuringTheWaitForASource_givesTheWaitUpAtOnce)
{
    auto pump = std::make_shared<test::FakeEventPump>();
    pump->whileBlocked = [&](int round) {
        if (round == 3)
            pump->abandonWaits(true); // the user clicks Stop
    };
    auto keyring = std::make_shared<test::FakeSecretStore>();
    keyring->keys.insert(QStringLiteral("QUENLAR_TEST_AHEAD_KEY"), QStringLiteral("k"));
    clsTrueRnd rnd([] { return std::make_shared<SilentRequest>(); }, pump, {}, keyring);
    rnd.ReplaceServices(keyedMix(kUrl));
    rnd.CurrentService = 2;
    EXPECT_THROW(rnd.UpdateBuffer(false), WaitAbandoned);
    EXPECT_EQ(pump->blockedRounds, 3);
    EXPECT_EQ(pump->blockedWaits, 0);
}

} // namespace
} // namespace quenlar
