// SPDX-License-Identifier: GPL-3.0-or-later
// readCatalogue: the services a file gives, what is left when one fails, and how its messages
// count services that came before.
#include "random_source/CatalogueReader.h"

#include "random_source/Error.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace quenlar;

namespace {

// Every field gets a value other than its default. Description and URL carry the XML-special
// characters &, <, > and ". The second header value has blanks at both ends. So the round trip
// through test::writeCatalogue and readCatalogue shows that each field is escaped on writing and
// comes back unchanged.
ServiceInfo firstService()
{
    ServiceInfo s;
    s.Name = QStringLiteral("First");
    s.Description = QStringLiteral("Values & more <in> \"quotes\"");
    s.RequestType = QStringLiteral("get");
    s.URL = QStringLiteral("http://127.0.0.1/first?a=1&b=2");
    s.Async = true;
    s.Data = QStringLiteral("n=%amount%&min=%lowerlimit%");
    s.Headers = {{QStringLiteral("x-api-key"), QStringLiteral("%env:QUENLAR_KEY%")},
                 {QStringLiteral("Accept"), QStringLiteral(" a/b; n=%amount% ")}};
    s.Interval = 1500;
    s.Timeout = 45;
    s.Method = ReadMethod::Positions;
    s.BeginMark = QStringLiteral("3");
    s.EndMark = QStringLiteral("0");
    s.Replace = QStringLiteral("%2C=%0A");
    s.Delimiter = QStringLiteral("%0A");
    s.Trim = true;
    s.Amount = {1, 128};
    s.Number = {-5, 250};
    return s;
}

// Headers, Interval, Timeout, Async, the marks, Replace, Delimiter and Trim stay at their defaults
// here. The round trip therefore also checks that default values are read back as defaults. The
// upper-case POST checks that the request type keeps its case.
ServiceInfo secondService()
{
    ServiceInfo s;
    s.Name = QStringLiteral("Second");
    s.Description = QStringLiteral("Bytes");
    s.RequestType = QStringLiteral("POST");
    s.URL = QStringLiteral("http://127.0.0.1/second");
    s.Method = ReadMethod::Bytes;
    s.Amount = {9, 3}; // reversed limits are taken as written
    s.Number = {0, 255};
    return s;
}

// A service whose second header has a name no request can carry.
ServiceInfo failingService()
{
    // Starting from firstService keeps every other field valid, so the second header is the only
    // thing that can make the reader fail.
    ServiceInfo s = firstService();
    s.Name = QStringLiteral("Third");
    s.Headers = {{QStringLiteral("X-Fine"), QStringLiteral("1")},
                 {QStringLiteral("bad name"), QStringLiteral("2")},
                 {QStringLiteral("X-Later"), QStringLiteral("3")}};
    return s;
}

// What is read of failingService() before its bad header: the fields before the headers and
// the headers before the bad one.
ServiceInfo failingServiceAsRead()
{
    // Only the fields the reader sets before it reaches the headers are copied: name, request
    // type, async, interval, timeout, URL, description and data. Limits, method, marks and Trim
    // stay at their defaults. This matches readCatalogue keeping a service only as far as it got.
    const ServiceInfo written = failingService();
    ServiceInfo s;
    s.Name = written.Name;
    s.RequestType = written.RequestType;
    s.Async = written.Async;
    s.Interval = written.Interval;
    s.Timeout = written.Timeout;
    s.URL = written.URL;
    s.Description = written.Description;
    s.Data = written.Data;
    // Of the three written headers only X-Fine comes before "bad name", so it is the one header
    // expected back. X-Later is never read.
    s.Headers = {written.Headers.front()};
    return s;
}

class CatalogueReader : public ::testing::Test {
protected:
    // written and writtenBytes both write Services.xml in m_dir. A later call therefore targets
    // the same path as an earlier one, which lets the case loops below reuse one directory.
    QString written(const std::vector<ServiceInfo>& services)
    {
        const QString path = m_dir.filePath(QStringLiteral("Services.xml"));
        EXPECT_TRUE(test::writeCatalogue(path, services));
        return path;
    }

    QString writtenBytes(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("Services.xml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(CatalogueReader, goodFile_givesEveryServiceAsWrittenAndNoError)
{
    const std::vector<ServiceInfo> services{firstService(), secondService()};
    const CatalogueReading reading = readCatalogue(written(services));
    // GoogleTest evaluates the streamed message only when the expectation fails. So error->what()
    // is called only when an error is present.
    EXPECT_FALSE(reading.error) << reading.error->what();
    ASSERT_EQ(reading.services.size(), 2u);
    EXPECT_EQ(reading.services[0], services[0]);
    EXPECT_EQ(reading.services[1], services[1]);
}

TEST_F(CatalogueReader, thirdServiceFails_theFirstTwoCompleteTheThirdAsFarAsRead)
{
    const QString path = written({firstService(), secondService(), failingService()});
    const CatalogueReading reading = readCatalogue(path);
    // The third service fails, yet three services come back: the reader appends the partly read
    // service and then records the error instead of dropping it.
    ASSERT_EQ(reading.services.size(), 3u);
    EXPECT_EQ(reading.services[0], firstService());
    EXPECT_EQ(reading.services[1], secondService());
    EXPECT_EQ(reading.services[2], failingServiceAsRead());
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(reading.error->kind(), ErrorKind::InvalidPropertyValue);
    const QString message = reading.error->message();
    // Services are numbered from 1 within the file. The message gives the number, the quoted name
    // and the file path, here "service 3 ("Third") in " followed by path.
    EXPECT_TRUE(message.contains(QStringLiteral("service 3 (\"Third\") in ") + path))
        << reading.error->what();
    EXPECT_TRUE(message.contains(QStringLiteral("\"bad name\""))) << reading.error->what();
}

TEST_F(CatalogueReader, servicesBefore_continueTheNumbersInMessages)
{
    // The first two services with a comment between them, where a service belongs.
    QFile file(written({firstService(), secondService()}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray withComment = file.readAll();
    file.close();
    // Checking for exactly one match makes sure the replace below puts the comment between the
    // first and second services. If the writer's layout changed, this test would stop here rather
    // than pass on a file without the comment.
    ASSERT_EQ(withComment.count("</service>\n<service"), 1);
    withComment.replace("</service>\n<service", "</service>\n<!-- gap --><service");

    struct Case {
        const char* name;
        std::vector<ServiceInfo> services; // written; none: the file with the comment
        // servicesBefore shifts every number in messages. For example, with 7 before, the failing
        // third service of the file is reported as service 10, that is 7 + 3.
        std::int32_t servicesBefore;
        ErrorKind kind;
        std::size_t count;
        QString named;
    };
    // The three failing-service cases show the offset added to the position in the file: 0+1, 7+1
    // and 7+3. The comment cases fail with TypeMismatch after one complete service and are named
    // by the service before them: "after service 1," and, with 40 before, "after service 41,".
    const Case cases[] = {
        {"failingServiceAlone",
         {failingService()},
         0,
         ErrorKind::InvalidPropertyValue,
         1,
         "service 1 (\"Third\")"},
        {"failingServiceAfterSeven",
         {failingService()},
         7,
         ErrorKind::InvalidPropertyValue,
         1,
         "service 8 (\"Third\")"},
        {"failingThirdAfterSeven",
         {firstService(), secondService(), failingService()},
         7,
         ErrorKind::InvalidPropertyValue,
         3,
         "service 10 (\"Third\")"},
        {"commentAfterTheFirst", {}, 0, ErrorKind::TypeMismatch, 1, "after service 1,"},
        {"commentAfterTheFirstOfMany", {}, 40, ErrorKind::TypeMismatch, 1, "after service 41,"},
    };
    for (const Case& c : cases) {
        // An empty services list selects the prepared bytes with the comment. Every other case is
        // written fresh to the same path.
        const QString path = c.services.empty() ? writtenBytes(withComment) : written(c.services);
        const CatalogueReading reading = readCatalogue(path, c.servicesBefore);
        EXPECT_EQ(reading.services.size(), c.count) << "case: " << c.name;
        ASSERT_TRUE(reading.error) << "case: " << c.name;
        EXPECT_EQ(reading.error->kind(), c.kind) << "case: " << c.name;
        EXPECT_TRUE(reading.error->message().contains(c.named))
            << "case: " << c.name << ": " << reading.error->what();
    }
}

TEST_F(CatalogueReader, fileThatGivesNoCatalogue_givesNoServiceAndAnError)
{
    struct Case {
        const char* name;
        QString path;
        const char* because;
    };
    const Case cases[] = {
        {"missingFile", m_dir.filePath(QStringLiteral("absent.xml")), "cannot be read"},
        {"plainText", writtenBytes("1,2,3 are no catalogue\n"), "not well-formed XML"},
    };
    for (const Case& c : cases) {
        // A servicesBefore of 3 is passed to show that a file that cannot be opened or parsed
        // gives no services at all, whatever the offset. It yields an ObjectNotSet error naming
        // the path and the reason.
        const CatalogueReading reading = readCatalogue(c.path, 3);
        EXPECT_TRUE(reading.services.empty()) << "case: " << c.name;
        ASSERT_TRUE(reading.error) << "case: " << c.name;
        EXPECT_EQ(reading.error->kind(), ErrorKind::ObjectNotSet) << "case: " << c.name;
        EXPECT_TRUE(reading.error->message().contains(c.path))
            << "case: " << c.name << ": " << reading.error->what();
        EXPECT_TRUE(reading.error->message().contains(QLatin1String(c.because)))
            << "case: " << c.name << ": " << reading.error->what();
    }
}

} // namespace
