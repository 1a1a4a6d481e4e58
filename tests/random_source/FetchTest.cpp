// SPDX-License-Identifier: GPL-3.0-or-later
// The random source with the libcurl request object against servers on 127.0.0.1.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/CannedTcpServer.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChunkedBody.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/SelfSignedCertificate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

using Probe = clsTrueRndProbe;
using Clock = std::chrono::steady_clock;

// Default body limit of 16 MiB (16,777,216 bytes); shortLimits and FaultCase fall back to it
// unless a case passes its own limit.
constexpr std::size_t kDefaultMaxBody = 16 * 1024 * 1024;

// Builds the options for every source in this file. Fault cases pass their own total limit and
// body limit, so a timeout or size refusal shows up within a second or two.
CurlOptions shortLimits(std::chrono::milliseconds total = 1500ms,
                        std::size_t maxBody = kDefaultMaxBody)
{
    CurlOptions options;
    // Generous for a TLS handshake under a sanitizer on a busy machine; total bounds the rest.
    options.connectTimeout = 10s;
    // The tests measure elapsed time against this value plus three seconds, so a longer total here
    // makes the timing checks looser.
    options.totalTimeout = total;
    options.maxBodyBytes = maxBody;
    return options;
}

// Values one per line, read by position: the whole reply is the cut.
ServiceInfo lineService(const QString& url, bool async = false)
{
    // The name given here is what expectNamesTheCause looks for, in quotes, in every request
    // error.
    ServiceInfo s = test::lineService(QStringLiteral("Loopback lines"), url);
    s.Description = QStringLiteral("values one per line");
    // With Async set, UpdateBuffer() returns with the request outstanding. UpdateBuffer(false)
    // still waits for the reply, as windowCallOnAnAsynchronousService checks.
    s.Async = async;
    return s;
}

// Each value gets a trailing newline, the last one too: {7, 8, 9} becomes "7\n8\n9\n". An empty
// vector gives an empty body.
std::string lines(const std::vector<int>& values)
{
    std::string text;
    for (int v : values)
        text += std::to_string(v) + '\n';
    return text;
}

using test::caught;

// Waits without running any Qt event, so that nothing can be delivered meanwhile.
bool waitForRequests(const test::LoopbackHttpServer& server, std::size_t count,
                     std::chrono::milliseconds limit)
{
    // Polls every 5 ms. It returns true once the server has seen at least count requests, and
    // false once the limit has passed.
    const auto deadline = Clock::now() + limit;
    while (server.received().size() < count) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Holds the server's handlers until it is opened, so that a reply stays outstanding.
class Gate {
public:
    // Sets the flag under the mutex and notifies after the lock is released. A handler that checks
    // the predicate therefore either sees the flag or is already waiting and gets woken.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // notify_all releases every handler held at the gate, not just one.
        m_changed.notify_all();
    }
    // Called by a handler; gives up after the limit so that no server waits forever.
    void pass(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes a spurious wake-up harmless and lets pass return at once if open
        // came first. After the limit the handler goes on and answers anyway.
        m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class Fetch : public ::testing::Test {
protected:
    // Every test starts with a source on the default limits. Tests that need other options call
    // makeSource again, which replaces rnd.
    Fetch() { makeSource(shortLimits()); }

    void makeSource(CurlOptions options)
    {
        // Each source gets its own request factory built from these options and its own Qt event
        // pump. The pump delivers asynchronous replies only while the test runs Qt events.
        rnd = std::make_unique<clsTrueRnd>(curlRequestFactory(options),
                                           std::make_shared<QtEventPump>());
        // The handler captures this. It stays valid because rnd is declared last and so is
        // destroyed before the other fixture members.
        rnd->setAsyncErrorHandler([this](const Error& e) { asyncErrors.push_back(e); });
    }

    // Replaces the source's service list with this one service, skipping the catalogue file.
    void use(const ServiceInfo& s) { Probe::setServices(*rnd, {s}); }

    // The buffer's values as texts, for comparing with expected strings.
    std::vector<QString> values() const { return Probe::vBuffer(*rnd).texts(); }

    // A first good batch of 7, 8 and 9 from its own server, read up to position 1.
    void fillGoodBatch(ServiceInfo s)
    {
        // The good batch comes from the separate good server, so a case can point the service at a
        // failing address afterwards without losing it.
        good.reply("/good", 200, lines({7, 8, 9}));
        s.URL = good.url("/good");
        // Amount {1, 3} with BufferLenght 3 asks for exactly three values, matching the three
        // lines sent.
        s.Amount = {1, 3};
        use(s);
        rnd->BufferLenght = 3;
        // UpdateBuffer(false) fills synchronously even for an asynchronous service, so the batch
        // is in place when this returns.
        rnd->UpdateBuffer(false);
        // This ASSERT only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_EQ(values(), (std::vector<QString>{"7", "8", "9"}));
        // Position 1 differs from the 0 a fresh fill leaves. A later check of 1 therefore proves
        // the failed fill did not touch the buffer.
        Probe::nBufferPos(*rnd) = 1;
    }

    test::LoopbackHttpServer server;
    test::LoopbackHttpServer good;
    std::vector<Error> asyncErrors;
    std::unique_ptr<clsTrueRnd> rnd; // last: its transfers end before the servers do
};

// --- What the server receives --------------------------------------------------------

struct FormCase {
    // Used as the test name, so it must be unique and consist only of letters, digits and
    // underscores.
    const char* name;
    const char* type; // as the catalogue writes it
    const char* data;
    // The least and largest batch. The requested length is clamped into this range before it fills
    // %amount%.
    LimitRange amount;
    std::int32_t length;
    const char* method;
    const char* target; // path and query as on the request line
    const char* query;
    const char* body;
    // BufferLenght after the fill. The clamped value is written back to the source.
    std::int32_t lengthAfter;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

class FetchForm : public Fetch, public ::testing::WithParamInterface<FormCase> {};

// Writes the service to a real catalogue file and loads it, so the request type and template go
// through the catalogue reader, not only through Probe.
TEST_P(FetchForm, serverReceivesTheFilledTemplate)
{
    const FormCase& c = GetParam();
    server.reply("/r", 200, lines({1, 2}));
    ServiceInfo s = lineService(server.url("/r"));
    s.RequestType = QString::fromLatin1(c.type);
    s.Data = QString::fromLatin1(c.data);
    s.Amount = c.amount;
    // These limits fill %lowerlimit% and %upperlimit%, the negative one included: min=-5, max=250.
    s.Number = {-5, 250};
    // The directory and its catalogue are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(test::writeCatalogue(dir.filePath("Services.xml"), {s}));
    rnd->LoadServices(dir.filePath("Services.xml"));
    rnd->BufferLenght = c.length;

    rnd->UpdateBuffer(false);

    // One copy of the log, so all checks look at the same snapshot.
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].path, "/r");
    EXPECT_EQ(received[0].target, c.target);
    EXPECT_EQ(received[0].query, c.query);
    EXPECT_EQ(received[0].body, c.body);
    // Shows whether the length was clamped. For example, length 500 with Amount {3, 50} leaves 50.
    EXPECT_EQ(rnd->BufferLenght, c.lengthAfter);
    EXPECT_EQ(values(), (std::vector<QString>{"1", "2"}));
}

// Template that uses all three placeholders. With length 10 and Number {-5, 250} it becomes
// n=10&min=-5&max=250.
const char* const kAll = "n=%amount%&min=%lowerlimit%&max=%upperlimit%";

// For GET the filled template follows "?" on the target and the body stays empty. For POST the
// target is the bare path and the template is the body. An empty GET template still leaves the
// "?", and placeholders match in any letter case. Trace of lengthZero: 0 is below Amount's 3, so
// %amount% becomes 3 and BufferLenght ends at 3.
const FormCase kForms[] = {
    {"get_fillsEveryPlaceholder",
     "get",
     kAll,
     {1, 100},
     10,
     "GET",
     "/r?n=10&min=-5&max=250",
     "n=10&min=-5&max=250",
     "",
     10},
    {"post_mixedCase_sendsTheTemplateAsBody",
     "Post",
     kAll,
     {1, 100},
     10,
     "POST",
     "/r",
     "",
     "n=10&min=-5&max=250",
     10},
    {"get_emptyTemplate_loneQuestionMark", "get", "", {1, 100}, 10, "GET", "/r?", "", "", 10},
    {"post_emptyTemplate_emptyBody", "POST", "", {1, 100}, 10, "POST", "/r", "", "", 10},
    {"get_placeholderTwiceAndInCapitals",
     "GET",
     "a=%amount%&b=%AMOUNT%&c=%Amount%&lo=%LowerLimit%",
     {1, 100},
     10,
     "GET",
     "/r?a=10&b=10&c=10&lo=-5",
     "a=10&b=10&c=10&lo=-5",
     "",
     10},
    {"post_placeholderTwiceAndInCapitals",
     "post",
     "a=%amount%&b=%AMOUNT%&hi=%UPPERLIMIT%",
     {1, 100},
     10,
     "POST",
     "/r",
     "",
     "a=10&b=10&hi=250",
     10},
    {"get_unknownWordLeftAsIs",
     "get",
     "n=%amount%&x=%count%",
     {1, 100},
     10,
     "GET",
     "/r?n=10&x=%count%",
     "n=10&x=%count%",
     "",
     10},
    {"post_unknownWordLeftAsIs",
     "post",
     "n=%amount%&x=%count%",
     {1, 100},
     10,
     "POST",
     "/r",
     "",
     "n=10&x=%count%",
     10},
    {"lengthZero_becomesTheLeastBatch",
     "get",
     "n=%amount%",
     {3, 50},
     0,
     "GET",
     "/r?n=3",
     "n=3",
     "",
     3},
    {"negativeLength_becomesTheLeastBatch",
     "get",
     "n=%amount%",
     {3, 50},
     -7,
     "GET",
     "/r?n=3",
     "n=3",
     "",
     3},
    {"lengthAboveTheLargest_becomesTheLargest",
     "post",
     "n=%amount%",
     {3, 50},
     500,
     "POST",
     "/r",
     "",
     "n=50",
     50},
};

// The generator names each instance after its case, for example
// Table/FetchForm.get_fillsEveryPlaceholder/...
INSTANTIATE_TEST_SUITE_P(Table, FetchForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Filling the buffer ----------------------------------------------------------------

TEST_F(Fetch, synchronousFill_holdsTheValuesWhenTheCallReturns)
{
    server.reply("/r", 200, lines({4, 5, 6}));
    use(lineService(server.url("/r")));
    rnd->BufferLenght = 3;
    // A position of 2 before the fill shows that the fill resets it to 0.
    Probe::nBufferPos(*rnd) = 2;
    // Plants a known request object, so the test can see that the fill replaces it after use.
    const auto used = curlRequestFactory(shortLimits())();
    Probe::oHttp(*rnd) = used;

    // The service is not asynchronous, so even the default call blocks until the values are in.
    rnd->UpdateBuffer();

    EXPECT_EQ(values(), (std::vector<QString>{"4", "5", "6"}));
    EXPECT_EQ(Probe::nBufferPos(*rnd), 0);
    EXPECT_FALSE(Probe::bWaiting(*rnd));
    ASSERT_TRUE(Probe::oHttp(*rnd));
    EXPECT_NE(Probe::oHttp(*rnd), used); // renewed for the next request
    EXPECT_EQ(Probe::oHttp(*rnd)->readyState(), HttpRequest::Unsent);
    ASSERT_EQ(server.received().size(), 1u);
    // The length of 3 reaches the server as n=3.
    EXPECT_EQ(server.received()[0].query, "n=3");
}

TEST_F(Fetch, largeReply_isDecodedAndReadAside_andGivesWhatAReadInPlaceGives)
{
    // Over half a megabyte: decoded and read on a thread of its own, which wakes the wait.
    std::vector<int> sent;
    // 160,000 values, each (i * 7919) % 256 and so between 0 and 255. The digits vary line by
    // line.
    for (int i = 0; i < 160'000; ++i)
        sent.push_back((i * 7919) % 256);
    const std::string text = lines(sent);
    // Guards the precondition: below half a megabyte the reply would not take the aside path this
    // test is about.
    ASSERT_GT(text.size(), 512u * 1024);
    server.reply("/large", 200, text);
    use(lineService(server.url("/large")));
    // The buffer still holds all 160,000 values, not 100: the whole reply is kept, as the size
    // check below requires.
    rnd->BufferLenght = 100;

    rnd->UpdateBuffer(false);

    const RawBuffer& buffer = Probe::vBuffer(*rnd);
    ASSERT_EQ(buffer.size(), qsizetype(sent.size()));
    // Checks the first, second, middle and last value, as text and as number.
    for (const std::size_t i : {std::size_t(0), std::size_t(1), sent.size() / 2, sent.size() - 1}) {
        EXPECT_EQ(buffer.textAt(qsizetype(i)), QString::number(sent[i])) << "value " << i;
        EXPECT_EQ(buffer.numberAt(qsizetype(i)), double(sent[i])) << "value " << i;
    }
    EXPECT_EQ(Probe::nBufferPos(*rnd), 0);
}

TEST(QtEventPumpWaker, mayBeCalledFromAnotherThread_alsoAfterThePumpHasGone)
{
    std::function<void()> wake;
    {
        QtEventPump pump;
        // The waker is a plain std::function, so it can outlive the pump it came from.
        wake = pump.wakerForOtherThreads();
        ASSERT_TRUE(wake);
        // First call from another thread while the pump is alive.
        std::thread(wake).join();
    }
    std::thread(wake).join(); // the dispatcher is no longer touched
    // The test passes by not crashing. This check only confirms that the function object itself is
    // still set.
    EXPECT_TRUE(wake);
}

TEST_F(Fetch, asynchronousFill_arrivesOnlyWhenTheThreadRunsItsEvents)
{
    server.reply("/r", 200, lines({4, 5}));
    use(lineService(server.url("/r"), true));
    rnd->BufferLenght = 2;

    // The service is asynchronous, so the default call sends the request and returns with bWaiting
    // set.
    rnd->UpdateBuffer();
    ASSERT_TRUE(Probe::bWaiting(*rnd));
    // Keeps its own pointer to the request, to compare with the one the source holds after
    // delivery.
    const auto held = Probe::oHttp(*rnd);

    // The server has answered, but without events nothing may reach the buffer.
    ASSERT_TRUE(waitForRequests(server, 1, 5s));
    // Extra time for the transfer to finish in the background. Without Qt events the reply must
    // still not be delivered.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Probe::bWaiting(*rnd));
    EXPECT_TRUE(Probe::vBuffer(*rnd).holdsNothing());
    EXPECT_EQ(held->readyState(), HttpRequest::Opened);

    // Only now are Qt events run, which delivers the reply to the buffer.
    EXPECT_TRUE(test::processEventsUntil([&] { return !Probe::bWaiting(*rnd); }, 5s));
    EXPECT_EQ(values(), (std::vector<QString>{"4", "5"}));
    // Once delivered, the source swaps in a new request object for the next batch.
    EXPECT_NE(Probe::oHttp(*rnd), held);
    EXPECT_TRUE(asyncErrors.empty());
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(Fetch, waiting_belowStateFourNothingIsSent_atFourTheReplyIsTaken)
{
    const auto gate = std::make_shared<Gate>();
    // The handler blocks at the gate for up to 5 s, so the reply stays outstanding while the test
    // calls UpdateBuffer again.
    server.handle("/r", [gate](const httplib::Request&, httplib::Response& response) {
        gate->pass(5s);
        response.set_content(lines({3, 1}), "text/plain");
    });
    use(lineService(server.url("/r"), true));
    rnd->BufferLenght = 2;

    rnd->UpdateBuffer();
    ASSERT_TRUE(waitForRequests(server, 1, 5s));
    // Runs events for a while to show that an unanswered request cannot end the wait.
    test::processEventsFor(100ms);
    ASSERT_TRUE(Probe::bWaiting(*rnd));
    EXPECT_LT(Probe::oHttp(*rnd)->readyState(), HttpRequest::Done);

    // The window's Update and the source's own call both wait for the outstanding reply.
    EXPECT_FALSE(caught([&] { rnd->UpdateBuffer(false); }));
    EXPECT_FALSE(caught([&] { rnd->UpdateBuffer(); }));
    test::processEventsFor(100ms);
    EXPECT_TRUE(Probe::bWaiting(*rnd));
    EXPECT_TRUE(Probe::vBuffer(*rnd).holdsNothing());
    // Still one request: neither extra call sent another while one was outstanding.
    EXPECT_EQ(server.received().size(), 1u);

    // Releases the held handler. Its reply is then delivered by the next event loop run.
    gate->open();
    EXPECT_TRUE(test::processEventsUntil([&] { return !Probe::bWaiting(*rnd); }, 5s));
    EXPECT_EQ(values(), (std::vector<QString>{"3", "1"}));
    EXPECT_EQ(server.received().size(), 1u);
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(Fetch, windowCallOnAnAsynchronousService_isSynchronous)
{
    server.reply("/r", 200, lines({9, 8}));
    use(lineService(server.url("/r"), true));
    rnd->BufferLenght = 2;

    rnd->UpdateBuffer(false);

    EXPECT_FALSE(Probe::bWaiting(*rnd));
    EXPECT_EQ(values(), (std::vector<QString>{"9", "8"}));
    EXPECT_EQ(server.received().size(), 1u);
    test::processEventsFor(100ms); // nothing left to deliver
    EXPECT_FALSE(Probe::bWaiting(*rnd));
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(Fetch, laterBatchesOverTls_openNoNewConnection)
{
    test::SelfSignedCertificate certificate;
    // The server presents this self-signed certificate.
    test::LoopbackHttpServer tls(certificate);
    tls.reply("/lines", 200, lines({1, 2, 3}));
    CurlOptions options = shortLimits();
    // Trusts exactly that certificate, so verification succeeds. Without it the handshake fails,
    // as the self_signed_certificate fault case shows.
    options.caFile = certificate.certificatePath();
    // Rebuilds the source with the TLS options. This replaces the source created by the
    // constructor.
    makeSource(options);
    use(lineService(tls.url("/lines")));
    rnd->BufferLenght = 3;

    // Synchronous and asynchronous batches in turn: both kinds of transfer use the cache.
    const bool async[] = {false, true, false, true};
    for (std::size_t k = 0; k < std::size(async); ++k) {
        // Position 3 marks the whole batch as used before each fill. The fill sets it back to 0.
        Probe::nBufferPos(*rnd) = 3;
        // The argument picks the kind of transfer: false waits here, true leaves the reply to the
        // event loop below.
        rnd->UpdateBuffer(async[k]);
        // Returns at once after a synchronous batch, since nothing is waiting.
        ASSERT_TRUE(test::processEventsUntil([&] { return !Probe::bWaiting(*rnd); }, 5s))
            << "batch " << k + 1;
        EXPECT_EQ(Probe::nBufferPos(*rnd), 0) << "batch " << k + 1;
        EXPECT_EQ(values(), (std::vector<QString>{"1", "2", "3"})) << "batch " << k + 1;
        // The server must have accepted exactly one connection after each batch. Every later
        // transfer, of either kind, therefore reuses the first one.
        EXPECT_EQ(tls.acceptedConnections(), 1) << "batch " << k + 1;
    }
    EXPECT_EQ(tls.received().size(), std::size(async));
    EXPECT_TRUE(asyncErrors.empty());
}

// --- Faults of the transfer and of the HTTP status -------------------------------------

// Whatever servers one case needs, alive for the whole case.
struct Servers {
    // Each member is created only by the cases that need it and lives until the Servers object
    // goes out of scope at the end of the test.
    std::unique_ptr<test::SelfSignedCertificate> certificate;
    std::unique_ptr<test::LoopbackHttpServer> http;
    std::unique_ptr<test::CannedTcpServer> canned;

    QString httpUrl(int status, const std::string& body)
    {
        // Replaces any earlier HTTP server. One case uses at most one.
        http = std::make_unique<test::LoopbackHttpServer>();
        http->reply("/draw", status, body);
        return http->url("/draw");
    }
    QString cannedUrl(test::CannedTcpServer::Script script)
    {
        canned = std::make_unique<test::CannedTcpServer>(std::move(script));
        return canned->url("/draw");
    }
};

// One row per fault. The same rows feed the synchronous suite, and those marked asynchronousToo
// also feed the asynchronous one.
struct FaultCase {
    const char* name;
    // Starts the servers and gives the service's address.
    std::function<QString(Servers&)> prepare;
    // Texts the message must contain besides the service's name.
    std::vector<QString> mentions;
    bool asynchronousToo = false;
    // Serves both as the transfer's total limit and as the base of the elapsed-time bound.
    std::chrono::milliseconds totalLimit = 1500ms;
    std::size_t maxBody = kDefaultMaxBody;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// Announces a 60-byte body. The cases below send fewer bytes, send them slowly, or cut the
// connection.
const std::string kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n\r\n";
// 25 characters of text plus 300 filler characters, 325 in all. The error keeps only the first
// 200, then an ellipsis.
const std::string kBusy = "Service busy, try later. " + std::string(300, 'z');

// The expected texts are libcurl's own error descriptions, plus this program's wording for HTTP
// statuses and body size.
const FaultCase kFaults[] = {
    {"connection_refused",
     [](Servers&) {
         // A loopback port with nothing listening, so the connection is refused. The message must
         // also show the path with its query, /draw?n=3.
         return QStringLiteral("http://127.0.0.1:%1/draw").arg(test::closedLoopbackPort());
     },
     {"Couldn't connect to server", "/draw?n=3"},
     true},
    {"closed_without_reply",
     [](Servers& s) { return s.cannedUrl({""}); },
     {"Server returned nothing"}},
    {"never_answers",
     [](Servers& s) {
         // Accepts the connection, sends nothing and keeps it open, so only the 1000 ms total
         // limit ends the transfer.
         return s.cannedUrl({"", 0ms, test::CannedTcpServer::Ending::Hold});
     },
     {"Timeout was reached"},
     true,
     1000ms},
    {"drips_past_the_limit",
     [](Servers& s) {
         // Header plus 60 digits, paced 40 ms apart. The transfer cannot finish within the 1000 ms
         // limit and times out partway through.
         return s.cannedUrl({kHead + std::string(60, '5'), 40ms});
     },
     {"Timeout was reached"},
     false,
     1000ms},
    {"reset_in_the_body",
     [](Servers& s) {
         // Sends five body bytes of the sixty announced, then resets the connection.
         return s.cannedUrl({kHead + "12345", 0ms, test::CannedTcpServer::Ending::Reset});
     },
     {"Failure when receiving data from the peer"},
     true},
    {"length_larger_than_body",
     [](Servers& s) { return s.cannedUrl({kHead + "only ten b"}); },
     {"Transferred a partial file"}},
    {"status_500_with_body",
     [](Servers& s) { return s.httpUrl(500, "server broke"); },
     {"answered with HTTP status 500: server broke"}},
    {"status_503_long_body_cut_to_its_start",
     [](Servers& s) { return s.httpUrl(503, kBusy); },
     {"answered with HTTP status 503: " + QString::fromStdString(kBusy.substr(0, 200)) +
      QChar(0x2026)},
     true},
    {"redirect_loop",
     [](Servers& s) {
         // A handler that redirects /draw to itself, so the redirect limit ends the transfer.
         s.http = std::make_unique<test::LoopbackHttpServer>();
         s.http->handle("/draw", [](const httplib::Request&, httplib::Response& response) {
             response.set_redirect("/draw");
         });
         return s.http->url("/draw");
     },
     {"Number of redirects hit maximum amount"}},
    // 20 MB in chunks against a 1 MiB limit: the same refusal as at 16 MiB, but quick.
    {"chunked_body_too_large",
     [](Servers& s) {
         // Streams 20,000,000 digits in chunks without a length, so the limit of 1,048,576 bytes
         // must stop the transfer while it runs.
         s.http = std::make_unique<test::LoopbackHttpServer>();
         s.http->handle("/draw", test::chunkedDigits(20'000'000));
         return s.http->url("/draw");
     },
     {"larger than the limit of 1048576 bytes"},
     true,
     1500ms,
     1024 * 1024},
    {"self_signed_certificate",
     [](Servers& s) {
         // No CA file is set for this source, so verifying the self-signed certificate fails. The
         // 10 s limit leaves room for the handshake.
         s.certificate = std::make_unique<test::SelfSignedCertificate>();
         s.http = std::make_unique<test::LoopbackHttpServer>(*s.certificate);
         s.http->reply("/draw", 200, lines({1, 2, 3}));
         return s.http->url("/draw");
     },
     {"SSL peer certificate or SSH remote key was not OK", "https://"},
     true,
     10s},
};

// Keeps only the rows marked asynchronousToo, in table order.
std::vector<FaultCase> asynchronousFaults()
{
    std::vector<FaultCase> chosen;
    for (const FaultCase& c : kFaults)
        if (c.asynchronousToo)
            chosen.push_back(c);
    return chosen;
}

class FetchFault : public Fetch, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Every fault must surface as RequestFailed and name the service in quotes, plus each text the
    // case lists.
    void expectNamesTheCause(const Error& e)
    {
        const FaultCase& c = GetParam();
        // The full report goes into the XML output, so the wording can be read even when the test
        // passes.
        RecordProperty("error", e.report().toStdString()); // kept in --gtest_output=xml
        EXPECT_EQ(e.kind(), ErrorKind::RequestFailed) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Loopback lines\""))) << e.what();
        for (const QString& text : c.mentions)
            EXPECT_TRUE(e.message().contains(text))
                << "missing: " << text.toStdString() << "\nin: " << e.what();
    }
    // The state fillGoodBatch left: values 7, 8 and 9, position 1, length 3. A failed fill must
    // leave all three.
    void expectGoodBatchKept()
    {
        EXPECT_EQ(values(), (std::vector<QString>{"7", "8", "9"}));
        EXPECT_EQ(Probe::nBufferPos(*rnd), 1);
        EXPECT_EQ(rnd->BufferLenght, 3);
    }
};

// A separate class so it can be instantiated over the shorter asynchronous list.
class FetchFaultAsync : public FetchFault {};

TEST_P(FetchFault, synchronous_raisesTheCauseAndKeepsTheBuffer)
{
    const FaultCase& c = GetParam();
    // Must come before fillGoodBatch, because makeSource replaces rnd and with it any buffer.
    makeSource(shortLimits(c.totalLimit, c.maxBody));
    // The URL starts empty and is filled in by fillGoodBatch, then by the case.
    ServiceInfo s = lineService({});
    ASSERT_NO_FATAL_FAILURE(fillGoodBatch(s));
    Servers servers;
    s.URL = c.prepare(servers);
    // Asks for three values, so the query seen by the server is n=3.
    s.Amount = {1, 3};
    use(s);

    const auto started = Clock::now();
    const auto error = caught([&] { rnd->UpdateBuffer(false); });
    const auto elapsed = Clock::now() - started;

    ASSERT_TRUE(error) << "no error";
    expectNamesTheCause(*error);
    expectGoodBatchKept();
    EXPECT_FALSE(Probe::bWaiting(*rnd));
    // The transfer must give up within its total limit plus three seconds of slack.
    EXPECT_LT(elapsed, c.totalLimit + 3s) << "did not give up in time";
    // A synchronous failure is raised to the caller only, never to the handler.
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_P(FetchFaultAsync, reachesTheHandlerOnceAndEndsTheRequest)
{
    const FaultCase& c = GetParam();
    makeSource(shortLimits(c.totalLimit, c.maxBody));
    ServiceInfo s = lineService({}, true);
    ASSERT_NO_FATAL_FAILURE(fillGoodBatch(s));
    Servers servers;
    s.URL = c.prepare(servers);
    s.Amount = {1, 3};
    use(s);

    const auto started = Clock::now();
    // The failure is not raised here. It reaches the asynchronous error handler later.
    EXPECT_FALSE(caught([&] { rnd->UpdateBuffer(); }));
    ASSERT_TRUE(Probe::bWaiting(*rnd));
    // The request in flight. After the failure it must be replaced.
    const auto failed = Probe::oHttp(*rnd);
    // Gives the event loop up to the total limit plus 5 s for the single report.
    EXPECT_TRUE(test::processEventsUntil([&] { return !asyncErrors.empty(); }, c.totalLimit + 5s));
    const auto elapsed = Clock::now() - started;
    test::processEventsFor(100ms); // a second report would show up here

    ASSERT_EQ(asyncErrors.size(), 1u);
    expectNamesTheCause(asyncErrors[0]);
    expectGoodBatchKept();
    EXPECT_FALSE(Probe::bWaiting(*rnd));
    EXPECT_NE(Probe::oHttp(*rnd), failed);
    // The replacement request is unused and waits, Unsent, for the next batch.
    EXPECT_EQ(Probe::oHttp(*rnd)->readyState(), HttpRequest::Unsent);
    EXPECT_LT(elapsed, c.totalLimit + 3s) << "did not give up in time";
}

INSTANTIATE_TEST_SUITE_P(Table, FetchFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, FetchFaultAsync, ::testing::ValuesIn(asynchronousFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Replies with a 2xx status that the reader has to make sense of -------------------

struct ReadCase {
    const char* name;
    // Passed to ReadMethod as a number. Zero also makes the test set markers and a delimiter.
    int method; // the reader's method: 0 markers, 1 positions, 2 bytes
    std::string body;
    std::string contentType;
    // The fill either fails with this kind, naming the text...
    std::optional<ErrorKind> fillKind;
    const char* fillMentions;
    // ...or leaves these values (texts or bytes) for the draw.
    std::vector<QString> texts;
    QByteArray bytes;
    // The first draw then gives this number or raises this kind.
    std::optional<double> drawn;
    std::optional<ErrorKind> drawKind;
    const char* drawMentions;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// An empty body fails at the fill for a marker service, but fills an empty byte buffer that fails
// at the draw. Invalid UTF-8 becomes U+FFFD in line texts, which then cannot be read as numbers. A
// byte service keeps 0xFE and 0xC3 as they are, and with accuracy 2 its draw is the mean of
// 254/255 and 195/255, about 0.880.
const ReadCase kReads[] = {
    {"empty_body_marker_service",
     0,
     "",
     "text/plain",
     ErrorKind::InvalidArgument,
     "begin marker \"[\" was not found",
     {},
     {},
     std::nullopt,
     std::nullopt,
     ""},
    {"empty_body_byte_service",
     2,
     "",
     "application/octet-stream",
     std::nullopt,
     "",
     {},
     QByteArray(),
     std::nullopt,
     ErrorKind::SubscriptOutOfRange,
     "sent 0 values of the 3 asked for"},
    {"invalid_utf8_line_service",
     1,
     "7\xFE\n"
     "8\xC3\n",
     "text/plain; charset=utf-8",
     std::nullopt,
     "",
     {u"7\uFFFD"_qs, u"8\uFFFD"_qs},
     QByteArray(),
     std::nullopt,
     ErrorKind::TypeMismatch,
     "value 1 of the buffer"},
    {"invalid_utf8_byte_service_keeps_the_bytes",
     2,
     "\xFE\xC3",
     "text/plain; charset=utf-8",
     std::nullopt,
     "",
     {},
     QByteArray("\xFE\xC3"),
     (254.0 + 195.0) / 255.0 / 2.0,
     std::nullopt,
     ""},
};

class FetchRead : public Fetch, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FetchRead, readsWhatArrivedAsTheReaderDoes)
{
    const ReadCase& c = GetParam();
    ServiceInfo s = lineService({});
    ASSERT_NO_FATAL_FAILURE(fillGoodBatch(s));
    server.reply("/r", 200, c.body, c.contentType);
    s.URL = server.url("/r");
    s.Amount = {1, 3};
    // Converts the table's number to the reader method.
    s.Method = ReadMethod(c.method);
    if (c.method == 0) {
        s.BeginMark = QStringLiteral("[");
        s.EndMark = QStringLiteral("]");
        s.Delimiter = QStringLiteral("%2C");
    }
    use(s);

    // The fill is always synchronous here. Any error is kept for the checks that follow.
    const auto fillError = caught([&] { rnd->UpdateBuffer(false); });
    if (fillError)
        RecordProperty("fill_error", fillError->report().toStdString());
    if (c.fillKind) {
        ASSERT_TRUE(fillError) << "the fill raised nothing";
        EXPECT_EQ(fillError->kind(), *c.fillKind) << fillError->what();
        EXPECT_TRUE(fillError->message().contains(c.fillMentions)) << fillError->what();
        EXPECT_EQ(values(), (std::vector<QString>{"7", "8", "9"})); // the good batch stays
        EXPECT_EQ(Probe::nBufferPos(*rnd), 1);
        // A failed fill leaves nothing new to draw from, so the case ends here.
        return;
    }
    // Streaming what() is safe here: it runs only when the assertion fails, that is, when
    // fillError is set.
    ASSERT_FALSE(fillError) << fillError->what();
    EXPECT_EQ(Probe::nBufferPos(*rnd), 0);
    if (c.method == 2) {
        ASSERT_TRUE(Probe::vBuffer(*rnd).holdsBytes());
        EXPECT_EQ(Probe::vBuffer(*rnd).bytes(), c.bytes);
    } else {
        EXPECT_EQ(values(), c.texts);
    }

    // Each draw then reads two values or bytes.
    rnd->BufferAccuracy = 2;
    std::optional<double> drawn;
    const auto drawError = caught([&] { drawn = rnd->RandomNumber(); });
    if (drawError)
        RecordProperty("draw_error", drawError->report().toStdString());
    if (c.drawKind) {
        ASSERT_TRUE(drawError) << "the draw raised nothing";
        EXPECT_EQ(drawError->kind(), *c.drawKind) << drawError->what();
        EXPECT_TRUE(drawError->message().contains(c.drawMentions)) << drawError->what();
        // A failed draw must not move past the values it could not use.
        EXPECT_EQ(Probe::nBufferPos(*rnd), 0);
    } else {
        ASSERT_FALSE(drawError) << drawError->what();
        EXPECT_DOUBLE_EQ(*drawn, *c.drawn);
    }
    // Neither a failed nor a good draw may send a second request.
    EXPECT_EQ(server.received().size(), 1u); // no draw asked for more
}

INSTANTIATE_TEST_SUITE_P(Table, FetchRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fetch, asynchronousUnreadableReply_staysOutstandingAndIsTakenAgain)
{
    ServiceInfo s = lineService({}, true);
    ASSERT_NO_FATAL_FAILURE(fillGoodBatch(s));
    // The reply lacks the "[" and "]" markers, so the marker reader cannot find its values.
    server.reply("/r", 200, "no brackets here");
    s.URL = server.url("/r");
    s.Amount = {1, 3};
    s.Method = ReadMethod::Markers;
    s.BeginMark = QStringLiteral("[");
    s.EndMark = QStringLiteral("]");
    s.Delimiter = QStringLiteral("%2C");
    use(s);

    // The request goes out asynchronously. Reading the reply fails later, inside event processing.
    rnd->UpdateBuffer();
    const auto held = Probe::oHttp(*rnd);
    EXPECT_TRUE(test::processEventsUntil([&] { return !asyncErrors.empty(); }, 5s));
    // Extra time in which a second report would show up.
    test::processEventsFor(100ms);
    ASSERT_EQ(asyncErrors.size(), 1u);
    EXPECT_EQ(asyncErrors[0].kind(), ErrorKind::InvalidArgument);
    EXPECT_TRUE(asyncErrors[0].message().contains("no brackets here")) << asyncErrors[0].what();
    // The wait does not end on a read error. The source keeps the finished request and its reply.
    EXPECT_TRUE(Probe::bWaiting(*rnd));
    EXPECT_EQ(Probe::oHttp(*rnd), held);
    // Done: the reply arrived in full, and only the reading failed.
    EXPECT_EQ(held->readyState(), HttpRequest::Done);
    EXPECT_EQ(values(), (std::vector<QString>{"7", "8", "9"}));

    // The window's Update reads the same reply again instead of sending a new request.
    const auto again = caught([&] { rnd->UpdateBuffer(false); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind(), ErrorKind::InvalidArgument);
    // One request in all: the synchronous call reread the stored reply rather than asking again.
    EXPECT_EQ(server.received().size(), 1u);
    // The synchronous read raised its error directly, without telling the handler.
    EXPECT_EQ(asyncErrors.size(), 1u);
}

// --- The draw end to end -----------------------------------------------------------------

// The k-th good reply is batch k; from the second on it comes late, so that an asynchronous
// draw really waits. The state is shared with the handler, which may outlive this object.
class BatchServer {
public:
    // The URL is taken from the server before the handler is installed. Both use /batch.
    explicit BatchServer(test::LoopbackHttpServer& server)
        : m_url(server.url("/batch"))
    {
        server.handle("/batch",
                      [state = m_state](const httplib::Request&, httplib::Response& response) {
                          // While a fault status is set, the reply is that status with a fixed
                          // body, and no batch is counted as served.
                          if (const int status = state->failWith; status != 0) {
                              response.status = status;
                              response.set_content("quota used up", "text/plain");
                              return;
                          }
                          // The increment is atomic, so each good reply gets its own batch number
                          // even under concurrent handlers.
                          const int k = ++state->served;
                          if (k > 1)
                              std::this_thread::sleep_for(200ms);
                          response.set_content(lines(batch(k)), "text/plain");
                      });
    }
    QString url() const { return m_url; }
    int served() const { return m_state->served; }
    void failWith(int status) { m_state->failWith = status; }

    // Two values per draw at accuracy 2 with Number {0, 100}. Batch 1 gives the draws 1.0 and 0.0,
    // batch 2 gives 0.0 and 1.0. Any later batch would give 0.5.
    static std::vector<int> batch(int k)
    {
        if (k == 1)
            return {100, 100, 0, 0};
        if (k == 2)
            return {0, 0, 100, 100};
        return {50, 50, 50, 50};
    }

private:
    struct State {
        std::atomic<int> served{0};
        std::atomic<int> failWith{0};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QString m_url;
};

ServiceInfo batchService(const QString& url, bool async)
{
    ServiceInfo s = lineService(url, async);
    // Four values per batch, two draws' worth at accuracy 2.
    s.Amount = {1, 4};
    s.Number = {0, 100};
    return s;
}

struct DrawCase {
    const char* name;
    bool async;
    double reload; // 1.0: the draw itself asks once the buffer is used up
};

void PrintTo(const DrawCase& c, std::ostream* out)
{
    *out << c.name;
}

class FetchDraw : public Fetch, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(FetchDraw, drawsFromEachBatchInTurn)
{
    const DrawCase& c = GetParam();
    BatchServer batches(server);
    use(batchService(batches.url(), c.async));
    // With length 4 and accuracy 2, each batch serves exactly two draws.
    rnd->BufferLenght = 4;
    rnd->BufferAccuracy = 2;
    rnd->BufferReload = c.reload;
    // The first batch always arrives synchronously, whatever the service's Async flag.
    rnd->UpdateBuffer(false);

    const auto started = Clock::now();
    std::vector<double> drawn;
    // Both draws come from batch 1.
    for (int i = 0; i < 2; ++i)
        drawn.push_back(rnd->RandomNumber());
    if (!c.async) {
        // Synchronous only. With reload 0.9 the second draw has already fetched batch 2. With 1.0
        // nothing is asked until a draw finds the buffer used up.
        EXPECT_EQ(batches.served(), c.reload < 1.0 ? 2 : 1) << "after the second draw";
    }
    drawn.push_back(rnd->RandomNumber()); // the first batch is used up: only batch 2 can serve
    EXPECT_EQ(batches.served(), 2) << "after the third draw";
    drawn.push_back(rnd->RandomNumber());

    // Two draws from batch 1, then two from batch 2: no third batch and no lost one.
    EXPECT_EQ(drawn, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    EXPECT_TRUE(asyncErrors.empty());
    // Bounds the total time, the 200 ms delays of later batches included.
    EXPECT_LT(Clock::now() - started, 5s);
}

// Each combination of synchronous or asynchronous service and reload before or at exhaustion.
const DrawCase kDraws[] = {
    {"synchronous_reloadAfterTheDraw", false, 0.9},
    {"synchronous_drawAsksWhenUsedUp", false, 1.0},
    {"asynchronous_waitEndedByTheReloadsReply", true, 0.9},
    {"asynchronous_drawAsksAndWaitsForTheReply", true, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Table, FetchDraw, ::testing::ValuesIn(kDraws),
                         [](const auto& info) { return std::string(info.param.name); });

struct DrawFaultCase {
    const char* name;
    bool async;
    bool refused; // the service's port is closed; otherwise it answers 503
    const char* mentions;
};

void PrintTo(const DrawFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class FetchDrawFault : public Fetch, public ::testing::WithParamInterface<DrawFaultCase> {};

TEST_P(FetchDrawFault, drawWaitingForAFailingRequestRaisesItsError)
{
    const DrawFaultCase& c = GetParam();
    BatchServer batches(server);
    ServiceInfo s = batchService(batches.url(), c.async);
    use(s);
    rnd->BufferLenght = 4;
    rnd->BufferAccuracy = 2;
    // Reload 1.0: no request goes out until a draw finds the buffer used up.
    rnd->BufferReload = 1.0;
    rnd->UpdateBuffer(false);
    // These two draws use up batch 1 and leave the position at 4.
    EXPECT_EQ(rnd->RandomNumber(), 1.0);
    EXPECT_EQ(rnd->RandomNumber(), 0.0);

    ServiceInfo broken = s;
    // A refused connection comes from a closed port. The 503 comes from the same server switching
    // to its fault status.
    if (c.refused)
        broken.URL = QStringLiteral("http://127.0.0.1:%1/batch").arg(test::closedLoopbackPort());
    else
        batches.failWith(503);
    use(broken);
    const auto started = Clock::now();
    // The third draw needs a new batch, asks for it, and must raise that request's error.
    const auto error = caught([&] { rnd->RandomNumber(); });
    EXPECT_LT(Clock::now() - started, 5s);

    ASSERT_TRUE(error) << "the draw raised nothing";
    EXPECT_EQ(error->kind(), ErrorKind::RequestFailed) << error->what();
    EXPECT_TRUE(error->message().contains(c.mentions)) << error->what();
    // For an asynchronous service too, the error goes to the draw that waited, not to the handler.
    EXPECT_TRUE(asyncErrors.empty()); // the draw raised it; nobody else is told
    EXPECT_FALSE(Probe::bWaiting(*rnd));
    // The position stays at the end of the used-up batch, so the next draw asks again.
    EXPECT_EQ(Probe::nBufferPos(*rnd), 4);

    // Once the service answers again, the next draw asks anew and goes on with batch 2.
    batches.failWith(0);
    use(s);
    EXPECT_EQ(rnd->RandomNumber(), 0.0);
    EXPECT_EQ(rnd->RandomNumber(), 1.0);
    // Two batches were served: the failed attempts were not counted.
    EXPECT_EQ(batches.served(), 2);
    EXPECT_TRUE(asyncErrors.empty());
}

// Each pairing of the two service kinds with the two kinds of failure, and the text each must
// show.
const DrawFaultCase kDrawFaults[] = {
    {"synchronous_status503", false, false, "HTTP status 503: quota used up"},
    {"synchronous_refused", false, true, "Couldn't connect to server"},
    {"asynchronous_status503", true, false, "HTTP status 503: quota used up"},
    {"asynchronous_refused", true, true, "Couldn't connect to server"},
};

INSTANTIATE_TEST_SUITE_P(Table, FetchDrawFault, ::testing::ValuesIn(kDrawFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenlar
