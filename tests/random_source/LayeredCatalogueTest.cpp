// SPDX-License-Identifier: GPL-3.0-or-later
// The program's catalogue and the user's read as one: which service wins, what a broken file
// leaves, where its error points, and the example a new user's file starts with.
#include "random_source/LayeredCatalogue.h"

#include "random_source/CatalogueLocation.h"
#include "random_source/CatalogueReader.h"
#include "random_source/Error.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quenlar;

namespace {

// Checks readLayeredCatalogue, which reads the program's catalogue and then the user's as one
// list. A later file's service replaces an earlier one of the same name, matched regardless of
// case, in the earlier one's place; new services are appended in file order. Mixes come after all
// services, with their sources' places recomputed. A broken user service or file is recorded in
// userFaults with its file and service and leaves the rest, while a broken program file stops
// reading. Also covered are readCatalogue's error positions, the example file for new users, and
// where userCatalogue and catalogueFiles look under XDG_CONFIG_HOME.
ServiceInfo named(const char* name, int max = 100)
{
    ServiceInfo s =
        test::lineService(QString::fromUtf8(name), QStringLiteral("http://127.0.0.1:1/"));
    s.Amount = {1, max};
    return s;
}

// A catalogue file's text with the services written as the program reads them.
QByteArray catalogueText(const std::vector<ServiceInfo>& services)
{
    // The temporary directory and its file go when the function returns; the bytes have been read
    // by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xml"));
    EXPECT_TRUE(test::writeCatalogue(path, services));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The catalogue text with one more service element put in before </collection>.
QByteArray withRawService(const std::vector<ServiceInfo>& services, const QByteArray& raw)
{
    QByteArray text = catalogueText(services);
    // Puts the extra element inside the collection, after the written services, so it is read
    // last.
    text.replace("</collection>", raw + "\n</collection>");
    return text;
}

// A service with no <limits> element, which the reader refuses.
const QByteArray noLimits = R"(<service name="Broken">
<description/><request type="get" async="false">http://127.0.0.1:1/</request><data/>
<reader><begin/><end/><replace/><delimiter/><method>1</method><trim/></reader>
</service>)";

class LayeredCatalogueTest : public ::testing::Test {
protected:
    QString write(const char* name, const QByteArray& text)
    {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        // Truncate matters because each case rewrites program.xml and user.xml under the same
        // names.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(LayeredCatalogueTest, userFile_replacesByNameInPlace_addsTheRestInFileOrder)
{
    const QByteArray program = catalogueText({named("Alpha"), named("Beta"), named("Gamma")});
    struct Case {
        const char* name;
        QByteArray user;
        std::vector<QString> names;
        std::vector<int> maxima;
        std::vector<bool> fromUser;
        std::optional<QString> faultNames; // a text the fault's message holds
        QString faultService;
    };
    // "beta" replaces "Beta" at place 2 and keeps its own spelling and max 8. For a duplicate in
    // the user file, the later entry wins. The service number in a fault counts within the user
    // file only, and a broken replacement leaves the program's service untouched.
    const Case cases[] = {
        {"replacesAndAppends",
         catalogueText({named("Delta", 7), named("beta", 8), named("Epsilon", 9)}),
         {"Alpha", "beta", "Gamma", "Delta", "Epsilon"},
         {100, 8, 100, 7, 9},
         {false, true, false, true, true},
         std::nullopt,
         {}},
        {"laterUserEntryOfTheSameNameWins",
         catalogueText({named("Delta", 7), named("Delta", 8)}),
         {"Alpha", "Beta", "Gamma", "Delta"},
         {100, 100, 100, 8},
         {false, false, false, true},
         std::nullopt,
         {}},
        {"brokenServiceLeftOut_theOnesBeforeItKept",
         withRawService({named("Delta", 7)}, noLimits),
         {"Alpha", "Beta", "Gamma", "Delta"},
         {100, 100, 100, 7},
         {false, false, false, true},
         QStringLiteral("service 2 (\"Broken\")"),
         QStringLiteral("Broken")},
        {"brokenReplacementKeepsTheProgramsService",
         withRawService({}, QByteArray(noLimits).replace("\"Broken\"", "\"Beta\"")),
         {"Alpha", "Beta", "Gamma"},
         {100, 100, 100},
         {false, false, false},
         QStringLiteral("service 1 (\"Beta\")"),
         QStringLiteral("Beta")},
        {"notWellFormed_onlyTheProgramsServices",
         "<catalogue>\n<collection>\n<service name=\"x\">\n</collection>",
         {"Alpha", "Beta", "Gamma"},
         {100, 100, 100},
         {false, false, false},
         QStringLiteral("not well-formed XML at line 4"),
         {}},
        {"theExample_isAnEmptyCatalogue",
         userCatalogueExample(),
         {"Alpha", "Beta", "Gamma"},
         {100, 100, 100},
         {false, false, false},
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        const QString programPath = write("program.xml", program);
        const QString userPath = write("user.xml", c.user);
        // Files are listed program first, so the user's file is the later one and wins on a name
        // clash.
        const LayeredCatalogue catalogue = readLayeredCatalogue({programPath, userPath});
        ASSERT_EQ(catalogue.services.size(), c.names.size()) << "case: " << c.name;
        // files runs parallel to services and gives, for each service, the path it was read from.
        ASSERT_EQ(catalogue.files.size(), c.names.size()) << "case: " << c.name;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(catalogue.services[i].Name, c.names[i]) << "case: " << c.name << " #" << i;
            EXPECT_EQ(catalogue.services[i].Amount.Max, c.maxima[i])
                << "case: " << c.name << " #" << i;
            EXPECT_EQ(catalogue.files[i], c.fromUser[i] ? userPath : programPath)
                << "case: " << c.name << " #" << i;
        }
        EXPECT_FALSE(catalogue.programFault) << "case: " << c.name;
        if (!c.faultNames) {
            EXPECT_TRUE(catalogue.userFaults.empty())
                << "case: " << c.name << ": " << catalogue.userFaults.front().error.what();
            continue;
        }
        ASSERT_EQ(catalogue.userFaults.size(), 1u) << "case: " << c.name;
        const CatalogueFault& fault = catalogue.userFaults.front();
        EXPECT_EQ(fault.file, userPath) << "case: " << c.name;
        EXPECT_EQ(fault.service, c.faultService) << "case: " << c.name;
        EXPECT_TRUE(fault.error.message().contains(*c.faultNames))
            << "case: " << c.name << ": " << fault.error.what();
        EXPECT_TRUE(fault.error.message().contains(userPath))
            << "case: " << c.name << ": " << fault.error.what();
    }
}

ServiceInfo mixOf(const char* name, std::vector<const char*> sources)
{
    ServiceInfo m;
    m.Name = QString::fromUtf8(name);
    m.Description = QStringLiteral("a mix");
    MixInfo mix;
    for (const char* source : sources)
        mix.Sources.push_back({false, QString::fromUtf8(source), 0});
    m.Mix = mix;
    return m;
}

ServiceInfo withValues(ServiceInfo s, int min, int max)
{
    s.Number = {min, max};
    return s;
}

// The mixes of every file come after all services and follow the services they name as the
// later files leave them.
TEST_F(LayeredCatalogueTest, mixes_comeLast_andFollowTheServicesTheyNameAsReplaced)
{
    // The shipped mix Both draws from Alpha and Beta, at places 1 and 2.
    const QByteArray program =
        catalogueText({named("Alpha"), named("Beta"), mixOf("Both", {"Alpha", "Beta"})});
    struct Case {
        const char* name;
        QByteArray user;
        std::vector<QString> names;
        // Per mix, in list order: its sources' places in the list, and its largest batch.
        std::vector<std::vector<int>> sources;
        std::vector<int> largestBatch;
        std::optional<QString> fault; // a text the mix's fault holds
    };
    // A mix's largest batch is the smallest Amount.Max among its sources: Beta replaced with max
    // 50 beside Alpha's 100 gives 50, and Mine from Delta 70 and Alpha 100 gives 70. A replaced
    // source with a different number range drops the mix, but the services stay.
    const Case cases[] = {
        {"userServiceBeforeTheShippedMix",
         catalogueText({named("Delta")}),
         {"Alpha", "Beta", "Delta", "Both"},
         {{1, 2}},
         {100},
         std::nullopt},
        {"replacedSourceWithSmallerBatches_limitsTheMix",
         catalogueText({named("Beta", 50)}),
         {"Alpha", "Beta", "Both"},
         {{1, 2}},
         {50},
         std::nullopt},
        {"replacedSourceWithOtherValues_mixLeftOut_servicesKept",
         catalogueText({withValues(named("beta", 500), 0, 9)}),
         {"Alpha", "beta"},
         {},
         {},
         QStringLiteral("the sources of a mix must have equal limits")},
        {"userMix_namesItsOwnAndTheProgramsServices",
         catalogueText({named("Delta", 70), mixOf("Mine", {"Delta", "Alpha"})}),
         {"Alpha", "Beta", "Delta", "Both", "Mine"},
         {{1, 2}, {3, 1}},
         {100, 70},
         std::nullopt},
        {"userMixReplacesTheShippedOne",
         catalogueText({named("Delta", 30), mixOf("Both", {"Beta", "Delta"})}),
         {"Alpha", "Beta", "Delta", "Both"},
         {{2, 3}},
         {30},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const QString programPath = write("program.xml", program);
        const QString userPath = write("user.xml", c.user);
        const LayeredCatalogue catalogue = readLayeredCatalogue({programPath, userPath});
        ASSERT_FALSE(catalogue.programFault) << "case: " << c.name;
        std::vector<QString> names;
        std::vector<std::vector<int>> sources;
        std::vector<int> largestBatch;
        for (const ServiceInfo& entry : catalogue.services) {
            names.push_back(entry.Name);
            if (!entry.Mix)
                continue;
            sources.emplace_back();
            for (const MixSource& source : entry.Mix->Sources) {
                // Index counts from 1, hence the minus one when looking the source up in the list.
                sources.back().push_back(source.Index);
                EXPECT_EQ(catalogue.services[std::size_t(source.Index - 1)].Name, source.Name)
                    << "case: " << c.name;
            }
            largestBatch.push_back(entry.Amount.Max);
        }
        EXPECT_EQ(names, c.names) << "case: " << c.name;
        EXPECT_EQ(sources, c.sources) << "case: " << c.name;
        EXPECT_EQ(largestBatch, c.largestBatch) << "case: " << c.name;
        EXPECT_EQ(catalogue.files.size(), catalogue.services.size()) << "case: " << c.name;
        if (!c.fault) {
            EXPECT_TRUE(catalogue.userFaults.empty())
                << "case: " << c.name << ": " << catalogue.userFaults.front().error.what();
            continue;
        }
        ASSERT_EQ(catalogue.userFaults.size(), 1u) << "case: " << c.name;
        const CatalogueFault& fault = catalogue.userFaults.front();
        // The fault names the dropped mix, even though the edit that broke it was to a source
        // service.
        EXPECT_EQ(fault.service, "Both") << "case: " << c.name;
        EXPECT_TRUE(fault.error.message().contains(*c.fault)) << fault.error.what();
        EXPECT_TRUE(fault.error.message().contains("mix \"Both\"")) << fault.error.what();
    }
}

TEST_F(LayeredCatalogueTest, serviceError_namesTheLineAndColumnOfTheFaultyElement)
{
    // The service without <limits> starts on line 5; the bad attribute of the next one stands
    // on line 10.
    const QByteArray file =
        "<catalogue>\n"
        "<collection>\n"
        "<service name=\"Fine\"><description/><request type=\"get\" "
        "async=\"false\">http://127.0.0.1:1/</request><data/><limits><amount "
        "min=\"1\" max=\"9\"/><number min=\"0\" max=\"9\"/></limits><reader><begin/>"
        "<end/><replace/><delimiter/><method>1</method><trim/></reader></service>\n"
        "\n"
        "  <service name=\"NoLimits\">\n"
        "<description/><request type=\"get\" async=\"false\">x</request><data/>\n"
        "<reader><begin/><end/><replace/><delimiter/><method>1</method><trim/>"
        "</reader>\n"
        "</service>\n"
        "  <service name=\"BadMax\"><description/><request type=\"get\" "
        "async=\"false\">x</request><data/><limits>\n"
        "    <amount min=\"1\" max=\"many\"/><number min=\"0\" max=\"9\"/></limits>"
        "<reader><begin/><end/><replace/><delimiter/><method>1</method><trim/>"
        "</reader></service>\n"
        "</collection>\n"
        "</catalogue>\n";
    struct Case {
        const char* name;
        QByteArray text;
        QString place;
    };
    QByteArray withoutSecond = file;
    // Giving NoLimits its limits lets reading pass it, so the next error reported is the bad
    // attribute further down.
    withoutSecond.replace("  <service name=\"NoLimits\">", "  <service name=\"NoLimits\"><limits>"
                                                           "<amount min=\"1\" max=\"2\"/><number "
                                                           "min=\"0\" max=\"1\"/></limits>");
    const Case cases[] = {
        // A missing element: the place of the service that lacks it.
        {"missingElement", file, QStringLiteral("line 5, column ")},
        // A bad attribute: the place of its element.
        {"badAttribute", withoutSecond, QStringLiteral("line 10, column ")},
    };
    for (const Case& c : cases) {
        const CatalogueReading reading = readCatalogue(write("places.xml", c.text));
        ASSERT_TRUE(reading.error) << "case: " << c.name;
        EXPECT_TRUE(reading.error->message().contains(c.place))
            << "case: " << c.name << ": " << reading.error->what();
        // Both errors arise inside a service element, not in the file's outer structure.
        EXPECT_TRUE(reading.stoppedInService) << "case: " << c.name;
    }
}

TEST_F(LayeredCatalogueTest, programFileBroken_stopsThere_asLoadServicesWould)
{
    const QString programPath = write("program.xml", withRawService({named("Alpha")}, noLimits));
    const QString userPath = write("user.xml", catalogueText({named("Delta")}));
    const LayeredCatalogue catalogue = readLayeredCatalogue({programPath, userPath});
    ASSERT_TRUE(catalogue.programFault);
    EXPECT_EQ(catalogue.programFault->file, programPath);
    // A missing element gives the ObjectNotSet kind here.
    EXPECT_EQ(catalogue.programFault->error.kind(), ErrorKind::ObjectNotSet);
    // The half-read service stays, as LoadServices leaves it; the user's file is not read.
    ASSERT_EQ(catalogue.services.size(), 2u);
    // The broken service is the second entry, after Alpha, although it lacks its limits.
    EXPECT_EQ(catalogue.services[1].Name, "Broken");
    EXPECT_TRUE(catalogue.userFaults.empty());
}

TEST_F(LayeredCatalogueTest, theExamplesServices_loadOnceUncommentedIntoTheCollection)
{
    const QString example = QString::fromUtf8(userCatalogueExample());
    // The pattern is non-greedy and lets the dot span lines, so each service element is matched on
    // its own; the example holds them inside a comment.
    static const QRegularExpression service(QStringLiteral("<service .*?</service>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString services;
    for (const QRegularExpressionMatch& m : service.globalMatch(example))
        services += m.captured(0);
    QString uncommented = example;
    // Copies of the services go in right after <collection>, where the reader loads them; the
    // commented originals stay in place.
    uncommented.replace(QStringLiteral("<collection>"), QStringLiteral("<collection>") + services);
    const CatalogueReading reading = readCatalogue(write("example.xml", uncommented.toUtf8()));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 2u);
    EXPECT_EQ(reading.services[0].Name, "My integers");
    EXPECT_TRUE(reading.services[0].Headers.empty());
    EXPECT_EQ(reading.services[1].Name, "My keyed bytes");
    ASSERT_EQ(reading.services[1].Headers.size(), 1u);
    // The keyed example service takes its header value from an %env:% placeholder rather than
    // holding a key.
    EXPECT_EQ(reading.services[1].Headers[0].Value, "%env:MY_SERVICE_KEY%");
}

TEST_F(LayeredCatalogueTest, userCatalogue_followsXdgConfigHome_andIsReadOnlyWhenItExists)
{
    QTemporaryDir config;
    const test::ScopedVariable xdg("XDG_CONFIG_HOME", config.path());
    // The user file is expected at quenlar/Services.xml under XDG_CONFIG_HOME.
    const QString user = QDir(config.path()).filePath(QStringLiteral("quenlar/Services.xml"));
    EXPECT_EQ(userCatalogue(), user);

    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("bin")));
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    write("bin/Services.xml", catalogueText({named("Alpha")}));
    const QString program = QDir(bin).filePath(QStringLiteral("Services.xml"));
    // Before the user file exists, only the program's own catalogue is listed.
    EXPECT_EQ(catalogueFiles(bin), QStringList{program});

    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("quenlar")));
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough: catalogueFiles lists the user file once it exists, after the
    // program's file.
    file.close();
    EXPECT_EQ(catalogueFiles(bin), (QStringList{program, user}));
}

} // namespace
