// SPDX-License-Identifier: GPL-3.0-or-later
// The service catalogue: what a file gives, read with readCatalogue, and how the random source
// takes it in.
#include "random_source/CatalogueReader.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace quenlar;

namespace {

// A complete service; tests cut pieces out of it or change them.
QString fullService(const QString& name = QStringLiteral("One"))
{
    // The template sets every required part of a service. Later tests cut pieces out or rewrite
    // them: the limits give Amount 1..128 and Number -5..250, and method 0 is read as
    // ReadMethod::Markers.
    QString xml = QStringLiteral(
        R"(<service name="{name}">
  <description>First service</description>
  <request type="get" async="TRUE">http://127.0.0.1/values</request>
  <data>n=%amount%</data>
  <limits><amount min="1" max="128"/><number min="-5" max="250"/></limits>
  <reader><begin>[</begin><end>]</end><replace>%2C=%0A</replace><delimiter>%0A</delimiter><method>0</method><trim>True</trim></reader>
</service>)");
    return xml.replace(QStringLiteral("{name}"), name); // arg() would eat the %0A codes
}

QString catalogue(const QString& services)
{
    // The services are wrapped in catalogue/collection elements with a newline on each side. The
    // tests that strip lines with section() rely on the first line being the XML declaration.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<catalogue><collection>\n") + services +
           QStringLiteral("\n</collection></catalogue>\n");
}

class Catalogue : public ::testing::Test {
protected:
    QString write(const QString& xml, const QString& name = QStringLiteral("Services.xml"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        return path;
    }

    // The file's services as the reader gives them.
    CatalogueReading read(const QString& xml) { return readCatalogue(write(xml)); }

    // The file loaded into rnd, behind what it already holds.
    std::optional<ErrorKind> load(const QString& xml)
    {
        // A thrown Error becomes its kind, and its text is kept in lastMessage for failure output.
        // Success returns nullopt, so tests compare the result directly. Exceptions of other types
        // are not caught here.
        try {
            rnd.LoadServices(write(xml));
        } catch (const Error& e) {
            lastMessage = e.message();
            return e.kind();
        }
        return std::nullopt;
    }

    const ServiceInfo& entry(int index) const
    {
        // Callers pass 1-based numbers, as the class's own accessors take them, and the
        // subtraction turns them into vector positions. at() throws std::out_of_range for a number
        // past the end instead of reading outside the vector.
        return clsTrueRndProbe::Services(rnd).at(std::size_t(index - 1));
    }

    QTemporaryDir m_dir;
    clsTrueRnd rnd;
    QString lastMessage;
};

// A new object holds no services, yet CurrentService already starts at 1. The buffer is empty at
// position 0, no request is waiting and no HTTP object exists.
TEST_F(Catalogue, construction_setsTheInitialValues)
{
    EXPECT_EQ(rnd.BufferLenght, 0);
    EXPECT_EQ(rnd.BufferAccuracy, 2);
    EXPECT_EQ(rnd.BufferReload, 0.9);
    EXPECT_EQ(rnd.CurrentService, 1);
    EXPECT_EQ(rnd.ServiceCount(), 0);
    EXPECT_TRUE(clsTrueRndProbe::vBuffer(rnd).holdsNothing());
    EXPECT_EQ(clsTrueRndProbe::nBufferPos(rnd), 0);
    EXPECT_FALSE(clsTrueRndProbe::bWaiting(rnd));
    EXPECT_EQ(clsTrueRndProbe::oHttp(rnd), nullptr);
}

TEST_F(Catalogue, completeService_readsEveryField)
{
    const CatalogueReading reading = read(catalogue(fullService()));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 1u);
    const ServiceInfo& s = reading.services[0];
    EXPECT_EQ(s.Name, "One");
    EXPECT_EQ(s.Description, "First service");
    EXPECT_EQ(s.RequestType, "get");
    EXPECT_EQ(s.URL, "http://127.0.0.1/values");
    EXPECT_TRUE(s.Async);
    EXPECT_EQ(s.Data, "n=%amount%");
    EXPECT_EQ(s.BeginMark, "[");
    EXPECT_EQ(s.EndMark, "]");
    EXPECT_EQ(s.Replace, "%2C=%0A");
    EXPECT_EQ(s.Delimiter, "%0A");
    EXPECT_EQ(s.Method, ReadMethod::Markers);
    EXPECT_TRUE(s.Trim);
    EXPECT_EQ(s.Amount, (LimitRange{1, 128}));
    EXPECT_EQ(s.Number, (LimitRange{-5, 250}));
    EXPECT_TRUE(s.Headers.empty());
    // An absent interval or timeout attribute reads as 0. The failure table further down refuses a
    // timeout explicitly written as 0, so the two cases are told apart by the attribute being
    // present.
    EXPECT_EQ(s.Interval, 0);
    EXPECT_EQ(s.Timeout, 0);
}

TEST_F(Catalogue, headersIntervalAndTimeout_areReadInTheirOrderAndAsWritten)
{
    QString xml = fullService();
    xml.replace(QStringLiteral("async=\"TRUE\""),
                QStringLiteral("async=\"TRUE\" interval=\"1500\" timeout=\"90\""));
    // Three things are checked here. A comment inside headers is skipped, unlike a comment between
    // services, which the failure table treats as TypeMismatch. Header values keep their outer
    // blanks and %...% texts exactly. An empty header element gives an empty value, with order
    // following the document.
    xml.replace(QStringLiteral("</data>"),
                QStringLiteral("</data><headers><!-- keys --><header name=\"x-api-key\">"
                               "%env:QRNG_KEY%</header><header name=\"Accept\"> a/b; n=%amount% "
                               "</header><header name=\"X-Empty\"/></headers>"));
    const CatalogueReading reading = read(catalogue(xml));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 1u);
    const ServiceInfo& s = reading.services[0];
    EXPECT_EQ(s.Interval, 1500);
    EXPECT_EQ(s.Timeout, 90);
    EXPECT_EQ(s.Headers, (std::vector<RequestHeader>{{"x-api-key", "%env:QRNG_KEY%"},
                                                     {"Accept", " a/b; n=%amount% "},
                                                     {"X-Empty", ""}}));
}

// Each case swaps one piece of fullService for another and then runs check on the single service
// read.
struct FieldCase {
    const char* name;
    QString from, to; // replaced in the complete service
    std::function<void(const ServiceInfo&)> check;
};

TEST_F(Catalogue, conversions_followTheirRules)
{
    // The cases pin down several conversion rules. In the cases shown only "TRUE" and "True" give
    // true, while "yes", an empty value, an empty element and "true " with a trailing blank give
    // false. A number followed by text keeps the number ("2x" gives 2), and no number gives 0.
    // Halves round to the even neighbour: 2.5 and 1.5 both give 2, 10.5 gives 10 and 11.5 gives
    // 12. Blanks around a number are accepted, and min above max is kept as written.
    const FieldCase cases[] = {
        {"asyncYesIsFalse", "async=\"TRUE\"", "async=\"yes\"",
         [](auto& s) { EXPECT_FALSE(s.Async); }},
        {"asyncEmptyIsFalse", "async=\"TRUE\"", "async=\"\"",
         [](auto& s) { EXPECT_FALSE(s.Async); }},
        {"trimEmptyIsFalse", "<trim>True</trim>", "<trim/>", [](auto& s) { EXPECT_FALSE(s.Trim); }},
        {"trimPaddedIsFalse", "<trim>True</trim>", "<trim>true </trim>",
         [](auto& s) { EXPECT_FALSE(s.Trim); }},
        {"methodOne", "<method>0</method>", "<method>1</method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Positions); }},
        {"methodTextBehind", "<method>0</method>", "<method>2x</method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Bytes); }},
        {"methodNoNumber", "<method>0</method>", "<method>abc</method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Markers); }},
        {"methodEmpty", "<method>0</method>", "<method></method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Markers); }},
        {"methodHalfDown", "<method>0</method>", "<method>2.5</method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Bytes); }},
        {"methodHalfUp", "<method>0</method>", "<method>1.5</method>",
         [](auto& s) { EXPECT_EQ(s.Method, ReadMethod::Bytes); }},
        {"maxHalfDown", "max=\"128\"", "max=\"10.5\"",
         [](auto& s) { EXPECT_EQ(s.Amount.Max, 10); }},
        {"maxHalfUp", "max=\"128\"", "max=\"11.5\"", [](auto& s) { EXPECT_EQ(s.Amount.Max, 12); }},
        {"maxBlanksAround", "max=\"128\"", "max=\" 64 \"",
         [](auto& s) { EXPECT_EQ(s.Amount.Max, 64); }},
        {"minAboveMaxKept", "min=\"1\" max=\"128\"", "min=\"9\" max=\"3\"",
         [](auto& s) {
             EXPECT_EQ(s.Amount, (LimitRange{9, 3}));
         }},
        {"textsKeptAsWritten", "type=\"get\"", "type=\" PoSt \"",
         [](auto& s) { EXPECT_EQ(s.RequestType, " PoSt "); }},
        {"descriptionInsideRequestWins",
         "<description>First service</description>\n  <request type=\"get\" "
         "async=\"TRUE\">http://127.0.0.1/values</request>",
         "<request type=\"get\" "
         "async=\"TRUE\"><description>early</description>http://127.0.0.1/values</"
         "request><description>own</description>",
         [](auto& s) {
             // The description is the first such element found anywhere below the service, in
             // document order, so the one inside request wins over the later sibling. The URL is
             // the request's whole text including that nested text, and data likewise joins the
             // text of all its descendants ("a", "=", "1").
             EXPECT_EQ(s.Description, "early");
             EXPECT_EQ(s.URL, "earlyhttp://127.0.0.1/values");
         }},
        {"textOfDescendantsJoined", "<data>n=%amount%</data>", "<data>a<b>=</b>1</data>",
         [](auto& s) { EXPECT_EQ(s.Data, "a=1"); }},
        {"entityDecoded", "<data>n=%amount%</data>", "<data>a=1&amp;b=2</data>",
         [](auto& s) { EXPECT_EQ(s.Data, "a=1&b=2"); }},
    };
    for (const auto& c : cases) {
        QString service = fullService();
        // Checking that from occurs keeps a changed fullService from silently turning a case into
        // an unchanged file.
        ASSERT_TRUE(service.contains(c.from)) << "case: " << c.name;
        service.replace(c.from, c.to);
        const CatalogueReading reading = read(catalogue(service));
        // ADD_FAILURE with continue reports the case and moves on. An ASSERT here would leave the
        // whole test and skip the remaining cases.
        if (reading.error) {
            ADD_FAILURE() << "case: " << c.name << ": " << reading.error->what();
            continue;
        }
        ASSERT_EQ(reading.services.size(), 1u) << "case: " << c.name;
        // The check lambdas know no case name, so the trace attaches it to any failure they
        // report.
        SCOPED_TRACE(c.name);
        c.check(reading.services[0]);
    }
}

struct FailureCase {
    const char* name;
    QString xml;
    ErrorKind kind;
    // countAfter is 0 when the file fails as a whole, 1 when something other than an element
    // follows the first service, and 2 when the second service fails partway and is still kept.
    int countAfter; // services in the list after the failure
};

// Without PrintTo, GoogleTest would print each parameter as raw bytes in failure output. This
// prints only the case name.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Only the first occurrence of piece is removed, and only from service "Two". A complete "One"
// stays in front, so the failure happens in the second service. piece must occur in the service
// text.
QString withoutFirst(const QString& piece, QString service = fullService(QStringLiteral("Two")))
{
    service.replace(service.indexOf(piece), piece.size(), QString());
    return catalogue(fullService() + service);
}

// Every occurrence in the second service is replaced. For example, "reader>" matches both the
// opening and the closing tag, which turns the element into Reader, so no reader element is found.
QString replacedInSecond(const QString& from, const QString& to)
{
    QString second = fullService(QStringLiteral("Two"));
    second.replace(from, to);
    return catalogue(fullService() + second);
}

// Deriving from Catalogue gives the parameterised cases the same read helper and temporary
// directory.
class CatalogueFailure : public Catalogue, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CatalogueFailure, givesItsKindAndKeepsWhatWasRead)
{
    const FailureCase& c = GetParam();
    const CatalogueReading reading = read(c.xml);
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(reading.error->kind(), c.kind) << reading.error->what();
    // Earlier services must stay whole when the second one fails. Name "One" and an Amount.Max of
    // 128 show the first service was read completely.
    EXPECT_EQ(std::int32_t(reading.services.size()), c.countAfter);
    if (c.countAfter >= 1) {
        EXPECT_EQ(reading.services[0].Name, "One"); // earlier services stay complete
        EXPECT_EQ(reading.services[0].Amount.Max, 128);
    }
}

// The table is built when the program starts, so fullService and catalogue run before any test.
// The kinds follow one pattern. A missing element or an unusable file is ObjectNotSet, and a
// missing attribute or header name is InvalidUseOfNull. Text that is no number is TypeMismatch,
// while a number outside 32 bits, such as 2147483648 or -3e9, is Overflow. A negative interval or
// a timeout of zero or below is InvalidPropertyValue.
const FailureCase failureCases[] = {
    {"notWellFormed", "<catalogue><collection>", ErrorKind::ObjectNotSet, 0},
    {"emptyFile", "", ErrorKind::ObjectNotSet, 0},
    {"noCollection", "<catalogue><services/></catalogue>", ErrorKind::ObjectNotSet, 0},
    {"commentBetweenServices",
     catalogue(fullService() + "<!-- gap -->" + fullService(QStringLiteral("Two"))),
     ErrorKind::TypeMismatch, 1},
    {"textBetweenServices", catalogue(fullService() + "stray"), ErrorKind::TypeMismatch, 1},
    {"cdataBetweenServices", catalogue(fullService() + "<![CDATA[x]]>"), ErrorKind::TypeMismatch,
     1},
    {"processingInstruction", catalogue(fullService() + "<?pi x?>"), ErrorKind::TypeMismatch, 1},
    {"noRequest",
     withoutFirst("<request type=\"get\" async=\"TRUE\">http://127.0.0.1/values</request>"),
     ErrorKind::ObjectNotSet, 2},
    {"noLimits",
     withoutFirst(
         "<limits><amount min=\"1\" max=\"128\"/><number min=\"-5\" max=\"250\"/></limits>"),
     ErrorKind::ObjectNotSet, 2},
    {"noReader", replacedInSecond("reader>", "Reader>"), ErrorKind::ObjectNotSet, 2},
    {"noDescription", withoutFirst("<description>First service</description>"),
     ErrorKind::ObjectNotSet, 2},
    {"noData", withoutFirst("<data>n=%amount%</data>"), ErrorKind::ObjectNotSet, 2},
    {"noAmount", withoutFirst("<amount min=\"1\" max=\"128\"/>"), ErrorKind::ObjectNotSet, 2},
    {"noNumber", withoutFirst("<number min=\"-5\" max=\"250\"/>"), ErrorKind::ObjectNotSet, 2},
    {"noBegin", withoutFirst("<begin>[</begin>"), ErrorKind::ObjectNotSet, 2},
    {"noTrim", withoutFirst("<trim>True</trim>"), ErrorKind::ObjectNotSet, 2},
    {"noMethod", withoutFirst("<method>0</method>"), ErrorKind::ObjectNotSet, 2},
    {"noName", replacedInSecond("name=\"Two\"", ""), ErrorKind::InvalidUseOfNull, 2},
    {"noType", replacedInSecond("type=\"get\"", ""), ErrorKind::InvalidUseOfNull, 2},
    {"noAsync", replacedInSecond("async=\"TRUE\"", ""), ErrorKind::InvalidUseOfNull, 2},
    {"noMin", replacedInSecond("min=\"-5\"", ""), ErrorKind::InvalidUseOfNull, 2},
    {"emptyMax", replacedInSecond("max=\"128\"", "max=\"\""), ErrorKind::TypeMismatch, 2},
    {"maxNoNumber", replacedInSecond("max=\"250\"", "max=\"lots\""), ErrorKind::TypeMismatch, 2},
    {"maxBeyond32Bits", replacedInSecond("max=\"128\"", "max=\"2147483648\""), ErrorKind::Overflow,
     2},
    {"intervalNegative", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" interval=\"-1\""),
     ErrorKind::InvalidPropertyValue, 2},
    {"intervalNoNumber", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" interval=\"1s\""),
     ErrorKind::TypeMismatch, 2},
    {"timeoutZero", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" timeout=\"0\""),
     ErrorKind::InvalidPropertyValue, 2},
    {"timeoutNegative", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" timeout=\"-30\""),
     ErrorKind::InvalidPropertyValue, 2},
    {"timeoutNoNumber", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" timeout=\"30s\""),
     ErrorKind::TypeMismatch, 2},
    {"timeoutEmpty", replacedInSecond("async=\"TRUE\"", "async=\"TRUE\" timeout=\"\""),
     ErrorKind::TypeMismatch, 2},
    {"headerWithoutName",
     replacedInSecond("</data>", "</data><headers><header>v</header></headers>"),
     ErrorKind::InvalidUseOfNull, 2},
    {"methodBeyond32Bits", replacedInSecond("<method>0</method>", "<method>-3e9</method>"),
     ErrorKind::Overflow, 2},
};

// The generator uses each case name as the test name, so names must stay unique and usable as
// GoogleTest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, CatalogueFailure, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No catalogue can write a header line of its own into a request.
TEST_F(Catalogue, headerThatCouldInjectALineOrReframeTheRequest_isRefusedNamingServiceAndHeader)
{
    // A header is refused for a space, colon or line break in its name, for an empty name, or for
    // a line feed or carriage return in its value, whether written as a character reference or as
    // a raw line break. Names the HTTP client uses to frame the request are also refused, matched
    // regardless of case, as "host" shows.
    struct Case {
        const char* name;
        QString header;
        QString named; // how the message names the header
    };
    const Case cases[] = {
        {"spaceInName", "<header name=\"x key\">v</header>", "\"x key\""},
        {"colonInName", "<header name=\"Host: evil\">v</header>", "\"Host: evil\""},
        {"emptyName", "<header name=\"\">v</header>", "name=\"\""},
        {"newlineInName", "<header name=\"a&#10;b\">v</header>", "\"a\nb\""},
        {"lineFeedInValue", "<header name=\"x-key\">a&#10;Host: evil</header>", "\"x-key\""},
        {"carriageReturnInValue", "<header name=\"x-key\">a&#13;b</header>", "\"x-key\""},
        {"lineBreakInValue", "<header name=\"x-key\">a\nb</header>", "\"x-key\""},
        // Only the HTTP client may frame the request.
        {"contentLength", "<header name=\"Content-Length\">3</header>", "\"Content-Length\""},
        {"transferEncoding", "<header name=\"Transfer-Encoding\">chunked</header>",
         "\"Transfer-Encoding\""},
        {"hostInSmallLetters", "<header name=\"host\">example.org</header>", "\"host\""},
        {"connection", "<header name=\"Connection\">close</header>", "\"Connection\""},
        {"expect", "<header name=\"Expect\">100-continue</header>", "\"Expect\""},
        {"upgrade", "<header name=\"Upgrade\">h2c</header>", "\"Upgrade\""},
        {"te", "<header name=\"TE\">trailers</header>", "\"TE\""},
        {"trailer", "<header name=\"Trailer\">x</header>", "\"Trailer\""},
        {"keepAlive", "<header name=\"Keep-Alive\">timeout=5</header>", "\"Keep-Alive\""},
    };
    for (const Case& c : cases) {
        QString second = fullService(QStringLiteral("Two"));
        second.replace(QStringLiteral("</data>"), QStringLiteral("</data><headers>") + c.header +
                                                      QStringLiteral("</headers>"));
        const CatalogueReading reading = read(catalogue(fullService() + second));
        // Even when a header is refused, both services come back, the second as far as it was
        // read.
        EXPECT_EQ(reading.services.size(), 2u) << "case: " << c.name;
        if (!reading.error) {
            ADD_FAILURE() << "case: " << c.name << " was accepted";
            continue;
        }
        const QString message = reading.error->message();
        EXPECT_EQ(reading.error->kind(), ErrorKind::InvalidPropertyValue) << "case: " << c.name;
        EXPECT_TRUE(message.contains(QStringLiteral("service 2 (\"Two\")")))
            << "case: " << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.named))
            << "case: " << c.name << ": " << message.toStdString();
    }
}

// A missing attribute raises InvalidUseOfNull.
TEST_F(Catalogue, failingService_staysWithTheFieldsReadBeforeTheFailure)
{
    // max of number is read before min; the min of number is missing.
    QString second = fullService(QStringLiteral("Two"));
    second.replace("min=\"-5\"", "");
    // LoadServices throws, yet both services are already in rnd: what was read before the failure
    // is appended before the error leaves.
    ASSERT_EQ(load(catalogue(fullService() + second)), ErrorKind::InvalidUseOfNull);
    ASSERT_EQ(rnd.ServiceCount(), 2);
    const ServiceInfo& s = entry(2);
    EXPECT_EQ(s.Name, "Two");
    EXPECT_EQ(s.URL, "http://127.0.0.1/values");
    // Amount was read in full, Number.Max got 250, and Number.Min stays at its default 0. The
    // reader element comes after the limits, so BeginMark stays empty and Trim stays false.
    EXPECT_EQ(s.Amount, (LimitRange{1, 128}));
    EXPECT_EQ(s.Number.Max, 250);
    EXPECT_EQ(s.Number.Min, 0);
    EXPECT_EQ(s.BeginMark, "");
    EXPECT_FALSE(s.Trim);
}

TEST_F(Catalogue, unreadableFile_namesTheFileAndTheParsersPlace)
{
    const QString path = write("<catalogue>\n<collection>\n<service name='a'>\n</collection>");
    try {
        rnd.LoadServices(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(path)) << e.what();
        EXPECT_TRUE(e.message().contains("line 4")) << e.what();
        EXPECT_TRUE(e.message().contains("column")) << e.what();
    }
    const QString missing = m_dir.filePath("absent.xml");
    try {
        rnd.LoadServices(missing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(missing)) << e.what();
    }
    // Neither the malformed file nor the missing one adds anything to rnd.
    EXPECT_EQ(rnd.ServiceCount(), 0);
}

TEST_F(Catalogue, emptyCollection_givesNoServiceAndSafeAccessors)
{
    // A collection holding only blanks loads without error.
    ASSERT_EQ(load("<catalogue><collection>\n  \n</collection></catalogue>"), std::nullopt)
        << lastMessage.toStdString();
    EXPECT_EQ(rnd.ServiceCount(), 0);
    // With no services, index 1 is out of range. The accessors answer false, empty text and 0
    // instead of throwing.
    EXPECT_FALSE(rnd.IsService(1));
    EXPECT_EQ(rnd.ServiceName(1), "");
    EXPECT_EQ(rnd.ServiceDescription(1), "");
    EXPECT_EQ(rnd.ServiceMax(1), 0);
}

TEST_F(Catalogue, collectionAnywhere_firstOneCountsAndTagsAreFree)
{
    // The first collection in document order counts, even nested inside meta. Its child named
    // entry is read as service B, which shows the element name of a service is not checked.
    // section('\n', 1, -2) drops the first and last lines of fullService, the service tags, and
    // keeps its body. The second collection is never read.
    const QString xml = "<root><meta><collection>" + fullService("A") + "<entry name=\"B\">" +
                        fullService("inner").section('\n', 1, -2) + "</entry>" +
                        "</collection></meta><collection>" + fullService("Ignored") +
                        "</collection></root>";
    const CatalogueReading reading = read(xml);
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 2u);
    EXPECT_EQ(reading.services[0].Name, "A");
    EXPECT_EQ(reading.services[1].Name, "B");
}

TEST_F(Catalogue, loadTwice_appendsTheSecondCopyBehindTheFirst)
{
    const QString xml = catalogue(fullService("A") + fullService("B"));
    // Each LoadServices appends behind what rnd already holds. Loading A and B twice gives four
    // services, with the third equal to the first.
    ASSERT_EQ(load(xml), std::nullopt) << lastMessage.toStdString();
    ASSERT_EQ(load(xml), std::nullopt) << lastMessage.toStdString();
    ASSERT_EQ(rnd.ServiceCount(), 4);
    EXPECT_EQ(rnd.ServiceName(3), "A");
    EXPECT_EQ(rnd.ServiceName(4), "B");
    EXPECT_EQ(clsTrueRndProbe::Services(rnd)[0], clsTrueRndProbe::Services(rnd)[2]);
}

TEST_F(Catalogue, indexes_areValidExactlyFromOneToTheCount)
{
    ASSERT_EQ(load(catalogue(fullService("A") + fullService("B"))), std::nullopt)
        << lastMessage.toStdString();
    // The bad indices cover 0, a negative value, 3 (one past the count of 2) and the smallest
    // 32-bit value. Each gives false, empty text or 0.
    for (std::int32_t bad : {0, -1, 3, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_FALSE(rnd.IsService(bad)) << bad;
        EXPECT_EQ(rnd.ServiceName(bad), "") << bad;
        EXPECT_EQ(rnd.ServiceDescription(bad), "") << bad;
        EXPECT_EQ(rnd.ServiceMax(bad), 0) << bad;
    }
    EXPECT_TRUE(rnd.IsService(2));
    EXPECT_EQ(rnd.ServiceName(2), "B");
    EXPECT_EQ(rnd.ServiceDescription(2), "First service");
    EXPECT_EQ(rnd.ServiceMax(2), 128);
    // An index out of range leaves CurrentService unchanged at 1, while a valid index is taken.
    rnd.SelectService(3);
    EXPECT_EQ(rnd.CurrentService, 1);
    rnd.SelectService(2);
    EXPECT_EQ(rnd.CurrentService, 2);
}

TEST_F(Catalogue, firstElement_searchesAllDescendantsInDocumentOrder)
{
    QDomDocument doc;
    ASSERT_TRUE(
        doc.setContent(QStringLiteral("<a><b><c id='1'/></b><c id='2'/><d><c id='3'/></d></a>")));
    const QDomElement root = doc.documentElement();
    // The search goes depth first in document order, so c with id 1 inside b is found before its
    // later sibling with id 2.
    EXPECT_EQ(clsTrueRndProbe::FirstElement(doc, "c").attribute("id"), "1");
    const QDomElement d = clsTrueRndProbe::FirstElement(root, "d");
    EXPECT_EQ(clsTrueRndProbe::FirstElement(d, "c").attribute("id"), "3");
    // Inside b there is no d, so the search gives a null element instead of looking beyond the
    // given parent.
    EXPECT_TRUE(
        clsTrueRndProbe::FirstElement(clsTrueRndProbe::FirstElement(root, "b"), "d").isNull());
    EXPECT_TRUE(clsTrueRndProbe::FirstElement(root, "a").isNull()); // not the parent itself
}

TEST_F(Catalogue, declaredEntity_ofModestSize_isExpanded)
{
    QString service = fullService();
    service.replace("<data>n=%amount%</data>", "<data>&query;</data>");
    // The DOCTYPE must come before the root but after any XML declaration. section('\n', 1) drops
    // the declaration line so the document stays well-formed. The entity &query; then expands to
    // its declared text in data.
    const CatalogueReading reading = read("<!DOCTYPE catalogue [<!ENTITY query \"n=1;x=2\">]>" +
                                          catalogue(service).section('\n', 1));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 1u);
    EXPECT_EQ(reading.services[0].Data, "n=1;x=2");
}

TEST(ShippedCatalogue, readsEveryServiceCompletely)
{
    // QUENLAR_SOURCE_DIR is a string literal joined at compile time with the file name, so the
    // test reads the catalogue in the source tree.
    const CatalogueReading reading =
        readCatalogue(QStringLiteral(QUENLAR_SOURCE_DIR "/Services.xml"));
    ASSERT_FALSE(reading.error) << reading.error->what();
    ASSERT_GE(reading.services.size(), 5u);
    // Counting from 1 makes the failure output match the service numbers used in error messages.
    for (std::size_t i = 1; i <= reading.services.size(); ++i) {
        const ServiceInfo& s = reading.services[i - 1];
        EXPECT_FALSE(s.Name.isEmpty()) << i;
        EXPECT_FALSE(s.Description.isEmpty()) << i;
        EXPECT_TRUE(s.URL.startsWith("http")) << i;
        EXPECT_LE(s.Amount.Min, s.Amount.Max) << i;
        EXPECT_LT(s.Number.Min, s.Number.Max) << i;
        EXPECT_GE(std::int32_t(s.Method), 0) << i;
        // Only 0, 1 and 2 are accepted, the three method values the conversion cases map to
        // Markers, Positions and Bytes.
        EXPECT_LE(std::int32_t(s.Method), 2) << i;
    }
}

} // namespace

namespace {

TEST_F(Catalogue, unreadableFile_saysInASentenceWhereAndWhy)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* place;
    } cases[] = {
        {"invalid byte on line 3",
         "<c>\n<collection>\n<service name='Caf\xE9'/>\n</collection></c>",
         "it is not valid UTF-8: the byte 0xE9 at line 3, column 19 is no part of a UTF-8 "
         "character"},
        {"character cut short at the end", "<c><collection/></c>\n<!-- \xE2\x82",
         "the byte 0xE2 at line 2, column 6"},
        {"surrogate written as UTF-8", "<c>\xED\xA0\x80</c>", "the byte 0xED at line 1, column 4"},
        {"tags that do not match", "<c>\n<collection>\n</c>",
         "it is not well-formed XML at line 3, column 4: "},
    };
    for (const auto& c : cases) {
        const QString path = m_dir.filePath(QStringLiteral("Services.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        try {
            rnd.LoadServices(path);
            ADD_FAILURE() << "case: " << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet) << "case: " << c.name;
            // Every message starts with the same sentence naming the file, followed by the reason
            // after a colon.
            EXPECT_TRUE(
                e.message().startsWith("the service catalogue " + path + " cannot be read: "))
                << "case: " << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.place)))
                << "case: " << c.name << ": " << e.what();
            // The parser's reason and the place must read as one sentence, with no period left
            // between the reason and "at".
            EXPECT_FALSE(e.message().contains(". at")) << "case: " << c.name << ": " << e.what();
        }
    }
}

// report() capitalises the first letter of the message and leaves the rest as it is; the kind does
// not appear. An empty message gives an empty report, and message() still returns the text exactly
// as given.
TEST(ErrorReport, isTheMessageAsASentence_withoutTheKind)
{
    const struct {
        ErrorKind kind;
        const char* message;
        const char* report;
    } cases[] = {
        {ErrorKind::ObjectNotSet, "the service catalogue /x cannot be read: no such file",
         "The service catalogue /x cannot be read: no such file"},
        {ErrorKind::Overflow, "3e10 does not fit", "3e10 does not fit"},
        {ErrorKind::RequestFailed, "", ""},
    };
    for (const auto& c : cases) {
        const Error e(c.kind, QString::fromUtf8(c.message));
        EXPECT_EQ(e.report(), QString::fromUtf8(c.report)) << "case: " << c.message;
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << "case: " << c.message;
    }
}

} // namespace
