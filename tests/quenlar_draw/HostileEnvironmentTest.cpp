// SPDX-License-Identifier: GPL-3.0-or-later
// Keys from the environment that no request can carry or that are merely odd, through
// quenlar-draw and through the window: a one-line error naming the variable, never the value.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/ServiceInfo.h"
#include "test_window/frmMain.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// The fixture sets this variable from each case and unsets it afterwards. Its text must match the
// name inside every %env:...% placeholder in keyedService, and expectTold looks for this same text
// in messages.
const char* const kVariable = "QUENLAR_HOSTILE_KEY";

// Where the service puts the key.
enum class Place { Header, Address, Query, PostBody };

// Builds the single catalogue entry: a line service on the loopback server's /values, with Amount
// set to {1, 10}. Each Place moves the one %env placeholder to a different part of the request.
// For Address, the path ends in the placeholder, so the request can only match the fixture's
// second handler, which is registered at "/values/" plus the raw value.
ServiceInfo keyedService(Place place, const test::LoopbackHttpServer& server)
{
    ServiceInfo s = test::lineService(QStringLiteral("Keyed"), server.url("/values"));
    s.Amount = {1, 10};
    switch (place) {
    case Place::Header:
        s.Headers = {{QStringLiteral("x-api-key"), QStringLiteral("%env:QUENLAR_HOSTILE_KEY%")}};
        break;
    case Place::Address:
        s.URL = server.url("/values/%env:QUENLAR_HOSTILE_KEY%");
        break;
    case Place::Query:
        s.Data = QStringLiteral("n=%amount%&key=%env:QUENLAR_HOSTILE_KEY%");
        break;
    case Place::PostBody:
        s.RequestType = QStringLiteral("post");
        s.Data = QStringLiteral("n=%amount%&key=%env:QUENLAR_HOSTILE_KEY%");
        break;
    }
    return s;
}

// Each test reads the outcome three ways: the exit status (0 only for Drawn), whether the server
// recorded any request, and whether the message must name the variable (only RefusedHere).
enum class Outcome {
    Drawn,           // sent and answered
    RefusedHere,     // no request can carry it: refused before anything is sent
    RefusedByService // sent, and the service refuses it
};

// One hostile value and the expected result of placing it at one spot.
struct Case {
    const char* name;
    std::string value;
    Place place;
    Outcome outcome;
    // A text of the value that must appear in no output.
    std::string telltale;
};

// gtest prints parameters through this overload, so a failure report shows only the case name and
// never the hostile value itself.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Carries a bare CR LF followed by a header-shaped line, so an unchecked header would gain a
// header of its own.
const std::string kHeaderInjection = "abc\r\nX-Injected: yes";
const std::string kLargest(120 * 1024, 'k'); // the kernel takes no larger single variable
const std::string kInvalidUtf8 = "k\xff\xfe\xc3(key";

// The same CR LF value is refused before sending in a header, in the address and in the query, but
// in a POST body it is expected to be drawn. For the two kLargest cases the telltale is 64 'k's in
// a row, a run that only a leaked piece of the value would produce.
const Case kCases[] = {
    {"injectionIntoAHeader", kHeaderInjection, Place::Header, Outcome::RefusedHere, "X-Injected"},
    {"lineFeedIntoAHeader", "abc\ndef-key", Place::Header, Outcome::RefusedHere, "def-key"},
    {"carriageReturnIntoAHeader", "abc\rdef-key", Place::Header, Outcome::RefusedHere, "def-key"},
    {"injectionIntoTheAddress", kHeaderInjection, Place::Address, Outcome::RefusedHere,
     "X-Injected"},
    {"injectionIntoTheQuery", kHeaderInjection, Place::Query, Outcome::RefusedHere, "X-Injected"},
    {"lineBreakInAPostBody", kHeaderInjection, Place::PostBody, Outcome::Drawn, "X-Injected"},
    // Larger than the loopback server takes in a header or a body.
    {"largestIntoAHeader", kLargest, Place::Header, Outcome::RefusedByService,
     std::string(64, 'k')},
    {"largestIntoTheQuery", kLargest, Place::Query, Outcome::RefusedByService,
     std::string(64, 'k')},
    {"invalidUtf8IntoAHeader", kInvalidUtf8, Place::Header, Outcome::Drawn, "(key"},
    {"invalidUtf8IntoTheQuery", kInvalidUtf8, Place::Query, Outcome::Drawn, "(key"},
};

class HostileEnvironment : public ::testing::TestWithParam<Case> {
protected:
    HostileEnvironment()
    {
        qputenv(kVariable, QByteArray::fromStdString(GetParam().value));
        const auto values = [](const httplib::Request&, httplib::Response& r) {
            r.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
        };
        server.handle("/values", values);
        // The address case: the key is the last piece of the path.
        server.handle("/values/" + GetParam().value, values);
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"),
                                         {keyedService(GetParam().place, server)}));
    }
    // Unsetting here keeps one case's value from leaking into the next case or into later suites
    // in the same process.
    ~HostileEnvironment() override { qunsetenv(kVariable); }

    // Names the variable and the service, and holds nothing of the value.
    void expectTold(const std::string& message) const
    {
        // Only the variable name and the quoted service name are checked here; the absence of the
        // value is checked separately by each test with the case's telltale.
        EXPECT_NE(message.find(kVariable), std::string::npos) << message;
        EXPECT_NE(message.find("\"Keyed\""), std::string::npos) << message;
    }

    // A drawn value reached the service; a refused one never reached its handler.
    void expectReached() const
    {
        // RefusedByService cases also expect an empty record: the loopback server rejects the
        // oversized request before any handler runs.
        EXPECT_EQ(server.received().empty(), GetParam().outcome != Outcome::Drawn);
    }

    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
};

TEST_P(HostileEnvironment, drawTool_endsWithItsStatusAndOneLine_neverShowingTheValue)
{
    const Case& c = GetParam();
    // Both kinds of refusal must end the tool with status 1, and a draw with 0.
    const int exitStatus = c.outcome == Outcome::Drawn ? 0 : 1;
    // Runs the tool twice, in plain output and in --raw output, each time asking for 3 values from
    // the keyed service, so that both output paths are held to the same rules.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-n", "3"}, {"--raw", "-n", "3"}}) {
        std::vector<std::string> arguments = {
            "--catalogue", m_dir.filePath("Services.xml").toStdString(), "-s", "Keyed"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const test::ProcessResult result = test::runProcess(QUENLAR_DRAW_EXECUTABLE, arguments);
        // A crash would leave no exit status to compare, so the remaining checks are pointless;
        // the signal and stderr go into the failure message instead.
        ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
        EXPECT_EQ(result.exitStatus, exitStatus) << result.err;
        EXPECT_EQ(result.out.find(c.telltale), std::string::npos);
        EXPECT_EQ(result.err.find(c.telltale), std::string::npos) << result.err;
        // A successful draw must print nothing on stderr at all.
        if (exitStatus == 0) {
            EXPECT_EQ(result.err, "");
            continue;
        }
        // A failure is exactly one line: one line feed in all of stderr. It always names the
        // service, but it must name the variable only when the refusal happened here, since a
        // service's refusal need not mention it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("\"Keyed\""), std::string::npos) << result.err;
        if (c.outcome == Outcome::RefusedHere)
            expectTold(result.err);
    }
    // Runs after both modes, so for Drawn at least one of the two runs must have reached the
    // server.
    expectReached();
}

TEST_P(HostileEnvironment, inspect_failsAtTheRequestStage_neverShowingTheValue)
{
    const Case& c = GetParam();
    const int exitStatus = c.outcome == Outcome::Drawn ? 0 : 1;
    // --inspect writes its report to stdout, so that is where expectTold looks. The telltale is
    // searched in stdout and stderr joined.
    const test::ProcessResult result = test::runProcess(
        QUENLAR_DRAW_EXECUTABLE,
        {"--catalogue", m_dir.filePath("Services.xml").toStdString(), "-s", "Keyed", "--inspect"});
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exitStatus, exitStatus) << result.out << result.err;
    EXPECT_EQ((result.out + result.err).find(c.telltale), std::string::npos) << result.out;
    if (c.outcome == Outcome::RefusedHere)
        expectTold(result.out);
    expectReached();
}

TEST_P(HostileEnvironment, window_reportsOnceWithoutTheValue_andStaysUsable)
{
    const Case& c = GetParam();
    auto reporter = std::make_shared<test::RecordingReporter>();
    // The window uses real curl requests to the loopback server. The limits cap a connection
    // attempt at 1 s and a whole request at 10 s, so a stuck request cannot hold up the test for
    // long.
    CurlOptions limits;
    limits.connectTimeout = 1s;
    limits.totalTimeout = 10s;
    FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
    // The curl factory is wrapped with the environment's event pump, so the form's synchronous
    // request keeps events flowing while it waits.
    environment.makeRequest =
        responsiveRequestFactory(curlRequestFactory(limits), environment.eventPump);
    frmMain form(std::move(environment));
    // Form_Load must run before the click, which is what starts the draw through makeRequest.
    form.Form_Load();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("cmdUpdate")), Qt::LeftButton);

    // The reporter must get no message for a draw and exactly one for either refusal. Anything
    // else stops the test before messages[0] is read.
    ASSERT_EQ(reporter->messages.size(), c.outcome == Outcome::Drawn ? 0u : 1u);
    if (c.outcome != Outcome::Drawn) {
        const std::string message = reporter->messages[0].toStdString();
        EXPECT_EQ(message.find(c.telltale), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        if (c.outcome == Outcome::RefusedHere)
            expectTold(message);
    }
    expectReached();
}

// The fourth argument names each instance after Case::name, so test names never contain the value.
INSTANTIATE_TEST_SUITE_P(Table, HostileEnvironment, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenlar
