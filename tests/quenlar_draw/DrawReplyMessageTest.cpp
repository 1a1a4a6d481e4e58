// SPDX-License-Identifier: GPL-3.0-or-later
// A reply that holds no number, told by quenlar-draw: the service named, the reply's bytes
// shown as escapes that a terminal prints as they are.
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlar {
namespace {

// The start of a compressed file: no text, let alone numbers.
const std::string kBinary("CK\x8F\x01\x00\xFE\x1B[2J\xC3\x28 and more\n", 22);

TEST(DrawReplyMessage, binaryReply_namesTheServiceAndShowsItsFirstBytesAsEscapes)
{
    test::LoopbackHttpServer server;
    server.handle("/binary", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kBinary, "application/octet-stream");
    });
    ServiceInfo marked = test::lineService(QStringLiteral("Marked"), server.url("/binary"));
    marked.Method = ReadMethod::Markers;
    marked.BeginMark = QStringLiteral("[");
    marked.EndMark = QStringLiteral("]");
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeCatalogue(
        dir.filePath("Services.xml"),
        {test::lineService(QStringLiteral("Lines"), server.url("/binary")), marked}));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string shown; // the escaped start of the reply
    };
    const Case cases[] = {
        // Read whole as one value, which the draw finds to be no number.
        {"drawnNumbers", {"-s", "Lines", "-n", "2"}, R"("CK\x8F\x01\x00\xFE\x1B[2J\xC3()"},
        {"range", {"-s", "Lines", "--range", "1..6", "-n", "2"}, R"("CK\x8F\x01\x00)"},
        // No begin marker behind the first bytes: the reply is quoted whole.
        {"markers",
         {"-s", "Marked", "-n", "2"},
         R"("CK\x8F\x01\x00\xFE\x1B[2J\xC3( and more\x0A")"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--catalogue",
                                           dir.filePath("Services.xml").toStdString()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::ProcessResult result = test::runProcess(QUENLAR_DRAW_EXECUTABLE, arguments);
        EXPECT_EQ(result.exitStatus, 1) << "case: " << c.name << "\n" << result.err;
        EXPECT_TRUE(result.out.empty()) << "case: " << c.name << "\n" << result.out;
        // One line, naming the service.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "case: " << c.name << "\n"
                                                                << result.err;
        const std::string name = c.arguments[1];
        EXPECT_EQ(result.err.find("ervice \"" + name + "\""), std::string("quenlar-draw: s").size())
            << "case: " << c.name << "\n"
            << result.err;
        EXPECT_NE(result.err.find(c.shown), std::string::npos) << "case: " << c.name << "\n"
                                                               << result.err;
        // Neither replacement characters nor the raw bytes reach the terminal.
        EXPECT_EQ(result.err.find("\xEF\xBF\xBD"), std::string::npos) << "case: " << c.name;
        EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << "case: " << c.name;
    }
}

// The fourth value of a batch is no number, or no whole one: the draw, the range and
// --inspect name it alike, counting from 1.
TEST(DrawReplyMessage, valueThatIsNoNumber_isNamedByItsNumberFromOneInEveryMode)
{
    test::LoopbackHttpServer server;
    server.handle("/letter", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("1\n2\n3\nx\n5\n6\n", "text/plain");
    });
    server.handle("/fraction", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("1\n2\n3\n4.5\n5\n6\n", "text/plain");
    });
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeCatalogue(
        dir.filePath("Services.xml"),
        {test::lineService(QStringLiteral("Letter"), server.url("/letter")),
         test::lineService(QStringLiteral("Fraction"), server.url("/fraction"))}));

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {"drawnNumbers",
         {"-s", "Letter", "-a", "1", "-b", "6", "-n", "6"},
         "",
         "quenlar-draw: Service \"Letter\", value 4 of the buffer: \"x\" is not a number\n"},
        {"range",
         {"-s", "Letter", "--range", "1..2", "-b", "6", "-n", "6"},
         "",
         "quenlar-draw: service \"Letter\": Value 4 of the batch: \"x\" is not a number\n"},
        {"rangeOfAFraction",
         {"-s", "Fraction", "--range", "1..2", "-b", "6", "-n", "6"},
         "",
         "quenlar-draw: service \"Fraction\": Value 4 of the batch, \"4.5\", is no whole "
         "number\n"},
        {"inspect", {"-s", "Letter", "--inspect", "-b", "6"}, "value 4, \"x\", is no number", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--catalogue",
                                           dir.filePath("Services.xml").toStdString()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::ProcessResult result = test::runProcess(QUENLAR_DRAW_EXECUTABLE, arguments);
        EXPECT_EQ(result.exitStatus, 1) << "case: " << c.name << "\n" << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << "case: " << c.name << "\n"
                                                             << result.out;
        EXPECT_EQ(result.err, c.err) << "case: " << c.name;
    }
}

// Values cut at line feeds, the third holding a carriage return: lines cannot show it on one
// line and refuse it, CSV quotes it and JSON escapes it.
TEST(DrawReplyMessage, rawValueWithALineBreak_linesRefuseIt_csvAndJsonKeepIt)
{
    test::LoopbackHttpServer server;
    server.handle("/breaks", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("10\n11\n1\r2\n13\n", "text/plain");
    });
    QTemporaryDir dir;
    ASSERT_TRUE(
        test::writeCatalogue(dir.filePath("Services.xml"),
                             {test::lineService(QStringLiteral("Breaks"), server.url("/breaks"))}));

    const struct {
        const char* format;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"lines", 1, "10\n11\n",
         "quenlar-draw: service \"Breaks\": Value 3 holds a line break, and lines show one value "
         "a line: -f csv or -f json can write it\n"},
        {"csv", 0, "10,11,\"1\r2\",13\n", ""},
        {"json", 0, "[10,11,\"1\\r2\",13]\n", ""},
    };
    for (const auto& c : cases) {
        const test::ProcessResult result = test::runProcess(
            QUENLAR_DRAW_EXECUTABLE, {"--catalogue", dir.filePath("Services.xml").toStdString(),
                                      "--raw", "-b", "4", "-n", "4", "-f", c.format});
        EXPECT_EQ(result.exitStatus, c.status) << "case: " << c.format << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << "case: " << c.format;
        EXPECT_EQ(result.err, c.err) << "case: " << c.format;
    }
}

} // namespace
} // namespace quenlar
