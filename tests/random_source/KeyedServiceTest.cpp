// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped catalogue's keyed services against servers on 127.0.0.1 that play their formats.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

using Probe = clsTrueRndProbe;
using Clock = std::chrono::steady_clock;

// Loads the shipped Services.xml and points one keyed entry at a LoopbackHttpServer that plays
// that service's reply format, then draws from clsTrueRnd with a Qt event pump running. The
// fixture's use() picks the entry by name and rewrites its address and async flag, and draw() asks
// for five values. draw() returns the Error either thrown by UpdateBuffer or passed to the async
// error handler. The tests cover the two ways a key travels (a header, a posted JSON body),
// refusals whose messages must never show the key, key values masked when a service echoes them,
// and a 429 reply whose Retry-After delays the next request.
const char* const kKey = "s3cr3t-Kx9";

std::string byteList(int count)
{
    // Values are (i * 37) % 256, joined by commas: a count of 5 gives "0,37,74,111,148", the
    // buffer the form tests expect.
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + std::to_string((i * 37) % 256);
    return list;
}

// The university's keyed interface: GET, the key in x-api-key, 403 without it.
void playQuantumNumbers(test::LoopbackHttpServer& server)
{
    server.handle("/", [](const httplib::Request& request, httplib::Response& response) {
        // Any header value other than kKey, including a missing header, gets 403 with a JSON body.
        if (request.get_header_value("x-api-key") != kKey) {
            response.status = 403;
            response.set_content(R"({"message":"Forbidden"})", "application/json");
            return;
        }
        // The batch size comes from the query; a five-value draw asks "/?length=5&type=uint8".
        const int length = std::stoi(request.get_param_value("length"));
        response.set_content(R"({"success":true,"type":"uint8","length":")" +
                                 std::to_string(length) + R"(","data":[)" + byteList(length) + "]}",
                             "application/json");
    });
}

// The JSON-RPC interface: a posted JSON body holding the key; refusals come as HTTP 200.
void playJsonRpc(test::LoopbackHttpServer& server)
{
    server.handle("/json-rpc/4/invoke", [](const httplib::Request& request,
                                           httplib::Response& response) {
        // Refusals go out with the default status, so the client sees HTTP 200 and must find the
        // error inside the JSON-RPC body.
        const auto fail = [&](int code, const char* message) {
            response.set_content(QStringLiteral(R"({"jsonrpc":"2.0","error":{"code":%1,)"
                                                R"("message":"%2"},"id":1})")
                                     .arg(code)
                                     .arg(QLatin1String(message))
                                     .toStdString(),
                                 "application/json");
        };
        // Content-Type is checked before the body is parsed, which the noContentType refusal case
        // relies on.
        if (request.get_header_value("Content-Type") != "application/json")
            return fail(-32700, "Parse error: not JSON");
        const QJsonObject call =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonObject params = call.value("params").toObject();
        if (call.value("method").toString() != "generateIntegers")
            return fail(-32601, "Method not found");
        // A wrong or missing apiKey gives error code 400 inside a successful HTTP reply.
        if (params.value("apiKey").toString() != QLatin1String(kKey))
            return fail(400, "The API key you specified does not exist");
        // The reply's data length follows params.n, just as the other handler follows length.
        const int n = params.value("n").toInt();
        response.set_content(R"({"jsonrpc":"2.0","result":{"random":{"data":[)" + byteList(n) +
                                 R"(],"completionTime":"2026-01-01 00:00:00Z"},"bitsUsed":8,)"
                                 R"("bitsLeft":249992,"requestsLeft":999,"advisoryDelay":1000},)"
                                 R"("id":1})",
                             "application/json");
    });
}

class KeyedService : public ::testing::Test {
protected:
    KeyedService()
    {
        // QUENLAR_SOURCE_DIR must be defined at build time as the source tree, so that the real
        // shipped catalogue is read.
        rnd.LoadServices(QStringLiteral(QUENLAR_SOURCE_DIR "/Services.xml"));
        // The full shipped list is kept apart, because use() replaces the object's services with a
        // single entry.
        shipped = Probe::Services(rnd);
        playQuantumNumbers(server);
        playJsonRpc(server);
    }
    ~KeyedService() override
    {
        // The keys set by a test are removed, so they do not carry into the next test.
        qunsetenv("ANU_QRNG_API_KEY");
        qunsetenv("RANDOM_ORG_API_KEY");
    }

    // The shipped entry of that name, sent to the loopback server instead.
    void use(const QString& name, const std::string& path, bool async)
    {
        std::optional<ServiceInfo> found;
        // If two entries share the name, the last one is used.
        for (const ServiceInfo& s : shipped)
            if (s.Name == name)
                found = s;
        ASSERT_TRUE(found) << name.toStdString();
        ServiceInfo s = *found;
        s.URL = server.url(path);
        s.Async = async;
        Probe::setServices(rnd, {s});
        // The list now holds only the rewritten entry, and CurrentService selects it as number 1.
        rnd.CurrentService = 1;
    }

    // A batch as the service's own setting fetches it, events running until it is taken.
    std::optional<Error> draw()
    {
        std::optional<Error> failure;
        // The handler writes into this call's local failure and is set again on every draw, so an
        // async error lands in the right draw.
        rnd.setAsyncErrorHandler([&](const Error& e) { failure = e; });
        try {
            rnd.BufferLenght = 5;
            // The held request object is reset before each draw, so no state from a previous draw
            // is reused.
            Probe::oHttp(rnd).reset();
            rnd.UpdateBuffer();
            // A synchronous draw has already finished here; an async one waits on the pump, for at
            // most 5 seconds.
            const auto deadline = Clock::now() + 5s;
            while (Probe::bWaiting(rnd) && Clock::now() < deadline) {
                pump->processEvents();
                pump->pause(5ms);
            }
            EXPECT_FALSE(Probe::bWaiting(rnd));
        } catch (const Error& e) {
            return e;
        }
        return failure;
    }

    std::vector<ServiceInfo> shipped;
    test::LoopbackHttpServer server;
    // pump is declared before rnd, so it exists when rnd's initializer shares it with the request
    // factory.
    std::shared_ptr<QtEventPump> pump = std::make_shared<QtEventPump>();
    clsTrueRnd rnd{responsiveRequestFactory(curlRequestFactory(), pump), pump};
};

// These names must match entries in the shipped Services.xml, or use() fails its assertion.
const char* const kQuantum = "ANU quantum (API key)";
const char* const kJsonRpc = "random.org integers (API key)";

// How each keyed service carries its key, and what its request must look like.
struct KeyedCase {
    const char* name;
    const char* service;
    const char* path;
    const char* variable;
    std::function<void(const test::ReceivedRequest&)> checkRequest;
};

const KeyedCase kKeyedCases[] = {
    {"keyInAHeader", kQuantum, "/", "ANU_QRNG_API_KEY",
     [](const test::ReceivedRequest& r) {
         EXPECT_EQ(r.target, "/?length=5&type=uint8");
         // The key travels in the x-api-key header exactly as it was set.
         EXPECT_EQ(r.header("x-api-key"), kKey);
     }},
    {"keyInAPostedJsonBody", kJsonRpc, "/json-rpc/4/invoke", "RANDOM_ORG_API_KEY",
     [](const test::ReceivedRequest& r) {
         // The JSON body itself is checked by the server handler, which answers with an error
         // unless it holds kKey.
         EXPECT_EQ(r.method, "POST");
         EXPECT_EQ(r.header("Content-Type"), "application/json");
     }},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const KeyedCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeyedServiceForm : public KeyedService, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(KeyedServiceForm, isSentSyncAndAsync_andTheRepliesAreRead)
{
    const KeyedCase& c = GetParam();
    // The variable stays set for both passes; the fixture's destructor removes it.
    qputenv(c.variable, kKey);
    for (const bool async : {false, true}) {
        use(QString::fromLatin1(c.service), c.path, async);
        const auto error = draw();
        ASSERT_FALSE(error) << error->message().toStdString();
        EXPECT_EQ(Probe::vBuffer(rnd).texts(),
                  (std::vector<QString>{"0", "37", "74", "111", "148"}));
    }
    // One request per pass, the synchronous one and then the asynchronous one.
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& request : received)
        c.checkRequest(request);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyedServiceForm, ::testing::ValuesIn(kKeyedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused requests fail the draw; what the service echoes of the key is masked.
TEST_F(KeyedService, refusals_failTheDraw_andNeverShowTheKey)
{
    struct Case {
        const char* name;
        const char* service;
        const char* path;
        const char* variable;
        // An empty value leaves the variable unset, so the draw fails before any request is sent.
        const char* value; // empty: left unset
        bool dropHeaders;
        const char* mentions;
    };
    const Case cases[] = {
        {"wrongHeaderKey", kQuantum, "/", "ANU_QRNG_API_KEY", "wrong", false, "HTTP status 403"},
        {"noHeaderKey", kQuantum, "/", "ANU_QRNG_API_KEY", "", false, "ANU_QRNG_API_KEY"},
        // The service's own words, read by the shipped entry's error signal.
        {"wrongBodyKey", kJsonRpc, "/json-rpc/4/invoke", "RANDOM_ORG_API_KEY", "wrong", false,
         "service \"random.org integers (API key)\" refused the request: The API key you "
         "specified does not exist"},
        {"noContentType", kJsonRpc, "/json-rpc/4/invoke", "RANDOM_ORG_API_KEY", kKey, true,
         "refused the request: Parse error: not JSON"},
    };
    for (const Case& c : cases) {
        // Both keys are cleared each case, so a value from a previous case cannot satisfy this
        // one.
        qunsetenv("ANU_QRNG_API_KEY");
        qunsetenv("RANDOM_ORG_API_KEY");
        if (*c.value)
            qputenv(c.variable, c.value);
        use(c.service, c.path, false);
        // Removing the headers drops the entry's Content-Type, which makes the JSON-RPC server
        // answer with its parse error.
        if (c.dropHeaders) {
            ServiceInfo s = Probe::Services(rnd).front();
            s.Headers.clear();
            Probe::setServices(rnd, {s});
        }
        const std::size_t before = server.received().size();
        const auto error = draw();
        ASSERT_TRUE(error) << "case: " << c.name;
        EXPECT_TRUE(error->message().contains(QLatin1String(c.mentions)))
            << "case: " << c.name << ": " << error->message().toStdString();
        EXPECT_FALSE(error->message().contains(QLatin1String(kKey))) << "case: " << c.name;
        // A request reaches the server only when a key was available to fill the placeholder.
        EXPECT_EQ(server.received().size(), before + (*c.value ? 1 : 0)) << "case: " << c.name;
    }
}

TEST_F(KeyedService, keyEchoedByAFailingServiceOrInTheAddress_isMasked)
{
    qputenv("QUENLAR_TEST_KEY", kKey);
    // Answers 500 and echoes the key from both the query and the x-key header, so both must come
    // back masked.
    server.handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 500;
        response.set_content("no such key: " + request.get_param_value("key") + " / " +
                                 request.get_header_value("x-key"),
                             "text/plain");
    });
    use(kQuantum, "/echo", false);
    ServiceInfo s = Probe::Services(rnd).front();
    // For a GET, the data is appended to the address as a query, which is where the echo handler
    // reads key.
    s.Data = QStringLiteral("key=%env:QUENLAR_TEST_KEY%");
    s.Headers = {{"x-key", "%env:QUENLAR_TEST_KEY%"}};
    Probe::setServices(rnd, {s});
    const auto refused = draw();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              "service \"ANU quantum (API key)\" answered with HTTP status 500: no such key: "
              "%env:QUENLAR_TEST_KEY% / %env:QUENLAR_TEST_KEY%");

    // A transfer that fails names its address, which holds the key.
    s.URL = QStringLiteral("http://127.0.0.1:1/%env:QUENLAR_TEST_KEY%");
    Probe::setServices(rnd, {s});
    const auto unreachable = draw();
    ASSERT_TRUE(unreachable);
    EXPECT_FALSE(unreachable->message().contains(QLatin1String(kKey)))
        << unreachable->message().toStdString();
    // The address in the message shows the placeholder where the key was, followed by the appended
    // "?key=" query.
    EXPECT_TRUE(unreachable->message().contains("127.0.0.1:1/%env:QUENLAR_TEST_KEY%?key="))
        << unreachable->message().toStdString();
    qunsetenv("QUENLAR_TEST_KEY");
}

TEST_F(KeyedService, tooManyRequests_withRetryAfter_holdsBackTheNextRequest)
{
    // Atomic because the server handler runs on the server's own thread while the test reads the
    // count.
    std::atomic<int> calls = 0;
    server.handle("/busy", [&calls](const httplib::Request&, httplib::Response& response) {
        // Only the first call is refused, with a one-second Retry-After.
        if (++calls == 1) {
            response.status = 429;
            response.set_header("Retry-After", "1");
            response.set_content("Too many requests", "text/plain");
            return;
        }
        response.set_content(R"({"data":[1,2,3,4,5]})", "application/json");
    });
    qputenv("ANU_QRNG_API_KEY", kKey);
    use(kQuantum, "/busy", true);
    const auto start = Clock::now();
    const auto refused = draw();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->message().contains("HTTP status 429: Too many requests (it asks for a "
                                            "pause: no request to it before "))
        << refused->message().toStdString();
    // The second draw must wait out the pause before sending, so at least about a second has
    // passed since start.
    const auto error = draw();
    ASSERT_FALSE(error) << error->message().toStdString();
    // 900ms rather than a full second leaves room for clock granularity.
    EXPECT_GE(Clock::now() - start, 900ms);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace quenlar
