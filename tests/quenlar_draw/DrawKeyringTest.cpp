// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw with keys in the desktop's keyring: a real Secret Service on a session bus of the
// test's own (with_keyring.sh). No key ever shows in what the tool prints.
#include "platform/keyring/KeychainSecretStore.h"
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quenlar {
namespace {

using namespace std::chrono_literals;

const char* const kName = "QUENLAR_KEYRING_KEY";
// The key kept in the keyring. The fixture's destructor fails the test if it appears in anything
// the tool printed.
const char* const kSecret = "kr-S3cret-7Qw";
const char* const kPlaceholder = "%env:QUENLAR_KEYRING_KEY%";

// Keyed services here read QUENLAR_KEYRING_KEY, which the fixture keeps unset.
ServiceInfo keyed(const QString& name, const QString& url)
{
    return test::keyedLineService(name, url, QString::fromLatin1(kName));
}

class DrawKeyring : public ::testing::Test {
protected:
    // /values accepts any non-empty key, and /echo repeats it in a 500. The catalogue lists Plain,
    // Keyed, Echo in that order, which is why listings are searched for "2\tKeyed". Any key left
    // in the keyring is removed so each test starts without one.
    DrawKeyring()
    {
        server.handle("/values", [](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("x-api-key").empty()) {
                response.status = 401;
                return;
            }
            response.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
        });
        server.handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 500;
            response.set_content("no such key: " + request.get_header_value("x-api-key"),
                                 "text/plain");
        });
        EXPECT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {test::lineService(QStringLiteral("Plain"), server.url("/values")),
             keyed("Keyed", server.url("/values")), keyed("Echo", server.url("/echo"))}));
        keyring.remove(QString::fromLatin1(kName));
    }

    // The tool with the test's catalogue; store and forget take no catalogue.
    test::ProcessResult draw(std::vector<std::string> arguments, bool catalogue = true)
    {
        return keep(catalogue
                        ? test::runDraw(m_dir.filePath("Services.xml").toStdString(), arguments)
                        : test::runProcess(QUENLAR_DRAW_EXECUTABLE, arguments));
    }
    // --store-key with input on standard input, which reaches the shell only in its
    // environment, never on a command line.
    test::ProcessResult storeKey(const std::string& input, const char* name = kName)
    {
        // The input reaches the shell only through its environment. printf %s writes it verbatim
        // with no line break or escape added. "$0" and "$1" carry the executable and the name, and
        // the variable is restored once the run ends.
        const test::ScopedVariable piped("QUENLAR_TEST_INPUT", QString::fromStdString(input));
        return keep(test::runProcess(
            "/bin/sh", {"-c", "printf %s \"$QUENLAR_TEST_INPUT\" | \"$0\" --store-key \"$1\"",
                        QUENLAR_DRAW_EXECUTABLE, name}));
    }
    // Collects every run's output for the destructor's check.
    test::ProcessResult keep(test::ProcessResult result)
    {
        printed += result.out + result.err;
        return result;
    }
    // Returns from the first match of start to the next line break, or an empty string if start is
    // absent. With no line break after the match, npos - at as a length takes the rest of the
    // listing.
    std::string lineOf(const std::string& listing, const std::string& start)
    {
        const auto at = listing.find(start);
        return at == std::string::npos ? std::string()
                                       : listing.substr(at, listing.find('\n', at) - at);
    }

    // The key is removed before the check so a failing expectation still leaves the keyring clean.
    ~DrawKeyring() override
    {
        keyring.remove(QString::fromLatin1(kName));
        // Whatever a test made the tool do, the key never showed.
        EXPECT_EQ(printed.find(kSecret), std::string::npos) << printed;
    }

    // Declared first and given no value for kName. The tests expect the variable to be unset
    // unless they set it themselves.
    const test::ScopedVariable m_unset{kName, std::nullopt};
    KeychainSecretStore keyring;
    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
    std::string printed;
};

TEST_F(DrawKeyring, storeListDrawForget_roundTripThroughTheKeyring)
{
    // Before anything is stored, the Keyed line reports the missing variable.
    EXPECT_NE(lineOf(draw({"--list"}).out, "2\tKeyed").find("\tmissing key: QUENLAR_KEYRING_KEY"),
              std::string::npos);

    const auto stored = storeKey(std::string(kSecret) + "\n");
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;
    // A successful store prints nothing at all.
    EXPECT_EQ(stored.out + stored.err, "");
    EXPECT_EQ(keyring.read(QString::fromLatin1(kName)).value, kSecret);

    const std::string listing = draw({"--list"}).out;
    EXPECT_EQ(lineOf(listing, "2\tKeyed").find("missing key"), std::string::npos) << listing;
    // The first eight characters are exactly "2,Keyed,", so a matching line with more after the
    // name fails.
    EXPECT_EQ(lineOf(draw({"--list", "-f", "csv"}).out, "2,Keyed").substr(0, 8), "2,Keyed,");
    EXPECT_NE(draw({"--list", "-f", "json"}).out.find("\"missingKeys\":[]"), std::string::npos);

    // The key is only in the keyring, and the service gets it, line break and all stripped.
    const auto drawn = draw({"-s", "Keyed", "-n", "3"});
    ASSERT_EQ(drawn.exitStatus, 0) << drawn.err;
    EXPECT_EQ(drawn.out.size() > 0, true);
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].header("x-api-key"), kSecret);
    // The key also went into the query as key=.
    EXPECT_NE(server.received()[0].query.find(std::string("key=") + kSecret), std::string::npos);

    EXPECT_EQ(draw({"--forget-key", kName}, false).exitStatus, 0);
    EXPECT_EQ(keyring.read(QString::fromLatin1(kName)).state, SecretResult::State::Missing);
    // Forgetting a key that is not there still succeeds, with a note on standard error.
    const auto again = draw({"--forget-key", kName}, false);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_NE(again.err.find("the keyring holds no key QUENLAR_KEYRING_KEY"), std::string::npos)
        << again.err;

    const auto refused = draw({"-s", "Keyed", "-n", "3"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("QUENLAR_KEYRING_KEY, which is not set, and the keyring holds no "
                               "key QUENLAR_KEYRING_KEY"),
              std::string::npos)
        << refused.err;
    // The refused draw sent no request.
    EXPECT_EQ(server.received().size(), 1u); // nothing sent without the key
}

TEST_F(DrawKeyring, storedKey_losesOneTrailingLineBreakOnly)
{
    struct Case {
        const char* name;
        std::string input;
        QString stored;
    };
    // Only one trailing "\n" or "\r\n" is removed. "abc\n\n" keeps its first line feed, and inner
    // spaces stay.
    const Case cases[] = {
        {"lineFeed", "abc def\n", "abc def"},
        {"carriageReturnLineFeed", "abc\r\n", "abc"},
        {"none", "abc", "abc"},
        {"twoLineFeeds", "abc\n\n", "abc\n"},
        {"utf8", "k\xc3\xa9y\n", QStringLiteral("k\u00e9y")},
    };
    for (const Case& c : cases) {
        const auto result = storeKey(c.input);
        EXPECT_EQ(result.exitStatus, 0) << "case: " << c.name << "\n" << result.err;
        EXPECT_EQ(keyring.read(QString::fromLatin1(kName)).value, c.stored) << "case: " << c.name;
    }
    // Nothing to store is refused as a usage error, and the keyring keeps what it had.
    for (const char* empty : {"", "\n", "\r\n"}) {
        const auto result = storeKey(empty);
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_NE(result.err.find("no key was given"), std::string::npos) << result.err;
    }
    // The refusals left the keyring holding the last stored case.
    EXPECT_EQ(keyring.read(QString::fromLatin1(kName)).value, "k\u00e9y");
}

TEST_F(DrawKeyring, environmentWinsOverTheKeyring)
{
    ASSERT_EQ(storeKey(kSecret).exitStatus, 0);
    {
        // Restored at the end of this block, so the second draw falls back to the keyring.
        const test::ScopedVariable fromEnvironment(kName, QStringLiteral("env-key-1"));
        ASSERT_EQ(draw({"-s", "Keyed", "-n", "1"}).exitStatus, 0);
    }
    ASSERT_EQ(draw({"-s", "Keyed", "-n", "1"}).exitStatus, 0);
    ASSERT_EQ(server.received().size(), 2u);
    EXPECT_EQ(server.received()[0].header("x-api-key"), "env-key-1");
    EXPECT_EQ(server.received()[1].header("x-api-key"), kSecret);
}

TEST_F(DrawKeyring, keyringKeyEchoedByTheService_isMaskedInEveryMessage)
{
    ASSERT_EQ(storeKey(kSecret).exitStatus, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-s", "Echo", "-n", "3"},
          {"--inspect", "-s", "Echo"},
          {"--inspect", "-s", "Keyed"},
          {"--raw", "-s", "Echo", "-n", "2"}}) {
        const auto result = draw(arguments);
        EXPECT_NE((result.out + result.err).find(kPlaceholder), std::string::npos)
            << result.out << result.err;
    }
    // The echo came back with the key: it was sent, and masked on the way out.
    ASSERT_FALSE(server.received().empty());
    EXPECT_EQ(server.received()[0].header("x-api-key"), kSecret);
}

// A session bus with nothing on it: no Secret Service, none to start.
QString writeEmptyBusConfig(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("empty-bus.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    return path;
}

TEST_F(DrawKeyring, noSecretService_saysSoAndNamesTheVariableThatStillWorks)
{
    const QString config = writeEmptyBusConfig(m_dir);
    ASSERT_FALSE(config.isEmpty());
    const std::string catalogue = m_dir.filePath("Services.xml").toStdString();
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> before;
        const char* why;
    };
    // One case runs the tool on a fresh empty bus. The other removes the bus address and DISPLAY
    // so no session bus can be found.
    const Case cases[] = {
        {"busWithoutSecretService",
         "/usr/bin/dbus-run-session",
         {"--config-file=" + config.toStdString(), "--", QUENLAR_DRAW_EXECUTABLE},
         "no Secret Service (org.freedesktop.secrets) on the session bus"},
        {"noSessionBus",
         "/usr/bin/env",
         {"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", QUENLAR_DRAW_EXECUTABLE},
         "there is no session bus to reach one on"},
    };
    for (const Case& c : cases) {
        // Prepends the wrapper's arguments, so the tool runs under dbus-run-session or env.
        const auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), c.before.begin(), c.before.end());
            return keep(test::runProcess(c.program, arguments));
        };
        const auto drawn = run({"--catalogue", catalogue, "-s", "Keyed", "-n", "1"});
        EXPECT_EQ(drawn.exitStatus, 1) << "case: " << c.name;
        for (const std::string& part :
             {std::string("no keyring is available to hold the key instead"), std::string(c.why),
              std::string("set QUENLAR_KEYRING_KEY in the environment")})
            EXPECT_NE(drawn.err.find(part), std::string::npos) << "case: " << c.name << "\n"
                                                               << drawn.err << "lacks: " << part;

        const auto forgotten = run({"--forget-key", kName});
        EXPECT_EQ(forgotten.exitStatus, 1) << "case: " << c.name;
        EXPECT_NE(forgotten.err.find("No keyring is available to remove the key "
                                     "QUENLAR_KEYRING_KEY"),
                  std::string::npos)
            << "case: " << c.name << "\n"
            << forgotten.err;

        const auto listed = run({"--catalogue", catalogue, "--list"});
        EXPECT_EQ(listed.exitStatus, 0) << "case: " << c.name << "\n" << listed.err;
        EXPECT_NE(lineOf(listed.out, "2\tKeyed").find("missing key: QUENLAR_KEYRING_KEY"),
                  std::string::npos)
            << "case: " << c.name;

        // The environment still works without a keyring.
        const test::ScopedVariable fromEnvironment(kName, QStringLiteral("env-key-2"));
        EXPECT_EQ(run({"--catalogue", catalogue, "-s", "Keyed", "-n", "1"}).exitStatus, 0)
            << "case: " << c.name;
    }
    // Only the two environment-keyed draws, one per case, reached the server.
    EXPECT_EQ(server.received().size(), 2u);
}

// Reads what the terminal shows until it holds what the test waits for, or the child has gone.
std::string readTerminal(int master, std::chrono::milliseconds timeout,
                         const std::function<bool(const std::string& shown)>& enough)
{
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!enough(shown) && std::chrono::steady_clock::now() < end) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got <= 0)
            break; // EIO once the child has closed the terminal
        shown.append(chunk, std::size_t(got));
    }
    return shown;
}

TEST_F(DrawKeyring, keyTypedOnATerminal_isNotEchoed)
{
    int master = -1;
    // The child gets the pty as its controlling terminal, so the tool sees a terminal rather than
    // a pipe on standard input.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(QUENLAR_DRAW_EXECUTABLE, QUENLAR_DRAW_EXECUTABLE, "--store-key", kName, nullptr);
        ::_exit(127);
    }
    // The prompt first, then the key typed as a person types it.
    std::string shown = readTerminal(master, 20s, [](const std::string& s) {
        return s.find("(not shown): ") != std::string::npos;
    });
    ASSERT_NE(shown.find("Key for QUENLAR_KEYRING_KEY (not shown): "), std::string::npos) << shown;
    const std::string typed = std::string(kSecret) + "\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    // A predicate that is never satisfied reads until the child closes the terminal or 20 seconds
    // pass, capturing anything it echoes.
    shown += readTerminal(master, 20s, [](const std::string&) { return false; });
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // Adding the terminal's output lets the destructor check that the typed key was not echoed.
    printed += shown; // the fixture checks the key never showed
    EXPECT_EQ(keyring.read(QString::fromLatin1(kName)).value, kSecret);
}

} // namespace
} // namespace quenlar
