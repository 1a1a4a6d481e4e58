// SPDX-License-Identifier: GPL-3.0-or-later
// What a service tells beside its values: <signals> in the catalogue, read from replies, and
// the random source keeping to them: a refusal in the service's own words, its wait kept.
#include "random_source/ReplySignals.h"
#include "random_source/CatalogueReader.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/MemoryPaceStore.h"

#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

QString serviceWithSignals(const QString& signalsXml)
{
    return QStringLiteral(
               R"(<?xml version="1.0"?>
<catalogue><collection>
<service name="Quota">
  <description>A service with a quota</description>
  <request type="post" async="FALSE">http://127.0.0.1:9/invoke</request>
  <data>{"n":%amount%}</data>
  <limits><amount min="1" max="100"/><number min="0" max="255"/></limits>
  <reader><begin>"data":[</begin><end>]</end><replace></replace><delimiter>%2C</delimiter><method>0</method><trim>true</trim></reader>
)") + signalsXml +
           QStringLiteral("\n</service>\n</collection></catalogue>\n");
}

class SignalsInTheCatalogue : public ::testing::Test {
protected:
    CatalogueReading read(const QString& xml)
    {
        const QString path = m_dir.filePath(QStringLiteral("Services.xml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        file.close();
        return readCatalogue(path);
    }
    QTemporaryDir m_dir;
};

TEST_F(SignalsInTheCatalogue, everyKind_isReadAsWritten_inItsOrder)
{
    const CatalogueReading reading = read(serviceWithSignals(QStringLiteral(R"(<signals>
  <error marker='"error":' begin='"message":"' end='"'/>
  <wait begin='"advisoryDelay":' unit="ms"/>
  <left begin='"bitsLeft":' unit="bits"/>
  <left header="X-RateLimit-Remaining" unit="requests"/>
</signals>)")));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 1u);
    const std::vector<ReplySignal> expected{
        {SignalKind::Error, "\"error\":", "\"message\":\"", "\"", {}, {}},
        {SignalKind::Wait, {}, "\"advisoryDelay\":", {}, {}, "ms"},
        {SignalKind::Left, {}, "\"bitsLeft\":", {}, {}, "bits"},
        {SignalKind::Left, {}, {}, {}, "X-RateLimit-Remaining", "requests"},
    };
    EXPECT_EQ(reading.services[0].Signals, expected);
}

TEST_F(SignalsInTheCatalogue, none_isNoSignal)
{
    const CatalogueReading reading = read(serviceWithSignals({}));
    ASSERT_FALSE(reading.error) << reading.error->what();
    EXPECT_TRUE(reading.services.at(0).Signals.empty());
}

struct BadSignal {
    const char* name;
    const char* xml;
    const char* says; // part of the message
};

void PrintTo(const BadSignal& c, std::ostream* out)
{
    *out << c.name;
}

class BadSignals : public SignalsInTheCatalogue, public ::testing::WithParamInterface<BadSignal> {};

TEST_P(BadSignals, areACatalogueError_namingTheFileTheServiceAndThePlace)
{
    const CatalogueReading reading = read(serviceWithSignals(QString::fromUtf8(GetParam().xml)));
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(reading.error->kind(), ErrorKind::InvalidPropertyValue);
    const QString message = reading.error->message();
    EXPECT_TRUE(message.contains(QStringLiteral("service 1 (\"Quota\") in ") +
                                 m_dir.filePath(QStringLiteral("Services.xml")) +
                                 QStringLiteral(" at line ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().says))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSignals,
    ::testing::Values(
        BadSignal{"unknownElement", "<signals><quota begin='x' unit='bits'/></signals>",
                  "<signals> holds <quota>"},
        BadSignal{"unknownWaitUnit", "<signals><wait begin='x' unit='min'/></signals>",
                  "the unit \"min\" is none of ms, s"},
        BadSignal{"leftWithoutUnit", "<signals><left begin='x'/></signals>",
                  "the unit \"\" is none of bits, values, requests"},
        BadSignal{"emptyMarker", "<signals><error marker='' begin='x'/></signals>",
                  "the attribute \"marker\" is empty"},
        BadSignal{"emptyBegin", "<signals><wait begin='' unit='ms'/></signals>",
                  "the attribute \"begin\" is empty"},
        BadSignal{"headerAndBegin",
                  "<signals><left header='X-Left' begin='x' unit='requests'/></signals>",
                  "not both"},
        BadSignal{"fromNowhere", "<signals><wait unit='ms'/></signals>",
                  "needs \"begin\" or \"header\""},
        BadSignal{"errorWithoutMarker", "<signals><error begin='x'/></signals>",
                  "known by its \"marker\""},
        BadSignal{"errorFromAHeader", "<signals><error marker='e' header='X-Error'/></signals>",
                  "read from the body after it"},
        BadSignal{"errorWithAUnit", "<signals><error marker='e' begin='x' unit='ms'/></signals>",
                  "a refusal has no unit"},
        BadSignal{"markerOnAWait", "<signals><wait marker='e' begin='x' unit='ms'/></signals>",
                  "only <error> has a marker"}),
    [](const auto& info) { return std::string(info.param.name); });

const QString kRefusal = QStringLiteral(
    R"({"jsonrpc":"2.0","error":{"code":402,"message":"The key \"K\" has used its daily allowance of bits; it is topped up at 00:00 UTC, d\u00e9sol\u00e9","data":[1,2]},"id":1})");

const std::vector<ReplySignal> kSignals{
    {SignalKind::Error, "\"error\":", "\"message\":\"", "\"", {}, {}},
    {SignalKind::Wait, {}, "\"advisoryDelay\":", {}, {}, "ms"},
    {SignalKind::Wait, {}, {}, {}, "Retry-Later", "s"},
    {SignalKind::Left, {}, "\"bitsLeft\":", {}, {}, "bits"},
};

TEST(ReplySignal, aRefusal_isTheServicesOwnWords_unescapedFromJson)
{
    test::FakeHttpRequest reply;
    reply.text = kRefusal;
    reply.type = QStringLiteral("application/json");
    EXPECT_EQ(refusalWords(kSignals, reply),
              QStringLiteral("The key \"K\" has used its daily allowance of bits; it is topped up "
                             "at 00:00 UTC, d\u00e9sol\u00e9"));
}

TEST(ReplySignal, aReplyWithoutTheMarker_isNoRefusal_evenWithTheWordsElsewhere)
{
    test::FakeHttpRequest reply;
    reply.text = QStringLiteral(
        R"({"result":{"random":{"data":[1,2],"message":"x"},"bitsLeft":96800,"advisoryDelay":1500}})");
    EXPECT_EQ(refusalWords(kSignals, reply), std::nullopt);
    EXPECT_EQ(askedWait(kSignals, reply), 1500ms);
    EXPECT_EQ(signalText(kSignals[3], reply), QStringLiteral("96800"));
}

TEST(ReplySignal, aRefusalWhoseWordsAreNotWhereExpected_showsTheReplyFromTheMarker)
{
    test::FakeHttpRequest reply;
    reply.text = QStringLiteral(R"({"error":{"code":401,"reason":"no key"}})");
    EXPECT_EQ(refusalWords(kSignals, reply),
              QStringLiteral(R"("error":{"code":401,"reason":"no key"}})"));
}

TEST(ReplySignal, theLongestWaitCounts_aHeaderByAnyCase_secondsAsSeconds)
{
    test::FakeHttpRequest reply;
    reply.text = QStringLiteral(R"({"advisoryDelay": 250, "x":1})");
    reply.replyHeaders.insert(QStringLiteral("retry-later"), QStringLiteral(" 2 "));
    EXPECT_EQ(askedWait(kSignals, reply), 2000ms);
    reply.replyHeaders.clear();
    EXPECT_EQ(askedWait(kSignals, reply), 250ms);
}

TEST(ReplySignal, aWaitThatIsNoNumberOrNotThere_tellsNothing)
{
    for (const char* text : {R"({"advisoryDelay":"soon"})", R"({"advisoryDelay":-5})",
                             R"({"advisoryDelay":0})", R"({"other":1500})", ""}) {
        test::FakeHttpRequest reply;
        reply.text = QString::fromUtf8(text);
        EXPECT_EQ(askedWait(kSignals, reply), std::nullopt) << text;
    }
}

// The random source with a service whose replies the test writes.
class SignalledService : public ::testing::Test {
protected:
    SignalledService()
    {
        ServiceInfo s;
        s.Name = QStringLiteral("Quota");
        s.Description = QStringLiteral("with a quota");
        s.RequestType = QStringLiteral("get");
        s.URL = QStringLiteral("http://127.0.0.1:9/invoke?n=%amount%");
        s.BeginMark = QStringLiteral("\"data\":[");
        s.EndMark = QStringLiteral("]");
        s.Delimiter = QStringLiteral("%2C");
        s.Amount = {1, 100};
        s.Number = {0, 255};
        s.Signals = kSignals;
        service = s;
    }

    std::unique_ptr<clsTrueRnd> randomSource(std::shared_ptr<PaceStore> store)
    {
        auto rnd = std::make_unique<clsTrueRnd>(
            [this]() -> std::shared_ptr<HttpRequest> {
                auto request = std::make_shared<test::FakeHttpRequest>();
                request->completeOnSend = true;
                request->text = nextReply;
                made.push_back(request);
                return request;
            },
            std::make_shared<test::FakeEventPump>(), std::move(store));
        rnd->ReplaceServices({service});
        rnd->BufferLenght = 3;
        return rnd;
    }

    // Requests sent, by every random source of the test.
    int sent() const
    {
        return int(std::count_if(made.begin(), made.end(), [](const auto& request) {
            return request->calls.filter(QStringLiteral("send")).size() > 0;
        }));
    }

    ServiceInfo service;
    QString nextReply; // the reply of every request object made from now on
    std::vector<std::shared_ptr<test::FakeHttpRequest>> made;
};

TEST_F(SignalledService, aRefusal_failsTheRequestInTheServicesWords_andNothingIsRead)
{
    nextReply = kRefusal;
    auto rnd = randomSource(std::make_shared<MemoryPaceStore>());
    try {
        rnd->UpdateBuffer(false);
        FAIL() << "a refusal was read as values";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RequestFailed);
        EXPECT_EQ(e.message(),
                  QStringLiteral("service \"Quota\" refused the request: The key \"K\" has used "
                                 "its daily allowance of bits; it is topped up at 00:00 UTC, "
                                 "d\u00e9sol\u00e9"));
    }
    EXPECT_EQ(rnd->buffer().size(), 0);
}

TEST_F(SignalledService, theWaitAReplyAsksFor_holdsTheNextRequest_alsoOfAnotherRun)
{
    const auto store = std::make_shared<MemoryPaceStore>();
    nextReply = QStringLiteral(R"({"result":{"random":{"data":[1,2,3]},"advisoryDelay":60000}})");
    auto first = randomSource(store);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    first->UpdateBuffer(false);
    EXPECT_EQ(first->buffer().size(), 3);
    // Kept by the service's address, where every run and the window look.
    const PaceRecord kept = store->read(service.URL);
    ASSERT_TRUE(kept.heldUntil);
    EXPECT_GE(*kept.heldUntil, before + 60000);

    // Another run waits for the turn instead of sending.
    auto second = randomSource(store);
    std::optional<QDateTime> turn;
    second->setTurnObserver([&](const QDateTime& at) {
        turn = at;
        throw Error(ErrorKind::RequestFailed, QStringLiteral("given up"));
    });
    EXPECT_THROW(second->UpdateBuffer(false), Error);
    ASSERT_TRUE(turn);
    EXPECT_GE(turn->toMSecsSinceEpoch(), before + 59000);
    EXPECT_EQ(sent(), 1);
}

TEST_F(SignalledService, aReplyWithoutAWait_holdsNothing)
{
    const auto store = std::make_shared<MemoryPaceStore>();
    nextReply = QStringLiteral(R"({"result":{"random":{"data":[1,2,3]}}})");
    auto rnd = randomSource(store);
    rnd->UpdateBuffer(false);
    rnd->UpdateBuffer(false);
    EXPECT_EQ(sent(), 2);
    EXPECT_FALSE(store->read(service.URL).heldUntil);
}

} // namespace
} // namespace quenlar
