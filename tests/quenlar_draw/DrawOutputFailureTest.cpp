// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw in every mode against an output that fails: a full device, a closed descriptor,
// a pipe whose reader has gone.
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace quenlar {
namespace {

// One way of running quenlar-draw: a name used only in failure messages, and the arguments that
// follow the catalogue.
struct Mode {
    const char* name;
    std::vector<std::string> arguments;
};

// Each output mode of the tool, from drawn values through listings to help; manyNumbers and binary
// ask for more than one request can carry, so writing output and sending requests interleave.
const Mode kModes[] = {
    {"numbers", {"-s", "Lines", "-n", "5"}},
    {"numbersAsJson", {"-s", "Lines", "-n", "5", "-f", "json"}},
    {"manyNumbers", {"-s", "Lines", "-n", "100000"}},
    {"raw", {"-s", "Lines", "--raw", "-n", "5"}},
    {"range", {"-s", "Lines", "--range", "1..6", "-n", "5"}},
    {"lottery", {"-s", "Lines", "--pick", "6", "--range", "1..49"}},
    {"passwords", {"-s", "Lines", "--string", "16", "-n", "3", "-f", "json"}},
    {"binary", {"-s", "Bytes", "--raw", "--binary", "-n", "200000"}},
    {"stats", {"-s", "Lines", "--stats", "-n", "50"}},
    {"inspect", {"-s", "Lines", "--inspect"}},
    {"list", {"--list"}},
    {"check", {"--check"}},
    {"help", {"--help"}},
    {"version", {"--version"}},
};

class DrawOutputFailure : public ::testing::Test {
protected:
    DrawOutputFailure()
    {
        // Serves n lines of i % 256, so any count stays within 0..255: a request for 300 values
        // ends ..., 255, 0, ..., 43.
        server.handle("/lines", [](const httplib::Request& request, httplib::Response& r) {
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(i % 256) + '\n';
            r.set_content(text, "text/plain");
        });
        server.handle("/bytes", [](const httplib::Request& request, httplib::Response& r) {
            // Serves n bytes of 'x' for the binary mode.
            r.set_content(std::string(std::size_t(std::stoi(request.get_param_value("n"))), 'x'),
                          "application/octet-stream");
        });
        ServiceInfo lines = test::lineService(QStringLiteral("Lines"), server.url("/lines"));
        // At most 1,000 values a request: 100,000 numbers take 100 requests.
        lines.Amount = {1, 1000};
        ServiceInfo bytes = test::lineService(QStringLiteral("Bytes"), server.url("/bytes"));
        // Between 1 and 10,000 values a request, read as bytes rather than as lines.
        bytes.Method = ReadMethod::Bytes;
        bytes.Amount = {1, 10000};
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"), {lines, bytes}));
    }

    // The output argument chooses what the child's standard output is: a full device, a closed
    // descriptor or a pipe with no reader.
    test::ProcessResult draw(const Mode& mode, test::StandardOutput output) const
    {
        return test::runDraw(m_dir.filePath("Services.xml").toStdString(), mode.arguments, output);
    }

    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
};

TEST_F(DrawOutputFailure, everyModeOnAFullDeviceOrAClosedOutput_failsWithOneLineNamingTheReason)
{
    struct Output {
        test::StandardOutput output;
        const char* line;
    };
    // Each mode must end with status 1 and exactly this one line, whose text ends with the
    // system's message for ENOSPC or for EBADF.
    const Output outputs[] = {
        {test::StandardOutput::Full,
         "quenlar-draw: cannot write to standard output: No space left on device\n"},
        {test::StandardOutput::Closed,
         "quenlar-draw: cannot write to standard output: Bad file descriptor\n"},
    };
    for (const Mode& mode : kModes) {
        for (const Output& o : outputs) {
            const test::ProcessResult result = draw(mode, o.output);
            // exited is false when a signal ended the child; the signal's number is then printed.
            EXPECT_TRUE(result.exited) << "case: " << mode.name << " signal " << result.signal;
            EXPECT_EQ(result.exitStatus, 1) << "case: " << mode.name;
            EXPECT_EQ(result.err, o.line) << "case: " << mode.name;
        }
    }
}

// A reader that has gone is not reported as an error: standard error stays empty, and the run ends
// as SIGPIPE ends it, either killed by the signal or exiting with 128 plus its number.
TEST_F(DrawOutputFailure, everyModeIntoAPipeWhoseReaderHasGone_endsQuietly)
{
    for (const Mode& mode : kModes) {
        const test::ProcessResult result = draw(mode, test::StandardOutput::BrokenPipe);
        // As a shell reports a program that SIGPIPE ended, whichever way it ended.
        const bool quietEnd = (result.exited && result.exitStatus == 128 + SIGPIPE) ||
                              (!result.exited && result.signal == SIGPIPE);
        EXPECT_TRUE(quietEnd) << "case: " << mode.name << " exit " << result.exitStatus
                              << " signal " << result.signal;
        EXPECT_EQ(result.err, "") << "case: " << mode.name;
    }
}

TEST_F(DrawOutputFailure, aFailedOutput_stopsTheDraw_beforeAnotherRequestIsSent)
{
    // 100,000 numbers need 100 batches of 1,000; the first full buffer of output fails.
    const test::ProcessResult result =
        draw({"manyNumbers", {"-s", "Lines", "-n", "100000"}}, test::StandardOutput::Full);
    EXPECT_EQ(result.exitStatus, 1);
    // Without the stop, 100 requests would arrive; a bound of four leaves room for those sent
    // before the failed write is seen.
    EXPECT_LE(server.received().size(), 4u);
}

struct FailedOutputCase {
    const char* name;
    Mode mode;
    test::StandardOutput output;
};

// Batches of 10 for 1,000 values would take 100 requests; each case must stop after at most two.
TEST_F(DrawOutputFailure, aFailedOutput_sendsNothingBeyondTheRequestAlreadyOut)
{
    const FailedOutputCase cases[] = {
        {"rawIntoAFullDevice",
         {"raw", {"-s", "Lines", "--raw", "-b", "10", "-n", "1000"}},
         test::StandardOutput::Full},
        {"rawIntoAGoneReader",
         {"raw", {"-s", "Lines", "--raw", "-b", "10", "-n", "1000"}},
         test::StandardOutput::BrokenPipe},
        {"binaryIntoAFullDevice",
         {"binary", {"-s", "Bytes", "--raw", "--binary", "-b", "10", "-n", "1000"}},
         test::StandardOutput::Full},
        {"rangeIntoAFullDevice",
         {"range", {"-s", "Lines", "--range", "1..6", "-b", "10", "-n", "1000"}},
         test::StandardOutput::Full},
        {"numbersIntoAFullDevice",
         {"numbers", {"-s", "Lines", "-b", "10", "-n", "1000"}},
         test::StandardOutput::Full},
    };
    for (const FailedOutputCase& c : cases) {
        // The server counts requests across all cases of this test, so each case counts only from
        // what had arrived before it.
        const std::size_t before = server.received().size();
        const test::ProcessResult result = draw(c.mode, c.output);
        // Only nonzero is required, since the gone-reader case ends as SIGPIPE does rather than
        // with 1.
        EXPECT_NE(result.exitStatus, 0) << "case: " << c.name;
        // The first batch, and the next one asked for while the first was written.
        EXPECT_LE(server.received().size() - before, 2u) << "case: " << c.name;
    }
}

} // namespace
} // namespace quenlar
