// SPDX-License-Identifier: GPL-3.0-or-later
// The quenlar-draw executable against services on 127.0.0.1, beside the window.
#include "platform/curl/CurlHttpRequest.h"
#include "random_source/DrawReceipt.h"
#include "random_source/ServiceInfo.h"
#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"
#include "test_window/frmMain.h"
#include "test_window/NumberListModel.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"
#include "tools/quenlar_local/LocalService.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The process environment, handed to posix_spawn in errorSideOf so the child starts with the same
// variables as the test.
extern char** environ;

namespace quenlar {
namespace {

using test::fieldsOf;
using test::linesOf;

// Value i of the k-th reply of a text path: the same whoever asks.
int textValue(int k, int i)
{
    // The products are taken in 64 bits because i reaches 29,999 in the long-batch tests, and
    // 29,999 * 104729 is past the range of int. The result always lies in 0..1000, the value
    // limits of service(). Example: textValue(1, 0) is 7919 % 1001 = 912, and textValue(1, 1) is
    // 112648 % 1001 = 536.
    return int((std::int64_t(k) * 7919 + std::int64_t(i) * 104729) % 1001);
}

// The k-th reply of the byte path: every byte value once, in an order of its own.
std::string byteReply(int k)
{
    // A string of 256 bytes that iota then fills with the successive byte values from zero
    // upwards.
    std::string bytes(256, '\0');
    std::iota(bytes.begin(), bytes.end(), '\0');
    // Seeding the engine with k makes the order depend only on k, so the tests, running in the
    // same process as the server, rebuild exactly the bytes the server sent for its k-th request.
    std::shuffle(bytes.begin(), bytes.end(), std::mt19937(unsigned(k)));
    return bytes;
}

// Every loopback entry starts from this: batches of 1 to 1000 values and values of 0 to 1000,
// which the list test expects to see as "1..1000" and "0..1000".
ServiceInfo service(const char* name, const QString& url)
{
    ServiceInfo s = test::lineService(QString::fromLatin1(name), url);
    s.Description = QStringLiteral("served by the test");
    s.Amount = {1, 1000};
    s.Number = {0, 1000};
    return s;
}

class DrawExecutable : public ::testing::Test {
protected:
    DrawExecutable()
    {
        // Reply k of /lines holds n lines, line i being textValue(k, i), so a test can predict
        // every value from the request count alone.
        server->handle("/lines", [this](const httplib::Request& request, httplib::Response& r) {
            // The counters are atomic because the server calls its handlers on its own threads
            // while the test thread reads them; a counter the test has reset to zero makes the
            // next reply k = 1.
            const int k = ++linesServed;
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(textValue(k, i)) + '\n';
            r.set_content(text, "text/plain");
        });
        // The first JSON reply goes out at once; every later one is held, which lets a test catch
        // the draw waiting with exactly one batch in hand.
        server->handle("/json", [this](const httplib::Request& request, httplib::Response& r) {
            const int k = ++jsonServed;
            if (k > 1) {
                // Later replies wait until the test lets them go.
                std::unique_lock lock(m_mutex);
                // The predicate guards against spurious wake-ups; after 20 seconds without a
                // release the handler replies anyway, so a server thread never hangs for good.
                m_release.wait_for(lock, 20s, [this] { return m_released; });
            }
            // The body has the form {"data":[912,536,...]}, which is what the markers and
            // delimiter of the JSON entry below cut apart.
            std::string text = "{\"data\":[";
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += (i == 0 ? "" : ",") + std::to_string(textValue(k, i));
            r.set_content(text + "]}", "application/json");
        });
        // Like /lines, but from the second request on the reply is held until release or 20
        // seconds, longer than the one-second time limits the stall tests set.
        server->handle("/stalling", [this](const httplib::Request& request, httplib::Response& r) {
            const int k = ++stallingServed;
            if (k > 1) {
                // Later replies wait until the test ends.
                std::unique_lock lock(m_mutex);
                m_release.wait_for(lock, 20s, [this] { return m_released; });
            }
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(textValue(k, i)) + '\n';
            r.set_content(text, "text/plain");
        });
        server->handle("/bytes", [this](const httplib::Request& request, httplib::Response& r) {
            const int k = ++bytesServed;
            const int n = std::stoi(request.get_param_value("n"));
            // A batch of more than 256 asked for still gets only the 256 bytes a reply has, as
            // substr stops at the end of the string.
            r.set_content(byteReply(k).substr(0, std::size_t(n)), "application/octet-stream");
        });
        // The first request gets the ten values 1 to 10 and every later one HTTP 503, which is how
        // the failure test breaks a draw in its second batch.
        server->handle("/failing", [this](const httplib::Request&, httplib::Response& r) {
            if (++failingServed == 1)
                r.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
            else
                r.status = 503;
        });

        // The order of the catalogue fixes the indices the tests pass to -s: 1 lines, 2 JSON, 3
        // bytes, 4 failing.
        ServiceInfo lines = service("Loopback lines", server->url("/lines"));
        ServiceInfo json = service("Loopback JSON", server->url("/json"));
        json.Async = true;
        json.Method = ReadMethod::Markers;
        json.BeginMark = QStringLiteral("\"data\":[");
        json.EndMark = QStringLiteral("]");
        // The delimiter is percent-encoded: %2C is the comma between the values of the JSON array.
        json.Delimiter = QStringLiteral("%2C");
        ServiceInfo bytes = service("Loopback bytes", server->url("/bytes"));
        // Sent as POST, the batch size travels in the request body, which the binary test reads as
        // "n=100".
        bytes.RequestType = QStringLiteral("post");
        bytes.Method = ReadMethod::Bytes;
        bytes.Amount = {1, 256};
        bytes.Number = {0, 255};
        ServiceInfo failing = service("Loopback failing", server->url("/failing"));
        // The failing service only ever sends 1 to 10, so its value limits are narrowed to match.
        failing.Number = {0, 10};
        // EXPECT rather than ASSERT: a failure is recorded but construction goes on, and the test
        // then fails on its own checks.
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(
            test::writeCatalogue(m_dir.filePath("Services.xml"), {lines, json, bytes, failing}));
        // A second catalogue without the failing entry, used by the list test for an output of
        // three known services.
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Three.xml"), {lines, json, bytes}));
    }
    // The held JSON and stalling handlers are let go before the members are destroyed; the server,
    // declared last, is destroyed first, and it can only stop once those handlers have returned.
    ~DrawExecutable() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
    }

    std::string catalogue() const { return m_dir.filePath("Services.xml").toStdString(); }

    // Runs the executable against Services.xml with the given arguments and returns what it
    // printed and how it ended.
    test::ProcessResult draw(std::vector<std::string> arguments) const
    {
        return test::runDraw(catalogue(), std::move(arguments));
    }

    // Declared before the server: its handlers use them until it has stopped.
    std::atomic<int> linesServed{0};
    std::atomic<int> jsonServed{0};
    std::atomic<int> bytesServed{0};
    std::atomic<int> failingServed{0};
    std::atomic<int> stallingServed{0};
    // Guards m_released, which the held handlers read inside their wait.
    std::mutex m_mutex;
    // Wakes every held handler at once when the fixture ends.
    std::condition_variable m_release;
    bool m_released = false;
    // The catalogues and receipts of a test live here and disappear with the fixture.
    QTemporaryDir m_dir;
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
};

TEST_F(DrawExecutable, list_showsEveryServiceOfTheCatalogue)
{
    // Each listed line ends with the path of the catalogue it came from, so the path is kept to
    // compare with.
    const std::string three = m_dir.filePath("Three.xml").toStdString();
    const auto result = test::runDraw(three, {"-l"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // The tab-separated fields are index, name, mode, batch limits, value limits, description and
    // file.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "Loopback lines", "sync", "1..1000", "0..1000", "served by the test", three},
        {"2", "Loopback JSON", "async", "1..1000", "0..1000", "served by the test", three},
        {"3", "Loopback bytes", "sync", "1..256", "0..255", "served by the test", three},
    };
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fieldsOf(lines[i], '\t'), expected[i]) << "line " << i;

    // The JSON form is an array of objects in catalogue order, the batch limits nested under
    // "batch".
    const auto json = test::runDraw(three, {"--list", "-f", "json"});
    const QJsonArray services =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(services.size(), 3) << json.out;
    EXPECT_EQ(services[1].toObject()["name"].toString(), "Loopback JSON");
    EXPECT_TRUE(services[1].toObject()["async"].toBool());
    EXPECT_EQ(services[2].toObject()["batch"].toObject()["max"].toInt(), 256);

    const auto csv = test::runDraw(three, {"-l", "-f", "csv"});
    const auto rows = linesOf(csv.out);
    // A header row and then one row for each of the three services.
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    EXPECT_EQ(rows[0], "index,name,mode,batch,values,description,file,missing_keys,left");
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::string> row = expected[i];
        row.push_back(""); // no service of these needs a key
        row.push_back(""); // or told what it allows
        EXPECT_EQ(fieldsOf(rows[i + 1], ','), row) << "row " << i;
    }
    // Listing only reads the catalogue: none of the loopback services may have been asked for
    // anything.
    EXPECT_EQ(linesServed + jsonServed + bytesServed, 0) << "a list sends nothing";
}

// A catalogue of two faulty entries around a sound one: the check reports each fault by index and
// name without sending a request.
TEST_F(DrawExecutable, check_warnsServiceByService_exitsWithOne_sendsNothing)
{
    ServiceInfo reversed = service("Reversed batch", server->url("/lines"));
    // A batch minimum above the maximum, reported as one warning.
    reversed.Amount = {10, 5};
    ServiceInfo flat = service("Flat values", server->url("/lines"));
    // Equal value limits and a delimiter with a dangling percent sign give two warnings for the
    // same entry.
    flat.Number = {3, 3};
    flat.Delimiter = QStringLiteral("%0A%");
    const QString path = m_dir.filePath("Bad.xml");
    ASSERT_TRUE(
        test::writeCatalogue(path, {reversed, service("Fine", server->url("/lines")), flat}));
    const auto result = test::runDraw(path.toStdString(), {"--check"});
    // Any warning makes the exit status 1.
    EXPECT_EQ(result.exitStatus, 1);
    const auto lines = linesOf(result.out);
    // One warning for entry 1, none for entry 2, two for entry 3, then the summary line.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "1 \"Reversed batch\": the batch limits have min 10 above max 5");
    // rfind with position 0 finds the text only at the start, so this tests a prefix and lets the
    // warning go on with details.
    EXPECT_EQ(lines[1].rfind("3 \"Flat values\": the value limits are both 3", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("3 \"Flat values\": the delimiter does not decode", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3], "2 of 3 services with warnings");
    EXPECT_EQ(linesServed.load(), 0);
}

// The command line and the window are fed the same reply sequence from the same server and must
// produce the same texts.
TEST_F(DrawExecutable, multipliedNumbers_equalTheWindowsForTheSameReplies)
{
    // The service is named in a case other than the catalogue's "Loopback lines", so the name is
    // matched without regard to case.
    const auto result =
        draw({"-s", "loopback LINES", "-b", "20", "-a", "2", "-m", "1000", "-n", "45"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto printed = linesOf(result.out);
    ASSERT_EQ(printed.size(), 45u);
    // As the window: a batch at once, then one reload every ten numbers.
    EXPECT_EQ(linesServed.load(), 1 + 45 / 10);

    // The server numbers its replies from the counter, so resetting it makes the window receive
    // the same replies, k = 1 onwards, that the executable received.
    linesServed = 0; // the window meets the same replies
    auto reporter = std::make_shared<test::RecordingReporter>();
    // The window sends real HTTP through curl to the same loopback server, and the reporter
    // records any message the window would show.
    frmMain form(test::windowEnvironment(m_dir.path(), reporter, curlRequestFactory()));
    form.Form_Load();
    // Index 0 is the first entry, "Loopback lines", the same service as the command line.
    form.findChild<QComboBox*>("cmbService")->setCurrentIndex(0);
    form.cmbService_Click();
    // Batch 20, accuracy 2 and multiplier 1000, as -b, -a and -m gave the executable.
    const std::pair<const char*, const char*> settings[] = {{"txtBufferLenght", "20"},
                                                            {"txtBufferAccuracy", "2"},
                                                            {"txtSpeed", "1"},
                                                            {"txtMultiplier", "1000"}};
    for (const auto& [name, text] : settings)
        form.findChild<QLineEdit*>(name)->setText(text);
    form.txtBufferLenght_Change();
    form.txtBufferAccuracy_Change();
    QTest::mouseClick(form.findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
    auto* model = static_cast<NumberListModel*>(form.findChild<QListView*>("lstNumbers")->model());
    // Waits up to ten seconds for the list to hold at least the 45 numbers that are compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 45; }, 10000));
    QTest::mouseClick(form.findChild<QPushButton*>("cmdStop"), Qt::LeftButton);
    const QStringList listed = model->texts();
    ASSERT_GE(listed.size(), 45);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(listed[i].toStdString(), printed[std::size_t(i)]) << "number " << i;
    // An empty record shows the window met no error while drawing.
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(DrawExecutable, numbersInZeroToOne_areExactAndScaledAsTheWindowScales)
{
    // Service 1 with a batch of 8 and accuracy 2, so each number is the mean of two values scaled
    // into zero to one.
    const auto result = draw({"-s", "1", "-b", "8", "-a", "2", "-n", "12"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto printed = linesOf(result.out);
    ASSERT_EQ(printed.size(), 12u);
    // Batch of 8, two values a number: the fourth number uses the batch up and reloads.
    for (std::size_t n = 0; n < printed.size(); ++n) {
        // k is the reply and i the first of the two values a number takes. Example: number 5 gives
        // k = 2 and i = 2; number 0 gives k = 1, i = 0, and (912 + 536) / 1000 / 2 = 0.724.
        const int k = int(n / 4) + 1;
        const int i = int(n % 4) * 2;
        const double expected = ((textValue(k, i) + textValue(k, i + 1)) / 1000.0) / 2.0;
        // Exact equality of doubles: the printed text must read back as the very value computed
        // here.
        EXPECT_EQ(std::stod(printed[n]), expected) << "number " << n << ": " << printed[n];
        // No comma anywhere: the decimal point does not follow a locale that writes a comma.
        EXPECT_EQ(printed[n].find(','), std::string::npos);
    }
}

TEST_F(DrawExecutable, raw_printsTheRepliesValuesBatchAfterBatch_inEveryFormat)
{
    // Replies 1 to 3 of seven values each give 21 values, cut to the 20 the run asks for.
    std::vector<std::string> expected;
    for (int k = 1; k <= 3; ++k)
        for (int i = 0; i < 7; ++i)
            expected.push_back(std::to_string(textValue(k, i)));
    expected.resize(20);

    const struct {
        const char* format;
        std::function<std::vector<std::string>(const std::string&)> parse;
    } cases[] = {
        {"lines", [](const std::string& out) { return linesOf(out); }},
        {"csv",
         [](const std::string& out) {
             // The CSV form is one line of values ending in a line feed, which is removed before
             // splitting at the commas.
             EXPECT_EQ(out.back(), '\n');
             return fieldsOf(out.substr(0, out.size() - 1), ',');
         }},
        {"json",
         [](const std::string& out) {
             QJsonParseError error;
             const QJsonDocument document =
                 QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
             EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
             std::vector<std::string> values;
             for (const QJsonValue& v : document.array()) {
                 EXPECT_TRUE(v.isDouble());
                 // The values arrive as JSON numbers; whole numbers turn into the same text as the
                 // other formats give.
                 values.push_back(std::to_string(v.toInt()));
             }
             return values;
         }},
    };
    for (const auto& c : cases) {
        // Each format starts from reply 1 again, so all three are compared with the same expected
        // values.
        linesServed = 0;
        const auto result = draw({"--raw", "-s", "1", "-b", "7", "-n", "20", "-f", c.format});
        ASSERT_EQ(result.exitStatus, 0) << "case: " << c.format << ": " << result.err;
        EXPECT_EQ(result.err, "") << "case: " << c.format;
        EXPECT_EQ(c.parse(result.out), expected) << "case: " << c.format << "\n" << result.out;
        EXPECT_EQ(linesServed.load(), 3) << "case: " << c.format;
    }
    // Batches of 7, 7 and then the 6 values still wanted.
    const auto requests = server->received();
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests[0].query, "n=7");
    EXPECT_EQ(requests[1].query, "n=7");
    EXPECT_EQ(requests[2].query, "n=6");
}

TEST_F(DrawExecutable, raw_asksForTheNextBatchBeforeItWritesTheBatchBefore)
{
    // A batch of 30,000 values is more than a pipe holds: the draw blocks on the output nobody
    // reads, and only a request sent before that reaches the service.
    ServiceInfo lines = service("Loopback long lines", server->url("/lines"));
    // The batch maximum is raised from 1000 so that -b 30000 is within the entry's limits.
    lines.Amount = {1, 30000};
    ASSERT_TRUE(test::writeCatalogue(m_dir.filePath("Long.xml"), {lines}));
    test::ChildProcess child(QUENLAR_DRAW_EXECUTABLE,
                             {"--catalogue", m_dir.filePath("Long.xml").toStdString(), "--raw",
                              "-b", "30000", "-n", "60000"});
    // Polls for up to 20 seconds, every 10 ms, for the second request to reach the server while
    // the child's output is still unread.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (linesServed.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(linesServed.load(), 2);

    // finish reads what the child printed and waits for it to end within 20 seconds.
    const auto result = child.finish(20s);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto printed = linesOf(result.out);
    ASSERT_EQ(printed.size(), 60000u);
    // Every 997th value is checked; value i belongs to reply 1 + i / 30000 at position i % 30000,
    // e.g. i = 30909 is value 909 of reply 2.
    for (int i = 0; i < 60000; i += 997)
        EXPECT_EQ(printed[std::size_t(i)], std::to_string(textValue(1 + i / 30000, i % 30000)))
            << "value " << i;
    // Two batches were enough: none was asked for ahead that the draw did not use.
    EXPECT_EQ(linesServed.load(), 2);
}

TEST_F(DrawExecutable, raw_aReaderSlowerThanTheTimeLimit_neverTurnsAReplyThatCameIntoATimeOut)
{
    // The service answers at once; nobody reads the output for longer than --timeout, so the
    // draw blocks on a full pipe while its next request is out.
    ServiceInfo lines = service("Loopback long lines", server->url("/lines"));
    lines.Amount = {1, 30000};
    ASSERT_TRUE(test::writeCatalogue(m_dir.filePath("Long.xml"), {lines}));
    test::ChildProcess child(QUENLAR_DRAW_EXECUTABLE,
                             {"--catalogue", m_dir.filePath("Long.xml").toStdString(), "--raw",
                              "-b", "30000", "-n", "90000", "--timeout", "1"});
    // The draw sits blocked on the full pipe for three times its time limit while its next request
    // is out.
    std::this_thread::sleep_for(3s);
    const auto result = child.finish(30s);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).size(), 90000u);
    // 90,000 values at 30,000 a batch take exactly three requests, none repeated after a time-out.
    EXPECT_EQ(linesServed.load(), 3);
}

// A byte service with --binary writes the bytes of the replies as they are, with no text between
// them.
TEST_F(DrawExecutable, binary_givesTheBytesExactly)
{
    const auto result =
        draw({"-s", "Loopback bytes", "--raw", "--binary", "-b", "100", "-n", "1000"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string expected;
    // Ten replies cut to 100 bytes each, in the order served.
    for (int k = 1; expected.size() < 1000; ++k)
        expected += byteReply(k).substr(0, 100);
    EXPECT_EQ(result.out, expected.substr(0, 1000));
    // 1,000 bytes at 100 a batch take ten requests.
    EXPECT_EQ(bytesServed.load(), 10);
    // The POST entry sends the batch size in the body, not in the query.
    EXPECT_EQ(server->received().front().body, "n=100");
}

TEST_F(DrawExecutable, range_drawsFromTheServedValuesInOrder_spendingAboutItsEntropy)
{
    // The byte service serves every byte value once a reply: the results are those of the fair
    // draw from the bytes in the order served, and 504 dice (1,302.8 bits) take 163 to 171 of
    // them, where skipping the bytes a modulo would favour took two replies.
    const std::string receipt = m_dir.filePath("dice.json").toStdString();
    // Service 3 is the byte service; the receipt records the values the draw took from it.
    const auto result = draw({"-s", "3", "--range", "1..6", "-n", "504", "--receipt", receipt});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto printed = linesOf(result.out);
    ASSERT_EQ(printed.size(), 504u);
    QFile file(QString::fromStdString(receipt));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray values = record["values"].toArray();
    // The bounds on the values used are the 163 to 171 bytes the comment above gives for 504 dice.
    EXPECT_GE(values.size(), 163);
    EXPECT_LE(values.size(), 171);
    std::vector<std::int64_t> served;
    // Rebuilds every byte the server sent, reply after reply, as numbers 0 to 255.
    for (int k = 1; k <= bytesServed.load(); ++k)
        for (const char c : byteReply(k).substr(0, 256))
            served.push_back(static_cast<unsigned char>(c));
    ASSERT_GE(served.size(), std::size_t(values.size()));
    std::vector<std::int64_t> used;
    for (const QJsonValue v : values)
        used.push_back(v.toInteger());
    // The values used must be the first bytes served, in order, with none skipped or reordered.
    EXPECT_TRUE(std::equal(used.begin(), used.end(), served.begin()));
    // The same shape as --range 1..6 -n 504, drawn from the same values over the source range 0 to
    // 255, must give the printed results.
    DrawShape dice;
    dice.low = 1;
    dice.high = 6;
    dice.count = 504;
    std::vector<std::string> expected;
    for (const QString& r : drawnResults(dice, used, 0, 255, nullptr))
        expected.push_back(r.toStdString());
    EXPECT_EQ(printed, expected);
    std::map<std::string, int> counts;
    for (const auto& p : printed)
        ++counts[p];
    // With 504 throws all six faces appear.
    EXPECT_EQ(counts.size(), 6u);
    // One reply of 256 bytes covers the at most 171 values the draw may use.
    EXPECT_EQ(bytesServed.load(), 1);
}

// The figures of --stats in JSON against the statistics fed the same values.
void expectFigures(const QJsonObject& json, const stats::Summary& expected, const char* stream)
{
    // Every figure is compared exactly, which holds only if the executable computes it the same
    // way as the statistics here.
    EXPECT_EQ(json["count"].toInteger(), qint64(expected.count)) << stream;
    EXPECT_EQ(json["outside"].toInteger(), qint64(expected.outside)) << stream;
    EXPECT_EQ(json["mean"].toDouble(), expected.mean) << stream;
    EXPECT_EQ(json["expectedMean"].toDouble(), expected.expectedMean) << stream;
    EXPECT_EQ(json["maxEntropyBits"].toDouble(), expected.maxEntropyBits) << stream;
    // Figures a summary may lack: in the JSON each is present as a number when the summary has it
    // and null when not.
    const struct {
        const char* key;
        std::optional<double> value;
    } optional[] = {{"chiSquare", expected.chiSquare},
                    {"pValue", expected.pValue},
                    {"entropyBits", expected.entropyBits},
                    {"serialCorrelation", expected.serialCorrelation}};
    for (const auto& figure : optional) {
        const QJsonValue value = json[QLatin1String(figure.key)];
        if (figure.value) {
            EXPECT_EQ(value.toDouble(), *figure.value) << stream << ": " << figure.key;
        } else {
            EXPECT_TRUE(value.isNull()) << stream << ": " << figure.key;
        }
    }
    // Degrees of freedom belong to the chi-square figure and are compared only when that figure
    // exists.
    if (expected.chiSquare) {
        EXPECT_EQ(json["degreesOfFreedom"].toInt(), expected.degreesOfFreedom) << stream;
    }
}

// A text that does not parse, or is not an object, fails the checks and yields an empty object, so
// later lookups find nothing instead of crashing.
QJsonObject jsonObjectOf(const std::string& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

TEST_F(DrawExecutable, stats_json_equalsTheStatisticsFedTheSameValues)
{
    // Ten bytes a batch, two a number: every batch is drawn to its end, and the fifth number
    // of each but the last asks for the next.
    const auto result =
        draw({"--stats", "-s", "3", "-a", "2", "-b", "10", "-n", "600", "-f", "json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // 600 numbers of two bytes each take 1,200 bytes, which at ten bytes a batch is 120 replies.
    ASSERT_EQ(bytesServed.load(), 120);

    stats::RawValueStatistics raw(0, 255);
    stats::DrawnNumberStatistics drawn(0, 255, 2);
    // Feeds the statistics the same replies: every byte into the raw figures, and every pair of
    // bytes as one drawn number.
    for (int k = 1; k <= bytesServed; ++k) {
        const std::string reply = byteReply(k).substr(0, 10);
        for (const char c : reply)
            raw.addByte(static_cast<unsigned char>(c));
        // A pair is scaled into zero to one and averaged; bytes 0 and 255, for instance, give (0 +
        // 255) / 255 / 2 = 0.5.
        for (std::size_t i = 0; k <= 120 && i < reply.size(); i += 2)
            drawn.add(
                (static_cast<unsigned char>(reply[i]) + static_cast<unsigned char>(reply[i + 1])) /
                255.0 / 2.0);
    }
    const QJsonObject json = jsonObjectOf(result.out);
    EXPECT_EQ(json["service"].toString(), "Loopback bytes");
    EXPECT_EQ(json["accuracy"].toInt(), 2);
    const QJsonObject rawJson = json["raw"].toObject();
    const QJsonObject drawnJson = json["drawn"].toObject();
    expectFigures(rawJson, raw.summary(), "raw");
    expectFigures(drawnJson, drawn.summary(), "drawn");
    // 120 replies of ten bytes, and 600 numbers drawn from them.
    EXPECT_EQ(rawJson["count"].toInteger(), 1200);
    EXPECT_EQ(drawnJson["count"].toInteger(), 600);
    // Byte values get a Monte Carlo estimate of pi; drawn numbers do not.
    EXPECT_EQ(rawJson["monteCarloPi"].toDouble(), raw.summary().monteCarloPi.value());
    EXPECT_FALSE(drawnJson.contains("monteCarloPi"));
    EXPECT_TRUE(drawnJson["exactModel"].toBool());
}

TEST_F(DrawExecutable, stats_tableAndCsv_figuresInsteadOfNumbers)
{
    // Every batch drawn to its end; the last number asks for no batch that nothing would read.
    const auto table = draw({"--stats", "-s", "1", "-b", "10", "-n", "500"});
    ASSERT_EQ(table.exitStatus, 0) << table.err;
    const auto lines = linesOf(table.out);
    ASSERT_GE(lines.size(), 4u) << table.out;
    EXPECT_EQ(lines[0], "service \"Loopback lines\", accuracy 1");
    // The count line of the table, the raw and drawn figures side by side in aligned columns.
    EXPECT_NE(table.out.find("\ncount                     500                   500\n"),
              std::string::npos)
        << table.out;
    // The lines service sends text values, so the table has no pi figure.
    EXPECT_EQ(table.out.find("Monte Carlo pi"), std::string::npos) << "text values: no pi";
    EXPECT_NE(table.out.find("\nraw values:    "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\ndrawn numbers: "), std::string::npos) << table.out;
    // Only figures are printed, so the table stays short instead of listing 500 numbers.
    EXPECT_LT(lines.size(), 20u) << "no numbers: " << table.out;

    const auto csv = draw({"--stats", "-s", "1", "-b", "10", "-n", "500", "-f", "csv"});
    ASSERT_EQ(csv.exitStatus, 0) << csv.err;
    const auto rows = linesOf(csv.out);
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    // The header row names eleven columns, and each data row starts with its stream, its count and
    // the count of values outside the limits.
    EXPECT_EQ(fieldsOf(rows[0], ',').size(), 11u);
    EXPECT_EQ(rows[1].rfind("raw,500,0,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("drawn,500,0,", 0), 0u) << rows[2];
}

TEST_F(DrawExecutable, stats_interrupted_printsTheFiguresOfWhatWasDrawn)
{
    // Service 2 is the JSON service, whose second reply the fixture holds back.
    test::ChildProcess child(
        QUENLAR_DRAW_EXECUTABLE,
        {"--catalogue", catalogue(), "--stats", "-s", "2", "-b", "10", "-n", "1000", "-f", "json"});
    // The second reply is held back: the draw waits with the first batch drawn.
    EXPECT_TRUE(QTest::qWaitFor([this] { return jsonServed >= 2; }, 10000));
    child.signal(SIGINT);
    const auto result = child.finish(10s);
    EXPECT_TRUE(result.exited);
    // 130 is 128 plus the number of SIGINT, the status shells report for an interrupt.
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(result.err, "");
    // The expected figures come from the ten values of reply 1 alone, as accuracy 1 makes each
    // value one number.
    stats::RawValueStatistics raw(0, 1000);
    stats::DrawnNumberStatistics drawn(0, 1000, 1);
    for (int i = 0; i < 10; ++i) {
        raw.add(textValue(1, i));
        drawn.add(textValue(1, i) / 1000.0);
    }
    const QJsonObject json = jsonObjectOf(result.out);
    expectFigures(json["raw"].toObject(), raw.summary(), "raw");
    expectFigures(json["drawn"].toObject(), drawn.summary(), "drawn");
}

// Each bad command line ends with its own status and message on standard error, and nothing on
// standard output.
TEST_F(DrawExecutable, badCommandLines_exitStatusAndMessage)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {"unknown option",
         {"--catalogue", catalogue(), "--shuffled"},
         2,
         "quenlar-draw: Unknown option 'shuffled'.\nUsage: quenlar-draw [options]"},
        {"negative count",
         {"--catalogue", catalogue(), "-n", "-1"},
         2,
         "quenlar-draw: --count needs a whole number of 0 or more, not \"-1\"\nUsage: "},
        {"count no number",
         {"--catalogue", catalogue(), "-n", "abc"},
         2,
         "quenlar-draw: --count needs a whole number of 0 or more, not \"abc\"\nUsage: "},
        {"unknown service",
         {"--catalogue", catalogue(), "-s", "Nowhere"},
         2,
         "quenlar-draw: there is no service \"Nowhere\" in the catalogue"},
        {"service index past the end",
         {"--catalogue", catalogue(), "-s", "5"},
         2,
         "quenlar-draw: there is no service 5: the catalogue"},
        {"catalogue that does not exist",
         {"--catalogue", "/nonexistent/Services.xml"},
         1,
         "quenlar-draw: The service catalogue /nonexistent/Services.xml cannot be read"},
        {"binary on a text service",
         {"--catalogue", catalogue(), "--raw", "--binary"},
         2,
         "quenlar-draw: --binary needs a byte service (method 2); service \"Loopback lines\" "
         "delivers text\nUsage: "},
        {"range of more numbers than a draw counts",
         {"--catalogue", catalogue(), "-s", "3", "-r", "-9223372036854775808..9223372036854775807"},
         2,
         "quenlar-draw: --range -9223372036854775808..9223372036854775807 holds 2^64 numbers, one "
         "more than a draw can take\nUsage: "},
        {"stats with raw",
         {"--catalogue", catalogue(), "--stats", "--raw"},
         2,
         "quenlar-draw: --list, --check, --inspect, --raw, --range, --stats, --store-key and "
         "--forget-key exclude each other: choose one\nUsage: "},
        {"key to store with a timeout",
         {"--store-key", "K", "--timeout", "5"},
         2,
         "quenlar-draw: --store-key goes alone, not with --timeout\nUsage: "},
        {"stats with a multiplier",
         {"--catalogue", catalogue(), "--stats", "-m", "6"},
         2,
         "quenlar-draw: --multiplier scales drawn numbers: not with --raw, --range or the "
         "other modes\nUsage: "},
    };
    // The message is matched as a prefix, so usage text after it does not matter; status 2 marks a
    // bad command line, 1 a catalogue that cannot be read.
    for (const auto& c : cases) {
        const auto result = test::runProcess(QUENLAR_DRAW_EXECUTABLE, c.arguments);
        EXPECT_TRUE(result.exited) << "case: " << c.name;
        EXPECT_EQ(result.exitStatus, c.status) << "case: " << c.name << ": " << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << "case: " << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << "case: " << c.name;
    }
    // Every case fails before any request goes out.
    EXPECT_EQ(linesServed + jsonServed + bytesServed, 0) << "nothing sent";
}

TEST_F(DrawExecutable, serviceFailingMidDraw_writesWhatWasDrawn_thenOneLine)
{
    const struct {
        const char* format;
        std::function<int(const std::string&)> count;
    } cases[] = {{"lines", [](const std::string& out) { return int(linesOf(out).size()); }},
                 {"json", [](const std::string& out) {
                      QJsonParseError error;
                      const auto document =
                          QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
                      EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
                      return int(document.array().size());
                  }}};
    for (const auto& c : cases) {
        // Resetting the counter gives the next run the first, good reply again.
        failingServed = 0;
        // Service 4 with batches of ten: the second request gets HTTP 503.
        const auto result = draw({"-s", "4", "-b", "10", "-n", "100", "-f", c.format});
        EXPECT_EQ(result.exitStatus, 1) << "case: " << c.format;
        // The tenth draw uses the batch up and asks for the next, which fails.
        EXPECT_EQ(c.count(result.out), 9) << "case: " << c.format << "\n" << result.out;
        EXPECT_EQ(result.err,
                  "quenlar-draw: Service \"Loopback failing\" answered with HTTP status 503\n")
            << "case: " << c.format;
    }
}

TEST_F(DrawExecutable, interrupt_whileWaiting_writesWhatWasDrawnAndEnds)
{
    test::ChildProcess child(QUENLAR_DRAW_EXECUTABLE,
                             {"--catalogue", catalogue(), "-s", "2", "-b", "10", "-n", "1000"});
    // The next reply is held back: the draw waits after the first batch, its numbers written.
    ASSERT_TRUE(
        child.waitForOutput([](const std::string& out) { return linesOf(out).size() >= 10; }, 10s));
    child.signal(SIGINT);
    const auto result = child.finish(10s);
    EXPECT_TRUE(result.exited);
    // The interrupt ends the run with status 130, after the numbers already drawn are written.
    EXPECT_EQ(result.exitStatus, 130);
    const auto printed = linesOf(result.out);
    ASSERT_EQ(printed.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::stod(printed[std::size_t(i)]), textValue(1, i) / 1000.0) << "number " << i;
    EXPECT_EQ(result.err, "");
}

// Where the child's standard output and error go, for the progress line.
enum class Streams {
    OneTerminal,  // both on the same terminal, as in an interactive shell
    OutputPiped,  // numbers into a pipe, errors on the terminal
    TwoTerminals, // each on a terminal of its own
    ErrorPiped,   // numbers on the terminal, errors into a pipe
};

// progressShown is whether the case expects the progress line on the error side.
struct TerminalCase {
    const char* name;
    Streams streams;
    bool progressShown;
};

// Runs quenlar-draw with standard output and error on terminals or pipes as the case says, and
// returns what reached standard error's side, wherever it went.
std::string errorSideOf(const std::vector<std::string>& arguments, Streams streams,
                        std::string& numbers)
{
    // Close-on-exec keeps the masters and the spare slaves out of the child; the descriptors that
    // posix_spawn duplicates onto standard output and error lose that flag and stay open there. A
    // stray copy of a writing end in the child would keep its reader from ever seeing the end.
    auto openTerminal = [](int& master, int& slave) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    };
    int outMaster = -1, outSlave = -1, errMaster = -1, errSlave = -1;
    int pipeFds[2] = {-1, -1};
    // The pipe is made in every case; where it is not used, its write end is closed below and the
    // read end ends at once.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    openTerminal(outMaster, outSlave);
    // A second terminal only when standard error gets one of its own; otherwise errMaster stays
    // -1.
    if (streams == Streams::TwoTerminals)
        openTerminal(errMaster, errSlave);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (streams) {
    case Streams::OneTerminal:
        posix_spawn_file_actions_adddup2(&actions, outSlave, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outSlave, STDERR_FILENO);
        break;
    case Streams::OutputPiped:
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outSlave, STDERR_FILENO);
        break;
    case Streams::TwoTerminals:
        posix_spawn_file_actions_adddup2(&actions, outSlave, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errSlave, STDERR_FILENO);
        break;
    case Streams::ErrorPiped:
        posix_spawn_file_actions_adddup2(&actions, outSlave, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        break;
    }
    // argv[0] is the executable's path; the pointers refer into argv, which lives until the spawn
    // is done, and the list ends with a null pointer.
    std::vector<std::string> argv = {QUENLAR_DRAW_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and nonzero means the child
    // did not start.
    const int failed =
        ::posix_spawn(&pid, QUENLAR_DRAW_EXECUTABLE, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(outSlave);
    // The parent drops its copies of the writing ends, so once the child exits the pipe reads as
    // ended and each terminal master gives an error.
    if (errSlave >= 0)
        ::close(errSlave);
    if (failed != 0)
        throw std::runtime_error("cannot start quenlar-draw");

    // Each side is read while the child runs: a terminal holds little.
    std::map<int, std::string> read;
    // Every reading end is polled, used or not, until it ends or the deadline passes.
    std::vector<int> open = {outMaster, pipeFds[0]};
    if (errMaster >= 0)
        open.push_back(errMaster);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (int fd : open)
            fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);
        for (const pollfd& p : fds) {
            // Hang-up and error are read too, since that read is what returns 0 or fails and
            // removes the descriptor.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0)
                read[p.fd].append(buffer, std::size_t(n));
            else // a terminal whose last writer has gone answers EIO
                open.erase(std::find(open.begin(), open.end(), p.fd));
        }
    }
    // The child is reaped only after its output has been read, so it never blocks on a full
    // terminal while the test waits.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // errMaster is -1 unless there were two terminals, and is skipped.
    for (int fd : {outMaster, pipeFds[0], errMaster})
        if (fd >= 0)
            ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // With one terminal both streams reach the same master, so the numbers and the error side are
    // the same text.
    switch (streams) {
    case Streams::OneTerminal:
        numbers = read[outMaster];
        return read[outMaster];
    case Streams::OutputPiped:
        numbers = read[pipeFds[0]];
        return read[outMaster];
    case Streams::TwoTerminals:
        numbers = read[outMaster];
        return read[errMaster];
    case Streams::ErrorPiped:
        numbers = read[outMaster];
        return read[pipeFds[0]];
    }
    // Reached by none of the four enumerators.
    return {};
}

class DrawOnTerminals : public DrawExecutable,
                        public ::testing::WithParamInterface<TerminalCase> {};

// The status line is for a person at a terminal, and never falls between the numbers.
TEST_P(DrawOnTerminals, progressLine_onlyOnATerminalOfItsOwn)
{
    std::string numbers;
    const std::string errorSide =
        errorSideOf({"--catalogue", catalogue(), "-s", "1", "-b", "10", "-n", "25"},
                    GetParam().streams, numbers);
    // The progress line counts as shown only when it carries the erase-to-end-of-line sequence and
    // the text " of 25 numbers".
    const bool shown = errorSide.find("\033[K") != std::string::npos &&
                       errorSide.find(" of 25 numbers") != std::string::npos;
    EXPECT_EQ(shown, GetParam().progressShown) << errorSide;
    // The numbers arrive whole, a terminal turning each line feed into CR LF.
    int lines = 0;
    // Lines are counted without empty ones and bare carriage returns, so the count is the same on
    // a terminal as in a pipe.
    for (const std::string& line : linesOf(numbers)) {
        if (!line.empty() && line != "\r")
            ++lines;
    }
    EXPECT_EQ(lines, 25) << numbers;
    if (!GetParam().progressShown) {
        // Where no progress is expected, not even an escape character may appear among the
        // numbers.
        EXPECT_EQ(numbers.find('\033'), std::string::npos) << numbers;
    }
}

// Progress is expected only when standard error is a terminal that standard output does not share.
INSTANTIATE_TEST_SUITE_P(
    Streams, DrawOnTerminals,
    ::testing::Values(TerminalCase{"oneTerminal", Streams::OneTerminal, false},
                      TerminalCase{"outputPiped", Streams::OutputPiped, true},
                      TerminalCase{"twoTerminals", Streams::TwoTerminals, true},
                      TerminalCase{"errorPiped", Streams::ErrorPiped, false}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// A catalogue of one synchronous service whose second request stalls.
std::string stallingCatalogue(const QTemporaryDir& dir, const QString& url, std::int32_t timeout)
{
    // A stalling entry whose catalogue time limit is timeout seconds, 0 meaning none.
    ServiceInfo stalling = service("Loopback stalling", url);
    stalling.Timeout = timeout;
    // The limit is part of the file name, so each case of a test writes a catalogue of its own.
    const QString path = dir.filePath(QStringLiteral("Stalling%1.xml").arg(timeout));
    EXPECT_TRUE(test::writeCatalogue(path, {stalling}));
    return path.toStdString();
}

TEST_F(DrawExecutable, stalledRequest_endsAtTheTimeLimitOfTheCommandLineOrTheCatalogue)
{
    const struct {
        const char* name;
        std::int32_t catalogue; // seconds; 0: none
        std::vector<std::string> arguments;
    } cases[] = {
        {"commandLine", 0, {"--timeout", "1"}},
        {"catalogue", 1, {}},
    };
    for (const auto& c : cases) {
        // Reset so the first request of each case is served at once and only the second stalls.
        stallingServed = 0;
        std::vector<std::string> arguments = {
            "--catalogue", stallingCatalogue(m_dir, server->url("/stalling"), c.catalogue),
            "--raw",       "-b",
            "10",          "-n",
            "100"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Without a limit of a second the stall would outlast the wait.
        const auto result = test::runProcess(QUENLAR_DRAW_EXECUTABLE, arguments, 15s);
        EXPECT_TRUE(result.exited) << "case: " << c.name;
        EXPECT_EQ(result.exitStatus, 1) << "case: " << c.name << ": " << result.err;
        // The message names the URL of the stalled request, with the batch size in its query, and
        // curl's time-out text.
        const std::string failed = "quenlar-draw: Service \"Loopback stalling\": The request to " +
                                   server->url("/stalling?n=10").toStdString() +
                                   " failed: Timeout was reached";
        EXPECT_EQ(result.err.rfind(failed, 0), 0u) << "case: " << c.name << ": " << result.err;
        const auto printed = linesOf(result.out);
        // The ten values of the first batch are printed before the failure ends the run.
        ASSERT_EQ(printed.size(), 10u) << "case: " << c.name << ": " << result.out;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(printed[std::size_t(i)], std::to_string(textValue(1, i)))
                << "case: " << c.name << ", value " << i;
    }
}

struct StopCase {
    const char* name;
    int signal;
    int status; // as shells report the signal
    const char* format;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrawExecutableStopped : public DrawExecutable,
                              public ::testing::WithParamInterface<StopCase> {};

TEST_P(DrawExecutableStopped, duringAStalledSynchronousRequest_abandonsIt_andClosesTheOutput)
{
    const StopCase& c = GetParam();
    test::ChildProcess child(QUENLAR_DRAW_EXECUTABLE,
                             {"--catalogue", stallingCatalogue(m_dir, server->url("/stalling"), 0),
                              "--raw", "-b", "10", "-n", "100", "-f", c.format});
    // The first batch is out before the second request, which stalls.
    ASSERT_TRUE(child.waitForOutput(
        [](const std::string& out) { return std::count(out.begin(), out.end(), ',') >= 9; }, 10s));
    // The second request has reached the server, where it stays held.
    ASSERT_TRUE(QTest::qWaitFor([this] { return stallingServed >= 2; }, 10000));
    child.signal(c.signal);
    // Well before the stalled reply would come.
    const auto result = child.finish(10s);
    EXPECT_TRUE(result.exited);
    // Each status is 128 plus the signal's number: 130, 143 and 129.
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, "");
    std::string values;
    for (int i = 0; i < 10; ++i)
        values += (i == 0 ? "" : ",") + std::to_string(textValue(1, i));
    // Even when stopped, JSON output is a closed array that parses, and CSV one finished line.
    if (std::string(c.format) == "json") {
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out;
        EXPECT_EQ(result.out, "[" + values + "]\n");
    } else {
        EXPECT_EQ(result.out, values + "\n");
    }
}

// Each signal is tried with JSON; SIGTERM and SIGHUP with CSV as well.
INSTANTIATE_TEST_SUITE_P(Signals, DrawExecutableStopped,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, 130, "json"},
                                           StopCase{"Terminate", SIGTERM, 143, "json"},
                                           StopCase{"HangUp", SIGHUP, 129, "json"},
                                           StopCase{"TerminateCsv", SIGTERM, 143, "csv"},
                                           StopCase{"HangUpCsv", SIGHUP, 129, "csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The local random service on a port of its own, with the catalogue's Local entries on it.
class DrawLocalService : public ::testing::Test {
protected:
    DrawLocalService()
    {
        // Port 0 lets the system pick a free port.
        EXPECT_TRUE(m_service.bind(0));
        // listen blocks, so it runs on a thread of its own.
        m_thread = std::thread([this] { m_service.listen(); });
        // Waits up to five seconds, in steps of 10 ms, for the service to accept connections.
        for (int i = 0; i < 500 && !m_service.isListening(); ++i)
            std::this_thread::sleep_for(10ms);
        // The shipped catalogue is copied with its loopback port replaced by the port bound here,
        // so the Local entries reach this service.
        QFile source(QStringLiteral(QUENLAR_SOURCE_DIR "/Services.xml"));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(source.readAll());
        xml.replace(QStringLiteral("127.0.0.1:8642"),
                    QStringLiteral("127.0.0.1:%1").arg(m_service.port()));
        QFile target(m_dir.filePath("Services.xml"));
        EXPECT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(xml.toUtf8());
    }
    // stop comes first so that listen can return and the join can finish.
    ~DrawLocalService() override
    {
        m_service.stop();
        m_thread.join();
    }

    std::string catalogue() const { return m_dir.filePath("Services.xml").toStdString(); }

    QTemporaryDir m_dir;
    local::LocalService m_service;
    std::thread m_thread;
};

TEST_F(DrawLocalService, inspect_everyLocalEntry_everyStageSucceeds)
{
    // The three entries are chosen by name; each must pass every stage and deliver the 10,000
    // values it asks for.
    for (const char* name : {"Local integers", "Local JSON (asynchronous)", "Local bytes (POST)"}) {
        const auto result = test::runDraw(catalogue(), {"--inspect", "-s", name});
        EXPECT_EQ(result.exitStatus, 0) << "case: " << name << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find("result      every stage succeeded"), std::string::npos)
            << "case: " << name << "\n"
            << result.out;
        EXPECT_NE(result.out.find("values      10000 (10000 asked for)"), std::string::npos)
            << "case: " << name << "\n"
            << result.out;
    }
}

TEST_F(DrawLocalService, inspect_failingStage_exitsWithOneAndNamesIt)
{
    // The first entry sent to a path the local service does not serve.
    QFile file(QString::fromStdString(catalogue()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(file.readAll());
    file.close();
    // Every entry using the /integers path now asks for a path the service does not serve, so its
    // reply is a 404.
    xml.replace(QStringLiteral("/integers"), QStringLiteral("/nothing-here"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml.toUtf8());
    file.close();
    // Entry 1 is inspected, the one whose path was changed.
    const auto result = test::runDraw(catalogue(), {"--inspect", "-s", "1"});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_NE(result.out.find("reply       FAILED: HTTP status 404 is no success"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("result      failed at the stage \"reply\""), std::string::npos)
        << result.out;
}

TEST_F(DrawLocalService, check_theShippedCatalogue_hasNoWarnings)
{
    const auto result = test::runDraw(catalogue(), {"--check"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    // The shipped catalogue holds 12 entries, all without warnings.
    EXPECT_EQ(result.out, "0 of 12 services with warnings\n");
}

TEST_F(DrawExecutable, range_asksForWhatItStillNeeds_notForAWholeBatch)
{
    // 100 dice carry 258.5 bits: values of 0..1000 carry 9.97 bits each, so at least 26 of them,
    // and the sampler keeps at most 63 bits more.
    const auto result = draw({"-s", "1", "--range", "1..6", "-n", "100", "-b", "1000"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).size(), 100u);
    const auto requests = server->received();
    ASSERT_EQ(requests.size(), 1u);
    // The query reads "n=" and a number; substr(2) leaves the number.
    const int asked = std::stoi(requests[0].query.substr(2));
    EXPECT_GE(asked, 26);
    // (258.5 + 63) / 9.97 is about 32.3, so 34 leaves a little room above the most the sampler may
    // need.
    EXPECT_LE(asked, 34);
}

// Requests a loopback service receives for a run that knows how many values it needs: every
// batch asked for is read from, and the refill on the last numbers is not sent.
struct RequestCase {
    const char* name;
    std::vector<std::string> arguments;
    int requests;
};

// Lets gtest print a case by its name.
void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawRequests : public DrawExecutable, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(DrawRequests, everyBatchAskedForIsRead)
{
    // Every case draws from the lines service, named, with the case's arguments after it.
    std::vector<std::string> arguments{"-s", "Loopback lines"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const auto result = draw(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Worked from the rule below: with -b 100 at accuracy 1 a batch gives floor(90) + 1 = 91
    // numbers before its refill, so -n 91 needs one request and -n 101 two; with -b 30 and -a 3 a
    // batch gives 30 / 3 = 10 numbers, so -n 11 needs a second.
    EXPECT_EQ(linesServed.load(), GetParam().requests);
}

// A batch of b values gives floor(0.9 b) + 1 numbers of accuracy 1 before its refill (the draw
// that leaves more than nine tenths used asks for the next one) and b / a numbers of accuracy a
// when a divides it, unless the run ends within the batch; whole batches give b values each.
INSTANTIATE_TEST_SUITE_P(
    Counts, DrawRequests,
    ::testing::Values(
        RequestCase{"refillOnTheLastNumber", {"-n", "91", "-b", "100"}, 1},
        RequestCase{"belowTheRefill", {"-n", "90", "-b", "100"}, 1},
        RequestCase{"endsWithinTheBatch", {"-n", "100", "-b", "100"}, 1},
        RequestCase{"beyondTheBatch", {"-n", "101", "-b", "100"}, 2},
        RequestCase{"wholeBatch", {"-n", "10", "-b", "10"}, 1},
        RequestCase{"twoBatchesRefillOnTheLast", {"-n", "182", "-b", "100"}, 2},
        RequestCase{"tenBatches", {"-n", "100", "-b", "10"}, 10},
        RequestCase{"accuracyThree", {"-n", "10", "-a", "3", "-b", "30"}, 1},
        RequestCase{"accuracyThreeBatchLeftOver", {"-n", "11", "-a", "3", "-b", "30"}, 2},
        RequestCase{"stats", {"--stats", "-n", "91", "-b", "100"}, 1},
        RequestCase{"raw", {"--raw", "-n", "100", "-b", "100"}, 1},
        RequestCase{"rawOneMore", {"--raw", "-n", "101", "-b", "100"}, 2},
        RequestCase{"range", {"--range", "1..6", "-n", "100", "-b", "1000"}, 1},
        // 2,500 dice carry 6,462 bits: 649 to 655 values of 9.97 bits.
        RequestCase{"rangeOverBatches", {"--range", "1..6", "-n", "2500", "-b", "300"}, 3},
        RequestCase{"shuffleOfARange", {"--shuffle", "--range", "1..1000", "-b", "300"}, 3},
        RequestCase{"passwords", {"--string", "20", "-n", "40", "-b", "100"}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenlar
