// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw never prints a key it took from the environment, whatever echoes it.
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlar {
namespace {

const char* const kSecret = "s3cr3t-Kx9";
const char* const kPlaceholder = "%env:QUENLAR_TEST_KEY%";

ServiceInfo keyed(const QString& name, const QString& url)
{
    return test::keyedLineService(name, url, QStringLiteral("QUENLAR_TEST_KEY"));
}

class DrawKeyMasking : public ::testing::Test {
protected:
    DrawKeyMasking()
    {
        qputenv("QUENLAR_TEST_KEY", kSecret);
        // Values only for the right key; every reply repeats the key it was sent.
        server.handle("/values", [](const httplib::Request& request, httplib::Response& response) {
            const std::string key = request.get_header_value("x-api-key");
            if (key != kSecret || request.get_param_value("key") != kSecret) {
                response.status = 401;
                response.set_content("unknown key " + key, "text/plain");
                return;
            }
            response.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
        });
        server.handle("/mixed", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("1\n2\n" + request.get_header_value("x-api-key") + "\n4\n",
                                 "text/plain");
        });
        server.handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 500;
            response.set_content("no such key: " + request.get_header_value("x-api-key"),
                                 "text/plain");
        });
        EXPECT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {keyed("Keyed", server.url("/values")), keyed("Echo", server.url("/echo")),
             keyed("Mixed", server.url("/mixed")),
             keyed("Unreachable", QStringLiteral("http://127.0.0.1:1/%env:QUENLAR_TEST_KEY%"))}));
    }
    ~DrawKeyMasking() override { qunsetenv("QUENLAR_TEST_KEY"); }

    test::ProcessResult run(std::vector<std::string> arguments) const
    {
        return test::runDraw(m_dir.filePath("Services.xml").toStdString(), std::move(arguments));
    }

    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
};

TEST_F(DrawKeyMasking, inspectDrawAndFailures_showThePlaceholderNeverTheValue)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        bool showsPlaceholder;
    };
    const Case cases[] = {
        {"inspectSucceeds", {"--inspect", "-s", "Keyed"}, 0, true},
        {"inspectRefused", {"--inspect", "-s", "Echo"}, 1, true},
        {"inspectUnreachable", {"--inspect", "-s", "Unreachable"}, 1, true},
        {"inspectReadsTheEchoedKey", {"--inspect", "-s", "Mixed"}, 1, true},
        {"drawReadsTheEchoedKey", {"-s", "Mixed", "-n", "3"}, 1, true},
        {"drawRefused", {"-s", "Echo", "-n", "3"}, 1, true},
        {"drawUnreachable", {"-s", "Unreachable", "-n", "3"}, 1, true},
    };
    for (const Case& c : cases) {
        const auto result = run(c.arguments);
        const std::string printed = result.out + result.err;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << "case: " << c.name << "\n" << printed;
        EXPECT_EQ(printed.find(kSecret), std::string::npos) << "case: " << c.name << "\n"
                                                            << printed;
        EXPECT_EQ(printed.find(kPlaceholder) != std::string::npos, c.showsPlaceholder)
            << "case: " << c.name << "\n"
            << printed;
    }
    // The keyed requests did carry the key.
    bool sawKey = false;
    for (const auto& request : server.received())
        sawKey = sawKey || request.header("x-api-key") == kSecret;
    EXPECT_TRUE(sawKey);
}

TEST_F(DrawKeyMasking, unsetVariable_failsNamingIt_beforeAnythingIsSent)
{
    qunsetenv("QUENLAR_TEST_KEY");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--inspect", "-s", "Keyed"}, {"-s", "Keyed", "-n", "3"}}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find("QUENLAR_TEST_KEY"), std::string::npos)
            << result.out << result.err;
    }
    EXPECT_TRUE(server.received().empty());
}

} // namespace
} // namespace quenlar
