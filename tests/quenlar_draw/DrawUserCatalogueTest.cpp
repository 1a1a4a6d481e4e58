// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw with the user's own catalogue after the program's: where each service comes
// from, a broken file warned about and gone around, and --check of every file.
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenlar {
namespace {

using test::fieldsOf;
using test::linesOf;

// Fixture that builds, per test, a folder holding a copy of quenlar-draw, its modules and the
// program's catalogue, plus a separate config folder for the user's catalogue.
class DrawUserCatalogue : public ::testing::Test {
protected:
    DrawUserCatalogue()
    {
        // The tool reads the catalogue beside itself: a copy of it in a folder of the test's.
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUENLAR_DRAW_EXECUTABLE), m_draw));
        // The copy may not keep the execute bit, so the owner gets read and execute before the
        // tool is run.
        EXPECT_TRUE(QFile::setPermissions(m_draw, QFile::ReadOwner | QFile::ExeOwner));
        // With the modules it loads, which the build puts beside it.
        const QDir built = QFileInfo(QStringLiteral(QUENLAR_DRAW_EXECUTABLE)).dir();
        for (const QString module : {"libquenlar-curl.so", "libquenlar-keyring.so"})
            EXPECT_TRUE(QFile::copy(built.filePath(module), m_bin.filePath(module)));
        // Every service made by service() fetches this path, so a draw of n values with --raw
        // yields the first n of these eight lines.
        server->handle("/v", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("1\n2\n3\n4\n5\n6\n7\n8\n", "text/plain");
        });
        // The program's catalogue, beside the copied tool, always holds Alpha and Beta, which is
        // why the program file contributes two rows to each listing.
        EXPECT_TRUE(test::writeCatalogue(m_program, {service("Alpha"), service("Beta")}));
        // The quenlar folder must exist before writeUser or writeCatalogue can create m_user
        // inside it.
        EXPECT_TRUE(QDir(m_config.path()).mkpath("quenlar"));
    }

    // Every service gets a batch of 1..max and values 0..9, which the listings show as "1..8" and
    // "0..9".
    ServiceInfo service(const char* name, int max = 8)
    {
        ServiceInfo s = test::lineService(QString::fromUtf8(name), server->url("/v"));
        s.Amount = {1, max};
        s.Number = {0, 9};
        return s;
    }

    void writeUser(const QByteArray& text)
    {
        QFile file(m_user);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The user's services, with one that lacks <limits> after them.
    void writeBrokenUser(const std::vector<ServiceInfo>& services)
    {
        ASSERT_TRUE(test::writeCatalogue(m_user, services));
        QFile file(m_user);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Inserting before the closing tag makes the broken service the last one in the user file,
        // so services written before it are read first, and --check reports it by its position.
        text.replace("</collection>", "<service name=\"Broken\"><description/><request "
                                      "type=\"get\" async=\"false\">x</request><data/><reader/>"
                                      "</service>\n</collection>");
        writeUser(text);
    }

    test::ProcessResult draw(const std::vector<std::string>& arguments)
    {
        return test::runProcess(m_draw.toStdString(), arguments);
    }

    // Members are built in declaration order, so m_config precedes m_xdg and m_user, and m_bin
    // precedes m_draw and m_program, all of which read those folders' paths.
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
    QTemporaryDir m_bin;
    QTemporaryDir m_config;
    // Points XDG_CONFIG_HOME at the test's config folder for the fixture's lifetime, so the user
    // catalogue these tests expect the tool to read is m_user.
    const test::ScopedVariable m_xdg{"XDG_CONFIG_HOME", m_config.path()};
    const QString m_draw = m_bin.filePath("quenlar-draw");
    const QString m_program = m_bin.filePath("Services.xml");
    const QString m_user = QDir(m_config.path()).filePath("quenlar/Services.xml");
};

TEST_F(DrawUserCatalogue, list_namesTheFileOfEveryService_inEveryFormat)
{
    ASSERT_TRUE(test::writeCatalogue(m_user, {service("Delta", 5), service("beta", 4)}));
    const std::string program = m_program.toStdString();
    const std::string user = m_user.toStdString();
    // Rows are expected sorted by name regardless of case, not by file or write order: Delta was
    // written before beta, yet the order is Alpha, beta, Delta, with indexes 1 to 3.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "Alpha", "sync", "1..8", "0..9", "", program},
        {"2", "beta", "sync", "1..4", "0..9", "", user},
        {"3", "Delta", "sync", "1..5", "0..9", "", user},
    };

    const auto lines = draw({"--list"});
    ASSERT_EQ(lines.exitStatus, 0) << lines.err;
    EXPECT_EQ(lines.err, "");
    const auto rows = linesOf(lines.out);
    ASSERT_EQ(rows.size(), 3u) << lines.out;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fieldsOf(rows[i], '\t'), expected[i]) << "line " << i;

    // One header line plus the three services gives four lines.
    const auto csv = linesOf(draw({"--list", "-f", "csv"}).out);
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0], "index,name,mode,batch,values,description,file,missing_keys,left");
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::string> row = expected[i];
        row.push_back(""); // no service of these needs a key
        row.push_back(""); // or told what it allows
        EXPECT_EQ(fieldsOf(csv[i + 1], ','), row) << "row " << i;
    }

    const QJsonArray json =
        QJsonDocument::fromJson(QByteArray::fromStdString(draw({"--list", "-f", "json"}).out))
            .array();
    ASSERT_EQ(json.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json[i].toObject()["file"].toString().toStdString(), expected[std::size_t(i)][6]);

    // --catalogue reads that file alone.
    const auto alone = draw({"--catalogue", program, "--list"});
    EXPECT_EQ(alone.exitStatus, 0);
    EXPECT_EQ(linesOf(alone.out).size(), 2u) << alone.out;
}

TEST_F(DrawUserCatalogue, brokenUserFile_warns_andGoesOnUnlessItsServiceIsChosen)
{
    writeBrokenUser({service("Delta", 5)});
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errHolds;
    };
    // errHolds is a substring the error stream must contain; each case's error must also name the
    // user file.
    const Case cases[] = {
        {"list", {"--list", "-f", "csv"}, 0, "", "quenlar-draw: warning: "},
        {"programsService", {"-s", "Beta", "--raw", "-n", "3"}, 0, "1\n2\n3\n", "warning: "},
        {"userServiceBeforeTheFault", {"-s", "delta", "--raw", "-n", "2"}, 0, "1\n2\n", "line "},
        {"theBrokenOne", {"-s", "Broken", "--raw", "-n", "2"}, 1, "", "\"Broken\""},
    };
    for (const Case& c : cases) {
        const auto result = draw(c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << "case: " << c.name << ": " << result.err;
        // An empty expected output means stdout is not compared, as with the csv listing.
        if (!c.out.empty()) {
            EXPECT_EQ(result.out, c.out) << "case: " << c.name;
        }
        EXPECT_NE(result.err.find(c.errHolds), std::string::npos)
            << "case: " << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(m_user.toStdString()), std::string::npos)
            << "case: " << c.name << ": " << result.err;
    }
    const auto listed = linesOf(draw({"--list"}).out);
    // Broken is left out, so the list is Alpha, Beta, Delta, with Delta third.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(fieldsOf(listed[2], '\t')[1], "Delta");
}

TEST_F(DrawUserCatalogue, check_readsEveryFileOnItsOwn)
{
    ServiceInfo reversed = service("Beta");
    reversed.Amount = {10, 5};
    // This Beta shares its name with the program's Beta, yet --check still reports it separately
    // under the user file.
    writeBrokenUser({reversed});
    const auto result = draw({"--check"});
    EXPECT_EQ(result.exitStatus, 1);
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    const std::string user = m_user.toStdString() + ": ";
    // rfind with position 0 succeeds only at index 0, so this tests that the line begins with the
    // prefix; the broken entry is service 2 because it follows the single written service.
    EXPECT_EQ(
        lines[0].rfind(user + "Service 2 (\"Broken\") in " + m_user.toStdString() + " at line", 0),
        0u)
        << lines[0];
    EXPECT_EQ(lines[1], user + "1 \"Beta\": the batch limits have min 10 above max 5");
    // The three counted are the program's Alpha and Beta plus the user's Beta; the broken entry is
    // reported only in the file count.
    EXPECT_EQ(lines[2], "1 of 3 services with warnings");
    EXPECT_EQ(lines[3], "1 of 2 files cannot be read whole");

    // Without a file of the user's, the lines are as they always were.
    ASSERT_TRUE(QFile::remove(m_user));
    // With only the program's file left, two services and no warnings give exit status 0.
    const auto alone = draw({"--check"});
    EXPECT_EQ(alone.exitStatus, 0);
    EXPECT_EQ(alone.out, "0 of 2 services with warnings\n");
}

} // namespace
} // namespace quenlar
