// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing from mixes against scripted services: the combined values, the failures that stop
// a batch, the fallback of "first", and the uniformity a mix keeps.
#include "random_source/clsTrueRnd.h"

#include "random_source/Error.h"
#include "random_source/MixValues.h"
#include "statistics/ChiSquare.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace quenlar;
using namespace quenlar::test;

namespace {

using Probe = clsTrueRndProbe;

// A reply a scripted service gives.
struct Reply {
    // Defaults to HTTP 200 with an empty body and no Retry-After header.
    Reply(int status = 200, QString text = {}, QString retryAfter = {})
        : status(status)
        , text(std::move(text))
        , retryAfter(std::move(retryAfter))
    {
    }
    int status;
    QString text;
    QString retryAfter;
};

// A request object that answers from the script by the address it was opened with; it
// completes at once, or only when the test says so.
class ScriptedRequest final : public HttpRequest {
public:
    // Holds the fixture's script by reference, so a reply changed through answer() after the
    // request was made is still the one complete() reads.
    ScriptedRequest(const std::map<QString, Reply>& script, bool holdReplies)
        : m_script(script)
        , m_hold(holdReplies)
    {
    }
    // Records the address and whether the caller asked for an asynchronous request; the method
    // argument is ignored.
    void open(const QString&, const QString& url, bool async) override
    {
        address = url;
        openedAsync = async;
        state = Opened;
    }
    // With held replies the request stays Opened until the test calls complete(); otherwise it
    // answers during send().
    void send(const QString&) override
    {
        if (!m_hold)
            complete();
    }
    void complete()
    {
        // Drops any query string, so script keys are bare addresses; an address with no entry
        // answers 404 with an empty body.
        const QString url = address.section(u'?', 0, 0);
        const auto found = m_script.find(url);
        reply = found == m_script.end() ? Reply{404, {}} : found->second;
        state = Done;
    }
    int readyState() const override { return state; }
    // Reports status 0 until complete() has run.
    int status() const override { return state == Done ? reply.status : 0; }
    QString transportError() const override { return {}; }
    QString responseText() const override { return reply.text; }
    QByteArray responseBody() const override { return reply.text.toUtf8(); }
    // Only Retry-After is scripted; the header name is matched without regard to case, and any
    // other header comes back empty.
    QString responseHeader(const QString& name) const override
    {
        return name.compare(u"Retry-After", Qt::CaseInsensitive) == 0 ? reply.retryAfter
                                                                      : QString();
    }
    // The callback is discarded; nothing here ever calls it.
    void setOnReadyStateChange(std::function<void()>) override {}

    QString address;
    bool openedAsync = false;
    int state = Unsent;
    Reply reply;

private:
    const std::map<QString, Reply>& m_script;
    bool m_hold;
};

// Writes each value on a line of its own, each line ending in a newline.
QString lines(const std::vector<int>& values)
{
    QString text;
    for (int v : values)
        text += QString::number(v) + u'\n';
    return text;
}

// Reads every value now in the buffer through PeekArray, as numbers.
std::vector<double> bufferValues(const clsTrueRnd& rnd)
{
    const RawBuffer buffer = rnd.PeekArray();
    std::vector<double> values;
    for (qsizetype i = 0; i < buffer.size(); ++i)
        values.push_back(buffer.numberAt(i));
    return values;
}

class MixDraw : public ::testing::Test {
protected:
    // Each request that clsTrueRnd asks for is a new ScriptedRequest kept in made, so tests can
    // count requests, check their addresses and complete held ones; fallback messages are
    // collected in fallbacks.
    MixDraw()
        : rnd(
              [this] {
                  made.push_back(std::make_shared<ScriptedRequest>(script, holdReplies));
                  return made.back();
              },
              pump)
    {
        rnd.setFallbackObserver([this](const QString& m) { fallbacks << m; });
    }

    ServiceInfo service(const char* name, LimitRange number = {10, 20})
    {
        ServiceInfo s = test::lineService(QString::fromLatin1(name),
                                          QStringLiteral("http://127.0.0.1/%1").arg(name));
        s.Number = number;
        s.Amount = {1, 100};
        return s;
    }

    // The services, then a mix of those named by index (0 for the machine's generator).
    void use(std::vector<ServiceInfo> services, MixMode mode, const std::vector<int>& sources,
             std::int32_t batch = 100)
    {
        // The mix takes its value limits from the first service and allows batches from 1 up to
        // batch.
        ServiceInfo mix;
        mix.Name = QStringLiteral("M");
        mix.Number = services.front().Number;
        mix.Amount = {1, batch};
        mix.Mix = MixInfo{mode, {}};
        // Source index n names services[n - 1], with n as its catalogue number; 0 stands for the
        // machine's generator, which has no name.
        for (int index : sources)
            mix.Mix->Sources.push_back(
                index == 0 ? MixSource{true, {}, 0}
                           : MixSource{false, services[std::size_t(index - 1)].Name, index});
        services.push_back(mix);
        // The mix is pushed last, so its one-based number equals the new size, and it becomes the
        // current service.
        rnd.CurrentService = std::int32_t(services.size());
        Probe::setServices(rnd, std::move(services));
        rnd.BufferLenght = batch;
    }

    void answer(const char* name, Reply reply)
    {
        script[QStringLiteral("http://127.0.0.1/%1").arg(name)] = std::move(reply);
    }

    // Turns a thrown Error into a returned one; nullopt means the batch was filled.
    std::optional<Error> update()
    {
        try {
            rnd.UpdateBuffer(false);
        } catch (const Error& e) {
            return e;
        }
        return std::nullopt;
    }

    std::map<QString, Reply> script;
    bool holdReplies = false;
    std::vector<std::shared_ptr<ScriptedRequest>> made;
    std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
    QStringList fallbacks;
    // Declared after script, holdReplies, made and pump, so all of them are built before rnd's
    // constructor takes the factory and the pump.
    clsTrueRnd rnd;
};

// With R = 11, low's 10 adds an offset of 0 each time, so every mixed value is good's own value.
TEST_F(MixDraw, sourceAlwaysAtMin_givesExactlyTheOtherSourcesValues)
{
    use({service("low"), service("good")}, MixMode::All, {1, 2}, 5);
    answer("low", {200, lines({10, 10, 10, 10, 10})});
    answer("good", {200, lines({13, 20, 11, 10, 17})});
    ASSERT_FALSE(update());
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{13, 20, 11, 10, 17}));
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST_F(MixDraw, twoFixedSources_giveTheirSumModuloTheRange_asLongAsTheShorterBatch)
{
    // R = 11: (15-10 + 18-10) mod 11 = 2, (10 + 10) mod 11 = 9, (9 + 0) mod 11 = 9.
    use({service("a"), service("b")}, MixMode::All, {1, 2}, 4);
    answer("a", {200, lines({15, 20, 19, 12})});
    answer("b", {200, lines({18, 20, 10})});
    ASSERT_FALSE(update());
    // Adding Min back gives 10 + 2 = 12, 10 + 9 = 19 and 10 + 9 = 19; a's fourth value has no
    // partner among b's three and is dropped.
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{12, 19, 19}));
    // A freshly filled buffer has had nothing taken from it.
    EXPECT_DOUBLE_EQ(rnd.BufferUsed(), 0.0);
}

TEST_F(MixDraw, widestLimits_sumWithoutOverflow)
{
    const LimitRange widest{INT32_MIN, INT32_MAX};
    use({service("a", widest), service("b", widest)}, MixMode::All, {1, 2}, 2);
    answer("a", {200, lines({INT32_MAX, INT32_MAX})});
    answer("b", {200, lines({INT32_MAX, INT32_MIN})});
    ASSERT_FALSE(update());
    // (2^32 - 1) * 2 mod 2^32 = 2^32 - 2, above Min: Max - 1; the second is Max itself.
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{INT32_MAX - 1.0, double(INT32_MAX)}));
}

// Replies are held, so both requests can only be out together if the mix sends both before
// waiting; whileBlocked counts them and then completes them all.
TEST_F(MixDraw, allSourcesAreAskedAtOnce_whateverTheirOwnSetting)
{
    holdReplies = true;
    use({service("a"), service("b")}, MixMode::All, {1, 2}, 2);
    answer("a", {200, lines({10, 11})});
    answer("b", {200, lines({10, 12})});
    std::size_t outAtOnce = 0;
    pump->whileBlocked = [&](int) {
        outAtOnce = made.size();
        for (const auto& request : made)
            request->complete();
    };
    ASSERT_FALSE(update());
    EXPECT_EQ(outAtOnce, 2u);
    for (const auto& request : made)
        EXPECT_TRUE(request->openedAsync);
    EXPECT_EQ(pump->blockedWaits, 0);
    // The offsets are 0 and 0, then 1 and 2: Min plus 0 is 10 and Min plus 3 is 13.
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{10, 13}));
}

TEST_F(MixDraw, aFailingSourceInAll_failsTheBatchNamingIt_andKeepsTheOldBuffer)
{
    // The mix also draws from the machine's generator; the first update fills a buffer that each
    // failing case below must leave as it was.
    use({service("a"), service("b")}, MixMode::All, {1, 2, 0}, 3);
    answer("a", {200, lines({10, 11, 12})});
    answer("b", {200, lines({10, 11, 12})});
    ASSERT_FALSE(update());
    const std::vector<double> before = bufferValues(rnd);

    const struct {
        const char* name;
        Reply reply;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {"status",
         {503, "Error: busy"},
         ErrorKind::RequestFailed,
         "mix \"M\": service \"b\" answered with HTTP status 503: Error: busy"},
        {"no number",
         {200, "10\nten\n12\n"},
         ErrorKind::TypeMismatch,
         "mix \"M\": service \"b\", value 2 of its batch: \"ten\" is no number"},
        {"outside the limits",
         {200, "10\n21\n12\n"},
         ErrorKind::InvalidArgument,
         "mix \"M\": service \"b\", value 2 of its batch: 21 is no whole number from 10 to 20"},
        {"not whole",
         {200, "10\n11.5\n12\n"},
         ErrorKind::InvalidArgument,
         "mix \"M\": service \"b\", value 2 of its batch: 11.5 is no whole number from 10 to 20"},
    };
    // Each case swaps only b's reply; a and the generator still answer, yet the whole batch fails
    // with b named, and value positions are counted from 1.
    for (const auto& c : cases) {
        answer("b", c.reply);
        const std::optional<Error> error = update();
        ASSERT_TRUE(error) << "case: " << c.name;
        EXPECT_EQ(error->kind(), c.kind) << "case: " << c.name;
        EXPECT_EQ(error->message(), c.message) << "case: " << c.name;
        EXPECT_EQ(bufferValues(rnd), before) << "case: " << c.name;
    }
}

TEST_F(MixDraw, first_fallsBackOncePerFailure_andTakesTheFirstThatAnswers)
{
    // down fails with a status and words answers with text that is no number, so each hands the
    // batch to the next source and reports once through the observer.
    use({service("down"), service("words"), service("fine")}, MixMode::First, {1, 2, 3}, 3);
    answer("down", {503, "Error: down"});
    answer("words", {200, "throttled, try later\n"});
    answer("fine", {200, lines({14, 15, 16})});
    ASSERT_FALSE(update());
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{14, 15, 16}));
    ASSERT_EQ(fallbacks.size(), 2);
    EXPECT_EQ(fallbacks[0], "mix \"M\": service \"down\" answered with HTTP status 503: Error: "
                            "down; service \"words\" is asked instead");
    EXPECT_TRUE(fallbacks[1].startsWith("mix \"M\": service \"words\", value 1 of its batch: "
                                        "\"throttled, try later\" is no number"))
        << fallbacks[1].toStdString();
    EXPECT_TRUE(fallbacks[1].endsWith("; service \"fine\" is asked instead"));
}

TEST_F(MixDraw, first_passesOverASourceThatAskedForAPause_withoutAskingIt)
{
    // busy sends Retry-After: 60 with its 503, so after the first batch it is not asked again
    // until that pause has passed.
    use({service("busy"), service("fine")}, MixMode::First, {1, 2}, 2);
    answer("busy", {503, "Error: later", "60"});
    answer("fine", {200, lines({11, 12})});
    ASSERT_FALSE(update());
    // First batch: one request to busy, then one to fine.
    ASSERT_EQ(made.size(), 2u);
    ASSERT_FALSE(update());
    // The second batch asks only the source that may be asked.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(made.back()->address.startsWith("http://127.0.0.1/fine"));
    ASSERT_EQ(fallbacks.size(), 2);
    EXPECT_TRUE(fallbacks[1].startsWith("mix \"M\": service \"busy\" asked for a pause, which "
                                        "lasts another "))
        << fallbacks[1].toStdString();
    EXPECT_EQ(bufferValues(rnd), (std::vector<double>{11, 12}));
}

TEST_F(MixDraw, first_whenEverySourceFails_givesEveryReason)
{
    // With both sources failing, the single hand-over from a to b is a fallback; the last failure
    // ends in an error that lists both reasons in order.
    use({service("a"), service("b")}, MixMode::First, {1, 2}, 3);
    answer("a", {503, "one"});
    answer("b", {500, "two"});
    const std::optional<Error> error = update();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ErrorKind::RequestFailed);
    EXPECT_EQ(error->message(),
              "mix \"M\": every source failed: service \"a\" answered with HTTP status 503: one; "
              "service \"b\" answered with HTTP status 500: two");
    EXPECT_EQ(fallbacks.size(), 1);
}

TEST_F(MixDraw, first_fallsBackToTheMachinesGenerator)
{
    // a answers 404, so the batch of 50 comes from the machine's generator, each value a whole
    // number within a's limits, 10 to 20.
    use({service("a")}, MixMode::First, {1, 0}, 50);
    answer("a", {404, {}});
    ASSERT_FALSE(update());
    const std::vector<double> values = bufferValues(rnd);
    ASSERT_EQ(values.size(), 50u);
    for (double v : values)
        EXPECT_TRUE(v >= 10 && v <= 20 && v == std::floor(v)) << v;
    ASSERT_EQ(fallbacks.size(), 1);
    EXPECT_TRUE(fallbacks[0].endsWith("; this machine's generator is asked instead"));
}

TEST_F(MixDraw, drawsLikeAService_refillingFromAllSources)
{
    // a always gives 10 (offset 0) and b always gives 20 (offset 10), so each mixed value is 10 +
    // (0 + 10) mod 11 = 20, the Max, and every draw comes out the same.
    use({service("a"), service("b")}, MixMode::All, {1, 2}, 10);
    answer("a", {200, lines({10, 10, 10, 10, 10, 10, 10, 10, 10, 10})});
    answer("b", {200, lines({20, 20, 20, 20, 20, 20, 20, 20, 20, 20})});
    rnd.BufferAccuracy = 1;
    ASSERT_FALSE(update()); // as Start does
    // 25 draws from batches of 10 need the batch filled by update() plus two refills.
    for (int i = 0; i < 25; ++i)
        EXPECT_DOUBLE_EQ(rnd.RandomNumber(), 1.0);
    EXPECT_EQ(made.size(), 6u); // three batches, two requests each
}

// Counts of each value from Min to Max.
std::vector<std::uint64_t> counts(const std::vector<double>& values, LimitRange limits)
{
    // One count for each whole value from Min to Max; since v - Min is the index, every value must
    // lie in that range.
    std::vector<std::uint64_t> c(std::size_t(limits.Max - limits.Min + 1), 0);
    for (double v : values)
        ++c[std::size_t(v - limits.Min)];
    return c;
}

TEST_F(MixDraw, biasedSourceMixedWithAUniformOne_passesChiSquare_whileAloneItFails)
{
    const LimitRange limits{0, 15};
    const int n = 4000;
    // A fixed seed makes both samples, and so both p-values, the same on every run.
    std::mt19937 generator(19);
    std::uniform_int_distribution<int> uniform(limits.Min, limits.Max);
    std::vector<int> biased;
    std::vector<int> good;
    for (int i = 0; i < n; ++i) {
        // Nine draws in ten are 0 or 1.
        biased.push_back(uniform(generator) < 14 ? uniform(generator) % 2 : uniform(generator));
        good.push_back(uniform(generator));
    }
    ServiceInfo bad = service("biased", limits);
    ServiceInfo fair = service("fair", limits);
    bad.Amount = fair.Amount = {1, n};
    answer("biased", {200, lines(biased)});
    answer("fair", {200, lines(good)});
    const std::vector<double> even(16, 1.0 / 16);

    // Summed modulo 16 with an independent uniform source, the biased values come out uniform, so
    // the chi-square test against 1/16 per value should pass.
    use({bad, fair}, MixMode::All, {1, 2}, n);
    ASSERT_FALSE(update());
    const auto mixed = stats::pooledChiSquare(counts(bufferValues(rnd), limits), even);
    ASSERT_TRUE(mixed);
    EXPECT_GT(mixed->pValue, 0.01);

    // use() replaces the services; a First mix whose only source is the biased service passes its
    // values through unchanged, and their skew fails the test clearly.
    use({bad, fair}, MixMode::First, {1}, n);
    ASSERT_FALSE(update());
    const auto alone = stats::pooledChiSquare(counts(bufferValues(rnd), limits), even);
    ASSERT_TRUE(alone);
    EXPECT_LT(alone->pValue, 1e-6);
}

} // namespace

namespace {

TEST(MixValues, machinesGenerator_staysWithinTheLimits_andSpreadsEvenly)
{
    const LimitRange limits{-3, 3};
    // Values from -3 to 3 fall into seven counts, with v + 3 giving the index.
    const std::vector<std::int64_t> values = systemValues(70000, limits);
    ASSERT_EQ(values.size(), 70000u);
    std::vector<std::uint64_t> counts(7, 0);
    for (const std::int64_t v : values) {
        ASSERT_TRUE(v >= limits.Min && v <= limits.Max) << v;
        ++counts[std::size_t(v - limits.Min)];
    }
    const auto test = stats::pooledChiSquare(counts, std::vector<double>(7, 1.0 / 7));
    ASSERT_TRUE(test);
    EXPECT_GT(test->pValue, 1e-6); // a fault, not chance, fails this

    // Over the full int32 range the values must still stay within bounds and reach both signs.
    const LimitRange widest{INT32_MIN, INT32_MAX};
    bool negative = false;
    bool positive = false;
    for (const std::int64_t v : systemValues(1000, widest)) {
        ASSERT_TRUE(v >= widest.Min && v <= widest.Max) << v;
        negative = negative || v < 0;
        positive = positive || v > 0;
    }
    EXPECT_TRUE(negative && positive);
    // When Min equals Max, every value is that one number.
    EXPECT_EQ(systemValues(5, {7, 7}), (std::vector<std::int64_t>(5, 7)));
}

} // namespace
