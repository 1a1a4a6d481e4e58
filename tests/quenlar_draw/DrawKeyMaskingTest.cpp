// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw never prints a key it took from the environment, whatever echoes it.
#include "random_source/ServiceInfo.h"
#include "tests/support/CannedTcpServer.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quenlar {
namespace {

// The key this fixture places in the environment. Every case looks for this exact text in the
// tool's combined output and fails if it shows.
const char* const kSecret = "s3cr3t-Kx9";
// The text the cases expect in the output where the key would otherwise appear.
const char* const kPlaceholder = "%env:QUENLAR_TEST_KEY%";

// Every service in this fixture reads its key from QUENLAR_TEST_KEY. The catalogue entries differ
// only in name and URL.
ServiceInfo keyed(const QString& name, const QString& url)
{
    return test::keyedLineService(name, url, QStringLiteral("QUENLAR_TEST_KEY"));
}

class DrawKeyMasking : public ::testing::Test {
protected:
    // Sets the key, registers three routes and writes a catalogue of four services. Each test then
    // runs the tool against that catalogue. The variable is set before any test body runs, so each
    // case starts with it present.
    DrawKeyMasking()
    {
        qputenv("QUENLAR_TEST_KEY", kSecret);
        // Values only for the right key; every reply repeats the key it was sent.
        server.handle("/values", [](const httplib::Request& request, httplib::Response& response) {
            // The key must arrive both as the x-api-key header and as the key query parameter. If
            // either differs, the reply is 401 with the header's value in the body, so even a
            // wrong key is echoed back.
            const std::string key = request.get_header_value("x-api-key");
            if (key != kSecret || request.get_param_value("key") != kSecret) {
                response.status = 401;
                response.set_content("unknown key " + key, "text/plain");
                return;
            }
            // Ten values, one per line, for a draw of three to pick from.
            response.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
        });
        // Replies 200 with the echoed key as the third line among numbers, so the key reaches the
        // tool as data rather than as an error. The cases for Mixed expect exit status 1.
        server.handle("/mixed", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("1\n2\n" + request.get_header_value("x-api-key") + "\n4\n",
                                 "text/plain");
        });
        // Always fails with 500 and repeats the header in the body.
        server.handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 500;
            response.set_content("no such key: " + request.get_header_value("x-api-key"),
                                 "text/plain");
        });
        // Unreachable carries the placeholder in its URL itself and points at port 1 on loopback,
        // where the cases expect the request to fail with status 1.
        EXPECT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {keyed("Keyed", server.url("/values")), keyed("Echo", server.url("/echo")),
             keyed("Mixed", server.url("/mixed")),
             keyed("Unreachable", QStringLiteral("http://127.0.0.1:1/%env:QUENLAR_TEST_KEY%"))}));
    }
    // Removes the variable so nothing leaks into later tests.
    ~DrawKeyMasking() override { qunsetenv("QUENLAR_TEST_KEY"); }

    // Runs the tool with this fixture's catalogue; arguments are taken by value and moved on.
    test::ProcessResult run(std::vector<std::string> arguments) const
    {
        return test::runDraw(m_dir.filePath("Services.xml").toStdString(), std::move(arguments));
    }

    // Holds Services.xml for the fixture's lifetime.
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
        // Both streams are joined so that a key in either one fails the check.
        const std::string printed = result.out + result.err;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << "case: " << c.name << "\n" << printed;
        // The key must never appear, whether the run succeeded, was refused or failed to connect.
        EXPECT_EQ(printed.find(kSecret), std::string::npos) << "case: " << c.name << "\n"
                                                            << printed;
        EXPECT_EQ(printed.find(kPlaceholder) != std::string::npos, c.showsPlaceholder)
            << "case: " << c.name << "\n"
            << printed;
    }
    // The keyed requests did carry the key.
    bool sawKey = false;
    // Confirms the key was really sent at least once. Without this, the absence of the key from
    // the output could come from the tool never reading it, not from masking.
    for (const auto& request : server.received())
        sawKey = sawKey || request.header("x-api-key") == kSecret;
    EXPECT_TRUE(sawKey);
}

TEST_F(DrawKeyMasking, unsetVariable_failsNamingIt_beforeAnythingIsSent)
{
    // Removes the variable the constructor set, for this test only.
    qunsetenv("QUENLAR_TEST_KEY");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--inspect", "-s", "Keyed"}, {"-s", "Keyed", "-n", "3"}}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find("QUENLAR_TEST_KEY"), std::string::npos)
            << result.out << result.err;
    }
    // Neither run may reach the server: a missing variable must stop the tool before any request
    // is made.
    EXPECT_TRUE(server.received().empty());
}

// ---------------------------------------------------------------- echoed in some form

// Keys with characters that an echo or a message escapes. "Qz7" and "Wk9" stay as they are in
// every form of a key, so that neither may show anywhere.
struct EchoKey {
    // Suffix of the parameterised test's name.
    const char* name;
    const char* value; // UTF-8
};

// Each key puts one character that may be escaped between the two markers. "everything" combines
// all of them plus a space.
const EchoKey echoKeys[] = {
    {"backslash", "Qz7\\Wk9"},     {"quote", "Qz7\"Wk9"},
    {"slash", "Qz7/Wk9"},          {"eAcute", "Qz7\xC3\xA9Wk9"},
    {"uUmlaut", "Qz7\xC3\xBCWk9"}, {"cjk", "Qz7\xE9\x8D\xB5Wk9"},
    {"percent", "Qz7%Wk9"},        {"everything", "Qz7\\\"/\xC3\xA9 \xC3\xBC\xE9\x8D\xB5%Wk9"},
};

const char* const kEchoVariable = "QUENLAR_ECHO_KEY";
// What the tool is expected to show in place of any form of the echoed key.
const char* const kEchoPlaceholder = "%env:QUENLAR_ECHO_KEY%";

// The forms in which the services of the test send a key back: every one in an error's text,
// some in a JSON reply or a header.
struct EchoForm {
    const char* name;
    // Turns the key as the server received it into the text the server puts in its reply.
    std::function<QString(const QString&)> of;
    // Also served as a 200 JSON body, not only as an error's text.
    bool json = false;
    // Also served inside the reply's content type.
    bool header = false;
};

// Escaped for a JSON string by a writer that keeps to ASCII.
QString jsonAscii(const QString& text, bool upperHex)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || c == u'/') {
            out += u'\\' + c;
        } else if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            const QString digits = QString::number(c.unicode(), 16).rightJustified(4, u'0');
            out += QStringLiteral("\\u") + (upperHex ? digits.toUpper() : digits);
        } else {
            out += c;
        }
    }
    return out;
}

const EchoForm echoForms[] = {
    {"asSent", [](const QString& key) { return key; }, false, true},
    {"jsonAscii", [](const QString& key) { return jsonAscii(key, false); }, true},
    {"jsonAsciiUpperHex", [](const QString& key) { return jsonAscii(key, true); }, true},
    // Qt's own writer, which leaves letters as they are.
    {"json",
     [](const QString& key) {
         // A one-element compact array serialises as ["…"]. Dropping two characters at each end
         // leaves only the escaped string, e.g. ["abc"] has size 7 and mid(2, 3) gives abc.
         const QByteArray array = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
         return QString::fromUtf8(array.mid(2, array.size() - 4));
     },
     true},
    {"percentEncoded",
     [](const QString& key) { return QString::fromLatin1(QUrl::toPercentEncoding(key)); }, false,
     true},
    {"formEncodedLowerHex",
     [](const QString& key) {
         // Spaces are left unencoded here so that they can become '+' at the end. Each two hex
         // digits after a '%' are then lowercased, e.g. %2F becomes %2f. A '%' in the key is
         // itself encoded as %25, so every '%' the loop sees starts an escape.
         QString out = QString::fromLatin1(QUrl::toPercentEncoding(key, " "));
         for (qsizetype i = 0; i < out.size(); ++i)
             if (out[i] == u'%')
                 out.replace(i + 1, 2, out.mid(i + 1, 2).toLower());
         return out.replace(u' ', u'+');
     }},
};

// Where a service echoes the key.
enum class Echoed {
    ErrorBody,   // the text of a reply with an error status
    JsonBody,    // a JSON reply without the values
    ContentType, // the reply's content type, the one header --inspect shows
    AtTheCut,    // an error reply twice, each time where a message cuts the reply
    StatusText,  // the status line's reason, and the error reply's text
};

class EchoedKeyMasking : public ::testing::TestWithParam<EchoKey> {
protected:
    // m_canned's canned reply is built by statusLine() from m_key. This depends on m_key being
    // declared, and so initialised, before m_canned. Moving the members would hand statusLine an
    // unconstructed string.
    EchoedKeyMasking()
        : m_key(QString::fromUtf8(GetParam().value))
        , m_variable(kEchoVariable, m_key)
        , m_canned({statusLine(), {}, test::CannedTcpServer::Ending::Close})
    {
    }

    struct Route {
        // Service name as written to the catalogue, passed to -s.
        std::string service;
        Echoed echoed;
    };

    // One service a route, each sending the key in its header x-api-key; the servers answer
    // with what they got.
    std::vector<Route> serve()
    {
        std::vector<Route> routes;
        std::vector<ServiceInfo> services;
        // Every service sends the placeholder in x-api-key and asks for 1 to 10 values. JSON
        // services read values between '[' and ']' split on ','. The JSON error body holds no '[',
        // and the test expects the draw to fail on it.
        const auto add = [&](const std::string& name, Echoed echoed, const QString& url) {
            ServiceInfo s = test::lineService(QString::fromStdString(name), url);
            s.Headers = {{QStringLiteral("x-api-key"), QString::fromLatin1(kEchoPlaceholder)}};
            s.Amount = {1, 10};
            if (echoed == Echoed::JsonBody) {
                s.Method = ReadMethod::Markers;
                s.BeginMark = QStringLiteral("[");
                s.EndMark = QStringLiteral("]");
                s.Delimiter = QStringLiteral(",");
            }
            services.push_back(s);
            routes.push_back({name, echoed});
        };
        for (const EchoForm& form : echoForms) {
            // form refers to an element of the namespace-level echoForms array, which outlives
            // every handler that copies this lambda.
            const auto echo = [&form](const httplib::Request& request) {
                return form.of(QString::fromStdString(request.get_header_value("x-api-key")))
                    .toStdString();
            };
            const std::string name = form.name;
            server.handle("/error/" + name,
                          [echo](const httplib::Request& rq, httplib::Response& rs) {
                              // Every form is served as a 401 error body.
                              rs.status = 401;
                              rs.set_content("unknown key " + echo(rq), "text/plain");
                          });
            add("error " + name, Echoed::ErrorBody, server.url("/error/" + name));
            if (form.json) {
                server.handle("/json/" + name,
                              [echo](const httplib::Request& rq, httplib::Response& rs) {
                                  rs.set_content("{\"error\":\"unknown key " + echo(rq) + "\"}",
                                                 "application/json");
                              });
                add("json " + name, Echoed::JsonBody, server.url("/json/" + name));
            }
            if (form.header) {
                server.handle("/type/" + name,
                              [echo](const httplib::Request& rq, httplib::Response& rs) {
                                  rs.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
                                                 "text/plain; key=" + echo(rq));
                              });
                add("type " + name, Echoed::ContentType, server.url("/type/" + name));
            }
        }
        // An HTTP error's message shows 200 characters of the reply, --inspect 80: the key
        // starts at character 78 and at character 198.
        server.handle("/cut", [](const httplib::Request& rq, httplib::Response& rs) {
            const std::string key = rq.get_header_value("x-api-key");
            const auto characters = QString::fromStdString(key).toUcs4().size();
            rs.status = 401;
            rs.set_content(std::string(77, '.') + key + std::string(120 - characters, '.') + key +
                               std::string(50, '.'),
                           "text/plain");
        });
        add("cut", Echoed::AtTheCut, server.url("/cut"));
        // The status route is served by the canned TCP server, whose reply was fixed at
        // construction.
        add("status", Echoed::StatusText, m_canned.url("/status"));
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"), services));
        return routes;
    }

    test::ProcessResult run(std::vector<std::string> arguments) const
    {
        return test::runDraw(m_dir.filePath("Services.xml").toStdString(), std::move(arguments));
    }

    const QString m_key;
    const test::ScopedVariable m_variable;
    QTemporaryDir m_dir;
    test::LoopbackHttpServer server;
    test::CannedTcpServer m_canned;

private:
    // Builds a raw HTTP reply by hand so the key can sit unescaped in the reason phrase. The body
    // echoes it JSON-escaped. Content-Length is the body's byte count, and the connection closes
    // after the reply.
    std::string statusLine() const
    {
        const std::string body = "unknown key " + jsonAscii(m_key, false).toStdString();
        return "HTTP/1.1 401 Unknown key " + m_key.toStdString() +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
};

TEST_P(EchoedKeyMasking, drawAndInspect_showThePlaceholderWhereTheEchoWas_neverAPartOfTheKey)
{
    for (const Route& route : serve()) {
        for (const bool inspect : {false, true}) {
            // Only --inspect shows a header.
            if (route.echoed == Echoed::ContentType && !inspect)
                continue;
            // Labels each failure with the mode and service.
            const std::string what = (inspect ? "--inspect " : "draw ") + route.service;
            const auto result = inspect ? run({"--inspect", "-s", route.service})
                                        : run({"-s", route.service, "-n", "3"});
            const std::string printed = result.out + result.err;
            // Only the content-type routes deliver values and succeed. Every other route is an
            // error or unreadable reply.
            EXPECT_EQ(result.exitStatus, route.echoed == Echoed::ContentType ? 0 : 1)
                << what << "\n"
                << printed;
            // Neither marker may show, so no fragment of any escaped or encoded form of the key
            // slips through.
            for (const char* part : {"Qz7", "Wk9"})
                EXPECT_EQ(printed.find(part), std::string::npos) << what << "\n" << printed;
            // Where the echo shows: the draw's error, the lines of --inspect on the reply.
            std::string echoShown = result.err;
            // For --inspect only the lines starting with "reply" count, so the placeholder must
            // appear where the reply is shown, not elsewhere.
            if (inspect) {
                echoShown.clear();
                for (const std::string& line : test::linesOf(result.out))
                    if (line.rfind("reply", 0) == 0)
                        echoShown += line + '\n';
            }
            // --inspect cuts the reply at the key, after masking it: what shows of the
            // placeholder is cut too.
            if (route.echoed != Echoed::AtTheCut || !inspect) {
                EXPECT_NE(echoShown.find(kEchoPlaceholder), std::string::npos) << what << "\n"
                                                                               << printed;
            }
        }
    }
    // The key reached the servers as it was.
    bool sawKey = false;
    // The servers must have seen the raw UTF-8 key at least once, proving the placeholder was
    // filled in before sending.
    for (const auto& request : server.received())
        sawKey = sawKey || request.header("x-api-key") == GetParam().value;
    EXPECT_TRUE(sawKey);
}

// Test names come from EchoKey::name, so each must stay a valid identifier.
INSTANTIATE_TEST_SUITE_P(Keys, EchoedKeyMasking, ::testing::ValuesIn(echoKeys),
                         [](const ::testing::TestParamInfo<EchoKey>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace quenlar
