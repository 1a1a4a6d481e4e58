// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw's fair draws (--shuffle, --pick, --range, --string), their receipts and --verify,
// against services on 127.0.0.1.
#include "random_source/DrawReceipt.h"
#include "random_source/EntryList.h"
#include "random_source/ServiceInfo.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrawProcess.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quenlar {
namespace {

using test::linesOf;

constexpr const char* kKey = "s3cr3t-k3y-value";

// Fixture: each test gets a fresh loopback HTTP server with its handlers, plus a temporary folder
// holding a catalogue of seven services pointed at that server and the list files the tests draw
// from. draw and drawWithInput run the quenlar-draw executable against that catalogue, and
// server->received() lets a test count what the draw actually sent.
class DrawFair : public ::testing::Test {
protected:
    DrawFair()
    {
        // Values of a generator, another stream for every request.
        server->handle("/lines", [this](const httplib::Request& request, httplib::Response& r) {
            // Seeding with the pre-incremented count gives each request its own reproducible
            // stream: the first request to /lines or /wide seeds 1, the next seeds 2. Two requests
            // for the same n therefore do not come from the same seed.
            std::mt19937 engine(unsigned(++served));
            std::string text;
            // n comes from the query and is parsed again on every pass; std::stoi throws if it is
            // missing or not a number, so every request the draw sends must carry n. The % 256
            // keeps each value within 0..255.
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(engine() % 256) + '\n';
            r.set_content(text, "text/plain");
        });
        server->handle("/wide", [this](const httplib::Request& request, httplib::Response& r) {
            std::mt19937 engine(unsigned(++served));
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(std::int64_t(engine()) - 2147483648) + '\n';
            r.set_content(text, "text/plain");
        });
        // Ten batches, then a refusal.
        server->handle("/failing", [this](const httplib::Request& request, httplib::Response& r) {
            // The counter is incremented before the comparison, so requests 1 to 10 succeed and
            // the eleventh and every later one get status 503 with no body.
            if (++failing > 10) {
                r.status = 503;
                return;
            }
            // Reading the counter again reuses the count just compared, so batch k is seeded with
            // k.
            std::mt19937 engine(unsigned(failing.load()));
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(engine() % 256) + '\n';
            r.set_content(text, "text/plain");
        });
        server->handle("/outside", [](const httplib::Request&, httplib::Response& r) {
            // The third value, 300, lies above the 0 to 255 limits that the outside-the-limits
            // test expects the draw to report as "Value 3 of the batch, 300".
            r.set_content("1\n2\n300\n4\n", "text/plain");
        });
        server->handle("/fraction", [](const httplib::Request&, httplib::Response& r) {
            // The third value, "4.5", is not a whole number, and the test expects it to be named
            // in quotes.
            r.set_content("1\n2\n4.5\n4\n", "text/plain");
        });
        ServiceInfo lines = test::lineService(QStringLiteral("Lines"), server->url("/lines"));
        lines.Amount = {1, 1000};
        ServiceInfo wide = test::lineService(QStringLiteral("Wide"), server->url("/wide"));
        wide.Amount = {1, 1000};
        // Wide's value limits are the full int32 range, the same span the /wide handler produces.
        wide.Number = {std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max()};
        // Keyed takes its key from the named environment variable; the receipt test expects the
        // recorded address to keep the %env:...% placeholder in place of the key itself.
        ServiceInfo keyed = test::keyedLineService(QStringLiteral("Keyed"), server->url("/lines"),
                                                   QStringLiteral("QUENLAR_TEST_DRAW_KEY"));
        keyed.Number = {0, 255};
        ServiceInfo outside = test::lineService(QStringLiteral("Outside"), server->url("/outside"));
        ServiceInfo fraction =
            test::lineService(QStringLiteral("Fraction"), server->url("/fraction"));
        ServiceInfo failingService =
            test::lineService(QStringLiteral("Failing"), server->url("/failing"));
        ServiceInfo single = test::lineService(QStringLiteral("Single"), server->url("/lines"));
        // With minimum and maximum both 5, this service offers only one possible value, which the
        // refusals test expects to be turned down.
        single.Number = {5, 5};
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(
            test::writeCatalogue(m_dir.filePath("Services.xml"),
                                 {lines, wide, keyed, outside, fraction, single, failingService}));
        writeFile("names.txt", "Ann\nBob\nCem\nDua\nEli\nFay\nGus\nHal\nIda\nJon");
        writeFile("crlf.txt", "Ann\r\nBob\r\nAnn\r\nDua\r\n");
        std::string many;
        for (int i = 0; i < 1000; ++i)
            many += "entrant " + std::to_string(i) + '\n';
        writeFile("many.txt", many);
        writeFile("empty.txt", "");
        writeFile("latin1.txt", "Ann\nZo\xEB\n");
    }

    // Returns the absolute path of a file inside the temporary folder.
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
    // Writes the bytes exactly as given, adding no newline. A failed open ends only this helper;
    // the calling test goes on.
    void writeFile(const char* name, const std::string& bytes) const
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    // Returns an empty string when the file cannot be opened, so a receipt that was never written
    // reaches DrawReceipt::fromJson as empty input.
    std::string readFile(const std::string& file) const
    {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    test::ProcessResult draw(std::vector<std::string> arguments) const
    {
        // Every draw uses the fixture's catalogue, so service names such as "Lines" or "Wide"
        // resolve to this test's server.
        return test::runDraw(path("Services.xml"), std::move(arguments));
    }
    // The same with standard input read from the file.
    test::ProcessResult drawWithInput(const std::string& input,
                                      std::vector<std::string> arguments) const
    {
        // In sh -c, $0 is "sh" and $1 is the input path. shift drops it so that "$@" is the
        // executable with its arguments, and exec replaces the shell so the program's exit status
        // and output are the ones returned. The quotes keep paths with spaces whole.
        std::vector<std::string> command{"-c",
                                         "f=$1; shift; exec \"$@\" < \"$f\"",
                                         "sh",
                                         input,
                                         QUENLAR_DRAW_EXECUTABLE,
                                         "--catalogue",
                                         path("Services.xml")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::runProcess("/bin/sh", command);
    }

    // served is shared by /lines and /wide and seeds both, while failing counts only /failing.
    // Both are atomic because the handlers may run on threads other than the test's.
    std::atomic<int> served{0};
    std::atomic<int> failing{0};
    QTemporaryDir m_dir;
    // Declared last, the server is destroyed first, before the counters its handlers reach through
    // this.
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
};

// The printed results of an output in a format.
std::vector<std::string> printed(const std::string& out, const std::string& format)
{
    // JSON strings are kept as they are, and JSON numbers are turned into decimal text, so results
    // compare the same way in every format.
    if (format == "json") {
        std::vector<std::string> results;
        for (const QJsonValue v : QJsonDocument::fromJson(QByteArray::fromStdString(out)).array())
            results.push_back(v.isString() ? v.toString().toStdString()
                                           : std::to_string(v.toInteger()));
        return results;
    }
    if (format == "csv")
        return test::fieldsOf(out.substr(0, out.size() - 1), ',');
    return linesOf(out);
}

// Converts the receipt's results to std::string so they can be compared directly with the printed
// output.
std::vector<std::string> receiptResults(const DrawReceipt& receipt)
{
    std::vector<std::string> results;
    for (const QString& r : receipt.results)
        results.push_back(r.toStdString());
    return results;
}

// Each case draws with a receipt and then checks four things: the output is a sub-multiset of the
// list's entries, the receipt records those results and the list's hash, the bit count lies within
// bounds, and --verify with the list succeeds.
TEST_F(DrawFair, shuffleAndPick_ofAList_printEntriesOnce_asTheReceiptRecords_withinTheBound)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* list;
        bool fromInput;
        std::string format;
        std::size_t results;
    };
    // Cases marked fromInput pass no list path and feed the list on standard input;
    // shuffleFromDash names "-" explicitly. crlf.txt yields four results, so its line ends are
    // split the same way EntryList splits them.
    const Case cases[] = {
        {"shuffle", {"--shuffle"}, "names.txt", false, "lines", 10},
        {"shuffleFromInput", {"--shuffle"}, "names.txt", true, "lines", 10},
        {"shuffleFromDash", {"--shuffle", "-"}, "names.txt", true, "lines", 10},
        {"shuffleWindowsList", {"--shuffle"}, "crlf.txt", false, "lines", 4},
        {"shuffleAsJson", {"--shuffle", "-f", "json"}, "names.txt", false, "json", 10},
        {"shuffleThousandAsCsv", {"--shuffle", "-f", "csv"}, "many.txt", false, "csv", 1000},
        {"shuffleFromWide", {"--shuffle", "-s", "Wide"}, "many.txt", false, "lines", 1000},
        {"pickThree", {"--pick", "3"}, "names.txt", false, "lines", 3},
        {"pickAll", {"--pick", "10"}, "names.txt", false, "lines", 10},
        {"pickFromInputAsJson", {"--pick", "2", "-f", "json"}, "crlf.txt", true, "json", 2},
    };
    for (const Case& c : cases) {
        const std::string receiptPath = path("receipt.json");
        // Removing the previous receipt first means a draw that writes none cannot pass on the
        // last case's file.
        QFile::remove(QString::fromStdString(receiptPath));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--receipt", receiptPath});
        if (!c.fromInput)
            arguments.push_back(path(c.list));
        const test::ProcessResult result =
            c.fromInput ? drawWithInput(path(c.list), arguments) : draw(arguments);
        ASSERT_EQ(result.exitStatus, 0) << "case: " << c.name << "\n" << result.err;
        EXPECT_EQ(result.err, "") << "case: " << c.name;
        const std::vector<std::string> results = printed(result.out, c.format);
        ASSERT_EQ(results.size(), c.results) << "case: " << c.name << "\n" << result.out;

        // Each printed entry is one line of the list, and no line more often than it is there.
        const EntryList list(QByteArray::fromStdString(readFile(path(c.list))));
        // The multiset holds each line as many times as it occurs and gives one copy up per match,
        // so crlf.txt's "Ann" may be printed at most twice and every other line at most once.
        std::multiset<std::string> left;
        for (std::uint64_t i = 0; i < list.size(); ++i)
            left.insert(std::string(list.entry(i)));
        for (const std::string& r : results) {
            const auto found = left.find(r);
            ASSERT_NE(found, left.end()) << "case: " << c.name << ": " << r;
            left.erase(found);
        }

        const DrawReceipt receipt =
            DrawReceipt::fromJson(QByteArray::fromStdString(readFile(receiptPath)));
        EXPECT_EQ(receiptResults(receipt), results) << "case: " << c.name;
        EXPECT_EQ(receipt.inputSha256, list.sha256()) << "case: " << c.name;
        // A nullopt difference means the receipt, checked against this list, is consistent.
        EXPECT_EQ(receiptDifference(receipt, &list), std::nullopt) << "case: " << c.name;
        // Counted from the values used: at most the entropy and 64 bits.
        const double bits = double(receipt.values.size()) *
                            std::log2(double(receipt.valueMax - receipt.valueMin + 1));
        EXPECT_LE(bits, receipt.shape.entropy() + 64) << "case: " << c.name;
        EXPECT_GE(bits, receipt.shape.entropy()) << "case: " << c.name;
        // An exact comparison of doubles, so the receipt's bits must be computed by this same
        // product.
        EXPECT_EQ(receipt.bits, bits) << "case: " << c.name;

        // The receipt is verified against the list it was drawn from, which must give one line
        // containing " holds: its ".
        const test::ProcessResult verified = draw({"--verify", receiptPath, path(c.list)});
        EXPECT_EQ(verified.exitStatus, 0) << "case: " << c.name << "\n" << verified.err;
        EXPECT_EQ(linesOf(verified.out).size(), 1u) << "case: " << c.name;
        EXPECT_NE(verified.out.find(" holds: its "), std::string::npos) << verified.out;
    }
}

TEST_F(DrawFair, lotteryRangeAndPasswords_drawTheirNumbersAndCharacters)
{
    // Six of 49 in batches of up to 1000: one request, for what the draw takes and a little.
    const test::ProcessResult lottery = draw({"-s", "Lines", "--pick", "6", "--range", "1..49"});
    ASSERT_EQ(lottery.exitStatus, 0) << lottery.err;
    std::set<int> numbers;
    for (const std::string& n : linesOf(lottery.out))
        numbers.insert(std::stoi(n));
    EXPECT_EQ(numbers.size(), 6u) << lottery.out;
    EXPECT_GE(*numbers.begin(), 1);
    EXPECT_LE(*numbers.rbegin(), 49);
    // received() records every request since the fixture was built, and nothing else has been sent
    // in this test.
    auto requests = server->received();
    ASSERT_EQ(requests.size(), 1u);
    // log2(49 * 48 * ... * 44) = 33.2 bits and at most 63 kept: 13 values of 8 bits at most.
    EXPECT_LE(std::stoi(requests[0].query.substr(2)), 13);
    // At least 5, because 33.2 bits need ceil(33.2 / 8) = 5 values of 8 bits.
    EXPECT_GE(std::stoi(requests[0].query.substr(2)), 5);

    const test::ProcessResult hundred =
        draw({"-s", "Wide", "--shuffle", "--range", "-50..49", "-f", "csv"});
    ASSERT_EQ(hundred.exitStatus, 0) << hundred.err;
    std::vector<int> order;
    for (const std::string& n : printed(hundred.out, "csv"))
        order.push_back(std::stoi(n));
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), -50);
    EXPECT_EQ(sorted, expected);
    // An ascending order shows no shuffling took place; a random permutation is ascending with a
    // chance of only 1 in 100!.
    EXPECT_NE(order, expected);

    // A range wider than the service's values takes several values a number.
    const test::ProcessResult wide =
        draw({"-s", "Lines", "--range", "-1000000000000..1000000000000", "-n", "50"});
    ASSERT_EQ(wide.exitStatus, 0) << wide.err;
    std::set<long long> far;
    for (const std::string& n : linesOf(wide.out)) {
        EXPECT_LE(std::llabs(std::stoll(n)), 1000000000000LL) << n;
        far.insert(std::stoll(n));
    }
    // Fifty distinct numbers are expected, since a repeat among 50 draws from about 2·10^12 values
    // is very unlikely. A spread greater than 10^12 shows the numbers reach across the range and
    // do not crowd one end.
    EXPECT_EQ(far.size(), 50u);
    EXPECT_GT(*far.rbegin() - *far.begin(), 1000000000000LL);

    // All six faces are expected to appear among 600 rolls. Because the map orders single-digit
    // strings numerically, a first key of "1" and a last key of "6" together with six keys mean no
    // face lies outside 1..6.
    const test::ProcessResult dice = draw({"--range", "1..6", "-n", "600", "-f", "json"});
    ASSERT_EQ(dice.exitStatus, 0) << dice.err;
    std::map<std::string, int> faces;
    for (const std::string& face : printed(dice.out, "json"))
        ++faces[face];
    EXPECT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces.begin()->first, "1");
    EXPECT_EQ(faces.rbegin()->first, "6");

    // Characters outside ASCII and Latin-1 are characters all the same.
    const QString alphabet = QStringLiteral("αβγ01€🎲");
    const test::ProcessResult passwords =
        draw({"--string", "12", "-n", "4", "--alphabet", alphabet.toStdString()});
    ASSERT_EQ(passwords.exitStatus, 0) << passwords.err;
    const std::vector<std::string> strings = linesOf(passwords.out);
    ASSERT_EQ(strings.size(), 4u);
    std::set<char32_t> seen;
    for (const std::string& s : strings) {
        const QList<uint> characters = QString::fromStdString(s).toUcs4();
        EXPECT_EQ(characters.size(), 12) << s;
        for (const uint c : characters) {
            EXPECT_TRUE(alphabet.toUcs4().contains(c)) << s;
            seen.insert(c);
        }
    }
    // 48 characters drawn from seven should show at least five distinct ones.
    EXPECT_GE(seen.size(), 5u);
    const test::ProcessResult defaults = draw({"--string", "20", "-n", "2", "-f", "json"});
    ASSERT_EQ(defaults.exitStatus, 0) << defaults.err;
    for (const std::string& s : printed(defaults.out, "json")) {
        // size() counts bytes, so a size of 20 together with isalnum shows the default alphabet is
        // single-byte ASCII letters and digits.
        EXPECT_EQ(s.size(), 20u);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(c); })) << s;
    }
}

TEST_F(DrawFair, receipts_ofEveryMode_verify_andTamperedOnesSayTheFirstDifference)
{
    const std::string receiptPath = path("receipt.json");
    // The modes cover numbers from a range, a lottery pick, strings with a non-ASCII character and
    // a shuffled range, none of which involves a list.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--range", "1..6", "-n", "30"},
          {"--pick", "6", "--range", "1..49"},
          {"--string", "8", "-n", "3", "--alphabet", "xyzé"},
          {"-s", "Wide", "--shuffle", "--range", "1..20"}}) {
        std::vector<std::string> arguments = mode;
        arguments.insert(arguments.end(), {"--receipt", receiptPath});
        const test::ProcessResult result = draw(arguments);
        ASSERT_EQ(result.exitStatus, 0) << mode[0] << "\n" << result.err;
        const DrawReceipt receipt =
            DrawReceipt::fromJson(QByteArray::fromStdString(readFile(receiptPath)));
        EXPECT_EQ(receiptResults(receipt), linesOf(result.out)) << mode[0];
        EXPECT_LE(receipt.bits, receipt.entropy + 64) << mode[0];
        EXPECT_FALSE(receipt.time.isEmpty());
        const test::ProcessResult verified = draw({"--verify", receiptPath});
        EXPECT_EQ(verified.exitStatus, 0) << mode[0] << "\n" << verified.err;
        // A list given to a receipt of no list is refused.
        EXPECT_EQ(draw({"--verify", receiptPath, path("names.txt")}).exitStatus, 2) << mode[0];
    }

    // A pick of 3 from names.txt; this receipt is the base that every tampering case starts from.
    ASSERT_EQ(draw({"--pick", "3", path("names.txt"), "--receipt", receiptPath}).exitStatus, 0);
    const QJsonObject original =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(receiptPath))).object();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> tamper;
        const char* list;
        const char* difference;
    };
    // toArray returns a copy, so the array is changed and then written back into the object.
    const auto value = [](QJsonObject& o, int i, qint64 v) {
        QJsonArray values = o["values"].toArray();
        values[i] = v;
        o["values"] = values;
    };
    const Case cases[] = {
        {"valueChanged",
         [&](QJsonObject& o) { value(o, 0, 255 - o["values"].toArray()[0].toInteger()); },
         "names.txt", "result 1 is \""},
        {"valueOutsideTheLimits", [&](QJsonObject& o) { value(o, 2, 256); }, "names.txt",
         "value 3, 256, lies outside the limits 0 to 255 of service \"Lines\""},
        {"anotherList", [](QJsonObject&) {}, "crlf.txt", "the list given is another"},
        {"resultChanged",
         [](QJsonObject& o) {
             QJsonArray results = o["results"].toArray();
             results[1] = "Zed";
             o["results"] = results;
         },
         "names.txt", "result 2 is \"Zed\", but its values give \""},
        {"notAReceipt", [](QJsonObject& o) { o.remove("values"); }, "names.txt",
         "it is no receipt of a draw: \"values\" is missing"},
    };
    // Each case starts from a fresh copy of the original, so tamperings never add up.
    for (const Case& c : cases) {
        QJsonObject tampered = original;
        c.tamper(tampered);
        const std::string tamperedPath = path("tampered.json");
        writeFile("tampered.json", QJsonDocument(tampered).toJson().toStdString());
        const test::ProcessResult result = draw({"--verify", tamperedPath, path(c.list)});
        // A failed verification exits with 1, prints nothing on standard output and writes exactly
        // one line naming the first difference.
        EXPECT_EQ(result.exitStatus, 1) << "case: " << c.name << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "case: " << c.name;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << "case: " << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find(c.difference), std::string::npos) << "case: " << c.name << "\n"
                                                                    << result.err;
    }
    // A receipt of a list verified without the list asks for it.
    const test::ProcessResult noList = drawWithInput("/dev/null", {"--verify", receiptPath});
    EXPECT_EQ(noList.exitStatus, 1) << noList.err;
    EXPECT_NE(noList.err.find("the list given is another"), std::string::npos) << noList.err;
}

TEST_F(DrawFair, refusals_areOneSentence_printNothing_andSendNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* sentence;
    };
    // Status 1 marks refusals of the input or the environment, and 2 marks usage errors. "ine 2"
    // matches whatever capitalisation the sentence uses.
    const Case cases[] = {
        {"pickMoreThanTheList",
         {"--pick", "11", path("names.txt")},
         1,
         "--pick 11 asks for more entries than the 10 of "},
        {"emptyList", {"--shuffle", path("empty.txt")}, 1, "holds no entries to draw"},
        {"missingList", {"--pick", "2", path("missing.txt")}, 1, "Cannot read the list "},
        {"notUtf8ForJson",
         {"--shuffle", path("latin1.txt"), "-f", "json"},
         1,
         "ine 2 of the list "},
        {"pickMoreThanTheRange", {"--pick", "7", "--range", "1..6"}, 2, "--pick 7 asks for more"},
        {"repeatedCharacter",
         {"--string", "8", "--alphabet", "abca"},
         2,
         "--alphabet holds \"a\" twice"},
        {"emptyAlphabet", {"--string", "8", "--alphabet", ""}, 2, "needs at least one character"},
        {"receiptInAMissingFolder",
         {"--range", "1..6", "--receipt", path("no/such/folder/r.json")},
         1,
         "Cannot write the receipt "},
        {"oneValueService",
         {"-s", "Single", "--range", "1..6"},
         1,
         "a fair draw needs at least two"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult result = draw(c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << "case: " << c.name << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "case: " << c.name;
        const std::vector<std::string> lines = linesOf(result.err);
        ASSERT_FALSE(lines.empty()) << "case: " << c.name;
        // rfind at position 0 checks that the line starts with the program's prefix.
        EXPECT_EQ(lines[0].rfind("quenlar-draw: ", 0), 0u) << "case: " << c.name;
        EXPECT_NE(lines[0].find(c.sentence), std::string::npos) << "case: " << c.name << "\n"
                                                                << result.err;
        // A usage error adds the usage line; anything else is the sentence alone.
        EXPECT_EQ(lines.size(), c.status == 2 ? 2u : 1u) << "case: " << c.name;
    }
    // None of the refusals sent a request, so each one is decided before the service is contacted.
    EXPECT_EQ(server->received().size(), 0u);
}

TEST_F(DrawFair, aValueOutsideTheLimitsOrNoWholeNumber_endsTheDrawNamingServiceAndValue)
{
    // -b 4 asks for batches of four, so the single request returns all of /outside's values and
    // the error counts positions from 1.
    const test::ProcessResult outside = draw({"-s", "Outside", "--range", "1..6", "-b", "4"});
    EXPECT_EQ(outside.exitStatus, 1);
    EXPECT_EQ(outside.err, "quenlar-draw: service \"Outside\": Value 3 of the batch, 300, lies "
                           "outside the service's value limits 0 to 255\n");
    const test::ProcessResult fraction = draw({"-s", "Fraction", "--shuffle", path("names.txt")});
    EXPECT_EQ(fraction.exitStatus, 1);
    EXPECT_EQ(fraction.err, "quenlar-draw: service \"Fraction\": Value 3 of the batch, \"4.5\", "
                            "is no whole number\n");
}

TEST_F(DrawFair, aServiceFailingMidShuffle_printsWhatWasDrawn_thenOneLine_andNoReceipt)
{
    // 1,000 entrants take some 1,070 values: ten batches of 100 give most of the order.
    const std::string receiptPath = path("receipt.json");
    // Ten batches of 100 give 1000 values, fewer than the draw needs, so the eleventh request gets
    // 503. More than 700 printed entries show that entries are printed as soon as they are
    // decided.
    const test::ProcessResult result = draw(
        {"-s", "Failing", "-b", "100", "--shuffle", path("many.txt"), "--receipt", receiptPath});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("503"), std::string::npos) << result.err;
    const std::vector<std::string> drawn = linesOf(result.out);
    EXPECT_GT(drawn.size(), 700u);
    EXPECT_LT(drawn.size(), 1000u);
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), drawn.size());
    for (const std::string& entry : drawn)
        EXPECT_EQ(entry.rfind("entrant ", 0), 0u) << entry;
    // A draw that fails writes no receipt, even for the part it did print.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(receiptPath)));
}

TEST_F(DrawFair, receipt_namesTheRequestsAsTheCatalogueWritesThem_neverTheKey)
{
    // The variable is set only while the test runs, for the draw started inside it.
    const test::ScopedVariable key("QUENLAR_TEST_DRAW_KEY", QString::fromLatin1(kKey));
    const std::string receiptPath = path("receipt.json");
    const test::ProcessResult result =
        draw({"-s", "Keyed", "--shuffle", path("many.txt"), "--receipt", receiptPath});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string text = readFile(receiptPath);
    // A plain text search, so the key may not appear anywhere in the receipt, in any field.
    EXPECT_EQ(text.find(kKey), std::string::npos);
    const DrawReceipt receipt = DrawReceipt::fromJson(QByteArray::fromStdString(text));
    // Ten values a request: every request the draw sent, each named with its placeholder.
    const auto requests = server->received();
    // The receipt holds one record for each request the server received.
    ASSERT_EQ(receipt.requests.size(), requests.size());
    ASSERT_GT(requests.size(), 1u);
    for (const ReceiptRequest& r : receipt.requests) {
        EXPECT_EQ(r.method, "get");
        EXPECT_TRUE(r.address.contains(QStringLiteral("key=%env:QUENLAR_TEST_DRAW_KEY%")))
            << r.address.toStdString();
    }
    // The key really was substituted into the query that was sent; only the receipt leaves it out.
    EXPECT_NE(requests[0].query.find(kKey), std::string::npos);
}

TEST_F(DrawFair, dryRun_ofAShuffle_tellsWhatItWouldAskFor_andSendsNothing)
{
    const test::ProcessResult result =
        draw({"-s", "Lines", "--shuffle", path("many.txt"), "--dry-run"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // log2(1000!) = 8529.4 bits in 8-bit values: 1067 at least, and a few more.
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    // At least 1067 values in batches of at most 1000 need two requests.
    EXPECT_EQ(lines[1], "requests   2");
    // substr(11) skips the label column and its padding, 11 characters wide as in "requests   ".
    const int values = std::stoi(lines[2].substr(11));
    EXPECT_GE(values, 1067);
    EXPECT_LE(values, 1076);
    EXPECT_EQ(server->received().size(), 0u);
}

} // namespace
} // namespace quenlar
