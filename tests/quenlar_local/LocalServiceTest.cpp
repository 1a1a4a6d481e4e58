// SPDX-License-Identifier: GPL-3.0-or-later
// The local random service: its formats, its refusals and its executable.
#include "tools/quenlar_local/LocalService.h"
#include "tools/quenlar_local/Parameters.h"
#include "tools/quenlar_local/RandomSource.h"

#include "tests/support/ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quenlar::local {
namespace {

using namespace std::chrono_literals;

// These 32-bit bounds are also the bounds the service accepts for min and max, as the minRange and
// maxRange texts show.
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// A final line feed adds no empty last line: "4\n5\n" gives {"4", "5"}. An empty line in the
// middle is kept, and empty text gives no lines. This makes a line count equal to the number of
// values asked for.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// Every line as a decimal integer; a line that is not one fails the test.
std::vector<std::int64_t> numbersOf(const std::vector<std::string>& lines)
{
    // A line that fails is left out of the result as well as failing the test, so a caller's size
    // check catches it a second time.
    std::vector<std::int64_t> numbers;
    for (const auto& line : lines) {
        const auto value = parseDecimal(line);
        EXPECT_TRUE(value.has_value()) << "not an integer: \"" << line << '"';
        if (value)
            numbers.push_back(*value);
    }
    return numbers;
}

// The service on an OS-chosen port, listening on its own thread for the test's life.
class RunningService final {
public:
    // bind(0) lets the OS choose the port. The constructor then waits up to 500 × 10 ms = 5 s for
    // the listening thread to start. If it never does, construction still returns and the first
    // request fails instead.
    RunningService()
    {
        if (!m_service.bind(0))
            throw std::runtime_error("cannot bind: " + m_service.error());
        m_thread = std::thread([this] { m_service.listen(); });
        for (int i = 0; i < 500 && !m_service.isListening(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
    // stop() must come first: it lets listen() return, without which join() would wait forever.
    ~RunningService()
    {
        m_service.stop();
        m_thread.join();
    }

    int port() const { return m_service.port(); }
    // Every call makes a new client on LocalService::host and the service's port.
    httplib::Client client() const { return httplib::Client(LocalService::host, port()); }

private:
    LocalService m_service;
    std::thread m_thread;
};

// The request written byte for byte, so headers are exactly as given; the whole reply, or
// what came of it before a wait for more took longer than receiveLimit.
std::string rawExchange(int port, const std::string& request,
                        std::optional<std::chrono::seconds> receiveLimit = std::nullopt)
{
    // A socket that cannot be created yields an empty reply, which every caller's status check
    // then rejects.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return {};
    // With SO_RCVTIMEO set, recv fails once a wait exceeds the limit. The loop stops there and
    // returns what has arrived so far.
    if (receiveLimit) {
        const timeval limit{static_cast<time_t>(receiveLimit->count()), 0};
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // MSG_NOSIGNAL keeps a connection closed by the service from raising SIGPIPE in the test
    // process. A failed connect or a short send returns an empty reply.
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(sock);
    return reply;
}

// Everything after the first blank line is the body, taken as raw bytes with no decoding. A reply
// without a blank line gives an empty body.
std::string bodyOfRawReply(const std::string& reply)
{
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Every suite derived from this fixture inherits these static hooks, so each suite gets one
// RunningService, shared by all its tests and deleted after its last test.
class LocalServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = new RunningService(); }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }

    static int port() { return s_service->port(); }
    static httplib::Client client() { return s_service->client(); }

    static RunningService* s_service;
};

RunningService* LocalServiceTest::s_service = nullptr;

// ---- /integers ----------------------------------------------------------------

struct IntegersCase {
    const char* name;
    std::int32_t min;
    std::int32_t max;
    int count;
};

void PrintTo(const IntegersCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegersFormat : public LocalServiceTest,
                       public ::testing::WithParamInterface<IntegersCase> {};

TEST_P(IntegersFormat, OneValueInRangePerLine)
{
    const IntegersCase& c = GetParam();
    // Besides num, min and max, the query carries the other parameters a typical integers request
    // names. The test expects them to be accepted and to give one decimal number per line.
    const std::string target = "/integers?num=" + std::to_string(c.count) +
                               "&min=" + std::to_string(c.min) + "&max=" + std::to_string(c.max) +
                               "&col=1&base=10&format=plain&rnd=new";
    auto res = client().Get(target.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
    ASSERT_FALSE(res->body.empty());
    EXPECT_EQ(res->body.back(), '\n');

    const auto lines = splitLines(res->body);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count));
    const auto numbers = numbersOf(lines);
    ASSERT_EQ(numbers.size(), lines.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_GE(numbers[i], c.min);
        EXPECT_LE(numbers[i], c.max);
        // Comparing the line with to_string of its value rules out "+5", "007" and "-0" forms that
        // parseDecimal would accept.
        EXPECT_EQ(lines[i], std::to_string(numbers[i])) << "written as plain decimal text";
    }
    const auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
    // The width is computed in 64 bits so that Full32Bit (2^32 − 1) does not overflow int32. The
    // spread checks below apply only to cases with at least 1000 values.
    const std::int64_t width = static_cast<std::int64_t>(c.max) - c.min;
    if (c.count < 1000)
        return;
    // Narrow ranges must hit both ends: Die (width 5) must show both 1 and 6. Wide ones must reach
    // the outer quarters: AroundAThousand (width 20, quarter 5) needs a lowest below 995 and a
    // highest above 1005, and Wide needs values below −500000 and above 500000.
    if (width < 16) {
        // A thousand draws from so few values reach both ends (a miss is below 1e-28).
        EXPECT_EQ(*lowest, c.min);
        EXPECT_EQ(*highest, c.max);
    } else {
        // ...and from a wide range they reach its outer quarters.
        EXPECT_LT(*lowest, c.min + width / 4);
        EXPECT_GT(*highest, c.max - width / 4);
    }
}

// SingleValue, SingleLowest, SingleHighest and OneValueOnly ask for fewer than 1000 values, so
// only the range and format checks apply to them. MostAllowed uses 10000, the top of num's range.
INSTANTIATE_TEST_SUITE_P(Ranges, IntegersFormat,
                         ::testing::Values(IntegersCase{"Die", 1, 6, 1000},
                                           IntegersCase{"Negative", -50, -40, 1000},
                                           IntegersCase{"AcrossZero", -1, 1, 1000},
                                           IntegersCase{"Wide", -1'000'000, 1'000'000, 1000},
                                           IntegersCase{"Full32Bit", int32Min, int32Max, 1000},
                                           IntegersCase{"SingleValue", 7, 7, 20},
                                           IntegersCase{"SingleLowest", int32Min, int32Min, 3},
                                           IntegersCase{"SingleHighest", int32Max, int32Max, 3},
                                           IntegersCase{"OneValueOnly", 0, 100, 1},
                                           IntegersCase{"MostAllowed", 0, 9, 10000},
                                           IntegersCase{"UpToThreeDigits", 0, 999, 10000},
                                           IntegersCase{"AroundAThousand", 990, 1010, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalServiceTest, ManyIntegersAreNotAllAlike)
{
    auto res = client().Get("/integers?num=10000&min=0&max=1000000000");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const auto numbers = numbersOf(splitLines(res->body));
    ASSERT_EQ(numbers.size(), 10000u);
    // Expected repeats among 10,000 of 10^9 values: about 0.05.
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    // The margin of 100 repeats sits far above the expected count of about 0.05.
    EXPECT_GT(distinct.size(), 9900u);
}

// ---- /json --------------------------------------------------------------------

struct JsonCase {
    const char* name;
    const char* query;
    int length;
    std::int32_t min;
    std::int32_t max;
};

void PrintTo(const JsonCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonFormat : public LocalServiceTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonFormat, CompactObjectWithData)
{
    const JsonCase& c = GetParam();
    auto res = client().Get((std::string("/json?") + c.query).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

    // The head and tail are compared as text, which pins the key order and forbids spaces. Parsing
    // with Qt then checks the structure: exactly four members, and toInt(-1) turns a missing
    // length into −1.
    const std::string head =
        R"({"type":"int","length":)" + std::to_string(c.length) + R"(,"data":[)";
    const std::string tail = R"(],"success":true})";
    ASSERT_GE(res->body.size(), head.size() + tail.size());
    EXPECT_EQ(res->body.substr(0, head.size()), head);
    EXPECT_EQ(res->body.substr(res->body.size() - tail.size()), tail);

    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isObject());
    const QJsonObject object = doc.object();
    EXPECT_EQ(object.size(), 4);
    EXPECT_EQ(object.value("type").toString().toStdString(), "int");
    EXPECT_EQ(object.value("length").toInt(-1), c.length);
    EXPECT_TRUE(object.value("success").isBool() && object.value("success").toBool());
    ASSERT_TRUE(object.value("data").isArray());
    const QJsonArray data = object.value("data").toArray();
    ASSERT_EQ(data.size(), c.length);

    // The numbers as written, not through doubles.
    const std::string inner =
        res->body.substr(head.size(), res->body.size() - head.size() - tail.size());
    // Commas become line feeds, so each number must pass parseDecimal. A space after a comma would
    // fail that as a leading blank.
    std::string asLines = inner;
    std::replace(asLines.begin(), asLines.end(), ',', '\n');
    const auto numbers = numbersOf(splitLines(asLines));
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(c.length));
    for (const auto n : numbers) {
        EXPECT_GE(n, c.min);
        EXPECT_LE(n, c.max);
    }
    // Only DefaultBounds asks for 10000 values, drawn from the default range 0 to 255.
    if (c.length >= 10000) {
        // Ten thousand draws from 256 values miss an end with odds below 1e-16.
        EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), c.min);
        EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), c.max);
    }
}

// A missing min defaults to 0 and a missing max to 255, independently: DefaultMax gives 200 to
// 255, and DefaultMin gives 0 to 3.
INSTANTIATE_TEST_SUITE_P(
    Queries, JsonFormat,
    ::testing::Values(JsonCase{"Bounds", "length=3&min=10&max=20", 3, 10, 20},
                      JsonCase{"DefaultBounds", "length=10000", 10000, 0, 255},
                      JsonCase{"DefaultMax", "length=50&min=200", 50, 200, 255},
                      JsonCase{"DefaultMin", "length=50&max=3", 50, 0, 3},
                      JsonCase{"Negative", "length=20&min=-5&max=-5", 20, -5, -5},
                      JsonCase{"Full32Bit", "length=100&min=-2147483648&max=2147483647", 100,
                               int32Min, int32Max},
                      JsonCase{"One", "length=1&min=0&max=1", 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- /bytes -------------------------------------------------------------------

TEST_F(LocalServiceTest, BytesHaveTheCountAsked)
{
    // 10000 is also the top of nbytes' accepted range, as BytesTooMany shows.
    const struct {
        const char* name;
        int count;
    } cases[] = {{"one", 1}, {"a few", 17}, {"most allowed", 10000}};
    for (const auto& c : cases) {
        auto res = client().Get(("/bytes?nbytes=" + std::to_string(c.count)).c_str());
        ASSERT_TRUE(res) << "case: " << c.name;
        EXPECT_EQ(res->status, 200) << "case: " << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream")
            << "case: " << c.name;
        EXPECT_EQ(res->body.size(), static_cast<std::size_t>(c.count)) << "case: " << c.name;
    }
}

TEST_F(LocalServiceTest, ManyBytesAreNotAllAlike)
{
    auto res = client().Get("/bytes?nbytes=10000");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->body.size(), 10000u);
    // A std::set<char> counts distinct byte values, so at most 256.
    const std::set<char> distinct(res->body.begin(), res->body.end());
    // All 256 values turn up unless something is badly wrong; 200 leaves a wide margin.
    EXPECT_GE(distinct.size(), 200u);
}

// ---- POST ---------------------------------------------------------------------

struct PostCase {
    const char* name;
    const char* target;
    const char* contentType; // empty: no Content-Type header at all
    const char* body;
    const char* expectedType;
    std::size_t expectedLines; // of /integers; 0 for the others
};

void PrintTo(const PostCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostBody : public LocalServiceTest, public ::testing::WithParamInterface<PostCase> {};

// The request is written by hand so that the Bare cases carry no Content-Type at all. Connection:
// close ends rawExchange's read when the reply is done.
TEST_P(PostBody, ParametersComeFromBodyAndQuery)
{
    const PostCase& c = GetParam();
    const std::string body = c.body;
    std::string request = std::string("POST ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (*c.contentType)
        request += std::string("Content-Type: ") + c.contentType + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string reply = rawExchange(port(), request + body);

    // The 15 characters are exactly the status line up to "OK".
    ASSERT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << reply;
    EXPECT_NE(reply.find(std::string("Content-Type: ") + c.expectedType + "\r\n"),
              std::string::npos)
        << reply;
    const std::string content = bodyOfRawReply(reply);
    // The three kinds of check follow the endpoint: number lines for /integers, exact text for
    // /json, and byte count for /bytes.
    if (c.expectedLines > 0) {
        const auto numbers = numbersOf(splitLines(content));
        ASSERT_EQ(numbers.size(), c.expectedLines);
        // Every case asks for min=max=4 through whichever channel.
        for (const auto n : numbers)
            EXPECT_EQ(n, 4);
    } else if (std::string(c.expectedType) == "application/json") {
        EXPECT_EQ(content, R"({"type":"int","length":2,"data":[4,4],"success":true})");
    } else {
        EXPECT_EQ(content.size(), 5u);
    }
}

// Parameters may be split between query and body, with or without a form Content-Type. In
// PercentEncoded, min=%34 must be decoded to '4' for every line to be 4.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PostBody,
    ::testing::Values(
        PostCase{"FormIntegers", "/integers", "application/x-www-form-urlencoded",
                 "num=3&min=4&max=4", "text/plain", 3},
        PostCase{"BareIntegers", "/integers", "", "num=3&min=4&max=4&col=1", "text/plain", 3},
        PostCase{"BareJson", "/json", "", "length=2&min=4&max=4", "application/json", 0},
        PostCase{"FormJson", "/json", "application/x-www-form-urlencoded", "length=2&min=4&max=4",
                 "application/json", 0},
        PostCase{"BareBytes", "/bytes", "", "nbytes=5", "application/octet-stream", 0},
        PostCase{"QueryAndBareBody", "/integers?num=2", "", "min=4&max=4", "text/plain", 2},
        PostCase{"QueryAndFormBody", "/integers?num=2&min=4", "application/x-www-form-urlencoded",
                 "max=4", "text/plain", 2},
        PostCase{"PercentEncoded", "/integers", "", "num=2&min=%34&max=4", "text/plain", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalServiceTest, PostThroughClientLibrary)
{
    auto res =
        client().Post("/integers", "num=4&min=-3&max=-3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A form body through httplib gives exactly four lines of −3, each ending in a line feed.
    EXPECT_EQ(res->body, "-3\n-3\n-3\n-3\n");
}

// ---- requests without a body --------------------------------------------------

struct BodilessCase {
    const char* name;
    const char* method;
    const char* target;
    // The status is three characters; with "HTTP/1.1 " it fills the 12 characters compared.
    const char* status;
    const char* bodyStart;
};

void PrintTo(const BodilessCase& c, std::ostream* os)
{
    *os << c.name;
}

class BodilessRequest : public LocalServiceTest,
                        public ::testing::WithParamInterface<BodilessCase> {};

// Neither Content-Length nor Transfer-Encoding: the request has no body, and the answer is the
// one to an empty body. It comes without waiting for a body to end, which would take as long
// as the server's read time limit (5 s) with the connection left open.
TEST_P(BodilessRequest, AnsweredAtOnceAsWithAnEmptyBody)
{
    const BodilessCase& c = GetParam();
    const std::string head = std::string(c.method) + " " + c.target +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // The 2 s limit is below the server's 5 s read limit. A service that waited for a body would
    // still be silent when the limit passed, leaving a reply that fails the status check.
    const std::string reply = rawExchange(port(), head + "\r\n", 2s);
    ASSERT_EQ(reply.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << reply;
    const std::string body = bodyOfRawReply(reply);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(body.rfind(c.bodyStart, 0), 0u) << body;
    // The same head with an explicit Content-Length: 0 must give the same body. This exchange has
    // no limit and ends on Connection: close.
    EXPECT_EQ(body, bodyOfRawReply(rawExchange(port(), head + "Content-Length: 0\r\n\r\n")));
}

// Missing parameters, unknown paths and wrong methods must all be answered without a length.
// Parameters in the query alone are enough for a 200.
INSTANTIATE_TEST_SUITE_P(
    WithoutLength, BodilessRequest,
    ::testing::Values(
        BodilessCase{"IntegersWithoutParameters", "POST", "/integers", "400",
                     "Error: num is missing\n"},
        BodilessCase{"JsonWithoutParameters", "POST", "/json", "400", "Error: length is missing\n"},
        BodilessCase{"ParametersInTheQuery", "POST", "/integers?num=2&min=4&max=4", "200",
                     "4\n4\n"},
        BodilessCase{"Index", "POST", "/", "200", "quenlar-local: "},
        BodilessCase{"UnknownPath", "POST", "/nothing", "404", "Error: no such page"},
        BodilessCase{"Put", "PUT", "/integers", "405",
                     "Error: method PUT not allowed; use GET or POST\n"},
        BodilessCase{"Delete", "DELETE", "/json", "405", "Error: method DELETE not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refused requests ---------------------------------------------------------

struct BadCase {
    const char* name;
    const char* target;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadParameter : public LocalServiceTest, public ::testing::WithParamInterface<BadCase> {};

// Each text is the whole first line of a 400 body; the test appends the line feed.
constexpr const char* numRange = "Error: num must be an integer from 1 to 10000";
constexpr const char* minRange = "Error: min must be an integer from -2147483648 to 2147483647";
constexpr const char* maxRange = "Error: max must be an integer from -2147483648 to 2147483647";
constexpr const char* order = "Error: min must not be greater than max";

// Each case runs twice: once as a GET query, and once with the same parameters as a form POST
// body. Both must give the same 400, text/plain, and the reason line.
TEST_P(BadParameter, RefusedWithReasonLine)
{
    const BadCase& c = GetParam();
    for (const bool post : {false, true}) {
        const std::string target = c.target;
        httplib::Result res = post ? [&] {
            // The same parameters as a form body.
            const std::size_t q = target.find('?');
            const std::string path = target.substr(0, q);
            const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
            return client().Post(path.c_str(), query, "application/x-www-form-urlencoded");
        }()
                                   : client().Get(target.c_str());
        ASSERT_TRUE(res) << "post: " << post;
        EXPECT_EQ(res->status, 400) << "post: " << post;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain") << "post: " << post;
        EXPECT_EQ(res->body, std::string(c.reason) + "\n") << "post: " << post;
    }
}

// Malformed numbers get the range message, not a separate one, even on overflow; %20 and %2B are
// percent-encoded space and plus. JsonMinAboveDefaultMax and JsonMaxBelowDefaultMin show that the
// default bounds are filled in before min and max are compared.
INSTANTIATE_TEST_SUITE_P(
    Refused, BadParameter,
    ::testing::Values(
        BadCase{"NumMissing", "/integers?min=1&max=6", "Error: num is missing"},
        BadCase{"NumZero", "/integers?num=0&min=1&max=6", numRange},
        BadCase{"NumTooMany", "/integers?num=10001&min=1&max=6", numRange},
        BadCase{"NumNegative", "/integers?num=-1&min=1&max=6", numRange},
        BadCase{"NumExponent", "/integers?num=1e3&min=1&max=6", numRange},
        BadCase{"NumTrailingText", "/integers?num=12abc&min=1&max=6", numRange},
        BadCase{"NumLeadingBlank", "/integers?num=%205&min=1&max=6", numRange},
        BadCase{"NumPlus", "/integers?num=%2B5&min=1&max=6", numRange},
        BadCase{"NumEmpty", "/integers?num=&min=1&max=6", numRange},
        BadCase{"NumFraction", "/integers?num=5.0&min=1&max=6", numRange},
        BadCase{"NumOverflow", "/integers?num=99999999999999999999999&min=1&max=6", numRange},
        BadCase{"MinMissing", "/integers?num=1&max=6", "Error: min is missing"},
        BadCase{"MaxMissing", "/integers?num=1&min=1", "Error: max is missing"},
        BadCase{"MinBelow32Bit", "/integers?num=1&min=-2147483649&max=6", minRange},
        BadCase{"MaxAbove32Bit", "/integers?num=1&min=1&max=2147483648", maxRange},
        BadCase{"MinNotNumber", "/integers?num=1&min=one&max=6", minRange},
        BadCase{"MaxEmpty", "/integers?num=1&min=1&max=", maxRange},
        BadCase{"MinAboveMax", "/integers?num=1&min=7&max=6", order},
        BadCase{"LengthMissing", "/json?min=1&max=6", "Error: length is missing"},
        BadCase{"LengthTooMany", "/json?length=10001",
                "Error: length must be an integer from 1 "
                "to 10000"},
        BadCase{"JsonMinHex", "/json?length=1&min=0x10", minRange},
        BadCase{"JsonMinAboveDefaultMax", "/json?length=1&min=256", order},
        BadCase{"JsonMaxBelowDefaultMin", "/json?length=1&max=-1", order},
        BadCase{"BytesMissing", "/bytes", "Error: nbytes is missing"},
        BadCase{"BytesZero", "/bytes?nbytes=0", "Error: nbytes must be an integer from 1 to 10000"},
        BadCase{"BytesTooMany", "/bytes?nbytes=10001",
                "Error: nbytes must be an integer from 1 to 10000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalServiceTest, UnknownPathIsNotFound)
{
    const struct {
        const char* name;
        const char* method;
        const char* target;
    } cases[] = {{"get", "GET", "/nothing"},
                 {"post", "POST", "/nothing"},
                 {"below a known path", "GET", "/integers/more"},
                 {"case differs", "GET", "/JSON?length=1"},
                 {"put", "PUT", "/nothing"}};
    // PUT on an unknown path expects 404 rather than 405, and the uppercase path /JSON is also
    // 404, so paths are matched exactly.
    for (const auto& c : cases) {
        const std::string reply =
            rawExchange(port(), std::string(c.method) + " " + c.target +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                    "0\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 404") << "case: " << c.name;
        const std::string body = bodyOfRawReply(reply);
        ASSERT_FALSE(body.empty()) << "case: " << c.name;
        // The only line feed is the last character, so the body is exactly one line. Together with
        // the empty check, it must also start with "Error: ".
        EXPECT_EQ(body.find('\n'), body.size() - 1) << "case: " << c.name;
        EXPECT_EQ(body.rfind("Error: ", 0), 0u) << "case: " << c.name;
    }
}

TEST_F(LocalServiceTest, OtherMethodsAreNotAllowed)
{
    const struct {
        const char* name;
        const char* method;
        const char* target;
    } cases[] = {{"put", "PUT", "/integers"},
                 {"delete", "DELETE", "/json"},
                 {"patch", "PATCH", "/bytes"},
                 {"options", "OPTIONS", "/"},
                 {"trace", "TRACE", "/integers"}};
    for (const auto& c : cases) {
        const std::string reply =
            rawExchange(port(), std::string(c.method) + " " + c.target +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                    "0\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 405") << "case: " << c.name << "\n" << reply;
        // The Allow header lists HEAD as well, though only GET and POST are tested to work.
        // OPTIONS on the index is refused too.
        EXPECT_NE(reply.find("Allow: GET, HEAD, POST\r\n"), std::string::npos)
            << "case: " << c.name;
        const std::string body = bodyOfRawReply(reply);
        ASSERT_FALSE(body.empty()) << "case: " << c.name;
        EXPECT_EQ(body.find('\n'), body.size() - 1) << "case: " << c.name;
    }
}

// One connection to the service, asked one request after another.
class KeptConnection final {
public:
    explicit KeptConnection(int port)
        : m_sock(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_sock < 0 ||
            ::connect(m_sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    ~KeptConnection() { ::close(m_sock); }

    // Sends the request and reads one whole reply (its head and Content-Length bytes);
    // empty when the service closed the connection instead.
    std::string exchange(const std::string& request)
    {
        if (::send(m_sock, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return {};
        std::string reply;
        std::size_t headEnd = std::string::npos;
        std::size_t total = std::string::npos;
        char buffer[4096];
        while (total == std::string::npos || reply.size() < total) {
            const ssize_t got = ::recv(m_sock, buffer, sizeof buffer, 0);
            if (got <= 0)
                return {};
            reply.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos &&
                (headEnd = reply.find("\r\n\r\n")) != std::string::npos) {
                std::smatch length;
                const std::string head = reply.substr(0, headEnd);
                // The match is case-sensitive and looks for this exact header spelling.
                if (!std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)")))
                    return {};
                total = headEnd + 4 + std::stoul(length[1].str());
            }
        }
        return reply;
    }

private:
    int m_sock;
};

// The requests carry no Connection header, so HTTP/1.1 keeps the connection open. A closed
// connection shows up as an empty reply and fails the status check at that request number.
TEST_F(LocalServiceTest, KeepsAConnectionForManyRequests)
{
    // More than httplib's default of five requests on one connection.
    KeptConnection connection(port());
    for (int k = 1; k <= 12; ++k) {
        const std::string reply = connection.exchange(
            "GET /integers?num=3&min=1&max=6 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK") << "request " << k;
        EXPECT_EQ(numbersOf(splitLines(bodyOfRawReply(reply))).size(), 3u) << "request " << k;
    }
}

TEST_F(LocalServiceTest, IndexListsTheEndpoints)
{
    auto res = client().Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
    for (const char* endpoint : {"/integers?num=", "/json?length=", "/bytes?nbytes="})
        EXPECT_NE(res->body.find(endpoint), std::string::npos) << "case: " << endpoint;
}

// ---- binding ------------------------------------------------------------------

TEST(LocalServiceBind, PortInUseIsRefused)
{
    LocalService first;
    ASSERT_TRUE(first.bind(0));
    ASSERT_GT(first.port(), 0);
    LocalService second;
    // The second service must fail while the first still holds the port. It must also report an
    // error and leave its port at −1.
    EXPECT_FALSE(second.bind(first.port()));
    EXPECT_FALSE(second.error().empty());
    EXPECT_EQ(second.port(), -1);
}

// ---- parsing and sampling -----------------------------------------------------

TEST(ParseDecimal, AcceptsOnlyPlainIntegers)
{
    // Leading zeros and "-0" are accepted, and the full int64 range parses exactly. Signs other
    // than a single leading minus, blanks, exponents, hex, fractions and values past int64 are
    // refused.
    const struct {
        const char* name;
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"zero", "0", 0},
        {"minus zero", "-0", 0},
        {"leading zeros", "007", 7},
        {"negative", "-42", -42},
        {"lowest 64-bit", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"highest 64-bit", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"empty", "", std::nullopt},
        {"minus alone", "-", std::nullopt},
        {"plus sign", "+5", std::nullopt},
        {"leading blank", " 5", std::nullopt},
        {"trailing blank", "5 ", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"trailing letters", "12abc", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
        {"fraction", "1.0", std::nullopt},
        {"double minus", "--1", std::nullopt},
        {"64-bit overflow", "9223372036854775808", std::nullopt},
        {"64-bit underflow", "-9223372036854775809", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimal(c.text), c.expected) << "case: " << c.name;
}

TEST(AddFormPairs, SplitsAndDecodesLikeAForm)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        const char* text;
        // httplib::Params is a multimap, so pairs come out sorted by name. Pairs with a repeated
        // name keep their arrival order.
        Pairs expected; // in the order of the multimap: by name, then as they came
    } cases[] = {
        {"empty", "", {}},
        {"three pairs", "num=3&min=4&max=4", {{"max", "4"}, {"min", "4"}, {"num", "3"}}},
        {"repeated name keeps both", "a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"percent and plus", "min=%2D%34&t=a+b", {{"min", "-4"}, {"t", "a b"}}},
        {"lower-case hex", "t=%2c", {{"t", ","}}},
        {"broken escapes kept", "t=%&u=%4&v=%zz", {{"t", "%"}, {"u", "%4"}, {"v", "%zz"}}},
        {"no equals sign", "flag&n=1", {{"flag", ""}, {"n", "1"}}},
        {"equals in the value", "t=a=b", {{"t", "a=b"}}},
        {"empty names skipped", "=1&&n=2&", {{"n", "2"}}},
        {"encoded name", "n%75m=5", {{"num", "5"}}},
    };
    // Broken escapes stay literal, a name without '=' gets an empty value, and empty names are
    // dropped. Names are decoded like values: n%75m becomes num.
    for (const auto& c : cases) {
        httplib::Params params;
        addFormPairs(c.text, params);
        EXPECT_EQ(Pairs(params.begin(), params.end()), c.expected) << "case: " << c.name;
    }
}

// A RandomSource that hands out the given 64-bit words in order, then fails the test.
class ScriptedWords final {
public:
    explicit ScriptedWords(std::vector<std::uint64_t> words)
        : m_words(std::move(words))
    {
    }

    // Each fill must ask for exactly 8 bytes, so uniform draws whole 64-bit words one at a time.
    // Each word is copied in the host's byte order.
    RandomSource::Fill fill()
    {
        return [this](std::span<std::byte> out) {
            ASSERT_EQ(out.size(), sizeof(std::uint64_t));
            ASSERT_LT(m_used, m_words.size()) << "drew more words than scripted";
            std::memcpy(out.data(), &m_words[m_used++], sizeof(std::uint64_t));
        };
    }
    std::size_t used() const { return m_used; }

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_used = 0;
};

// Each case also checks how many words were drawn. In "three values skip 0", the second word 5
// gives 5 mod 3 = 2. In "ten values keep 6", 6 mod 10 = 6 gives 10 + 6 = 16. The top draw 2^64 − 1
// is divisible by 3, so it gives 0. For the full range only the low 32 bits count: 0x80000000 is
// 2^31, and int32Min + 2^31 = 0. With a single value, any word maps to it.
TEST(RandomSourceUniform, RejectsTheSurplusAndMapsTheRest)
{
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* name;
        std::int32_t min;
        std::int32_t max;
        std::vector<std::uint64_t> words;
        std::int32_t expected;
        std::size_t used;
    } cases[] = {
        // 2^64 mod 3 = 1: the draw 0 is surplus.
        {"three values skip 0", 0, 2, {0, 5}, 2, 2},
        // 2^64 mod 10 = 6: draws 0..5 are surplus, 6 is the first kept.
        {"ten values skip below 6", 10, 19, {3, 5, 6}, 16, 3},
        {"ten values keep 6", 10, 19, {6}, 16, 1},
        {"top draw kept", 0, 2, {all}, 0, 1},
        // 2^32 divides 2^64: nothing is surplus and the low 32 bits decide.
        {"full range bottom", int32Min, int32Max, {0}, int32Min, 1},
        {"full range top", int32Min, int32Max, {all}, int32Max, 1},
        {"full range middle", int32Min, int32Max, {0xDEADBEEF'80000000ULL}, 0, 1},
        {"single value", -7, -7, {12345}, -7, 1},
        {"single highest", int32Max, int32Max, {all}, int32Max, 1},
    };
    for (const auto& c : cases) {
        ScriptedWords words(c.words);
        RandomSource source(words.fill());
        EXPECT_EQ(source.uniform(c.min, c.max), c.expected) << "case: " << c.name;
        EXPECT_EQ(words.used(), c.used) << "case: " << c.name;
    }
}

TEST(RandomSourceUniform, RefusesAnEmptyRange)
{
    ScriptedWords words({1});
    RandomSource source(words.fill());
    // The range is checked before any word is drawn.
    EXPECT_THROW(source.uniform(5, 4), std::invalid_argument);
    EXPECT_EQ(words.used(), 0u);
}

// A RandomSource that hands out the given bytes in order, in whatever pieces it is asked
// for, and counts the fills.
class ScriptedBytes final {
public:
    explicit ScriptedBytes(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    // Unlike ScriptedWords, any piece size is allowed. Counting fills shows how many times the
    // batch went back for more bytes.
    RandomSource::Fill fill()
    {
        return [this](std::span<std::byte> out) {
            ++m_fills;
            ASSERT_LE(m_used + out.size(), m_bytes.size()) << "drew more bytes than scripted";
            std::memcpy(out.data(), m_bytes.data() + m_used, out.size());
            m_used += out.size();
        };
    }
    std::size_t used() const { return m_used; }
    int fills() const { return m_fills; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_used = 0;
    int m_fills = 0;
};

// Each draw uses the fewest little-endian bytes that cover the span. Surplus values sit at the top
// here. With 0..2, 255 is rejected: 5 → 2, 4 → 1, and one extra byte 1 → 1 costs a second fill.
// With 0..999, 0x03E8 = 1000 → 0, 65000 is rejected, and 64999 → 999. With three bytes, 65537 → 0
// and 255 × 65537 − 256 → 65281. Every scripted byte must be used, so nothing is over-fetched.
TEST(RandomSourceUniformBatch, TakesTheFewestBytesAndRejectsTheSurplus)
{
    const struct {
        const char* name;
        std::int32_t min;
        std::int32_t max;
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> expected;
        int fills;
    } cases[] = {
        {"bytes as they are", 0, 255, {0, 7, 255}, {0, 7, 255}, 1},
        {"offset range", -10, -8, {0, 1, 2}, {-10, -9, -8}, 1},
        // 256 mod 3 = 1: the byte 255 is surplus; one more byte is fetched for it.
        {"three values reject 255", 0, 2, {5, 255, 4, 1}, {2, 1, 1}, 2},
        // Two bytes, low first; 65536 mod 1000 = 536: 65000 (E8 FD) and up are surplus.
        {"two bytes reject from 65000", 0, 999, {0xE8, 0x03, 0xE8, 0xFD, 0xE7, 0xFD}, {0, 999}, 2},
        {"full range four bytes",
         int32Min,
         int32Max,
         {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         {int32Min, int32Max},
         1},
        // Three bytes: 0x010001 is 65537, 0xFEFFFF is 255 * 65537 - 256.
        {"three bytes", 0, 65536, {1, 0, 1, 0xFF, 0xFF, 0xFE}, {0, 65281}, 1},
        {"single value", 5, 5, {9, 200}, {5, 5}, 1},
    };
    for (const auto& c : cases) {
        ScriptedBytes bytes(c.bytes);
        RandomSource source(bytes.fill());
        std::vector<std::int32_t> out(c.expected.size());
        source.uniform(c.min, c.max, out);
        EXPECT_EQ(out, c.expected) << "case: " << c.name;
        EXPECT_EQ(bytes.used(), c.bytes.size()) << "case: " << c.name;
        EXPECT_EQ(bytes.fills(), c.fills) << "case: " << c.name;
    }
}

TEST(RandomSourceUniformBatch, RefusesAnEmptyRange)
{
    ScriptedBytes bytes({1});
    RandomSource source(bytes.fill());
    std::vector<std::int32_t> out(1);
    // No fill happens before the refusal.
    EXPECT_THROW(source.uniform(5, 4, out), std::invalid_argument);
    EXPECT_EQ(bytes.fills(), 0);
}

// The batch maps each kept draw to min + draw % span; checked here against that plain
// division for spans at every width and at the edges where the quick remainder could slip.
TEST(RandomSourceUniformBatch, MapsEveryDrawAsThePlainRemainderDoes)
{
    // The spans sit at each byte-width boundary: 255 and 256 against 257, 65536 against 65537, and
    // 2^24 − 1 against 2^24 + 1. The signed ranges test the offset, and the last is the full 2^32.
    const std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{0, 0},
                                                                    {0, 1},
                                                                    {0, 2},
                                                                    {-3, 3},
                                                                    {0, 99},
                                                                    {0, 254},
                                                                    {0, 255},
                                                                    {1, 256},
                                                                    {0, 999},
                                                                    {-40000, 25535},
                                                                    {0, 65535},
                                                                    {0, 65536},
                                                                    {0, 16777214},
                                                                    {0, 16777216},
                                                                    {0, 1000000006},
                                                                    {-5, int32Max},
                                                                    {int32Min, 0},
                                                                    {int32Min + 1, int32Max},
                                                                    {int32Min, int32Max}};
    // A fixed seed makes the random draws repeat from run to run.
    std::mt19937_64 random(13122026);
    for (const auto& [min, max] : ranges) {
        // The span is computed in 64 bits so that the full range, 2^32, fits.
        const std::uint64_t span = std::uint64_t(std::int64_t(max) - min) + 1;
        // The width is the fewest bytes whose value count reaches the span, up to 4. Span 1000
        // gives width 2, draws 65536 and kept 65536 − 536 = 65000.
        std::size_t width = 1;
        while (width < 4 && (std::uint64_t{1} << (8 * width)) < span)
            ++width;
        const std::uint64_t draws = std::uint64_t{1} << (8 * width);
        const std::uint64_t kept = draws - draws % span;
        // Random draws, and the ones at the edges: 0, 1, the last kept, the first surplus.
        std::vector<std::uint64_t> chosen{0, 1 % draws, kept - 1, draws - 1};
        // When the span divides the draw count (256, 65536, 2^32), there is no surplus, and kept
        // itself would not be a valid draw.
        if (kept < draws)
            chosen.push_back(kept);
        for (int k = 0; k < 2000; ++k)
            chosen.push_back(random() % draws);
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> expected;
        for (const std::uint64_t draw : chosen) {
            // The bytes are written low byte first, matching what the batch reads.
            for (std::size_t k = 0; k < width; ++k)
                bytes.push_back(std::uint8_t(draw >> (8 * k)));
            // Surplus draws still take their bytes but add no expected value, as the batch must
            // skip them.
            if (draw < kept)
                expected.push_back(std::int32_t(std::int64_t(min) + std::int64_t(draw % span)));
        }
        // The last draw kept ends the bytes, so that the batch asks for no more.
        while (chosen.back() >= kept) {
            chosen.pop_back();
            bytes.resize(bytes.size() - width);
        }
        ScriptedBytes scripted(bytes);
        RandomSource source(scripted.fill());
        std::vector<std::int32_t> out(expected.size());
        source.uniform(min, max, out);
        EXPECT_EQ(out, expected) << "range " << min << " to " << max;
    }
}

TEST(RandomSourceKernel, FillsLargeBuffersCompletely)
{
    // A zeroed tail would show a short read left unfinished; a single 64 KiB call is
    // also where getrandom may return less than asked.
    std::vector<std::byte> buffer(64 * 1024, std::byte{0});
    // A default-constructed source uses the kernel, per the test's name and comment.
    RandomSource().fill(buffer);
    const std::size_t quarter = buffer.size() / 4;
    for (std::size_t part = 0; part < 4; ++part) {
        const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(part * quarter);
        const auto zeros =
            std::count(begin, begin + static_cast<std::ptrdiff_t>(quarter), std::byte{0});
        // About 64 zeros expected per quarter; half the quarter zero means unfilled.
        EXPECT_LT(zeros, static_cast<std::ptrdiff_t>(quarter / 2)) << "case: quarter " << part;
    }
}

// ---- the executable -----------------------------------------------------------

// The first line the child writes, without its line feed; empty when none comes within a
// minute.
std::string firstLine(test::ChildProcess& child)
{
    std::string line;
    // The predicate keeps the wait going until a full line has arrived.
    child.waitForOutput(
        [&line](const std::string& out) {
            const std::size_t end = out.find('\n');
            if (end == std::string::npos)
                return false;
            line = out.substr(0, end);
            return true;
        },
        60s);
    return line;
}

// How the child ended, for a failure message.
std::string ending(const test::ProcessResult& result)
{
    // A child that neither exited nor was killed by a signal is reported as still running.
    if (result.exited)
        return "exit status " + std::to_string(result.exitStatus);
    if (result.signal != 0)
        return "killed by signal " + std::to_string(result.signal);
    return "still running after a minute";
}

class ExecutableStops : public ::testing::TestWithParam<int> {};

TEST_P(ExecutableStops, ServesThenExitsCleanlyOnSignal)
{
    test::ChildProcess child(QUENLAR_LOCAL_EXECUTABLE, {"--port", "0"});
    const std::string line = firstLine(child);
    std::smatch match;
    // On a mismatch, the child is finished with a 1 s wait so that its stderr can go into the
    // failure message.
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex(R"(quenlar-local listening on http://127\.0\.0\.1:(\d+))")))
        << line << child.finish(1s).err;
    const int port = std::stoi(match[1].str());
    ASSERT_GT(port, 0);

    httplib::Client client(LocalService::host, port);
    auto res = client.Get("/integers?num=3&min=1&max=6");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(splitLines(res->body).size(), 3u);

    // Each instance sends one signal, SIGTERM or SIGINT. Either must end the child with exit
    // status 0.
    child.signal(GetParam());
    const test::ProcessResult result = child.finish(60s);
    ASSERT_TRUE(result.exited) << ending(result) << "\n" << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, ExecutableStops, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

TEST(Executable, SignalRightAfterTheListeningLine)
{
    // No request first: the signal may arrive before the server loop has begun.
    test::ChildProcess child(QUENLAR_LOCAL_EXECUTABLE, {"--port=0"});
    ASSERT_NE(firstLine(child).find("listening on"), std::string::npos);
    child.signal(SIGTERM);
    const test::ProcessResult result = child.finish(60s);
    ASSERT_TRUE(result.exited) << ending(result);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Executable, PortInUseExitsWithOne)
{
    // holder keeps the port bound for the whole run, so the child's bind must fail.
    LocalService holder;
    ASSERT_TRUE(holder.bind(0));
    const std::string port = std::to_string(holder.port());

    const test::ProcessResult result = test::runProcess(QUENLAR_LOCAL_EXECUTABLE, {"--port", port});
    ASSERT_TRUE(result.exited) << ending(result);
    // A bind failure exits with 1, leaves stdout empty and writes exactly one line to stderr.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    const std::string& err = result.err;
    EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Usage errors exit with 2, and help exits with 0 and writes to stdout.
TEST(Executable, CommandLine)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* stdoutHas; // empty: stdout stays empty
        const char* stderrHas;
    } cases[] = {
        {"help", {"--help"}, 0, "--port N", ""},
        {"short help", {"-h"}, 0, "--port N", ""},
        {"unknown option", {"--verbose"}, 2, "", "unknown option --verbose"},
        {"port not a number", {"--port", "abc"}, 2, "", "from 0 to 65535"},
        {"port too large", {"--port", "65536"}, 2, "", "from 0 to 65535"},
        {"port negative", {"--port=-1"}, 2, "", "from 0 to 65535"},
        {"port without value", {"--port"}, 2, "", "--port needs a number"},
    };
    for (const auto& c : cases) {
        const test::ProcessResult result = test::runProcess(QUENLAR_LOCAL_EXECUTABLE, c.arguments);
        ASSERT_TRUE(result.exited) << "case: " << c.name << ": " << ending(result);
        EXPECT_EQ(result.exitStatus, c.exitCode) << "case: " << c.name;
        const std::string& out = result.out;
        const std::string& err = result.err;
        if (*c.stdoutHas)
            EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << "case: " << c.name << "\n"
                                                                << out;
        else
            EXPECT_EQ(out, "") << "case: " << c.name;
        // find("") is always 0, so an empty stderrHas leaves stderr unchecked for the help cases.
        EXPECT_NE(err.find(c.stderrHas), std::string::npos) << "case: " << c.name << "\n" << err;
    }
}

} // namespace
} // namespace quenlar::local
