// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw runs that meet the pace an earlier run left in the state file, or that run at
// once: a pause waited for within --max-wait, otherwise status 75 before anything is sent; a
// state folder others may write is told and not used.
#include "random_source/PaceFile.h"
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// A zone an hour east of UTC, for the times the messages give.
const char* const kZone = "QLT-1";
// One hour in seconds, the offset of kZone (a POSIX TZ offset counts hours west, so QLT-1 lies an
// hour east); used to print the expected moments with +01:00.
constexpr int kZoneOffset = 3600;

// Each test runs quenlar-draw as child processes against three loopback routes, with the state
// file under the test's temporary folder and the zone fixed, then reads back what the server saw
// and what the runs kept in the pace file.
class DrawPace : public ::testing::Test {
protected:
    DrawPace()
    {
        // The first request is refused with a pause of retryAfter seconds, the others served.
        server.handle("/busy", [this](const httplib::Request&, httplib::Response& response) {
            // arrive() counts the requests to every route together, so only the first request of
            // the whole test is refused.
            if (arrive() == 1) {
                response.status = 503;
                // A pause in seconds; 3600 lies beyond every --max-wait the tests give, while a
                // test that sets "2" lets the next run wait it out.
                response.set_header("Retry-After", retryAfter);
                response.set_content("busy", "text/plain");
                return;
            }
            response.set_content("1\n2\n3\n", "text/plain");
        });
        // Always served: any holding back of this route comes from the Interval set in the
        // catalogue.
        server.handle("/paced", [this](const httplib::Request&, httplib::Response& response) {
            arrive();
            response.set_content("1\n2\n3\n", "text/plain");
        });
        // A quota service that speaks as the best-known JSON-RPC interface does: each reply
        // tells the wait before the next request; past its quota it refuses with HTTP 200.
        server.handle("/quota", [this](const httplib::Request& request,
                                       httplib::Response& response) {
            const std::size_t k = arrive();
            // Past the quota the reply is still HTTP 200, so the refusal shows only in the JSON
            // error.
            if (k > quota) {
                response.set_content(
                    R"({"jsonrpc":"2.0","error":{"code":402,"message":"The key has no bits left; )"
                    R"(it is topped up at midnight"},"id":1})",
                    "application/json");
                return;
            }
            std::string data;
            // Values are (31k + 7i) mod 256, always within 0..255: for the first request 31, 38,
            // 45 and so on.
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                data += (i == 0 ? "" : ",") + std::to_string((int(k) * 31 + i * 7) % 256);
            // bitsLeft falls by 80 a request, ten values of eight bits each: after the first
            // request it reads 9920, the figure the tests below check.
            response.set_content(R"({"jsonrpc":"2.0","result":{"random":{"data":[)" + data +
                                     R"(]},"bitsLeft":)" + std::to_string(10000 - 80 * k) +
                                     R"(,"advisoryDelay":)" + std::to_string(advisoryMs) +
                                     R"(},"id":1})",
                                 "application/json");
        });
        ServiceInfo busy = test::lineService(QStringLiteral("Loopback busy"), busyUrl());
        ServiceInfo paced = test::lineService(QStringLiteral("Loopback paced"), pacedUrl());
        // 60,000 ms: a minute between requests, so a second run straight after the first is held.
        paced.Interval = 60'000;
        ServiceInfo quota =
            test::lineService(QStringLiteral("Loopback quota"), server.url("/quota"));
        // Values are read between the markers "data":[ and ], split at commas; the comma is given
        // percent-encoded as %2C.
        quota.Method = ReadMethod::Markers;
        quota.BeginMark = QStringLiteral("\"data\":[");
        quota.EndMark = QStringLiteral("]");
        quota.Delimiter = QStringLiteral("%2C");
        // 0..255 makes each value carry eight bits, the rate that turns 9920 bits into 1,240
        // values below.
        quota.Number = {0, 255};
        // Three readings of each reply: the service's message when it holds "error":, the wait
        // after "advisoryDelay": in ms, and what is left after "bitsLeft": in bits.
        quota.Signals = {{SignalKind::Error, "\"error\":", "\"message\":\"", "\"", {}, {}},
                         {SignalKind::Wait, {}, "\"advisoryDelay\":", {}, {}, "ms"},
                         {SignalKind::Left, {}, "\"bitsLeft\":", {}, {}, "bits"}};
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"), {busy, paced, quota}));
    }

    // Notes the arrival of a request (on the server's thread) and returns how many came.
    std::size_t arrive()
    {
        // Handlers run on the server's thread while the test reads the times, hence the lock here
        // and in arrivals().
        const std::lock_guard lock(m_mutex);
        m_arrivals.push_back(QDateTime::currentMSecsSinceEpoch());
        return m_arrivals.size();
    }
    // When the requests arrived, in wall-clock milliseconds.
    std::vector<qint64> arrivals() const
    {
        const std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so the caller reads it without holding the lock.
        return m_arrivals;
    }
    QString busyUrl() const { return server.url("/busy"); }
    QString pacedUrl() const { return server.url("/paced"); }
    std::string catalogue() const { return m_dir.filePath("Services.xml").toStdString(); }
    // The pace record the runs kept for the URL, read from the state file under XDG_STATE_HOME,
    // where the child processes write it.
    PaceRecord kept(const QString& url) const
    {
        return PaceFile(m_dir.filePath("state/quenlar/pace.json")).read(url);
    }
    std::vector<std::string> drawFrom(const char* service, std::vector<std::string> more = {})
    {
        // One value from the service, with any extra arguments appended; kept apart from draw() so
        // that ChildProcess can start runs that overlap.
        std::vector<std::string> arguments{"--catalogue", catalogue(), "-s", service, "-n", "1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    test::ProcessResult draw(const char* service, std::vector<std::string> more = {})
    {
        return test::runProcess(QUENLAR_DRAW_EXECUTABLE, drawFrom(service, std::move(more)));
    }

    // Declared before the server: its handlers use them until it has stopped.
    mutable std::mutex m_mutex;
    std::vector<qint64> m_arrivals;
    // Kept as a string because it goes into the header as it stands; tests change it before their
    // first draw.
    std::string retryAfter = "3600";
    std::size_t quota = 1000; // requests served before the refusals
    // The advisoryDelay each reply asks for, in milliseconds.
    int advisoryMs = 400;
    QTemporaryDir m_dir;
    // Set in the test's own environment, which the child processes inherit, so the pace file lies
    // in the temporary folder.
    const test::ScopedVariable m_state{"XDG_STATE_HOME", m_dir.filePath("state")};
    // Fixes the zone the runs print their times in, so the +01:00 in the messages can be matched.
    const test::ScopedVariable m_zone{"TZ", QString::fromLatin1(kZone)};
    test::LoopbackHttpServer server;
};

// The moment named in a message ("... 07:06:47 +01:00, ..."), given in the test's zone, is the
// kept moment rounded up to a second, give or take one: the run reads the moment anew.
void expectNamedMoment(const std::string& message, const std::string& before, qint64 keptMs)
{
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        message, match, std::regex(before + R"( ((\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d) \+01:00)")))
        << message;
    // Rounds up to a whole second: 1,000,000,001 ms becomes 1,000,001,000, while 1,000,001,000
    // stays as it is.
    const QDateTime kept = QDateTime::fromMSecsSinceEpoch((keptMs + 999) / 1000 * 1000, Qt::UTC)
                               .toOffsetFromUtc(kZoneOffset);
    const QString named = QString::fromStdString(match[1].str());
    // "HH:mm:ss" has eight characters; a longer match also carries the date.
    const QString format =
        named.size() > 8 ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss");
    // A second either way is accepted, as the run reads the time anew.
    EXPECT_TRUE(named == kept.addSecs(-1).toString(format) || named == kept.toString(format) ||
                named == kept.addSecs(1).toString(format))
        << message << "\nkept: " << kept.toString(Qt::ISODate).toStdString();
}

TEST_F(DrawPace, pauseAskedFor_holdsTheNextRun_beyondMaxWaitItEndsWith75AndSendsNothing)
{
    const auto first = draw("Loopback busy");
    // The 503 ends the first run with status 1, and the pause it asked for is kept in the state
    // file.
    EXPECT_EQ(first.exitStatus, 1) << first.err;
    ASSERT_EQ(arrivals().size(), 1u);
    const PaceRecord record = kept(busyUrl());
    ASSERT_TRUE(record.heldUntil);
    // The promise of the first run names the end of the pause, with its zone, to the second
    // before it.
    expectNamedMoment(first.err, "no request to it before", *record.heldUntil - 999);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* maxWait; // as the message gives it
        const char* out;
    };
    // Every max-wait here is shorter than the hour's pause, so each second run must end with 75
    // and the service must see no further request.
    const Case cases[] = {
        {"defaultMaxWait", {}, "10", ""},
        {"shorterMaxWait", {"--max-wait", "0"}, "0", ""},
        {"longerMaxWaitStillShort", {"--max-wait", "3000"}, "3000", ""},
        // Nothing was drawn: not even an empty list.
        {"json", {"-f", "json"}, "10", ""},
    };
    for (const Case& c : cases) {
        const auto second = draw("Loopback busy", c.arguments);
        EXPECT_EQ(second.exitStatus, 75) << "case: " << c.name << "\n" << second.err;
        EXPECT_EQ(arrivals().size(), 1u) << "case: " << c.name << ": the service was reached";
        // Nothing is printed on standard output, even with JSON.
        EXPECT_EQ(second.out, c.out) << "case: " << c.name;
        EXPECT_TRUE(std::regex_match(
            second.err, std::regex(std::string("quenlar-draw: Service \"Loopback busy\" takes no "
                                               "request until [-0-9: ]+ \\+01:00, more than "
                                               "--max-wait ") +
                                   c.maxWait + " s from now; try again then\n")))
            << "case: " << c.name << "\n"
            << second.err;
        expectNamedMoment(second.err, "until", *record.heldUntil);
    }
}

TEST_F(DrawPace, pauseWithinMaxWait_theNextRunWaitsForItsEnd_thenDraws)
{
    // A two-second pause, within the default max-wait of 10 s.
    retryAfter = "2";
    EXPECT_EQ(draw("Loopback busy").exitStatus, 1);
    const PaceRecord record = kept(busyUrl());
    ASSERT_TRUE(record.heldUntil);

    const auto second = draw("Loopback busy");
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // The printed value equals 1/255.
    EXPECT_EQ(second.out, "0.00392156862745098\n");
    ASSERT_EQ(arrivals().size(), 2u);
    // The second request came no sooner than the end of the kept pause.
    EXPECT_GE(arrivals()[1], *record.heldUntil);
}

TEST_F(DrawPace, interval_holdsTheNextRun_andOfTwoRunsAtOnceOneReachesTheService)
{
    const auto first = draw("Loopback paced");
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    const PaceRecord record = kept(pacedUrl());
    ASSERT_TRUE(record.lastRequest);
    const auto second = draw("Loopback paced");
    EXPECT_EQ(second.exitStatus, 75) << second.err;
    // The next turn lies a minute after the last request that was kept.
    expectNamedMoment(second.err, "until", *record.lastRequest + 60'000);
    EXPECT_EQ(arrivals().size(), 1u);

    // Without the pace kept, two runs at once both take the turn; with it, one does.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("state/quenlar/pace.json")));
    // Both runs start before either is waited for; with the pace file gone, each might claim the
    // turn, but exactly one may reach the service.
    test::ChildProcess one(QUENLAR_DRAW_EXECUTABLE, drawFrom("Loopback paced"));
    test::ChildProcess other(QUENLAR_DRAW_EXECUTABLE, drawFrom("Loopback paced"));
    // Statuses of 0 and 75 sum to 75; two zeros, or two 75s, would not.
    const int statuses = one.finish().exitStatus + other.finish().exitStatus;
    EXPECT_EQ(statuses, 75);
    // One request from the first run and one from this pair.
    EXPECT_EQ(arrivals().size(), 2u);
}

// --max-wait bounds the whole wait before the first request: a run that loses the turn to another
// waits again only within what is left, and ends with 75 at once when the next turn lies beyond.
TEST_F(DrawPace, runsCompetingForATurn_noneWaitsBeyondMaxWait_thoseThatWouldEndWith75)
{
    // A 3-second interval against --max-wait 4: the turns fall at 0, 3, 6, 9 and 12 s, so at most
    // two of the five runs fit.
    ServiceInfo paced = test::lineService(QStringLiteral("Loopback every 3 s"), pacedUrl());
    paced.Interval = 3000;
    const QString catalogue = m_dir.filePath("Competing.xml");
    ASSERT_TRUE(test::writeCatalogue(catalogue, {paced}));
    const std::vector<std::string> arguments{
        "--catalogue", catalogue.toStdString(), "-n", "1", "--max-wait", "4"};
    // The five runs are started back to back, before any is waited for.
    std::vector<std::unique_ptr<test::ChildProcess>> runs;
    std::vector<qint64> started;
    for (int i = 0; i < 5; ++i) {
        started.push_back(QDateTime::currentMSecsSinceEpoch());
        runs.push_back(std::make_unique<test::ChildProcess>(QUENLAR_DRAW_EXECUTABLE, arguments));
    }
    int drew = 0;
    int heldBack = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const test::ProcessResult result = runs[i]->finish();
        const qint64 ended = QDateTime::currentMSecsSinceEpoch();
        // Counted per run: 0 means the run drew, 75 that it was held back.
        drew += result.exitStatus == 0;
        heldBack += result.exitStatus == 75;
        EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 75)
            << "run " << i + 1 << ": " << result.err;
        // Four seconds of wait at most, and what a run takes besides (its start under a
        // sanitizer, a machine under load).
        EXPECT_LT(ended - started[i], 9'000) << "run " << i + 1;
    }
    // Five requests at least three seconds apart do not fit into four seconds.
    EXPECT_GE(heldBack, 2);
    // Each run that drew sent one request, and no run that was held back sent any.
    EXPECT_EQ(std::size_t(drew), arrivals().size());
    const std::vector<qint64> at = arrivals();
    // Requests keep the interval, with 50 ms of slack.
    for (std::size_t k = 1; k < at.size(); ++k)
        EXPECT_GE(at[k] - at[k - 1], 3000 - 50) << "request " << k + 1;
}

// A state folder that others may write is not used: a run that needs the pace says so once and
// keeps it for itself; a run that sends nothing says nothing.
TEST_F(DrawPace, theWaitEachReplyAsksFor_isKeptBetweenBatches_andByTheNextRun)
{
    // Ten values a batch: 25 numbers take three batches.
    const auto first = draw("Loopback quota", {"-n", "25", "-b", "10", "-a", "1"});
    // 25 numbers in batches of 10 take three requests, each reply asking for advisoryMs before the
    // next.
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 25);
    // The second run's one request must also wait out the delay that the last reply of the first
    // run asked for.
    const auto second = draw("Loopback quota", {"-b", "10", "-a", "1"});
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    const std::vector<qint64> at = arrivals();
    // Three requests from the first run and one from the second.
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t k = 1; k < at.size(); ++k)
        EXPECT_GE(at[k] - at[k - 1], advisoryMs) << "request " << k + 1;
}

TEST_F(DrawPace, whatAServiceSaidItAllows_isListed_withWhenItSaidSo)
{
    // A 1 ms delay keeps the kept wait from holding back the later runs.
    advisoryMs = 1;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(draw("Loopback quota", {"-b", "10"}).exitStatus, 0);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const PaceRecord record = kept(server.url("/quota"));
    ASSERT_EQ(record.left.size(), 1u);
    // One request of ten values: 10000 − 80 = 9920.
    EXPECT_EQ(record.left[0].amount, 9920);
    EXPECT_EQ(record.left[0].unit, QStringLiteral("bits"));
    // at records when the reply came, between the run's start and end as the test measured them.
    EXPECT_GE(record.left[0].at, before);
    EXPECT_LE(record.left[0].at, after);
    // The same moment as the runs print it, to the second, in the test's zone.
    const QString at = QDateTime::fromMSecsSinceEpoch(record.left[0].at, Qt::UTC)
                           .toOffsetFromUtc(kZoneOffset)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    const auto list = [&](const char* format) {
        const auto result = test::runProcess(QUENLAR_DRAW_EXECUTABLE,
                                             {"--catalogue", catalogue(), "--list", "-f", format});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result.out;
    };
    // In lines format there is one line per service, three in all, and only the quota service
    // carries a left field.
    const std::string lines = list("lines");
    EXPECT_NE(lines.find("\tleft: 9920 bits (" + at.toStdString() + " +01:00)\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_EQ(lines.find("left:"), lines.rfind("left:")) << "only the service that said it";

    const std::string csv = list("csv");
    // The CSV header ends with a left column.
    EXPECT_EQ(csv.rfind("index,name,mode,batch,values,description,file,missing_keys,left\n", 0), 0u)
        << csv;
    EXPECT_NE(csv.find(",9920 bits (" + at.toStdString() + " +01:00)\n"), std::string::npos) << csv;

    const QJsonArray json =
        QJsonDocument::fromJson(QByteArray::fromStdString(list("json"))).array();
    ASSERT_EQ(json.size(), 3);
    // Index 2 is the quota service, third in the catalogue; the other services have no left key at
    // all.
    EXPECT_FALSE(json[0].toObject().contains(QStringLiteral("left")));
    const QJsonArray left = json[2].toObject().value(QStringLiteral("left")).toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject().value(QStringLiteral("amount")).toDouble(), 9920);
    EXPECT_EQ(left[0].toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("bits"));
    // In JSON the moment is truncated to the second and given in ISO 8601 with its offset.
    EXPECT_EQ(left[0].toObject().value(QStringLiteral("at")).toString(),
              QDateTime::fromMSecsSinceEpoch(record.left[0].at / 1000 * 1000, Qt::UTC)
                  .toOffsetFromUtc(kZoneOffset)
                  .toString(Qt::ISODate));
}

TEST_F(DrawPace, aDrawSureToNeedMoreThanIsLeft_isRefusedWith75BeforeAnythingIsSent)
{
    advisoryMs = 1;
    // One request of ten values leaves 9920 bits recorded.
    ASSERT_EQ(draw("Loopback quota", {"-b", "10"}).exitStatus, 0);
    const PaceRecord record = kept(server.url("/quota"));
    ASSERT_EQ(record.left.size(), 1u);
    ASSERT_EQ(record.left[0].amount, 9920); // eight bits a value: 1,240 values
    const QString at = QDateTime::fromMSecsSinceEpoch(record.left[0].at, Qt::UTC)
                           .toOffsetFromUtc(kZoneOffset)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* needs;
    };
    // Needs are rounded up to whole values of eight bits: 1,241 values need 9,928 bits; -a 2
    // doubles the values, 621 × 2 × 8 = 9,936; 4,000 dice at log2 6 bits each make 1,293 values,
    // 10,344 bits; 5,000 statistics values need 40,000.
    const Case refused[] = {
        {"numbers", {"-n", "1241", "-a", "1"}, "9928"},
        {"accuracyTwo", {"-n", "621", "-a", "2"}, "9936"},
        {"raw", {"--raw", "-n", "1241"}, "9928"},
        // 4,000 dice carry 10,339.9 bits: 1,293 values at least.
        {"rangeAsJson", {"--range", "1..6", "-n", "4000", "-f", "json"}, "10344"},
        {"passwords", {"--string", "20", "-n", "100"}, "11912"},
        {"stats", {"--stats", "-n", "5000", "-a", "1"}, "40000"},
    };
    for (const Case& c : refused) {
        // Each case is refused before any request is sent: status 75 and nothing on standard
        // output.
        const auto result = draw("Loopback quota", c.arguments);
        EXPECT_EQ(result.exitStatus, 75) << "case: " << c.name << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "case: " << c.name;
        // The message gives when the service spoke, the bits it said it allows and the smallest
        // need of the draw.
        EXPECT_EQ(result.err, "quenlar-draw: Service \"Loopback quota\" said at " +
                                  at.toStdString() +
                                  " +01:00 that it allows 9920 more bits, and this draw needs at "
                                  "least " +
                                  c.needs + "; try a smaller draw, or again once it allows more\n")
            << "case: " << c.name;
    }
    // A thousand of a million in order carry 19,930.8 bits: 2,492 values at least.
    const auto pick = test::runProcess(QUENLAR_DRAW_EXECUTABLE,
                                       {"--catalogue", catalogue(), "-s", "Loopback quota",
                                        "--pick", "1000", "--range", "1..1000000"});
    // 2,492 values of eight bits make 19,936.
    EXPECT_EQ(pick.exitStatus, 75) << pick.err;
    EXPECT_NE(pick.err.find("it allows 9920 more bits, and this draw needs at least 19936;"),
              std::string::npos)
        << pick.err;
    // Only the first draw of this test reached the service.
    EXPECT_EQ(arrivals().size(), 1u) << "nothing was sent";

    // Within what is left the draw goes.
    EXPECT_EQ(draw("Loopback quota", {"-n", "1240", "-a", "1", "-b", "100"}).exitStatus, 0);
    // A draw of exactly 1,240 values, 9,920 bits, is not refused.
    EXPECT_GT(arrivals().size(), 1u);
}

TEST_F(DrawPace, aDryRun_tellsWhatTheDrawWouldAskFor_andSendsNothing)
{
    // Batches of ten: 25 numbers take three requests of 10, 10 and 5 values, eight bits each.
    const auto fresh = draw("Loopback quota", {"--dry-run", "-n", "25", "-b", "10", "-a", "1"});
    // With no record yet, the dry run reports nothing left and no pause.
    EXPECT_EQ(fresh.exitStatus, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "service    \"Loopback quota\"\n"
                         "requests   3\n"
                         "values     25, each 0 to 255\n"
                         "bits       200\n"
                         "left       not told\n"
                         "pause      none\n"
                         "result     the draw would go\n");
    EXPECT_EQ(arrivals().size(), 0u);

    // The reply asks for a minute's wait, so after this draw a pause is kept as well as what is
    // left.
    advisoryMs = 60'000;
    ASSERT_EQ(draw("Loopback quota", {"-b", "10"}).exitStatus, 0);
    const PaceRecord record = kept(server.url("/quota"));
    ASSERT_EQ(record.left.size(), 1u);
    const std::string at = QDateTime::fromMSecsSinceEpoch(record.left[0].at, Qt::UTC)
                               .toOffsetFromUtc(kZoneOffset)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               .toStdString();

    const auto beyond = draw("Loopback quota", {"--dry-run", "-n", "1241", "-a", "1"});
    // A dry run that would be refused ends with 75, as the draw itself would.
    EXPECT_EQ(beyond.exitStatus, 75);
    EXPECT_NE(beyond.out.find("left       9920 bits (" + at + " +01:00)\n"), std::string::npos)
        << beyond.out;
    EXPECT_NE(beyond.out.find("\npause      until "), std::string::npos) << beyond.out;
    EXPECT_NE(beyond.out.find("\nresult     the draw would be refused: service \"Loopback "
                              "quota\" said at " +
                              at + " +01:00 that it allows 9920 more bits"),
              std::string::npos)
        << beyond.out;

    // Ten values fit within what is left, but the minute's pause exceeds the default max-wait of
    // 10 s; with 120 s the draw would wait and go.
    const auto held = draw("Loopback quota", {"--dry-run", "-n", "10", "-a", "1"});
    EXPECT_EQ(held.exitStatus, 75);
    EXPECT_NE(held.out.find("\nresult     the draw would be refused: the pause holds it longer "
                            "than --max-wait 10 s\n"),
              std::string::npos)
        << held.out;
    const auto waits =
        draw("Loopback quota", {"--dry-run", "-n", "10", "-a", "1", "--max-wait", "120"});
    EXPECT_EQ(waits.exitStatus, 0);
    EXPECT_NE(waits.out.find("\nresult     the draw would go\n"), std::string::npos) << waits.out;
    // Of all the runs here, only the one real draw reached the service.
    EXPECT_EQ(arrivals().size(), 1u) << "a dry run sends nothing";
}

TEST_F(DrawPace, whatAServiceSaidMoreThanADayAgo_refusesNothing)
{
    // Writes a record by hand: only 8 bits left, said 25 hours ago.
    PaceFile(m_dir.filePath("state/quenlar/pace.json"))
        .update(server.url("/quota"), [](PaceRecord& record) {
            record.left = {{8, QStringLiteral("bits"),
                            QDateTime::currentMSecsSinceEpoch() - 25 * 3600 * 1000LL}};
            return true;
        });
    advisoryMs = 1;
    // 10 values need 80 bits, more than the 8 recorded; the draw still goes, as a figure over a
    // day old refuses nothing.
    EXPECT_EQ(draw("Loopback quota", {"-n", "10", "-a", "1"}).exitStatus, 0);
    EXPECT_EQ(arrivals().size(), 1u);
}

TEST_F(DrawPace, aRefusal_endsTheDrawInTheServicesWords_andNothingMoreIsSent)
{
    // Two requests are served and the third is refused.
    quota = 2;
    advisoryMs = 1;
    // 100 numbers in batches of 10 would take ten requests.
    const auto result = draw("Loopback quota", {"-n", "100", "-b", "10", "-a", "1"});
    // A refusal ends with 1, not with the 75 of a pause or of a quota known beforehand.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "quenlar-draw: Service \"Loopback quota\" refused the request: The key "
                          "has no bits left; it is topped up at midnight\n");
    // The refused third request is the last one sent.
    EXPECT_EQ(arrivals().size(), 3u);
}

TEST_F(DrawPace, stateFolderOthersMayWrite_isToldOnce_andThePaceLastsTheRunOnly)
{
    const QString folder = m_dir.filePath("state/quenlar");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 0777 lets any user write to the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    const std::string warning = "quenlar-draw: warning: the state folder " + folder.toStdString() +
                                " may be written by others: the pace of the services is kept "
                                "for this run only\n";
    // The list reads what the quota service said it allows, from the same state.
    const auto listed =
        test::runProcess(QUENLAR_DRAW_EXECUTABLE, {"--catalogue", catalogue(), "--list"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    // Even the list, which sends nothing, gives the warning, since it reads the state.
    EXPECT_EQ(listed.err, warning);
    for (std::size_t run = 1; run <= 2; ++run) {
        const auto drawn = draw("Loopback paced");
        EXPECT_EQ(drawn.exitStatus, 0) << "run " << run << "\n" << drawn.err;
        EXPECT_EQ(drawn.out, "0.00392156862745098\n") << "run " << run;
        // Each run gives the warning exactly once.
        EXPECT_EQ(drawn.err, warning) << "run " << run;
        // The interval of a minute held the first run only.
        EXPECT_EQ(arrivals().size(), run);
    }
    // Nothing was written into the folder: the pace stayed within each run.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

} // namespace
} // namespace quenlar
