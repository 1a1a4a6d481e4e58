// SPDX-License-Identifier: GPL-3.0-or-later
// CurlHttpRequest against servers that fail: every fault ends at ready state 4 with its reason.
#include "platform/curl/CurlHttpRequest.h"

#include "tests/support/CannedTcpServer.h"
#include "tests/support/ChunkedBody.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/SelfSignedCertificate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace quenlar {
namespace {

// Whatever servers one case needs, alive for the whole case.
struct Servers {
    // Members are destroyed in reverse order, so the certificate outlives the server built on it
    // in self_signed_certificate.
    std::unique_ptr<test::SelfSignedCertificate> certificate;
    std::unique_ptr<test::LoopbackHttpServer> http;
    std::unique_ptr<test::CannedTcpServer> canned;

    // Replaces any earlier HTTP server. Cases call this once, then reach the server through http.
    test::LoopbackHttpServer& httpServer()
    {
        http = std::make_unique<test::LoopbackHttpServer>();
        return *http;
    }
    // Starts a server that plays the script and gives its address for /draw.
    QString cannedUrl(test::CannedTcpServer::Script script)
    {
        canned = std::make_unique<test::CannedTcpServer>(std::move(script));
        return canned->url("/draw");
    }
};

// status is the expected HTTP status, 0 where no reply came. body and text are the expected raw
// bytes and decoded text.
struct FaultCase {
    const char* name;
    // Starts the servers and gives the address to ask.
    std::function<QString(Servers&)> prepare;
    int status;
    // libcurl's reason, or the limit, that the message must give; empty for no failure.
    QString reason;
    std::string body;
    QString text;
    // The client's time limit; the whole call must end within it and two seconds more.
    std::chrono::milliseconds limit = 1s;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

enum class Mode { Synchronous, Asynchronous };

void PrintTo(Mode mode, std::ostream* out)
{
    *out << (mode == Mode::Synchronous ? "synchronous" : "asynchronous");
}

class CurlHttpRequestFault : public ::testing::TestWithParam<std::tuple<FaultCase, Mode>> {};

TEST_P(CurlHttpRequestFault, EndsAtStateFourWithTheReason)
{
    const auto& [c, mode] = GetParam();
    Servers servers;
    const QString url = c.prepare(servers);
    // Connect and total timeouts both equal the case limit, so the cases that hold or drip end by
    // timing out.
    CurlOptions options;
    options.connectTimeout = c.limit;
    options.totalTimeout = c.limit;
    CurlHttpRequest request(options);

    const auto started = std::chrono::steady_clock::now();
    request.open("GET", url, mode == Mode::Asynchronous);
    request.send({});
    // A synchronous send is expected to have finished when it returns. An asynchronous one is
    // waited on through the event loop for up to the limit plus five seconds.
    if (mode == Mode::Asynchronous) {
        EXPECT_TRUE(test::processEventsUntil(
            [&request] { return request.readyState() == HttpRequest::Done; }, c.limit + 5s));
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(request.readyState(), HttpRequest::Done);
    EXPECT_EQ(request.status(), c.status);
    // An empty reason means no transport error at all. Otherwise the message must name both the
    // address asked and the reason.
    if (c.reason.isEmpty()) {
        EXPECT_EQ(request.transportError(), QString());
    } else {
        EXPECT_TRUE(request.transportError().contains(url))
            << request.transportError().toStdString();
        EXPECT_TRUE(request.transportError().contains(c.reason))
            << request.transportError().toStdString();
    }
    // Every transport failure in the table expects an empty body and empty text.
    EXPECT_EQ(request.responseBody(), QByteArray::fromStdString(c.body));
    EXPECT_EQ(request.responseText(), c.text);
    EXPECT_LT(elapsed, c.limit + 2s) << "did not give up in time";
}

// The head promises 60 bytes; cases send fewer, drip them, or reset partway.
const std::string kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n\r\n";

const FaultCase kFaults[] = {
    {"connection_refused",
     [](Servers&) {
         // Nothing listens on this loopback port, so the connection is refused at once.
         return QStringLiteral("http://127.0.0.1:%1/draw").arg(test::closedLoopbackPort());
     },
     0, "Couldn't connect to server", "", ""},
    {"closed_without_reply", [](Servers& s) { return s.cannedUrl({""}); }, 0,
     "Server returned nothing", "", ""},
    {"never_answers",
     [](Servers& s) {
         return s.cannedUrl({"", 0ms, test::CannedTcpServer::Ending::Hold});
     },
     0, "Timeout was reached", "", ""},
    {"drips_past_the_limit",
     [](Servers& s) {
         return s.cannedUrl({kHead + std::string(60, '5'), 40ms});
     },
     0, "Timeout was reached", "", ""},
    {"reset_in_the_body",
     [](Servers& s) {
         return s.cannedUrl({kHead + "12345", 0ms, test::CannedTcpServer::Ending::Reset});
     },
     0, "Failure when receiving data from the peer", "", ""},
    {"length_larger_than_body", [](Servers& s) { return s.cannedUrl({kHead + "only ten b"}); }, 0,
     "Transferred a partial file", "", ""},
    {"status_500_with_body",
     [](Servers& s) {
         // An error status is not a transport failure: the status and body come through and
         // transportError stays empty.
         s.httpServer().reply("/draw", 500, "server broke");
         return s.http->url("/draw");
     },
     500, "", "server broke", "server broke"},
    {"status_503_with_body",
     [](Servers& s) {
         s.httpServer().reply("/draw", 503, "try later");
         return s.http->url("/draw");
     },
     503, "", "try later", "try later"},
    {"redirect_loop",
     [](Servers& s) {
         // Redirecting to itself loops until libcurl's redirect limit stops it.
         s.httpServer().handle("/draw", [](const httplib::Request&, httplib::Response& res) {
             res.set_redirect("/draw");
         });
         return s.http->url("/draw");
     },
     0, "Number of redirects hit maximum amount", "", ""},
    {"chunked_body_too_large",
     [](Servers& s) {
         // 20,000,000 chunked bytes give no length up front, so the 16777216-byte limit is hit
         // while receiving. The case limit is raised to 20 s for the transfer.
         s.httpServer().handle("/draw", test::chunkedDigits(20'000'000));
         return s.http->url("/draw");
     },
     0, "larger than the limit of 16777216 bytes", "", "", 20s},
    {"empty_body",
     [](Servers& s) {
         s.httpServer().reply("/draw", 200, "");
         return s.http->url("/draw");
     },
     200, "", "", ""},
    {"invalid_utf8",
     [](Servers& s) {
         // Each invalid UTF-8 byte becomes U+FFFD in the text, while the body keeps the raw bytes.
         s.httpServer().reply("/draw", 200,
                              "7\xFE"
                              "8\xC3",
                              "text/plain; charset=utf-8");
         return s.http->url("/draw");
     },
     200, "",
     "7\xFE"
     "8\xC3",
     u"7\uFFFD8\uFFFD"_qs},
    {"windows_1252",
     [](Servers& s) {
         // The charset in Content-Type selects Windows-1252 for decoding the text.
         s.httpServer().reply("/draw", 200,
                              "\x93"
                              "5\x94\x85",
                              "text/plain; charset=windows-1252");
         return s.http->url("/draw");
     },
     200, "",
     "\x93"
     "5\x94\x85",
     u"“5”…"_qs},
    {"utf16_byte_order_mark",
     [](Servers& s) {
         // The s suffix keeps the embedded NULs. The FF FE byte order mark makes the text decode
         // as UTF-16 little endian, giving "3 8".
         s.httpServer().reply("/draw", 200,
                              "\xFF\xFE"
                              "3\0 \0008\0"s,
                              "text/plain");
         return s.http->url("/draw");
     },
     200, "",
     "\xFF\xFE"
     "3\0 \0008\0"s,
     u"3 8"_qs},
    {"self_signed_certificate",
     [](Servers& s) {
         // The client does not accept this certificate, so the handshake fails and "secret" never
         // arrives.
         s.certificate = std::make_unique<test::SelfSignedCertificate>();
         s.http = std::make_unique<test::LoopbackHttpServer>(*s.certificate);
         s.http->reply("/draw", 200, "secret");
         return s.http->url("/draw");
     },
     // A TLS handshake under a sanitizer on a busy machine can take more than a second.
     0, "SSL peer certificate or SSH remote key was not OK", "", "", 10s},
};

// Every fault runs in both modes, with names ending in _sync or _async.
INSTANTIATE_TEST_SUITE_P(Faults, CurlHttpRequestFault,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Values(Mode::Synchronous,
                                                              Mode::Asynchronous)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Mode::Synchronous ? "_sync"
                                                                                  : "_async");
                         });

} // namespace
} // namespace quenlar
