// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw maps libcurl and the keyring's libraries only when a run needs them, and a module
// it cannot use ends the run with one line that names it.
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace quenlar {
namespace {

using test::linesOf;

const char* const kKeyVariable = "QUENLAR_MODULES_TEST_KEY"; // never set

class DrawModules : public ::testing::Test {
protected:
    DrawModules()
    {
        server.handle("/lines", [](const httplib::Request& request, httplib::Response& response) {
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(i) + '\n';
            response.set_content(text, "text/plain");
        });
        EXPECT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {test::lineService(QStringLiteral("Lines"), server.url("/lines")),
             test::keyedLineService(QStringLiteral("Keyed"), server.url("/lines"),
                                    QString::fromLatin1(kKeyVariable))}));
    }

    std::string catalogue() const { return m_dir.filePath("Services.xml").toStdString(); }

    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
};

// Whether the dynamic linker's trace (LD_DEBUG=files) shows a library opened whose file name
// begins with the prefix, by name or by path.
bool opened(const std::string& trace, const std::string& prefix)
{
    return std::regex_search(trace, std::regex("file=([^ ]*/)?" + prefix));
}

struct LoadCase {
    const char* name;
    std::vector<std::string> arguments;
    bool sends;        // the only runs that may map the transport
    const char* shows; // what the output holds, for the runs that send nothing
};

class DrawModuleLoading : public DrawModules, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DrawModuleLoading, mapsTheTransportOnlyToSendAndTheKeyringNeverWithoutABus)
{
    const LoadCase& c = GetParam();
    std::vector<std::string> arguments = {"LD_DEBUG=files", QUENLAR_DRAW_EXECUTABLE, "--catalogue",
                                          catalogue()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The test's session bus address leads nowhere: no keyring can be reached.
    const test::ProcessResult result = test::runProcess("/usr/bin/env", arguments);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    // The trace shows what the linker opens at start too, so that its absence means something.
    ASSERT_TRUE(opened(result.err, "libQt6Core")) << result.err;
    for (const char* transport : {"libquenlar-curl", "libcurl"})
        EXPECT_EQ(opened(result.err, transport), c.sends) << transport;
    for (const char* keyring : {"libquenlar-keyring", "libQt6DBus", "libqt6keychain", "libdbus"})
        EXPECT_FALSE(opened(result.err, keyring)) << keyring;
    if (c.sends) {
        EXPECT_EQ(linesOf(result.out).size(), 3u) << result.out;
        EXPECT_EQ(server.received().size(), 1u);
    } else {
        EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
        EXPECT_TRUE(server.received().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DrawModuleLoading,
    ::testing::Values(LoadCase{"help", {"--help"}, false, "Usage: "},
                      LoadCase{"version", {"--version"}, false, "quenlar-draw " QUENLAR_VERSION},
                      // The keyed service's key is in neither the environment nor a keyring.
                      LoadCase{"list", {"--list"}, false, "missing key: QUENLAR_MODULES_TEST_KEY"},
                      LoadCase{"check", {"--check"}, false, "0 of 2 services with warnings"},
                      LoadCase{"draw", {"-s", "Lines", "-n", "3"}, true, nullptr}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// quenlar-draw copied alone into a folder of its own: no module lies beside it, nor where an
// installed one would lie relative to it.
class DrawAlone : public DrawModules {
protected:
    DrawAlone()
    {
        EXPECT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("alone/bin")));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUENLAR_DRAW_EXECUTABLE), program()));
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("alone/bin")); }
    QString program() const { return folder() + QStringLiteral("/quenlar-draw"); }

    // On a bus address that only a connection could tell is not there, so that the tool goes
    // as far as loading the keyring; no connection is made when that fails.
    test::ProcessResult run(std::vector<std::string> arguments, bool withCatalogue = true) const
    {
        if (withCatalogue)
            arguments.insert(arguments.begin(), {"--catalogue", catalogue()});
        arguments.insert(arguments.begin(),
                         {"DBUS_SESSION_BUS_ADDRESS=unix:abstract=quenlar-test-no-bus-" +
                              std::to_string(::getpid()),
                          program().toStdString()});
        return test::runProcess("/usr/bin/env", arguments);
    }
};

TEST_F(DrawAlone, list_showsTheKeysAsMissingAsWithoutAKeyring)
{
    const test::ProcessResult result = run({"--list"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[1].find(std::string("missing key: ") + kKeyVariable), std::string::npos)
        << lines[1];
}

struct ModuleCase {
    const char* name;
    const char* module;
    bool foreign; // a module of another build lies beside the program
    std::vector<std::string> arguments;
    bool withCatalogue;
    std::vector<std::string> said;
};

class DrawWithoutUsableModule : public DrawAlone,
                                public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(DrawWithoutUsableModule, endsWithOneLineNamingTheModuleAndWhy)
{
    const ModuleCase& c = GetParam();
    if (c.foreign) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLAR_FOREIGN_MODULE),
                                folder() + u'/' + QLatin1String(c.module)));
    }
    const test::ProcessResult result = run(c.arguments, c.withCatalogue);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_EQ(linesOf(result.err).size(), 1u) << result.err;
    std::vector<std::string> said = c.said;
    said.push_back(c.module);
    said.push_back(c.foreign ? "belongs to another build" : "is in none of the folders");
    for (const std::string& part : said)
        EXPECT_NE(result.err.find(part), std::string::npos) << result.err << "lacks: " << part;
    EXPECT_TRUE(server.received().empty());
}

const std::vector<std::string> kDraw = {"-s", "Lines", "-n", "1"};
const std::vector<std::string> kForget = {"--forget-key", kKeyVariable};
const std::vector<std::string> kNoTransport = {
    "service \"Lines\": No HTTP request object was made"};
const std::vector<std::string> kNoKeyring = {
    std::string("No keyring is available to remove the key ") + kKeyVariable,
    std::string("set ") + kKeyVariable + " in the environment instead"};

INSTANTIATE_TEST_SUITE_P(
    Modules, DrawWithoutUsableModule,
    ::testing::Values(
        ModuleCase{"transportMissing", "libquenlar-curl.so", false, kDraw, true, kNoTransport},
        ModuleCase{"transportOfAnotherBuild", "libquenlar-curl.so", true, kDraw, true,
                   kNoTransport},
        ModuleCase{"keyringMissing", "libquenlar-keyring.so", false, kForget, false, kNoKeyring},
        ModuleCase{"keyringOfAnotherBuild", "libquenlar-keyring.so", true, kForget, false,
                   kNoKeyring}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

} // namespace
} // namespace quenlar
