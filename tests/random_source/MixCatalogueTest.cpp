// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes in the catalogue: what a mix entry holds, and every definition that stops the load.
#include "random_source/CatalogueReader.h"
#include "random_source/clsTrueRnd.h"

#include "random_source/Error.h"
#include "tests/support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenlar;

namespace {

// A service under <collection> with these limits.
QString service(const QString& name, const char* number = R"(min="0" max="255")",
                const char* amount = R"(min="1" max="100")")
{
    // Not arg(): it would take the %0A of the delimiter for a place of its own.
    return QStringLiteral(R"(<service name="{name}"><description>d</description>
  <request type="get" async="false">http://127.0.0.1/x</request><data>n=%amount%</data>
  <limits><amount {amount}/><number {number}/></limits>
  <reader><begin>0</begin><end>0</end><replace></replace><delimiter>%0A</delimiter>
  <method>1</method><trim>false</trim></reader></service>
)")
        .replace(QStringLiteral("{name}"), name)
        .replace(QStringLiteral("{amount}"), QLatin1String(amount))
        .replace(QStringLiteral("{number}"), QLatin1String(number));
}

// Puts the services inside <collection> and the mixes after it inside <mixes>, both under
// <catalogue>; an empty mixes string still leaves an empty <mixes> element, which the last test
// compares with a file that has none.
QString catalogue(const QString& services, const QString& mixes)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<catalogue><collection>\n") + services +
           QStringLiteral("</collection>\n<mixes>\n") + mixes +
           QStringLiteral("</mixes></catalogue>\n");
}

// Both services give values 0 to 255, so they can share a mix; A takes batches of 1 to 100 and B
// of 2 to 50, so a mix of both gets the overlap, 2 to 50.
QString twoServices()
{
    return service(QStringLiteral("A")) +
           service(QStringLiteral("B"), R"(min="0" max="255")", R"(min="2" max="50")");
}

// Each write() goes to a new file (Services1.xml, Services2.xml and so on) in a directory that
// QTemporaryDir removes when the fixture is destroyed; distinct paths let each case's expected
// message carry its own path.
class MixCatalogue : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void; the QFile closes on return, so the bytes are on disk before the caller reads
    // the path.
    QString write(const QString& xml)
    {
        // The pre-increment numbers the first file 1.
        const QString path = m_dir.filePath(QStringLiteral("Services%1.xml").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        return path;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

// The two mixes follow the two services, so they become entries 3 and 4 (positions 2 and 3 in the
// vector); source names are trimmed, so " B " finds B, and system="TRUE" is accepted as well as
// "true".
TEST_F(MixCatalogue, mixesFollowTheServices_withTheirSourcesLimitsAndSmallestBatch)
{
    const CatalogueReading reading = readCatalogue(write(catalogue(twoServices(), QStringLiteral(R"(
  <mix name="Both" mode="all"><description>mine</description>
    <source>A</source><source> B </source><source system="true"/></mix>
  <!-- comments between mixes are fine -->
  <mix name="Either" mode="first"><source>B</source><source system="TRUE"/></mix>)"))));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 4u);
    const ServiceInfo& both = reading.services[2];
    EXPECT_EQ(both.Name, "Both");
    EXPECT_EQ(both.Description, "mine");
    ASSERT_TRUE(both.Mix);
    EXPECT_EQ(both.Mix->Mode, MixMode::All);
    // Each source is {system, name, index}: services carry their one-based place in the catalogue,
    // A 1 and B 2, while the machine's generator has no name and index 0.
    const std::vector<MixSource> sources = {{false, "A", 1}, {false, "B", 2}, {true, {}, 0}};
    EXPECT_EQ(both.Mix->Sources, sources);
    EXPECT_EQ(both.Number, (LimitRange{0, 255}));
    EXPECT_EQ(both.Amount, (LimitRange{2, 50})); // every source takes such a batch
    EXPECT_FALSE(both.Async);

    const ServiceInfo& either = reading.services[3];
    EXPECT_EQ(either.Mix->Mode, MixMode::First);
    // Either has no <description>, so the reader builds one from its mode and its sources.
    EXPECT_EQ(either.Description, "The first to answer of B and this machine's generator.");
    // Plain services carry no Mix.
    EXPECT_FALSE(reading.services[0].Mix);
}

// Each LoadServices call adds to the services already loaded, so C becomes service 3 and a mix in
// the second file can name A from the first.
TEST_F(MixCatalogue, aLaterFileMayMixTheServicesOfAnEarlierOne)
{
    clsTrueRnd rnd;
    rnd.LoadServices(write(catalogue(twoServices(), {})));
    rnd.LoadServices(write(catalogue(service(QStringLiteral("C")), QStringLiteral(R"(
  <mix name="Across" mode="all"><source>A</source><source>C</source></mix>)"))));
    ASSERT_EQ(rnd.ServiceCount(), 4);
    // ServiceRecord counts from 1, so 4 is the mix that follows A, B and C.
    const ServiceInfo across = *rnd.ServiceRecord(4);
    ASSERT_TRUE(across.Mix);
    EXPECT_EQ(across.Mix->Sources[0].Index, 1);
    EXPECT_EQ(across.Mix->Sources[1].Index, 3);
    EXPECT_EQ(rnd.ServiceDescription(4), "Combines A and C: good while any one of them is.");
    // 100 is the upper bound of the batch size that A and C share (both 1 to 100), not the 255 of
    // their value limits.
    EXPECT_EQ(rnd.ServiceMax(4), 100);
}

TEST_F(MixCatalogue, badMixDefinition_stopsTheLoadNamingTheMixAndTheReason)
{
    // Odd gives values 1 to 6, unlike the 0 to 255 of A and B, which sets up the unequal-limits
    // case.
    const QString odd = service(QStringLiteral("Odd"), R"(min="1" max="6")");
    // Each case gives the services, the mixes, the error kind expected and the message with %1
    // where the file's path goes; in "no batch fits all" the largest minimum, 10, exceeds the
    // smallest maximum, 5, and a mix without a name is called by its place, counted from 1.
    const struct {
        const char* name;
        QString services;
        QString mixes;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {"unknown source", twoServices(),
         R"(<mix name="M" mode="all"><source>A</source><source>Nope</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: source \"Nope\" is no service of "
         "the catalogue"},
        {"unequal limits", twoServices() + odd,
         R"(<mix name="M" mode="first"><source>A</source><source>Odd</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: source \"Odd\" gives values 1 to 6, but \"A\" gives 0 to 255: the "
         "sources of a mix must have equal limits"},
        {"mix in a mix", twoServices(),
         R"(<mix name="M" mode="all"><source>A</source></mix>
            <mix name="N" mode="all"><source>M</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"N\" in %1: source \"M\" is a mix itself; a mix draws from services only"},
        {"no source", twoServices(), R"(<mix name="M" mode="all"><description/></mix>)",
         ErrorKind::InvalidPropertyValue, "mix \"M\" in %1: it has no source"},
        {"only the generator", twoServices(),
         R"(<mix name="M" mode="all"><source system="true"/></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: it names no service, only the machine's generator, so nothing gives "
         "its value limits"},
        {"name of a service", twoServices(), R"(<mix name="B" mode="all"><source>A</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"B\" in %1: service 2 has that name: a mix needs a name of its own"},
        {"name of an earlier mix", twoServices(),
         R"(<mix name="M" mode="all"><source>A</source></mix>
            <mix name="M" mode="first"><source>B</source></mix>)",
         ErrorKind::InvalidPropertyValue, "mix \"M\" in %1: an earlier mix has that name"},
        {"unknown mode", twoServices(), R"(<mix name="M" mode="any"><source>A</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: mode \"any\" is neither \"all\" nor \"first\""},
        {"no mode", twoServices(), R"(<mix name="M"><source>A</source></mix>)",
         ErrorKind::InvalidUseOfNull, "mix \"M\" in %1: <mix> has no attribute \"mode\""},
        {"no name", twoServices(), R"(<mix mode="all"><source>A</source></mix>)",
         ErrorKind::InvalidUseOfNull, "mix 1 in %1: <mix> has no attribute \"name\""},
        {"a source twice", twoServices(),
         R"(<mix name="M" mode="all"><source>A</source><source>A</source></mix>)",
         ErrorKind::InvalidPropertyValue, "mix \"M\" in %1: source \"A\" is named twice"},
        {"system not true", twoServices(),
         R"(<mix name="M" mode="all"><source>A</source><source system="yes"/></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: <source system=\"yes\">: only \"true\" names the machine's generator"},
        {"no batch fits all",
         service(QStringLiteral("Small"), R"(min="0" max="255")", R"(min="1" max="5")") +
             service(QStringLiteral("Big"), R"(min="0" max="255")", R"(min="10" max="20")"),
         R"(<mix name="M" mode="all"><source>Small</source><source>Big</source></mix>)",
         ErrorKind::InvalidPropertyValue,
         "mix \"M\" in %1: no batch size suits all its sources (together they allow 10 to 5)"},
        {"something else than a mix", twoServices(), R"(<other/>)", ErrorKind::TypeMismatch,
         "the service catalogue %1: <mixes> holds <other> (line 15) where a <mix> belongs"},
    };
    // Every case reads its own file, so arg(path) fills in the path that this case's file was
    // written to.
    for (const auto& c : cases) {
        const QString path = write(catalogue(c.services, c.mixes));
        const CatalogueReading reading = readCatalogue(path);
        ASSERT_TRUE(reading.error) << "case: " << c.name;
        EXPECT_EQ(reading.error->kind(), c.kind) << "case: " << c.name;
        EXPECT_EQ(reading.error->message(), QString::fromUtf8(c.message).arg(path))
            << "case: " << c.name;
        // The services before stay.
        EXPECT_GE(reading.services.size(), 2u) << "case: " << c.name;
    }
}

// A catalogue with no <mixes> element and one with an empty <mixes> must give the same two
// services, without error.
TEST_F(MixCatalogue, withoutMixes_theCatalogueReadsAsBefore)
{
    const QString services = twoServices();
    const QString plain = QStringLiteral("<?xml version=\"1.0\"?>\n<catalogue><collection>\n") +
                          services + QStringLiteral("</collection></catalogue>\n");
    const CatalogueReading without = readCatalogue(write(plain));
    const CatalogueReading emptyMixes = readCatalogue(write(catalogue(services, {})));
    ASSERT_FALSE(without.error);
    ASSERT_FALSE(emptyMixes.error);
    EXPECT_EQ(without.services, emptyMixes.services);
    EXPECT_EQ(without.services.size(), 2u);
}

} // namespace
