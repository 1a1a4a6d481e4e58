// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw on the shipped catalogue's mixes, with the local service on a port of its own
// or not there at all.
#include "tests/support/ChildProcess.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/DrawProcess.h"
#include "tools/quenlar_local/LocalService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// Catalogue name of the mix that, as the --inspect and offline tests below show, draws from both
// the "Local integers" service and this machine's generator, and fails as a whole when the service
// cannot be reached.
const char* const kMixed = "Local and this machine, mixed";
// Catalogue name of the mix that takes the "Local integers" service first and asks this machine's
// generator instead, once a batch, when the service fails.
const char* const kFallback = "Local, else this machine";

using test::linesOf;

// The shipped catalogue with its Local entries on port.
void writeCatalogue(const QString& path, int port)
{
    // QUENLAR_SOURCE_DIR comes from the build; a failed ASSERT in this void helper returns from
    // the helper only, leaving the target unwritten while the caller carries on.
    QFile source(QStringLiteral(QUENLAR_SOURCE_DIR "/Services.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(source.readAll());
    // Every occurrence of the default address is rewritten, so every Local entry reaches the
    // service of this test rather than port 8642.
    xml.replace(QStringLiteral("127.0.0.1:8642"), QStringLiteral("127.0.0.1:%1").arg(port));
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(xml.toUtf8());
}

class DrawMix : public ::testing::Test {
protected:
    DrawMix()
    {
        // Port 0 lets the system choose a free port, read back with port() once bound; a failed
        // bind is recorded but the fixture carries on.
        EXPECT_TRUE(m_service.bind(0));
        // listen() runs on a thread of its own, as the test body must go on to run quenlar-draw
        // while the service answers.
        m_thread = std::thread([this] { m_service.listen(); });
        // Polls at most 500 times, 10 ms apart, five seconds in all; if the service is still not
        // listening by then, the tests go on and fail in their draws instead.
        for (int i = 0; i < 500 && !m_service.isListening(); ++i)
            std::this_thread::sleep_for(10ms);
        // Written only after binding, as the catalogue must carry the port that bind chose.
        writeCatalogue(m_dir.filePath("Services.xml"), m_service.port());
    }
    ~DrawMix() override
    {
        // stop() comes before join() so that the listening thread can end; a std::thread still
        // joinable when destroyed would end the process.
        m_service.stop();
        m_thread.join();
    }

    test::ProcessResult draw(std::vector<std::string> arguments) const
    {
        return test::runDraw(m_dir.filePath("Services.xml").toStdString(), std::move(arguments));
    }

    QTemporaryDir m_dir;
    local::LocalService m_service;
    std::thread m_thread;
};

TEST_F(DrawMix, list_showsTheMixesAfterTheServices)
{
    const auto result = draw({"--list"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = linesOf(result.out);
    // Ten services and then the two mixes: the mixes are the 11th and 12th lines, at indices 10
    // and 11.
    ASSERT_EQ(lines.size(), 12u) << result.out;
    // rfind at position 0 returns 0 only when the line begins with the text, so these checks test
    // prefixes.
    EXPECT_EQ(lines[10].rfind(std::string("11\t") + kMixed + "\tmix of all\t1..10000\t0..255\t", 0),
              0u)
        << lines[10];
    EXPECT_EQ(lines[11].rfind(std::string("12\t") + kFallback + "\tmix, first\t", 0), 0u)
        << lines[11];
}

TEST_F(DrawMix, rawRangeAndNumbers_comeFromTheMix)
{
    const auto raw = draw({"-s", kMixed, "--raw", "-n", "300"});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    EXPECT_EQ(raw.err, "");
    const auto values = linesOf(raw.out);
    ASSERT_EQ(values.size(), 300u);
    // --raw gives the mix's values unscaled, within the 0..255 that --list shows for it.
    for (const std::string& v : values)
        EXPECT_TRUE(std::stoi(v) >= 0 && std::stoi(v) <= 255) << v;

    const auto dice = draw({"-s", kMixed, "--range", "1..6", "-n", "50"});
    ASSERT_EQ(dice.exitStatus, 0) << dice.err;
    for (const std::string& v : linesOf(dice.out))
        EXPECT_TRUE(std::stoi(v) >= 1 && std::stoi(v) <= 6) << v;

    // The fallback mix with the service up: an empty standard error means no batch fell back.
    const auto numbers = draw({"-s", kFallback, "-n", "20"});
    ASSERT_EQ(numbers.exitStatus, 0) << numbers.err;
    EXPECT_EQ(linesOf(numbers.out).size(), 20u);
    EXPECT_EQ(numbers.err, ""); // the local service answered: nothing fell back
}

TEST_F(DrawMix, stats_countTheMixedValues)
{
    const auto result = draw({"-s", kMixed, "--stats", "-n", "2000", "-a", "1"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(std::string("service \"") + kMixed + "\""), std::string::npos)
        << result.out;
}

TEST_F(DrawMix, inspect_showsTheStagesOfEachSource)
{
    const auto result = draw({"-s", kMixed, "--inspect"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::string& out = result.out;
    // The stages must come between the heading of source 1 and that of source 2, which ties the
    // success line to the Local service.
    const auto first = out.find(std::string("Mix \"") + kMixed +
                                "\" (all), source 1 of 2: service \"Local integers\"");
    const auto stages = out.find("result      every stage succeeded");
    const auto second = out.find(std::string("Mix \"") + kMixed +
                                 "\" (all), source 2 of 2: this machine's generator");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(stages, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, stages);
    EXPECT_LT(stages, second);
}

// No fixture here: the Local entries point at a loopback port where nothing listens, so each
// request to the service fails.
TEST(DrawMixOffline, first_withTheLocalServiceDown_fallsBackOnceABatchToTheMachine)
{
    QTemporaryDir dir;
    writeCatalogue(dir.filePath("Services.xml"), test::closedLoopbackPort());
    const std::string catalogue = dir.filePath("Services.xml").toStdString();
    const auto result =
        test::runDraw(catalogue, {"-s", kFallback, "--raw", "-n", "15", "-b", "10"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).size(), 15u);
    // Two batches of 10, each reported once.
    const auto told = linesOf(result.err);
    ASSERT_EQ(told.size(), 2u) << result.err;
    for (const std::string& line : told) {
        EXPECT_EQ(line.rfind(std::string("quenlar-draw: mix \"") + kFallback +
                                 "\": service \"Local integers\": ",
                             0),
                  0u)
            << line;
        EXPECT_NE(line.find("; this machine's generator is asked instead"), std::string::npos)
            << line;
    }

    // The mix of all has no fallback: it ends with status 1, prints no value and names the service
    // in its error.
    const auto mixed = test::runDraw(catalogue, {"-s", kMixed, "--raw", "-n", "5"});
    EXPECT_EQ(mixed.exitStatus, 1);
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(mixed.err.rfind(std::string("quenlar-draw: Mix \"") + kMixed +
                                  "\": service \"Local integers\": ",
                              0),
              0u)
        << mixed.err;
}

} // namespace
} // namespace quenlar
