// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw maps libcurl and the keyring's libraries only when a run needs them, and a module
// it cannot use ends the run with one line that names it, before the module is mapped.
#include "platform/curl/CurlModule.h"
#include "platform/keyring/KeyringModule.h"
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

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
// installed one would lie relative to it, but for what a test puts there.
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
    // as far as loading the keyring; no connection is made when that fails. The dynamic
    // linker's trace goes to a file, readable with trace().
    test::ProcessResult run(std::vector<std::string> arguments, bool withCatalogue = true) const
    {
        if (withCatalogue)
            arguments.insert(arguments.begin(), {"--catalogue", catalogue()});
        arguments.insert(arguments.begin(),
                         {"DBUS_SESSION_BUS_ADDRESS=unix:abstract=quenlar-test-no-bus-" +
                              std::to_string(::getpid()),
                          "LD_DEBUG=files",
                          "LD_DEBUG_OUTPUT=" + m_dir.filePath("trace").toStdString(),
                          program().toStdString()});
        return test::runProcess("/usr/bin/env", arguments);
    }

    // What the dynamic linker opened in the runs so far.
    std::string trace() const
    {
        std::string text;
        const QDir dir(m_dir.path());
        for (const QString& name : dir.entryList({QStringLiteral("trace.*")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll().toStdString();
        }
        return text;
    }
};

// A module of this build, the other module and one of another build.
struct ModuleKind {
    const char* file; // the name the program looks for
    const char* iid;
    const char* built;
    const char* other;
    const char* otherIid;
    const char* ofAnotherBuild;
};

const ModuleKind kTransport = {
    .file = kCurlModuleFile,
    .iid = QUENLAR_CURL_MODULE_IID,
    .built = QUENLAR_CURL_MODULE,
    .other = QUENLAR_KEYRING_MODULE,
    .otherIid = QUENLAR_KEYRING_MODULE_IID,
    .ofAnotherBuild = QUENLAR_FOREIGN_CURL_MODULE,
};
const ModuleKind kKeyring = {
    .file = kKeyringModuleFile,
    .iid = QUENLAR_KEYRING_MODULE_IID,
    .built = QUENLAR_KEYRING_MODULE,
    .other = QUENLAR_CURL_MODULE,
    .otherIid = QUENLAR_CURL_MODULE_IID,
    .ofAnotherBuild = QUENLAR_FOREIGN_KEYRING_MODULE,
};

// What the program finds under a module's name beside it.
enum class Found { Nothing, Empty, CutShort, NoQtPlugin, OtherModule, OtherBuild };

struct FileCase {
    const char* name;
    Found found;
};

const FileCase kFileCases[] = {
    {"Missing", Found::Nothing},         {"Empty", Found::Empty},
    {"CutShort", Found::CutShort},       {"NoQtPlugin", Found::NoQtPlugin},
    {"OtherModule", Found::OtherModule}, {"OfAnotherBuild", Found::OtherBuild},
};

// Puts what the case names under the module's name in the folder.
bool place(const QString& folder, const ModuleKind& kind, Found found)
{
    const QString path = folder + u'/' + QLatin1String(kind.file);
    switch (found) {
    case Found::Nothing:
        return true;
    case Found::Empty: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    case Found::CutShort: {
        // As a copy broken off early leaves it.
        QFile built(QString::fromUtf8(kind.built));
        QFile file(path);
        return built.open(QIODevice::ReadOnly) && built.size() > 5000 &&
               file.open(QIODevice::WriteOnly) && file.write(built.read(5000)) == 5000;
    }
    case Found::NoQtPlugin:
        return QFile::copy(QStringLiteral(QUENLAR_FOREIGN_LIBRARY), path);
    case Found::OtherModule:
        return QFile::copy(QString::fromUtf8(kind.other), path);
    case Found::OtherBuild:
        return QFile::copy(QString::fromUtf8(kind.ofAnotherBuild), path);
    }
    return false;
}

// Why the program says it cannot use what lies there.
std::string reason(const ModuleKind& kind, Found found)
{
    switch (found) {
    case Found::Nothing:
        return "is in none of the folders";
    case Found::Empty:
        return "is empty";
    case Found::CutShort:
        return "is not a valid ELF object (a program header entry extends past the end of the "
               "file)";
    case Found::NoQtPlugin:
        return "is not a Qt plugin (metadata not found)";
    case Found::OtherModule:
        return std::string("is a Qt plugin for ") + kind.otherIid + ", not for " + kind.iid;
    case Found::OtherBuild:
        return "belongs to another build (quenlar 0.0.1), not to this program "
               "(quenlar " QUENLAR_VERSION ")";
    }
    return {};
}

// A run that needs a module, and what it says when it cannot have it.
struct ModuleUse {
    const char* name;
    const ModuleKind* kind;
    std::vector<std::string> arguments;
    bool withCatalogue;
    bool withTransport; // the run makes its request object before it looks for the key
    std::vector<std::string> said;
};

const std::vector<std::string> kNoTransport = {
    "service \"Lines\": No HTTP request object was made"};
const std::vector<std::string> kNoKeyring = {
    std::string("No keyring is available to remove the key ") + kKeyVariable,
    std::string("set ") + kKeyVariable + " in the environment instead"};
const std::vector<std::string> kNoKeyringForKey = {
    std::string("needs the environment variable ") + kKeyVariable,
    "no keyring is available to hold the key instead",
    std::string("set ") + kKeyVariable + " in the environment"};

const ModuleUse kModuleUses[] = {
    {"draw", &kTransport, {"-s", "Lines", "-n", "1"}, true, false, kNoTransport},
    {"forgetKey", &kKeyring, {"--forget-key", kKeyVariable}, false, false, kNoKeyring},
    {"keyedDraw", &kKeyring, {"-s", "Keyed", "-n", "1"}, true, true, kNoKeyringForKey},
};

class DrawWithoutUsableModule
    : public DrawAlone,
      public ::testing::WithParamInterface<std::tuple<ModuleUse, FileCase>> {};

TEST_P(DrawWithoutUsableModule, endsWithOneLineNamingTheModuleAndWhyWithoutMappingIt)
{
    const auto& [use, file] = GetParam();
    ASSERT_TRUE(place(folder(), *use.kind, file.found));
    if (use.withTransport) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLAR_CURL_MODULE),
                                folder() + u'/' + QLatin1String(kCurlModuleFile)));
    }
    const test::ProcessResult result = run(use.arguments, use.withCatalogue);

    ASSERT_TRUE(result.exited) << "signal " << result.signal << ": " << result.err;
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_EQ(linesOf(result.err).size(), 1u) << result.err;
    std::vector<std::string> said = use.said;
    // By its path where there is a file, else by its name and the folders looked in.
    if (file.found == Found::Nothing) {
        said.push_back(use.kind->file);
        said.push_back(folder().toStdString());
        said.push_back(reason(*use.kind, file.found));
    } else {
        said.push_back((folder() + u'/' + QLatin1String(use.kind->file)).toStdString() + ' ' +
                       reason(*use.kind, file.found));
    }
    for (const std::string& part : said)
        EXPECT_NE(result.err.find(part), std::string::npos) << result.err << "lacks: " << part;
    EXPECT_TRUE(server.received().empty());
    const std::string mapped = trace();
    ASSERT_TRUE(opened(mapped, "libQt6Core")) << mapped;
    EXPECT_FALSE(opened(mapped, use.kind->file)) << mapped;
}

INSTANTIATE_TEST_SUITE_P(Modules, DrawWithoutUsableModule,
                         ::testing::Combine(::testing::ValuesIn(kModuleUses),
                                            ::testing::ValuesIn(kFileCases)),
                         [](const ::testing::TestParamInfo<std::tuple<ModuleUse, FileCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + '_' +
                                    std::get<1>(info.param).name;
                         });

// Listing asks the keyring for the keys the environment lacks; a keyring module it cannot use
// leaves them missing, as no keyring does.
class DrawAloneList : public DrawAlone, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DrawAloneList, list_showsTheKeysAsMissingAsWithoutAKeyring)
{
    ASSERT_TRUE(place(folder(), kKeyring, GetParam().found));
    const test::ProcessResult result = run({"--list"});

    ASSERT_TRUE(result.exited) << "signal " << result.signal << ": " << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[1].find(std::string("missing key: ") + kKeyVariable), std::string::npos)
        << lines[1];
}

INSTANTIATE_TEST_SUITE_P(Modules, DrawAloneList, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace quenlar
