// SPDX-License-Identifier: GPL-3.0-or-later
// The guard against hostile catalogue files: files it refuses before the parser sees them
// (some once got past it), and files near its limits that must still load.
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace quenlar;

namespace {

const QString service = QStringLiteral(
    R"(<service name="One"><description>d</description>)"
    R"(<request type="get" async="false">http://127.0.0.1/v</request><data>{data}</data>)"
    R"(<limits><amount min="1" max="9"/><number min="0" max="255"/></limits>)"
    R"(<reader><begin>[</begin><end>]</end><replace></replace><delimiter>%2C</delimiter>)"
    R"(<method>0</method><trim>false</trim></reader></service>)");

// A catalogue of one service: dtd goes before the root, before between the root and the
// collection, data is the service's <data> text.
QString catalogue(const QString& dtd = {}, const QString& data = QStringLiteral("n=1"),
                  const QString& before = {})
{
    QString one = service;
    one.replace(QStringLiteral("{data}"), data);
    return dtd + QStringLiteral("<catalogue>") + before + QStringLiteral("<collection>") + one +
           QStringLiteral("</collection></catalogue>");
}

QByteArray utf16(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

// A document type declaring count entities "x" and then "last" as "n=7".
QString manyEntities(int count)
{
    QString dtd = QStringLiteral("<!DOCTYPE catalogue [");
    for (int i = 0; i < count; ++i)
        dtd += QStringLiteral("<!ENTITY e%1 \"x\">").arg(i);
    return dtd + QStringLiteral("<!ENTITY last \"n=7\">]>");
}

// An element with this many attributes, for the place before the collection.
QString attributes(int count)
{
    QString tag = QStringLiteral("<extra");
    for (int i = 0; i < count; ++i)
        tag += QStringLiteral(" a%1=\"\"").arg(i);
    return tag + QStringLiteral("/>");
}

class CatalogueInput : public ::testing::Test {
protected:
    std::optional<ErrorKind> load(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("Services.xml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        file.close();
        try {
            rnd.LoadServices(path);
        } catch (const Error& e) {
            message = e.message();
            return e.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir m_dir;
    clsTrueRnd rnd;
    QString message;
};

struct RefusedCase {
    const char* name;
    std::function<QByteArray()> make;
    const char* complaint;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedCatalogue : public CatalogueInput,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCatalogue, isRefusedBeforeTheParserSeesIt)
{
    EXPECT_EQ(load(GetParam().make()), ErrorKind::ObjectNotSet);
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().complaint))) << message.toStdString();
    EXPECT_EQ(rnd.ServiceCount(), 0);
}

const RefusedCase refusedCases[] = {
    // An undeclared prefix ended the nesting check, which reads with namespaces, while
    // the DOM parser, which does not, went on into the depth.
    {"deepNestingBehindAnUndeclaredPrefix",
     [] {
         return (QStringLiteral("<q:c>") + QStringLiteral("<x>").repeated(300) +
                 QStringLiteral("</x>").repeated(300) + QStringLiteral("</q:c>"))
             .toUtf8();
     },
     "nested"},
    // References were counted in the raw bytes, where UTF-16 hides every one of them.
    {"entityExpansionInUtf16",
     [] {
         return utf16(QStringLiteral("<!DOCTYPE c [<!ENTITY e \"") + QString(4000, u'x') +
                      QStringLiteral("\">]><c><collection>") +
                      QStringLiteral("&e;").repeated(2000) + QStringLiteral("</collection></c>"));
     },
     "characters"},
    // 4 MiB of entities that expand to elements: a DOM of millions of nodes.
    {"entitiesExpandingToElements",
     [] {
         return (QStringLiteral("<!DOCTYPE c [<!ENTITY e \"") +
                 QStringLiteral("<a/>").repeated(1000) + QStringLiteral("\">]><c><collection>") +
                 QStringLiteral("&e;").repeated(300) + QStringLiteral("</collection></c>"))
             .toUtf8();
     },
     "characters"},
    // Default attributes multiply with the elements they apply to.
    {"attributeListDefaults",
     [] {
         return catalogue(QStringLiteral("<!DOCTYPE catalogue [<!ATTLIST service a CDATA \"d\">]>"))
             .toUtf8();
     },
     "attribute lists"},
    // A parameter entity can write an attribute list out of character references.
    {"attributeListFromAParameterEntity",
     [] {
         return catalogue(QStringLiteral("<!DOCTYPE catalogue [<!ENTITY\t%  p "
                                         "\"&#60;!&#65;TTLIST service a CDATA 'd'>\"> %p;]>"))
             .toUtf8();
     },
     "parameter entities"},
    // The reader compares every attribute of a tag with all the others.
    {"tooManyAttributesOnOneTag", [] { return catalogue({}, "n=1", attributes(257)).toUtf8(); },
     "attributes"},
    {"tooManyAttributesWithSpacesAndSingleQuotes",
     [] {
         QString tag = QStringLiteral("<extra");
         for (int i = 0; i < 257; ++i)
             tag += QStringLiteral(" a%1 =\n'v'").arg(i);
         return catalogue({}, "n=1", tag + QStringLiteral("/>")).toUtf8();
     },
     "attributes"},
    {"tooManyAttributesInUtf16", [] { return utf16(catalogue({}, "n=1", attributes(257))); },
     "attributes"},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedCatalogue, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* name;
    std::function<QByteArray()> make;
    const char* data; // the service's <data> as read
};

void PrintTo(const AcceptedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AcceptedCatalogue : public CatalogueInput,
                          public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedCatalogue, loadsItsService)
{
    ASSERT_EQ(load(GetParam().make()), std::nullopt) << message.toStdString();
    ASSERT_EQ(rnd.ServiceCount(), 1);
    EXPECT_EQ(clsTrueRndProbe::Services(rnd)[0].Data, QLatin1String(GetParam().data));
}

const AcceptedCase acceptedCases[] = {
    // The entity check once compared every declaration with every other.
    {"twentyThousandEntityDeclarations",
     [] { return catalogue(manyEntities(20000), QStringLiteral("&last;")).toUtf8(); }, "n=7"},
    {"entityInUtf16",
     [] {
         return utf16(catalogue(QStringLiteral("<!DOCTYPE catalogue [<!ENTITY q \"n=2\">]>"),
                                QStringLiteral("&q;&amp;&q;")));
     },
     "n=2&n=2"},
    {"entitiesJustWithinTheLimit",
     [] {
         return catalogue(QStringLiteral("<!DOCTYPE catalogue [<!ENTITY e \"") +
                              QString(1000, u'x') + QStringLiteral("\">]>"),
                          QStringLiteral("n=1"), QStringLiteral("<x>&e;</x>").repeated(1000))
             .toUtf8();
     },
     "n=1"},
    {"attributesAtTheLimit", [] { return catalogue({}, "n=1", attributes(256)).toUtf8(); }, "n=1"},
    {"equalSignsThatAreNoAttributes",
     [] {
         return catalogue({}, QStringLiteral("a=1&amp;b=2"),
                          QStringLiteral("<!-- ") + QString(1000, u'=') + QStringLiteral(" -->"))
             .toUtf8();
     },
     "a=1&b=2"},
    // Read in steps: the service lies behind the first step.
    {"largerThanOneReadStep",
     [] {
         return catalogue({}, "n=3",
                          QStringLiteral("<!-- ") + QString(200000, u'p') + QStringLiteral(" -->"))
             .toUtf8();
     },
     "n=3"},
    {"exactlyTheLargestSize",
     [] {
         QByteArray bytes = catalogue({}, "n=4").toUtf8();
         return bytes + QByteArray(4 * 1024 * 1024 - bytes.size(), ' ');
     },
     "n=4"},
};

INSTANTIATE_TEST_SUITE_P(Table, AcceptedCatalogue, ::testing::ValuesIn(acceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueInput, oneByteBeyondTheLargestSize_isRefused)
{
    QByteArray bytes = catalogue({}, "n=4").toUtf8();
    bytes += QByteArray(4 * 1024 * 1024 + 1 - bytes.size(), ' ');
    EXPECT_EQ(load(bytes), ErrorKind::ObjectNotSet);
    EXPECT_TRUE(message.contains(QLatin1String("larger than"))) << message.toStdString();
}

struct HostileCase {
    const char* name;
    std::function<QString()> make;
    const char* complaint;
};

class HostileCatalogue : public CatalogueInput,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileCatalogue, isRefusedBeforeItReachesTheParser)
{
    EXPECT_EQ(load(GetParam().make().toUtf8()), ErrorKind::ObjectNotSet);
    EXPECT_TRUE(message.contains(GetParam().complaint)) << message.toStdString();
    EXPECT_EQ(rnd.ServiceCount(), 0);
}

const HostileCase hostileCases[] = {
    {"deepNesting",
     [] { return QString("<x>").repeated(100000) + QString("</x>").repeated(100000); }, "nested"},
    {"entityExpansion",
     [] {
         return "<!DOCTYPE c [<!ENTITY e \"" + QString("x").repeated(4000) +
                "\">]><c><collection>" + QString("&e;").repeated(100000) + "</collection></c>";
     },
     "characters"},
    {"nestedEntities",
     [] {
         QString dtd = "<!DOCTYPE c [<!ENTITY e0 \"xxxxxxxxxx\">";
         for (int i = 1; i <= 8; ++i)
             dtd += QString("<!ENTITY e%1 \"%2\">")
                        .arg(i)
                        .arg(QString("&e%1;").arg(i - 1).repeated(10));
         return dtd + "]><c><collection>&e8;</collection></c>";
     },
     "characters"},
    {"tooLarge", [] { return QString(5 * 1024 * 1024, u' ') + "<c/>"; }, "larger than"},
};

INSTANTIATE_TEST_SUITE_P(Table, HostileCatalogue, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
