// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw's parts: number texts, the command line, the catalogue
// check, the inspection of one reply, the figures of --stats, values into the output and the
// tool's requests (time limit, waiting, Ctrl+C).
#include "tools/quenlar_draw/DrawTool.h"

#include "platform/ForwardingHttpRequest.h"
#include "random_source/Error.h"
#include "random_source/ServiceCheck.h"
#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tools/quenlar_draw/DrawOptions.h"
#include "tools/quenlar_draw/NumberText.h"
#include "tools/quenlar_draw/Progress.h"
#include "tools/quenlar_draw/ReplyStages.h"
#include "tools/quenlar_draw/StatsReport.h"
#include "tools/quenlar_draw/ValueWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>

namespace quenlar::draw {
namespace {

using test::kindOf;

// ---------------------------------------------------------------- number texts

TEST(NumberText, shortestText_isExactAndUsesAPeriodWhateverTheLocale)
{
    const QLocale before;
    // German uses a comma as its decimal separator, so any number text built through the default
    // Qt locale would come out as "0,5" here; the checks below show that shortestText never takes
    // that path.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the C locale is tested then
    EXPECT_EQ(shortestText(0.5), "0.5");
    // 53/255 is a byte value scaled to 0..1, and its shortest exact text needs 17 significant
    // digits, more than a fixed precision of 15 would keep.
    EXPECT_EQ(shortestText(53.0 / 255.0), "0.20784313725490197");
    EXPECT_EQ(shortestText(0.0), "0");
    EXPECT_EQ(shortestText(1.0), "1");
    // The fixed seed 11 makes the thousand values the same on every run, so a failing value can be
    // reproduced from its printed text.
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < 1000; ++i) {
        const double value = uniform(generator);
        const std::string text = shortestText(value);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // The text is read back with the C locale, whose separator is a period, and must give the
        // very same double: the text is exact, not just close.
        EXPECT_EQ(QLocale::c().toDouble(QString::fromStdString(text)), value) << text;
    }
    // The C library locale is reset to "C" rather than to its earlier value, which was not saved;
    // the Qt default is restored from the copy taken first.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}

TEST(NumberText, wholeText_plainDigitsAsTheWindowLists)
{
    EXPECT_EQ(wholeText(0.0), "0");
    // Negative zero is written as "0", not "-0".
    EXPECT_EQ(wholeText(-0.0), "0");
    EXPECT_EQ(wholeText(1000000.0), "1000000");
    EXPECT_EQ(wholeText(-42.0), "-42");
    // 999999999999999 is the largest whole number still below 1e15 and is written as plain digits;
    // from 1e15 on, the text switches to exponent form, the same threshold wholeBefore uses
    // further down.
    EXPECT_EQ(wholeText(999999999999999.0), "999999999999999");
    EXPECT_EQ(wholeText(1e15), "1e+15");
}

TEST(NumberText, jsonAndCsv)
{
    const struct {
        const char* text;
        bool number;
    } json[] = {{"0", true},   {"-12", true},  {"0.5", true}, {"1e-5", true}, {"2E+3", true},
                {"", false},   {"01", false},  {"1.", false}, {".5", false},  {"+1", false},
                {" 1", false}, {"0x1", false}, {"1e", false}, {"nan", false}, {"-", false}};
    // The table follows the JSON number grammar: a leading zero before further digits, a trailing
    // or leading period, a plus sign, a space, hex, a bare exponent, "nan" and a lone minus are
    // all refused.
    for (const auto& c : json)
        EXPECT_EQ(isJsonNumber(QString::fromLatin1(c.text)), c.number) << "case: " << c.text;
    EXPECT_EQ(jsonString(u"a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    // A field with neither comma nor quote is left bare; one with a comma is quoted, and a quote
    // inside a field is doubled.
    EXPECT_EQ(csvField(u"12"), "12");
    EXPECT_EQ(csvField(u"1,5"), "\"1,5\"");
    EXPECT_EQ(csvField(u"say \"hi\""), "\"say \"\"hi\"\"\"");
}

// ---------------------------------------------------------------- the command line

DrawOptions parse(std::initializer_list<const char*> arguments)
{
    // The program's name comes first, as on a real command line, so the arguments proper follow
    // it.
    QStringList list{QStringLiteral("quenlar-draw")};
    for (const char* a : arguments)
        list << QString::fromUtf8(a);
    // parseDrawOptions throws UsageError for a line it refuses, which the bad-lines test catches;
    // here the parsed options are handed back for inspection.
    return parseDrawOptions(list);
}

TEST(DrawOptions, goodCommandLines)
{
    // An empty command line shows the defaults: a draw of ten numbers of accuracy 1 written as
    // lines, with no batch length and no multiplier given.
    const DrawOptions defaults = parse({});
    EXPECT_EQ(defaults.mode, DrawMode::Numbers);
    EXPECT_EQ(defaults.count, 10);
    EXPECT_EQ(defaults.accuracy, 1);
    // length and multiplier are tested as booleans, so they are optional values left unset when
    // the option is absent.
    EXPECT_FALSE(defaults.length);
    EXPECT_FALSE(defaults.multiplier);
    EXPECT_EQ(defaults.format, OutputFormat::Lines);

    const DrawOptions draw =
        parse({"-s", "Local JSON", "-n", "0", "-a", "3", "-b", "500", "-m", "6.5", "-f", "csv"});
    EXPECT_EQ(draw.service, "Local JSON");
    EXPECT_EQ(draw.count, 0);
    EXPECT_EQ(draw.accuracy, 3);
    EXPECT_EQ(draw.length, 500);
    EXPECT_EQ(draw.multiplier, 6.5);
    EXPECT_EQ(draw.format, OutputFormat::Csv);

    // "-5..5" starts with a minus yet is taken as the value of --range, not as an option;
    // "--format=json" shows the form with an equals sign.
    const DrawOptions range = parse({"--range", "-5..5", "--format=json"});
    EXPECT_EQ(range.mode, DrawMode::Range);
    EXPECT_EQ(range.rangeLow, -5);
    EXPECT_EQ(range.rangeHigh, 5);

    // A count of a million is accepted for --raw --binary, which writes bytes rather than one
    // value a line.
    const DrawOptions bytes = parse({"--raw", "--binary", "-n", "1000000"});
    EXPECT_EQ(bytes.mode, DrawMode::Raw);
    EXPECT_TRUE(bytes.binary);
    EXPECT_EQ(parse({"--list"}).mode, DrawMode::List);
    EXPECT_EQ(parse({"--check", "-a", "2"}).mode, DrawMode::Check);
    EXPECT_EQ(parse({"--inspect", "--catalogue", "x.xml"}).cataloguePath, "x.xml");

    // --max-wait defaults to 10 seconds, and 0 is accepted, unlike --timeout, which needs 1 or
    // more.
    EXPECT_EQ(defaults.maxWaitSeconds, 10);
    EXPECT_EQ(parse({"--max-wait", "0"}).maxWaitSeconds, 0);
    const DrawOptions store = parse({"--store-key", "RANDOM_ORG_API_KEY"});
    EXPECT_EQ(store.mode, DrawMode::StoreKey);
    EXPECT_EQ(store.keyName, "RANDOM_ORG_API_KEY");
    EXPECT_EQ(parse({"--forget-key=my.key-1"}).keyName, "my.key-1");
    EXPECT_EQ(parse({"--forget-key=my.key-1"}).mode, DrawMode::ForgetKey);
    EXPECT_EQ(parse({"--raw", "--max-wait=600"}).maxWaitSeconds, 600);

    const DrawOptions stats =
        parse({"--stats", "-n", "5000", "-a", "3", "-b", "100", "-f", "json"});
    EXPECT_EQ(stats.mode, DrawMode::Stats);
    EXPECT_EQ(stats.count, 5000);
    EXPECT_EQ(stats.accuracy, 3);
    EXPECT_EQ(stats.length, 100);
    EXPECT_EQ(stats.format, OutputFormat::Json);

    // A shuffle takes at most one list path; given none, or "-", the path is "-".
    const DrawOptions shuffle = parse({"--shuffle", "names.txt", "--receipt", "r.json"});
    EXPECT_EQ(shuffle.mode, DrawMode::Shuffle);
    EXPECT_EQ(shuffle.listPath, "names.txt");
    EXPECT_EQ(shuffle.receiptPath, "r.json");
    EXPECT_FALSE(shuffle.ranged);
    EXPECT_EQ(parse({"--shuffle"}).listPath, "-");
    EXPECT_EQ(parse({"--shuffle", "-"}).listPath, "-");
    // --pick with --range draws from the numbers of the range instead of a list, so ranged is set
    // and the list path stays empty.
    const DrawOptions lottery = parse({"--pick", "6", "--range", "1..49", "-f", "csv"});
    EXPECT_EQ(lottery.mode, DrawMode::Pick);
    EXPECT_EQ(lottery.pick, 6u);
    EXPECT_TRUE(lottery.ranged);
    EXPECT_EQ(lottery.rangeHigh, 49);
    EXPECT_EQ(lottery.listPath, "");
    // A bare argument after --pick is the list of entrants, and options may still follow it.
    const DrawOptions winners = parse({"--pick", "3", "entrants.txt", "--max-wait", "60"});
    EXPECT_EQ(winners.listPath, "entrants.txt");
    EXPECT_EQ(winners.maxWaitSeconds, 60);
    const DrawOptions passwords = parse({"--string", "20", "-n", "5"});
    EXPECT_EQ(passwords.mode, DrawMode::Strings);
    EXPECT_EQ(passwords.stringLength, 20);
    EXPECT_EQ(passwords.count, 5);
    // With no --alphabet, --string uses the default alphabet, which holds 62 characters.
    EXPECT_EQ(passwords.alphabet, defaultAlphabet());
    EXPECT_EQ(defaultAlphabet().size(), 62);
    EXPECT_EQ(parse({"--string", "4", "--alphabet", "0123456789"}).alphabet, "0123456789");
    // --verify takes the receipt's path as its value and an optional list path as a bare argument
    // after it.
    const DrawOptions verify = parse({"--verify", "r.json", "names.txt"});
    EXPECT_EQ(verify.mode, DrawMode::Verify);
    EXPECT_EQ(verify.verifyPath, "r.json");
    EXPECT_EQ(verify.listPath, "names.txt");
    EXPECT_EQ(parse({"--verify", "r.json"}).listPath, "");
    EXPECT_EQ(parse({"--range", "1..6", "--receipt", "dice.json"}).receiptPath, "dice.json");

    // --timeout is unset unless given; the ToolRequests test shows that the catalogue's time limit
    // then applies.
    EXPECT_FALSE(defaults.timeout);
    EXPECT_EQ(parse({"--timeout", "90"}).timeout, 90);
    EXPECT_EQ(parse({"--inspect", "--timeout", "5"}).timeout, 5);
}

TEST(DrawOptions, badCommandLines_sayWhatIsWrong)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* message;
    };
    // Each message is only a piece of the full text, matched with contains. Worked limits:
    // 3000000000 is above the int32 maximum 2147483647; the range from the int64 minimum to its
    // maximum holds 2^64 numbers; 4000000000 characters times 4000000000 strings is 1.6e19, more
    // than a signed 64-bit count holds.
    const Case cases[] = {
        {{"--frobnicate"}, "Unknown option 'frobnicate'"},
        {{"-n", "-1"}, "--count needs a whole number of 0 or more, not \"-1\""},
        {{"-n", "abc"}, "--count needs a whole number of 0 or more, not \"abc\""},
        {{"-n"}, "Missing value after '-n'"},
        {{"-a", "0"}, "--accuracy needs a whole number of 1 or more, not \"0\""},
        {{"-a", "3000000000"}, "--accuracy 3000000000 is too large"},
        {{"-b", "0"}, "--length needs a whole number of 1 or more"},
        {{"-m", "six"}, "--multiplier needs a number, not \"six\""},
        {{"-m", "inf"}, "--multiplier needs a number"},
        {{"-r", "6"}, "--range needs two whole numbers LO..HI, not \"6\""},
        {{"-r", "1..x"}, "--range needs two whole numbers"},
        {{"-r", "6..1"}, "--range 6..1 is empty"},
        {{"-f", "xml"}, "--format is lines, csv or json, not \"xml\""},
        {{"--raw", "--range", "1..6"}, "exclude each other"},
        {{"--list", "--inspect"}, "exclude each other"},
        {{"--binary"}, "--binary goes with --raw"},
        {{"--raw", "--binary", "-f", "json"}, "--binary writes bytes"},
        {{"--raw", "-m", "6"}, "--multiplier scales drawn numbers"},
        {{"--range", "1..6", "-a", "2"}, "--accuracy does not apply"},
        {{"--list", "-n", "5"}, "--count goes with a draw"},
        {{"--max-wait", "-1"}, "--max-wait needs a whole number of 0 or more, not \"-1\""},
        {{"--max-wait", "soon"}, "--max-wait needs a whole number of 0 or more"},
        {{"--max-wait", "3000000000"}, "--max-wait 3000000000 is too large"},
        {{"--inspect", "--max-wait", "5"}, "--max-wait goes with a draw"},
        {{"--list", "--dry-run"}, "--dry-run goes with a draw"},
        {{"--dry-run", "-f", "json"}, "--dry-run prints its own lines, not --format"},
        {{"--stats", "--raw"}, "exclude each other"},
        {{"--stats", "--range", "1..6"}, "exclude each other"},
        {{"--stats", "--inspect"}, "exclude each other"},
        {{"--stats", "--list"}, "exclude each other"},
        {{"--stats", "--check"}, "exclude each other"},
        {{"--stats", "--binary"}, "--binary goes with --raw"},
        {{"--stats", "-m", "6"}, "--multiplier scales drawn numbers"},
        {{"seven"}, "unexpected argument \"seven\""},
        {{"--shuffle", "a.txt", "b.txt"}, "unexpected argument \"b.txt\""},
        {{"--shuffle", "--range", "1..6", "a.txt"}, "unexpected argument \"a.txt\""},
        {{"--string", "8", "a.txt"}, "unexpected argument \"a.txt\""},
        {{"--shuffle", "--pick", "3"}, "--shuffle, --pick, --string and --verify exclude each"},
        {{"--string", "8", "--verify", "r.json"}, "exclude each other"},
        {{"--shuffle", "--raw"}, "--shuffle and --raw exclude each other"},
        {{"--pick", "2", "--stats"}, "--pick and --stats exclude each other"},
        {{"--string", "8", "--range", "1..6"}, "--string and --range exclude each other"},
        {{"--verify", "r.json", "--range", "1..6"}, "--verify and --range exclude each other"},
        {{"--pick", "0"}, "--pick needs a whole number of 1 or more, not \"0\""},
        {{"--pick", "x"}, "--pick needs a whole number of 1 or more"},
        {{"--pick", "7", "--range", "1..6"},
         "--pick 7 asks for more than the 6 numbers of --range 1..6"},
        {{"--pick", "100000001", "--range", "1..1000000000"},
         "more than the 100000000 a draw holds"},
        {{"--shuffle", "--range", "1..100000001"}, "holds 100000001 numbers, more than"},
        {{"--shuffle", "-n", "5"}, "--count does not apply"},
        {{"--pick", "2", "-n", "5"}, "--count does not apply"},
        {{"--shuffle", "-a", "2"}, "--accuracy does not apply: --shuffle"},
        {{"--string", "8", "-m", "6"}, "--multiplier scales drawn numbers"},
        {{"--string", "0"}, "--string needs a whole number of 1 or more, not \"0\""},
        {{"--string", "8", "--alphabet", ""}, "--alphabet needs at least one character"},
        {{"--string", "8", "--alphabet", "abcb"}, "--alphabet holds \"b\" twice"},
        {{"--string", "4", "--alphabet", "\xF0\x9F\x8E\xB2x\xF0\x9F\x8E\xB2"}, "twice"},
        {{"--string", "4000000000", "-n", "4000000000"}, "more characters than a draw can count"},
        {{"--alphabet", "abc"}, "--alphabet goes with --string"},
        {{"--string", "4", "--alphabet", "ab\n"}, "--alphabet holds the control character U+000a"},
        {{"--string", "4", "--alphabet", "a\tb"}, "control character U+0009"},
        {{"--receipt", "r.json"}, "--receipt goes with --shuffle, --pick, --range or --string"},
        {{"--raw", "--receipt", "r.json"}, "--receipt goes with"},
        {{"--range", "1..6", "--receipt", ""}, "--receipt needs a file"},
        {{"--range", "1..6", "--receipt", "r.json", "--dry-run"}, "--dry-run draws nothing"},
        {{"--range", "-9223372036854775808..9223372036854775807"}, "holds 2^64 numbers"},
        {{"--verify", ""}, "--verify needs the receipt's file"},
        {{"--verify", "r.json", "a.txt", "b.txt"}, "unexpected argument \"b.txt\""},
        {{"--verify", "r.json", "-s", "2"},
         "--verify goes with a receipt and its list alone, not "
         "with --service"},
        {{"--verify", "r.json", "-f", "json"}, "not with --format"},
        {{"-s", ""}, "--service needs an index or a name, not an empty text"},
        {{"--store-key", ""}, "--store-key needs the NAME of %env:NAME%, not an empty text"},
        {{"--forget-key", "A%B"}, "--forget-key \"A%B\": a key's name holds no %"},
        {{"--store-key", "A\tB"}, "a key's name holds no % and no control character"},
        {{"--store-key", "K", "-s", "2"}, "--store-key goes alone, not with --service"},
        {{"--forget-key", "K", "--catalogue", "x.xml"},
         "--forget-key goes alone, not with "
         "--catalogue"},
        {{"--store-key", "K", "--timeout", "5"}, "--store-key goes alone, not with --timeout"},
        {{"--forget-key", "K", "--timeout=5"}, "--forget-key goes alone, not with --timeout"},
        {{"--store-key", "K", "--forget-key", "K"}, "exclude each other"},
        {{"--store-key", "K", "--list"}, "exclude each other"},
        {{"--timeout", "0"}, "--timeout needs a whole number of 1 or more, not \"0\""},
        {{"--timeout", "1.5"}, "--timeout needs a whole number of 1 or more, not \"1.5\""},
        {{"--timeout", "3000000000"}, "--timeout 3000000000 is too large"},
        {{"--list", "--timeout", "5"}, "--timeout limits requests: --list and --check send none"},
        {{"--check", "--timeout", "5"}, "--timeout limits requests"},
    };
    for (const Case& c : cases) {
        QString message;
        // Only UsageError is caught; any other exception escapes and fails the test on its own.
        try {
            parse(c.arguments);
        } catch (const UsageError& e) {
            message = e.message;
        }
        // A line that parses without an error leaves message empty, which contains no expected
        // text, so the check fails for it too; the failure names only the first argument of the
        // case.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
            << "case: " << *c.arguments.begin() << ": \"" << message.toStdString() << '"';
    }
}

// ---------------------------------------------------------------- the catalogue check

ServiceInfo goodService()
{
    // The address is never reached in these tests: checkService reads only the settings, and the
    // inspection and draws answer through fakes.
    ServiceInfo s =
        test::lineService(QStringLiteral("Good"), QStringLiteral("http://127.0.0.1:1/v"));
    s.RequestType = QStringLiteral("GET");
    // The rules are percent-encoded from=to pairs parted by ";": commas become line feeds and
    // spaces are removed; the failure texts below show that a rule without "=", or an empty rule,
    // does not decode.
    s.Replace = QStringLiteral("%2C=%0A;%20=");
    return s;
}

TEST(CatalogueCheck, warnsAboutEachSettingThatCannotWork)
{
    // change turns the good service into the case's bad one; accuracy is passed to checkService,
    // as some warnings depend on it.
    struct Case {
        const char* name;
        std::function<void(ServiceInfo&)> change;
        std::int32_t accuracy;
        const char* warning; // nullptr: none
    };
    // Each bad case expects exactly one warning, so a single wrong setting must not also set off
    // warnings for other settings.
    const Case cases[] = {
        {"good", [](ServiceInfo&) {}, 1, nullptr},
        {"good bytes ignore reader texts",
         [](ServiceInfo& s) {
             s.Method = ReadMethod::Bytes;
             s.BeginMark = QStringLiteral("x");
             s.Delimiter = QStringLiteral("%0");
         },
         1, nullptr},
        {"batch min above max",
         [](ServiceInfo& s) {
             // The first figure of Amount is the batch minimum and the second the maximum, as the
             // warning's wording shows.
             s.Amount = {10, 5};
         },
         1, "batch limits have min 10 above max 5"},
        {"accuracy above the largest batch",
         [](ServiceInfo& s) {
             // Batches hold at most 2 values while accuracy 3 needs 3 values for one number, so no
             // number could ever be drawn.
             s.Amount = {1, 2};
         },
         3, "fewer than the 3 one number needs"},
        {"equal value limits",
         [](ServiceInfo& s) {
             // With both value limits 7, their span is 0, and scaling a value divides by that
             // span.
             s.Number = {7, 7};
         },
         1, "every draw divides by zero"},
        {"span beyond 32 bits",
         [](ServiceInfo& s) {
             // The span of the full int32 range is 2^32 - 1, which does not fit in 32 bits.
             s.Number = {std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()};
         },
         1, "span of the value limits"},
        {"min times accuracy beyond 32 bits",
         [](ServiceInfo& s) {
             // -1500000000 times accuracy 2 is -3000000000, below the int32 minimum of
             // -2147483648.
             s.Number = {-1'500'000'000, 0};
         },
         2, "lower value limit -1500000000 times the accuracy 2"},
        {"begin position no number", [](ServiceInfo& s) { s.BeginMark = QStringLiteral("x"); }, 1,
         "the begin position \"x\" is no number"},
        {"end position empty", [](ServiceInfo& s) { s.EndMark.clear(); }, 1,
         "the end position \"\" is no number"},
        // Not above 0: the reader keeps the end of the reply and never converts it.
        {"end position far below 0", [](ServiceInfo& s) { s.EndMark = QStringLiteral("-1e12"); }, 1,
         nullptr},
        {"delimiter cut short", [](ServiceInfo& s) { s.Delimiter = QStringLiteral("%0A%"); }, 1,
         "the delimiter does not decode"},
        {"rule without equals", [](ServiceInfo& s) { s.Replace = QStringLiteral("%2C"); }, 1,
         "the replacement rules do not decode"},
        {"empty rule", [](ServiceInfo& s) { s.Replace = QStringLiteral("%2C=;"); }, 1,
         "the replacement rules do not decode"},
        {"request type", [](ServiceInfo& s) { s.RequestType = QStringLiteral("put"); }, 1,
         "the request type \"put\" is neither get nor post"},
    };
    for (const Case& c : cases) {
        ServiceInfo s = goodService();
        c.change(s);
        // An empty list means no warning; the good case and the end position at -1e12 must give
        // none.
        const QStringList warnings = checkService(s, c.accuracy);
        if (!c.warning) {
            EXPECT_TRUE(warnings.isEmpty())
                << "case: " << c.name << ": " << warnings.join(" | ").toStdString();
            continue;
        }
        // ASSERT rather than EXPECT: with the wrong number of warnings, warnings[0] below may not
        // exist.
        ASSERT_EQ(warnings.size(), 1)
            << "case: " << c.name << ": " << warnings.join(" | ").toStdString();
        EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.warning)))
            << "case: " << c.name << ": " << warnings[0].toStdString();
    }
}

// ---------------------------------------------------------------- the inspection

// A stream in memory, for what the tool writes.
class MemoryFile {
public:
    // open_memstream (POSIX) returns a stream that writes into a buffer it allocates and grows
    // itself, storing its address and length in m_data and m_size when the stream is flushed or
    // closed.
    MemoryFile()
        : m_file(open_memstream(&m_data, &m_size))
    {
    }
    // The stream is closed before the buffer is freed; the other order would leave the stream
    // pointing at freed memory.
    ~MemoryFile()
    {
        if (m_file)
            std::fclose(m_file);
        // m_data stays nullptr if nothing was ever flushed, and freeing nullptr does nothing.
        std::free(m_data);
    }
    // A copy would close the same stream and free the same buffer twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* file() { return m_file; }
    // The flush brings m_data and m_size up to date with every byte written so far; the text may
    // be taken more than once, and each call returns all of it.
    std::string text()
    {
        std::fflush(m_file);
        return std::string(m_data, m_size);
    }

private:
    // These are declared before m_file, so their initialisers run first; declared after it, they
    // would reset the pointer and size that open_memstream has just stored.
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

ServiceInfo jsonService()
{
    // The markers reader cuts the text between "data":[ and the next "]", removes spaces by rule
    // and splits at commas, with batches of 1 to 5 values.
    ServiceInfo s = goodService();
    s.Name = QStringLiteral("JSON");
    s.Method = ReadMethod::Markers;
    s.BeginMark = QStringLiteral("\"data\":[");
    s.EndMark = QStringLiteral("]");
    s.Delimiter = QStringLiteral("%2C");
    s.Replace = QStringLiteral("%20=");
    s.Amount = {1, 5};
    return s;
}

// Four signals: an error with its message, a wait in milliseconds, and two amounts left, one in
// bits and one in requests; the inspection cases show which of them a reply holds.
std::vector<ReplySignal> withSignals()
{
    return {{SignalKind::Error, "\"error\":", "\"message\":\"", "\"", {}, {}},
            {SignalKind::Wait, {}, "\"advisoryDelay\":", {}, {}, "ms"},
            {SignalKind::Left, {}, "\"bitsLeft\":", {}, {}, "bits"},
            {SignalKind::Left, {}, "\"requestsLeft\":", {}, {}, "requests"}};
}

// Each case feeds one HTTP status and body to a single inspected request and checks that the
// report shows the stage that fails, or that every stage succeeded.
TEST(Inspect, namesTheStageThatFails)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::function<void(ServiceInfo&)> change;
        bool succeeds;
        std::vector<std::string> shown;
    };
    // Traced for the good reply: the begin marker starts at character 2, counting from 1 after the
    // "{"; rule 1 removes the space in "1, 2", giving "1,2,3,4,5"; the comma delimiter splits it
    // into the 5 values asked for. A reply over several lines is quoted with \x0D\x0A escapes,
    // keeping the report one line a stage.
    const Case cases[] = {
        {"good reply",
         200,
         "{\"data\":[1, 2,3,4,5]}",
         [](ServiceInfo&) {},
         true,
         {"request     GET http://127.0.0.1:1/v?n=5", "reply       HTTP status 200",
          "the begin marker \"\\\"data\\\":[\" is at character 2",
          "rule 1      \"%20=\" gives \"1,2,3,4,5\"", "delimiter   \"%2C\" decodes to \",\"",
          "values      5 (5 asked for); the first 5: \"1\", "
          "\"2\", \"3\", \"4\", \"5\"",
          "scaled with the value limits 0 to 255", "result      every stage succeeded"}},
        {"throttle sentence",
         200,
         "The QRNG API is limited to 1 request per minute.",
         [](ServiceInfo&) {},
         false,
         {"cut         FAILED: the begin marker \"\"data\":[\" was not found in the reply "
          "\"The QRNG API is limited to 1 request per minute.\"",
          "failed at the stage \"cut\""}},
        {"error page over several lines",
         200,
         "<html>\r\n<h1>Busy</h1>\n</html>",
         [](ServiceInfo&) {},
         false,
         {"cut         FAILED: the begin marker \"\"data\":[\" was not found in the reply "
          "\"<html>\\x0D\\x0A<h1>Busy</h1>\\x0A</html>\"\n",
          "failed at the stage \"cut\""}},
        {"service unavailable",
         503,
         "busy",
         [](ServiceInfo&) {},
         false,
         {"reply       FAILED: HTTP status 503 is no success; the reply starts with \"busy\""}},
        {"empty body",
         200,
         "",
         [](ServiceInfo&) {},
         false,
         {"reply       FAILED: the reply is empty"}},
        {"end marker missing",
         200,
         "{\"data\":[1,2",
         [](ServiceInfo&) {},
         false,
         {"FAILED: the end marker \"]\" was not found in the reply \"{\"data\":[1,2\""}},
        {"delimiter never occurs",
         200,
         "{\"data\":[1;2;3;4;5]}",
         [](ServiceInfo&) {},
         false,
         {"delimiter   FAILED: the delimiter \",\" never occurs in the cleaned text \"1;2;3;4;5\": "
          "one value instead of the 5 asked for"}},
        {"value no number",
         200,
         "{\"data\":[1,2,x3,4,5]}",
         [](ServiceInfo&) {},
         false,
         {"numbers     FAILED: value 3, \"x3\", is no number"}},
        {"fewer values than asked",
         200,
         "{\"data\":[1,2]}",
         [](ServiceInfo&) {},
         false,
         {"values      FAILED: 2 values, fewer than the 5 asked for"}},
        {"rule that does not decode",
         200,
         "{\"data\":[1,2,3,4,5]}",
         [](ServiceInfo& s) { s.Replace = QStringLiteral("%20=;%2C"); },
         false,
         {"rule 2      FAILED: rule 2 of the replacement rules \"%20=;%2C\" has no \"=\""}},
        {"bytes as hex",
         200,
         std::string("\x00\x01\xfe\xff\x10", 5),
         [](ServiceInfo& s) { s.Method = ReadMethod::Bytes; },
         true,
         {"reply       00 01 fe ff 10", "values      5 (5 asked for); the first 5: 0, 1, 254, "
                                        "255, 16"}},
        {"post body",
         200,
         "{\"data\":[1,2,3,4,5]}",
         [](ServiceInfo& s) { s.RequestType = QStringLiteral("post"); },
         true,
         {"request     POST http://127.0.0.1:1/v", "body        \"n=5\""}},
        {"signals read",
         200,
         "{\"data\":[1,2,3,4,5],\"bitsLeft\":96800,\"advisoryDelay\":1500}",
         [](ServiceInfo& s) { s.Signals = withSignals(); },
         true,
         {"signal      <error> not in the reply", "signal      <wait unit=\"ms\"> \"1500\"",
          "signal      <left unit=\"bits\"> \"96800\"",
          "signal      <left unit=\"requests\"> not in the reply",
          "result      every stage succeeded"}},
        {"refusal in the service's words",
         200,
         "{\"error\":{\"code\":402,\"message\":\"Your daily \\\"bits\\\" are spent\"}}",
         [](ServiceInfo& s) { s.Signals = withSignals(); },
         false,
         {"signal      FAILED: <error> the service refused the request: \"Your daily \\\"bits\\\" "
          "are spent\"",
          "failed at the stage \"signal\""}},
    };
    for (const Case& c : cases) {
        ServiceInfo service = jsonService();
        c.change(service);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Services.xml"));
        ASSERT_TRUE(test::writeCatalogue(path, {service}));
        test::FakeHttpFactory fakes;
        // Each request the fake factory makes gets the case's status and body; text is the body
        // read as UTF-8. fakes.made keeps every request, so its calls can be checked afterwards.
        HttpRequestFactory factory = [&] {
            auto request = fakes.factory()();
            auto* fake = static_cast<test::FakeHttpRequest*>(request.get());
            fake->httpStatus = c.status;
            fake->body = QByteArray::fromStdString(c.body);
            fake->text = QString::fromUtf8(fake->body);
            return request;
        };
        // Output buffers on its own before writing into the memory stream, so flushOrThrow is
        // called below before the text is read.
        MemoryFile out;
        Output output(out.file());
        clsTrueRnd rnd(factory, std::make_shared<test::FakeEventPump>());
        rnd.ReplaceServices({service});
        // 5 is the number of values asked for, the "n=5" of the request and the "5 asked for" of
        // the report; the return value says whether every stage succeeded.
        const bool succeeded = inspectService({path, 1, service, 5}, rnd, output);
        // Without this flush, what Output still holds would be missing from the text read next.
        output.flushOrThrow();
        const std::string text = out.text();
        EXPECT_EQ(succeeded, c.succeeds) << "case: " << c.name << "\n" << text;
        for (const std::string& line : c.shown)
            EXPECT_NE(text.find(line), std::string::npos)
                << "case: " << c.name << ": no \"" << line << "\" in\n"
                << text;
        ASSERT_FALSE(fakes.made.empty()) << "case: " << c.name;
        // The first call recorded on the first request ends with " sync": the inspection sends its
        // request synchronously.
        EXPECT_TRUE(fakes.made[0]->calls.first().endsWith(" sync")) << "case: " << c.name;
    }
}

// ---------------------------------------------------------------- the figures of --stats

stats::Summary someFigures()
{
    // Both streams of the report start from these figures; each test then removes what it needs to
    // be missing.
    stats::Summary s;
    s.count = 1000;
    s.mean = 0.49;
    s.expectedMean = 0.5;
    s.chiSquare = 18.25;
    s.degreesOfFreedom = 19;
    s.pValue = 0.5;
    s.entropyBits = 4.3;
    s.maxEntropyBits = 8;
    return s;
}

TEST(StatsReport, missingFiguresAreUndefinedOrNull_piOnlyForTheBytesOfAByteService)
{
    for (const bool bytes : {true, false}) {
        // The service name holds quotes so the JSON writer's escaping is tested too; 2 is the
        // accuracy reported, and bytes says whether the service reads bytes.
        StatsReport report{QStringLiteral("Some \"service\""), 2, bytes, someFigures(),
                           someFigures()};
        // Only the raw stream gets a Monte Carlo estimate, and it is reported only when bytes is
        // true.
        report.raw.monteCarloPi = 3.125;
        report.raw.serialCorrelation = -0.25;
        // A drawn count of 1 with chi-square, p-value and entropy removed: JSON gives null, the
        // table "undefined" and CSV an empty field; the drawn serial correlation was never set and
        // comes out missing as well.
        report.drawn.count = 1;
        report.drawn.chiSquare.reset();
        report.drawn.pValue.reset();
        report.drawn.entropyBits.reset();
        report.drawn.exactModel = false;
        const std::string name = bytes ? "bytes" : "text";

        QJsonParseError error;
        const QJsonObject json =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(statsText(report, OutputFormat::Json)), &error)
                .object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "case: " << name;
        EXPECT_EQ(json["service"].toString(), "Some \"service\"") << "case: " << name;
        EXPECT_EQ(json["accuracy"].toInt(), 2) << "case: " << name;
        const QJsonObject raw = json["raw"].toObject();
        const QJsonObject drawn = json["drawn"].toObject();
        EXPECT_EQ(raw["count"].toInteger(), 1000) << "case: " << name;
        // outside is not set in someFigures and is reported as 0.
        EXPECT_EQ(raw["outside"].toInteger(), 0) << "case: " << name;
        EXPECT_EQ(raw["chiSquare"].toDouble(), 18.25) << "case: " << name;
        EXPECT_EQ(raw["degreesOfFreedom"].toInt(), 19) << "case: " << name;
        EXPECT_EQ(raw["serialCorrelation"].toDouble(), -0.25) << "case: " << name;
        EXPECT_EQ(raw.contains("monteCarloPi"), bytes) << "case: " << name;
        if (bytes) {
            EXPECT_EQ(raw["monteCarloPi"].toDouble(), 3.125) << "case: " << name;
        }
        // The drawn numbers never carry a Monte Carlo figure, even when the service reads bytes.
        EXPECT_FALSE(drawn.contains("monteCarloPi")) << "case: " << name;
        for (const char* key :
             {"chiSquare", "degreesOfFreedom", "pValue", "entropyBits", "serialCorrelation"})
            EXPECT_TRUE(drawn[QLatin1String(key)].isNull()) << "case: " << name << ": " << key;
        EXPECT_EQ(drawn["count"].toInteger(), 1) << "case: " << name;
        // toBool(true) gives true for a missing or non-boolean key, so only a real false passes.
        EXPECT_EQ(drawn["exactModel"].toBool(true), false) << "case: " << name;

        // The table shows raw values and drawn numbers side by side; the raw verdict quotes p =
        // 0.5, the drawn one says too few values, and "approximated" follows from exactModel being
        // false.
        const std::string table = statsText(report, OutputFormat::Lines);
        for (const char* line : {"raw values", "drawn numbers",
                                 "\nchi-square                18.25                 undefined\n",
                                 "\nserial correlation        -0.25                 undefined\n",
                                 "\nraw values:    consistent with uniform, p = 0.5\n",
                                 "\ndrawn numbers: too few values to judge\n", "approximated"})
            EXPECT_NE(table.find(line), std::string::npos)
                << "case: " << name << ": no \"" << line << "\" in\n"
                << table;
        EXPECT_EQ(table.find("Monte Carlo pi") != std::string::npos, bytes) << table;

        // CSV adds a monteCarloPi column only for a byte service; in the drawn row the degrees of
        // freedom come out empty, though the figures still hold 19, because they go with the
        // chi-square that is missing.
        const std::string csv = statsText(report, OutputFormat::Csv);
        const std::string header = "stream,count,outside,mean,expectedMean,chiSquare,"
                                   "degreesOfFreedom,pValue,entropyBits,maxEntropyBits,"
                                   "serialCorrelation";
        EXPECT_EQ(csv, header + (bytes ? ",monteCarloPi\n" : "\n") +
                           "raw,1000,0,0.49,0.5,18.25,19,0.5,4.3,8,-0.25" +
                           (bytes ? ",3.125\n" : "\n") + "drawn,1,0,0.49,0.5,,,,,8," +
                           (bytes ? ",\n" : "\n"))
            << "case: " << name;
    }
}

// A catalogue with one byte service whose every reply is these bytes.
class StatsDraw : public ::testing::Test {
protected:
    // The byte service takes batches of 1 to 256 values; an ASSERT failing in SetUp stops the test
    // before its body runs.
    void SetUp() override
    {
        ServiceInfo service = goodService();
        service.Name = QStringLiteral("Bytes");
        service.Method = ReadMethod::Bytes;
        service.Amount = {1, 256};
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(
            test::writeCatalogue(m_dir.filePath(QStringLiteral("Services.xml")), {service}));
    }

    // Runs quenlar-draw with the arguments and returns its status; the output in out.
    int draw(const QByteArray& reply, QStringList arguments, std::string& out,
             const std::atomic<bool>* interrupted = nullptr)
    {
        arguments.prepend(QStringLiteral("quenlar-draw"));
        // Every request made during the draw gets the same reply, and fakes records each one for
        // requestsSent.
        HttpRequestFactory factory = [this, reply] {
            auto request = fakes.factory()();
            static_cast<test::FakeHttpRequest*>(request.get())->body = reply;
            return request;
        };
        MemoryFile output;
        MemoryFile errors;
        // The request maker ignores the waiting callback and always returns the same factory;
        // false turns the progress line off, and interrupted, when given, is the flag a draw
        // watches for Ctrl+C.
        const DrawEnvironment environment{[factory](std::function<bool()>) { return factory; },
                                          std::make_shared<test::FakeEventPump>(),
                                          m_dir.path(),
                                          output.file(),
                                          errors.file(),
                                          false,
                                          interrupted};
        // runDraw parses the arguments, reads the catalogue from the directory and draws,
        // returning the exit status compared against ExitSuccess or ExitInterrupted.
        const int status = runDraw(arguments, environment);
        out = output.text();
        // Every stats draw is expected to write nothing to the error stream, even when
        // interrupted.
        EXPECT_EQ(errors.text(), "");
        return status;
    }

    // A request counts only once a call on it starts with "send "; one made but never sent is not
    // counted.
    int requestsSent() const
    {
        int sent = 0;
        for (const auto& request : fakes.made)
            for (const QString& call : request->calls)
                sent += call.startsWith(QStringLiteral("send "));
        return sent;
    }

    test::FakeHttpFactory fakes;

private:
    QTemporaryDir m_dir;
};

// EXPECT and not ASSERT: gtest's ASSERT needs a function returning void, and on a parse error the
// test goes on with an empty object.
QJsonObject jsonOf(const std::string& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

TEST_F(StatsDraw, everyByteOnce_entropyEight_chiSquareZero_meanHalfway)
{
    // 167 is odd, so multiplying by it modulo 256 is a one-to-one map: i = 1 gives 167, i = 2
    // gives 78, and each byte 0 to 255 appears exactly once.
    QByteArray reply(256, '\0');
    for (int i = 0; i < 256; ++i)
        reply[i] = char((i * 167) % 256); // every byte once, in an order of its own
    std::string out;
    // 230 numbers leave the buffer short of its reload mark: one batch, whose 26 bytes not
    // drawn are counted all the same.
    ASSERT_EQ(draw(reply, {"--stats", "-n", "230", "-f", "json"}, out), ExitSuccess);
    // One request for all 230 numbers: a single batch of 256 bytes covers them.
    ASSERT_EQ(requestsSent(), 1);
    const QJsonObject json = jsonOf(out);
    EXPECT_EQ(json["service"].toString(), "Bytes");
    EXPECT_EQ(json["accuracy"].toInt(), 1);
    const QJsonObject raw = json["raw"].toObject();
    // All 256 bytes of the one batch are counted, the 26 not drawn among them.
    EXPECT_EQ(raw["count"].toInteger(), 256);
    EXPECT_EQ(raw["outside"].toInteger(), 0);
    // Each byte once gives the mean (0 + 255) / 2 = 127.5, the expected mean of the value limits 0
    // to 255.
    EXPECT_EQ(raw["mean"].toDouble(), 127.5);
    EXPECT_EQ(raw["expectedMean"].toDouble(), 127.5);
    // Every one of the 256 byte values occurs exactly once, as expected, so the chi-square is 0,
    // with 256 - 1 = 255 degrees of freedom.
    EXPECT_EQ(raw["chiSquare"].toDouble(), 0);
    EXPECT_EQ(raw["degreesOfFreedom"].toInt(), 255);
    // One value a byte is too few for the chi-square distribution to judge by.
    EXPECT_TRUE(raw["pValue"].isNull());
    // 256 values equally often give log2 256 = 8 bits of entropy, the maximum.
    EXPECT_EQ(raw["entropyBits"].toDouble(), 8);
    EXPECT_EQ(raw["maxEntropyBits"].toDouble(), 8);
    EXPECT_TRUE(raw["serialCorrelation"].isDouble());
    EXPECT_TRUE(raw["monteCarloPi"].isDouble());

    // The drawn numbers as the statistics count them when fed the same numbers.
    stats::RawValueStatistics rawStatistics(0, 255);
    // The reference figures come from the statistics classes fed directly: at accuracy 1 a drawn
    // number is one byte divided by 255, and only the first 230 bytes are drawn.
    stats::DrawnNumberStatistics drawnStatistics(0, 255, 1);
    for (int i = 0; i < 256; ++i)
        rawStatistics.addByte(std::uint8_t(reply[i]));
    // The draw's own figures must equal these exactly, not just closely.
    for (int i = 0; i < 230; ++i)
        drawnStatistics.add(std::uint8_t(reply[i]) / 255.0);
    const QJsonObject drawn = json["drawn"].toObject();
    const stats::Summary expected = drawnStatistics.summary();
    EXPECT_EQ(drawn["count"].toInteger(), 230);
    EXPECT_EQ(drawn["mean"].toDouble(), expected.mean);
    EXPECT_EQ(drawn["chiSquare"].toDouble(), expected.chiSquare.value());
    EXPECT_EQ(drawn["degreesOfFreedom"].toInt(), expected.degreesOfFreedom);
    EXPECT_EQ(drawn["pValue"].toDouble(), expected.pValue.value());
    EXPECT_EQ(drawn["entropyBits"].toDouble(), expected.entropyBits.value());
    EXPECT_EQ(raw["serialCorrelation"].toDouble(),
              rawStatistics.summary().serialCorrelation.value());
    EXPECT_EQ(raw["monteCarloPi"].toDouble(), rawStatistics.summary().monteCarloPi.value());
}

TEST_F(StatsDraw, countsEveryBatch_andWritesNoNumbers)
{
    // Bytes 0 and 255 alternating, each batch of four giving two numbers at accuracy 2.
    const QByteArray reply("\x00\xff\x00\xff", 4);
    std::string out;
    // Two values a number, four a batch: ten numbers take five batches, and the tenth asks for
    // no sixth, which nothing would read.
    ASSERT_EQ(draw(reply, {"--stats", "-n", "10", "-a", "2", "-b", "4"}, out), ExitSuccess);
    // Ten numbers at two bytes each take 20 bytes, five batches of four, so five requests.
    EXPECT_EQ(requestsSent(), 5);
    // 20 raw values for 10 drawn numbers, as the traced batches give.
    EXPECT_NE(out.find("\ncount                     20                    10\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nmean                      127.5                 0.5\n"),
              std::string::npos)
        << out;
    // Each byte is followed by its opposite, 0 after 255 and 255 after 0, so successive values are
    // perfectly anti-correlated: -1.
    EXPECT_NE(out.find("\nserial correlation        -1 "), std::string::npos) << out;
}

TEST_F(StatsDraw, interrupted_printsTheFiguresOfWhatWasDrawn)
{
    // The flag is set before the draw starts, yet one batch is fetched: its 8 bytes are counted
    // while no number is drawn.
    const std::atomic<bool> interrupted{true};
    std::string out;
    ASSERT_EQ(
        draw(QByteArray(8, '\x07'), {"--stats", "-n", "100", "-f", "json"}, out, &interrupted),
        ExitInterrupted);
    const QJsonObject json = jsonOf(out);
    // Eight bytes, all the same value: the entropy is 0 bits.
    EXPECT_EQ(json["raw"].toObject()["count"].toInteger(), 8);
    EXPECT_EQ(json["raw"].toObject()["entropyBits"].toDouble(), 0);
    // Values that never vary have zero variance, so a correlation, which divides by it, is
    // undefined and written as null.
    EXPECT_TRUE(json["raw"].toObject()["serialCorrelation"].isNull());
    EXPECT_EQ(json["drawn"].toObject()["count"].toInteger(), 0);
}

TEST_F(StatsDraw, noNumbers_sendsNothingInAnyMode_andWritesAnEmptyResult)
{
    struct Case {
        const char* name;
        QStringList arguments;
        const char* output; // the whole output, or a line of it
    };
    const Case cases[] = {
        {"numbers", {}, ""},
        {"numbersAsJson", {"-f", "json"}, "[]\n"},
        {"numbersAsCsv", {"-f", "csv"}, ""},
        {"raw", {"--raw"}, ""},
        {"binary", {"--raw", "--binary"}, ""},
        {"range", {"--range", "1..6"}, ""},
        {"rangeAsJson", {"--range", "1..6", "-f", "json"}, "[]\n"},
        {"strings", {"--string", "8"}, ""},
        {"stats", {"--stats"}, "\nmean                      undefined             undefined\n"},
        {"statsAsJson", {"--stats", "-f", "json"}, "\"mean\":null"},
    };
    for (const Case& c : cases) {
        std::string out;
        // "-n 0" is added to each mode's arguments: no number is wanted, so no request may go out.
        EXPECT_EQ(draw(QByteArray(4, '\x07'), c.arguments + QStringList{"-n", "0"}, out),
                  ExitSuccess)
            << "case: " << c.name;
        EXPECT_EQ(requestsSent(), 0) << "case: " << c.name;
        // An empty output or a JSON array is compared whole; for the stats tables only one line or
        // piece is looked for.
        if (std::string(c.output).empty() || c.output[0] == '[')
            EXPECT_EQ(out, c.output) << "case: " << c.name;
        else
            EXPECT_NE(out.find(c.output), std::string::npos) << "case: " << c.name << "\n" << out;
    }
}

// ---------------------------------------------------------------- progress

TEST(Progress, onATerminal_redrawsAtMostTenTimesASecond_elsewhereNothing)
{
    using Clock = std::chrono::steady_clock;
    for (const bool terminal : {true, false}) {
        MemoryFile err;
        long long loopTenths = 0;
        {
            // 1000 is the number of numbers the line counts towards; with terminal false nothing
            // at all is written.
            Progress progress(err.file(), terminal, 1000);
            progress.requestSent();
            const auto start = Clock::now();
            for (int i = 0; i < 1000; ++i) {
                progress.numberDrawn();
                progress.update();
            }
            // The loop's length in tenths of a second: the line is redrawn at most once a tenth,
            // which bounds the redraws below.
            loopTenths = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                             .count() /
                         100;
            // The pause passes the tenth of a second that holds the line back, so this update
            // redraws it with 1000 of 1000.
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            progress.update();
            // clear writes a carriage return and the erase-to-end-of-line escape, leaving the
            // terminal line empty.
            progress.clear();
        }
        const std::string text = err.text();
        if (!terminal) {
            EXPECT_EQ(text, "");
            continue;
        }
        long long redraws = 0;
        // Each redraw of the line holds "numbers" once, so counting the word counts the redraws.
        for (std::size_t at = text.find("numbers"); at != std::string::npos;
             at = text.find("numbers", at + 1))
            ++redraws;
        // One as the request goes out, one after the pause; not one per number.
        EXPECT_GE(redraws, 2) << text;
        // At most one redraw a tenth during the loop, plus the first and the last; a redraw per
        // number would give about 1000.
        EXPECT_LE(redraws, 2 + loopTenths) << text;
        EXPECT_NE(text.find("0 of 1000 numbers, 1 request, 0/s, waiting for the service"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("1000 of 1000 numbers, 1 request,"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("\r\033[K")) << "the line is cleared at the end";
    }
}

// ---------------------------------------------------------------- values into the output

// The texts of a value as the tool wrote them before it wrote into its buffer in place.
std::string shortestBefore(double value)
{
    // Without a format, std::to_chars writes the shortest text that reads back to the same double,
    // in a period-based form whatever the locale; 64 characters hold any such text.
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string wholeBefore(double value)
{
    // Below 1e15 in magnitude a whole double fits an int64 exactly and is written as digits, -0.0
    // as "0"; from 1e15 on, the shortest form is used, so 1e15 gives "1e+15" and -3e18 gives
    // "-3e+18".
    return std::fabs(value) < 1e15 ? std::to_string(static_cast<std::int64_t>(value))
                                   : shortestBefore(value);
}

// Lines write a text as its UTF-8 bytes; CSV quotes it as csvField does; JSON leaves a JSON number
// bare, like "1E-5", and makes anything else a string, like " 12 ".
std::string textBefore(QStringView text, OutputFormat format)
{
    switch (format) {
    case OutputFormat::Lines:
        break;
    case OutputFormat::Csv:
        return csvField(text);
    case OutputFormat::Json:
        // An empty text is no JSON number, so JSON writes it as an empty string "".
        return isJsonNumber(text) ? text.toUtf8().toStdString() : jsonString(text);
    }
    return text.toUtf8().toStdString();
}

TEST(ValueWriter, everyValueIsTheTextOfBefore_inEveryFormat_acrossManyBufferFills)
{
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"digits", QStringLiteral("137")},
        {"negative", QStringLiteral("-5")},
        {"decimal", QStringLiteral("0.25")},
        {"exponent", QStringLiteral("1E-5")},
        {"empty", QString()},
        {"spaces", QStringLiteral(" 12 ")},
        {"Arabic-Indic digits", QStringLiteral("\u0663\u0664")},
        {"superscript at the end", QStringLiteral("12\u00b2")},
        {"letter beyond ASCII first", QStringLiteral("\u00e912")},
        {"comma", QStringLiteral("1,5")},
        {"quote", QStringLiteral("say \"hi\"")},
        {"line break", QStringLiteral("1\r\n2")},
        {"control character", QStringLiteral("\x01")},
        {"lone surrogate", QString(QChar(0xD800))},
        {"long digits", QString(3000, u'7')},
        {"long, beyond ASCII at the end", QString(3000, u'7') + QChar(0x20AC)},
    };
    // The int64 limits test the widest digit texts, the minimum's minus sign included.
    const std::int64_t integers[] = {0, -1, 255, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()};
    // 5e-324 is the smallest subnormal double, and -0.0 and 1e300 test the sign of zero and a
    // large exponent.
    const double numbers[] = {0.0, 1.0, 0.1, 1.0 / 3.0, 53.0 / 255.0, 5e-324, -0.0, 1e300};
    // 999999999999999 and 1e15 sit on both sides of the switch to exponent form; -3e18 fits an
    // int64 but is still written in shortest form.
    const double wholes[] = {0.0, -42.0, 999999999999999.0, 1e15, -3e18, 1e300};
    // Numbers seen before are written from their text kept: more than it keeps, and again.
    std::vector<double> drawn;
    std::mt19937_64 generator(5);
    // Odd indexes give byte values over 255, so only 256 different numbers recur among them; even
    // indexes give uniform doubles that almost never recur.
    for (int i = 0; i < 3000; ++i)
        drawn.push_back(i % 2 ? double(generator() % 256) / 255.0
                              : std::uniform_real_distribution<double>(0, 1)(generator));

    for (const OutputFormat format : {OutputFormat::Lines, OutputFormat::Csv, OutputFormat::Json}) {
        MemoryFile file;
        Output output(file.file());
        ValueWriter writer(output, format);
        std::vector<std::string> expected;
        std::vector<std::string> names;
        writer.start();
        // Some 400 kB: the buffer fills and is written out many times, at every offset.
        for (int round = 0; round < 60; ++round) {
            for (const auto& t : texts) {
                // Lines refuse a value with a line break, which a test of its own shows.
                if (format == OutputFormat::Lines &&
                    (t.text.contains(u'\n') || t.text.contains(u'\r')))
                    continue;
                writer.writeText(t.text);
                expected.push_back(textBefore(t.text, format));
                names.push_back(t.name);
            }
            for (const std::int64_t i : integers) {
                writer.writeInteger(i);
                expected.push_back(std::to_string(i));
                names.push_back("integer " + std::to_string(i));
            }
            for (const double d : numbers) {
                writer.writeShortest(d);
                expected.push_back(shortestBefore(d));
                names.push_back("shortest " + shortestBefore(d));
            }
            for (const double d : wholes) {
                writer.writeWhole(d);
                expected.push_back(wholeBefore(d));
                names.push_back("whole " + shortestBefore(d));
            }
            for (int i = 0; i < 100; ++i) {
                // 60 rounds of 100 indexes over 3000 values: the index wraps once, and each drawn
                // value is written twice.
                const double d = drawn[std::size_t(round * 100 + i) % drawn.size()];
                writer.writeShortest(d);
                expected.push_back(shortestBefore(d));
                names.push_back("drawn " + shortestBefore(d));
            }
        }
        writer.finish();
        const std::string text = file.text();
        // written counts values, not bytes: one for each expected text.
        EXPECT_EQ(writer.written(), qint64(expected.size()));

        // The values one by one, so that a difference names its case.
        std::string whole = format == OutputFormat::Json ? "[" : "";
        // at is where the next value's text begins: after the "[" in JSON, at 0 otherwise.
        std::size_t at = whole.size();
        // Lines need no separator before a value, as each value ends its own line with a line
        // feed.
        const std::size_t separator = format == OutputFormat::Lines ? 0 : 1;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string& value = expected[i];
            // Value i starts after the previous one and, from the second on, after its comma.
            const std::size_t from = at + (i > 0 ? separator : 0);
            ASSERT_LE(from, text.size()) << "case: " << names[i] << ", value " << i;
            // ASSERT stops at the first mismatch, since every later value's offset would be
            // shifted by it.
            ASSERT_EQ(text.substr(from, value.size()), value)
                << "case: " << names[i] << ", value " << i << ", format " << int(format);
            // A line's line feed follows its value, so the next value starts one past its end.
            at = from + value.size() + (format == OutputFormat::Lines ? 1 : 0);
            whole += (i > 0 && separator ? "," : "") + value +
                     (format == OutputFormat::Lines ? "\n" : "");
        }
        // CSV ends its single row with a line feed, JSON closes the array and ends the line, and
        // Lines have already ended each value.
        whole += format == OutputFormat::Json ? "]\n" : format == OutputFormat::Csv ? "\n" : "";
        EXPECT_EQ(text, whole) << "format " << int(format);
    }
}

TEST(ValueWriter, aBatchOfTexts_isWhatWriteTextWritesOfEachValue)
{
    // Short values next to long ones and ones beyond ASCII, the last few close to the end of
    // their text, in a batch many times the output's buffer.
    const QString values[] = {QStringLiteral("7"),        QStringLiteral("-123"),
                              QStringLiteral("12345678"), QStringLiteral("123456789"),
                              QStringLiteral("1,5"),      QStringLiteral("\u00e9"),
                              QStringLiteral("1\u00b2"),  QString(),
                              QString(2000, u'8'),        QStringLiteral("0.5")};
    // A piece holds a value's start in the text and its length; ten values a round over 40 rounds
    // give 400 values.
    TextValues batch;
    for (int round = 0; round < 40; ++round)
        for (const QString& value : values) {
            // The piece is recorded before the value is appended, so its start is the text's
            // length at that moment.
            batch.pieces.push_back({batch.text.size(), value.size()});
            batch.text += value + u'\n';
        }
    // The text ends with the last value, not with a separator after it.
    batch.text.chop(1); // the last value ends the text
    // One number for each piece, all zero; only the texts are written here.
    batch.numbers.assign(batch.pieces.size(), 0.0);
    // size() is the number of values and textAt(i) the text of value i, as both writing ways below
    // use them.
    const RawBuffer buffer(batch);
    for (const OutputFormat format : {OutputFormat::Lines, OutputFormat::Csv, OutputFormat::Json}) {
        MemoryFile byBatch;
        MemoryFile oneByOne;
        {
            Output output(byBatch.file());
            ValueWriter writer(output, format);
            writer.start();
            // "first" comes before the batch, so the batch does not begin the output and its first
            // value needs the separator in CSV and JSON.
            writer.writeText(QStringLiteral("first"));
            writer.writeTexts(buffer, buffer.size());
            writer.finish();
            // The 400 values of the batch plus "first".
            EXPECT_EQ(writer.written(), buffer.size() + 1);
        }
        {
            Output output(oneByOne.file());
            ValueWriter writer(output, format);
            writer.start();
            writer.writeText(QStringLiteral("first"));
            for (qsizetype i = 0; i < buffer.size(); ++i)
                writer.writeText(buffer.textAt(i));
            writer.finish();
        }
        EXPECT_EQ(byBatch.text(), oneByOne.text()) << "format " << int(format);
    }
}

// The values one after another in one text, between them what parts them.
RawBuffer textBatch(const std::vector<QString>& values, const QString& between)
{
    // Each value's piece starts where the text ends before it is appended.
    TextValues batch;
    for (const QString& value : values) {
        batch.pieces.push_back({batch.text.size(), value.size()});
        batch.text += value + between;
    }
    // Removes the separator after the last value, all of it, even a separator two units long such
    // as ", ".
    batch.text.chop(between.size());
    batch.numbers.assign(batch.pieces.size(), 0.0);
    return RawBuffer(batch);
}

// What a writer wrote of the first count values of a batch, by batch or one by one, and the
// error that stopped it.
struct WrittenTexts {
    // text is all the output; values counts what was written before any refusal; refusal is the
    // refusing error's message, empty when none.
    std::string text;
    long long values = 0;
    QString refusal;
};

WrittenTexts writeTexts(const RawBuffer& buffer, qsizetype count, OutputFormat format, bool byBatch)
{
    MemoryFile file;
    WrittenTexts written;
    {
        Output output(file.file());
        ValueWriter writer(output, format);
        writer.start();
        // A value with a line break in Lines format throws an Error; values written before it stay
        // in the output.
        try {
            if (byBatch)
                writer.writeTexts(buffer, count);
            else
                for (qsizetype i = 0; i < count; ++i)
                    writer.writeText(buffer.textAt(i));
        } catch (const Error& e) {
            // A refusal is expected only as an InvalidArgument error.
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
            written.refusal = e.message();
        }
        // finish still runs after a refusal, so both writing ways close their output alike and can
        // be compared.
        writer.finish();
        written.values = writer.written();
    }
    // Read only after the writer and its Output have gone out of scope.
    written.text = file.text();
    return written;
}

// Values one unit apart are written as their text, whatever unit parts them: a value that holds
// that unit, or a gap of another unit, is still one line a value, as when written one by one.
TEST(ValueWriter, adjacentValues_anyUnitBetween_linesAsWrittenOneByOne)
{
    // '\r' and '\n' as the unit between values are both line breaks, which Lines must still show
    // one value a line.
    for (const char16_t unit : {u'\n', u',', u';', u' ', u'\t', u'\r'}) {
        const QString between(QChar{unit});
        std::vector<QString> values;
        for (int i = 0; i < 300; ++i)
            values.push_back(QString::number(i * 37 % 1000));
        // 300 values of up to three digits, each i * 37 modulo 1000.
        const RawBuffer plain = textBatch(values, between);
        // Past the first blocks, a value that holds the unit between.
        values[150] = u'4' + between + u'4';
        const RawBuffer holding = textBatch(values, between);
        for (const RawBuffer* buffer : {&plain, &holding}) {
            // Two values, 65, and the whole batch: writing stops at different points of the text.
            for (const qsizetype count : {qsizetype(2), qsizetype(65), buffer->size()}) {
                const WrittenTexts byBatch = writeTexts(*buffer, count, OutputFormat::Lines, true);
                const WrittenTexts oneByOne =
                    writeTexts(*buffer, count, OutputFormat::Lines, false);
                // With a line break as the unit, value 151 holds it and both ways must refuse it
                // with the same message after the same values.
                EXPECT_EQ(byBatch.text, oneByOne.text) << between.toStdString() << count;
                EXPECT_EQ(byBatch.values, oneByOne.values);
                EXPECT_EQ(byBatch.refusal, oneByOne.refusal);
            }
        }
    }
    // "a", "b,c" and "d" of "a,b,c;d": one gap of each unit.
    TextValues mixed;
    // The gaps are "," at offset 1 and ";" at offset 5, so no single unit parts every value.
    mixed.text = QStringLiteral("a,b,c;d");
    // The middle piece starts at 2 and is 3 units long: "b,c" is one value though it holds the
    // comma of the gap before it.
    mixed.pieces = {{0, 1}, {2, 3}, {6, 1}};
    const RawBuffer buffer(mixed);
    EXPECT_EQ(writeTexts(buffer, 3, OutputFormat::Lines, true).text, "a\nb,c\nd\n");
    EXPECT_EQ(writeTexts(buffer, 3, OutputFormat::Lines, false).text, "a\nb,c\nd\n");
}

TEST(ValueWriter, aValueWithALineBreak_linesRefuseIt_csvQuotesIt_jsonEscapesIt)
{
    // A value of 2000 digits with the line break at its very end.
    const QString digits7(2000, u'7');
    const struct {
        const char* name;
        QString value;
        std::string csv;
        std::string json;
    } cases[] = {
        {"line feed", QStringLiteral("1\n2"), "\"1\n2\"", "\"1\\n2\""},
        {"carriage return", QStringLiteral("12\r"), "\"12\r\"", "\"12\\r\""},
        {"a line break alone", QStringLiteral("\r\n"), "\"\r\n\"", "\"\\r\\n\""},
        {"beyond ASCII", QStringLiteral("\u00e9\n"), "\"\xC3\xA9\n\"", "\"\xC3\xA9\\n\""},
        {"long", digits7 + u'\n', '"' + digits7.toStdString() + "\n\"",
         '"' + digits7.toStdString() + "\\n\""},
    };
    for (const auto& c : cases) {
        // Apart and next to each other in their text, as the writer copies them differently.
        for (const QString& between : {QStringLiteral("\n"), QStringLiteral(", ")}) {
            const RawBuffer buffer = textBatch(
                {QStringLiteral("5"), QStringLiteral("6"), c.value, QStringLiteral("8")}, between);
            for (const bool byBatch : {true, false}) {
                const std::string way = std::string(c.name) + (byBatch ? ", by batch" : "") +
                                        (between.size() > 1 ? ", apart" : "");
                const WrittenTexts lines = writeTexts(buffer, 4, OutputFormat::Lines, byBatch);
                // The refusal counts from 1: value 3 is c.value, after "5" and "6".
                EXPECT_EQ(lines.refusal, "value 3 holds a line break, and lines show one value a "
                                         "line: -f csv or -f json can write it")
                    << "case: " << way;
                EXPECT_EQ(lines.text, "5\n6\n") << "case: " << way;
                // The two values before the refusal are written and counted; the value after it is
                // not.
                EXPECT_EQ(lines.values, 2) << "case: " << way;

                const WrittenTexts csv = writeTexts(buffer, 4, OutputFormat::Csv, byBatch);
                EXPECT_EQ(csv.refusal, "") << "case: " << way;
                // CSV keeps the line break itself inside the quotes, while JSON writes \n or \r
                // escapes.
                EXPECT_EQ(csv.text, "5,6," + c.csv + ",8\n") << "case: " << way;
                const WrittenTexts json = writeTexts(buffer, 4, OutputFormat::Json, byBatch);
                EXPECT_EQ(json.refusal, "") << "case: " << way;
                EXPECT_EQ(json.text, "[5,6," + c.json + ",8]\n") << "case: " << way;
            }
        }
    }
}

// One layout of a batch: how values are made, what parts them, how many there are and how many are
// written.
struct TextLayout {
    const char* name;
    std::function<QString(int i)> value; // value i of the batch
    QString between;                     // what parts two values in their text
    int size;                            // values in the batch
    int count;                           // of them written
    // Counted from 1; 0 means no value among those written holds a line break.
    int refusedInLines = 0;              // the value, from 1, that holds a line break; 0: none
};

// gtest prints a parameter through PrintTo, so a failing case is named rather than dumped as
// bytes.
void PrintTo(const TextLayout& layout, std::ostream* out)
{
    *out << layout.name;
}

class ValueWriterLayout : public ::testing::TestWithParam<TextLayout> {};

// However the values lie in their text, the batch is written as writeText writes each of them.
TEST_P(ValueWriterLayout, aBatchOfTexts_isWhatWriteTextWritesOfEachValue)
{
    const TextLayout& layout = GetParam();
    std::vector<QString> values;
    for (int i = 0; i < layout.size; ++i)
        values.push_back(layout.value(i));
    const RawBuffer buffer = textBatch(values, layout.between);
    for (const OutputFormat format : {OutputFormat::Lines, OutputFormat::Csv}) {
        const WrittenTexts byBatch = writeTexts(buffer, layout.count, format, true);
        const WrittenTexts oneByOne = writeTexts(buffer, layout.count, format, false);
        // Only Lines refuses a line break; CSV quotes it, so no refusal is expected there.
        const int refused = format == OutputFormat::Lines ? layout.refusedInLines : 0;
        // A refusal at value r leaves the r - 1 values before it written.
        EXPECT_EQ(byBatch.values, refused > 0 ? refused - 1 : layout.count)
            << "format " << int(format);
        EXPECT_EQ(byBatch.refusal.isEmpty(), refused == 0)
            << "format " << int(format) << ": " << byBatch.refusal.toStdString();
        if (refused > 0) {
            EXPECT_TRUE(byBatch.refusal.startsWith(
                QStringLiteral("value %1 holds a line break").arg(refused)))
                << byBatch.refusal.toStdString();
        }
        if (format == OutputFormat::Lines) {
            // One line feed per value written: no value spans two lines, and nothing follows a
            // refusal.
            EXPECT_EQ(std::count(byBatch.text.begin(), byBatch.text.end(), '\n'), byBatch.values)
                << "one value a line";
        }
        EXPECT_EQ(byBatch.refusal, oneByOne.refusal) << "format " << int(format);
        EXPECT_EQ(byBatch.text, oneByOne.text) << "format " << int(format);
    }
}

QString digits(int i)
{
    // Texts of one to five digits, as the results run from 0 to 99999.
    return QString::number(i * 7919 % 100000);
}

// Traced: in emptyValuesAndCarriageReturns, i = 0 is empty and i = 1 ends in '\r', so value 2 is
// refused; lineFeedInAValueLate refuses value 20001; lineBreakPastTheCount puts its break at value
// 1301, past the 1234 written, so nothing is refused.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ValueWriterLayout,
    ::testing::Values(
        // Many times the output's buffer, as a service's lines of numbers are.
        TextLayout{"digitLines", digits, QStringLiteral("\n"), 60000, 60000},
        TextLayout{"firstOfABatch", digits, QStringLiteral(","), 5000, 1234},
        TextLayout{"emptyValuesAndCarriageReturns",
                   [](int i) { return i % 3 == 0 ? QString() : digits(i) + u'\r'; },
                   QStringLiteral("\n"), 3000, 3000, 2},
        TextLayout{"lineFeedInAValueLate",
                   [](int i) { return i == 20000 ? QStringLiteral("1\n2") : digits(i); },
                   QStringLiteral("\n"), 30000, 30000, 20001},
        TextLayout{"carriageReturnInAValueApart",
                   [](int i) { return i == 2500 ? digits(i) + u'\r' : digits(i); },
                   QStringLiteral(", "), 3000, 3000, 2501},
        TextLayout{"lineBreakPastTheCount",
                   [](int i) { return i == 1300 ? QStringLiteral("1\n2") : digits(i); },
                   QStringLiteral("\n"), 5000, 1234},
        TextLayout{"twoUnitsApart", digits, QStringLiteral("\r\n"), 3000, 3000},
        TextLayout{"beyondAsciiLate",
                   [](int i) { return i == 20000 ? QStringLiteral("1\u00b2") : digits(i); },
                   QStringLiteral(" "), 30000, 30000},
        TextLayout{"oneLongValue",
                   [](int i) { return i == 700 ? QString(70000, u'9') : digits(i); },
                   QStringLiteral("\n"), 1500, 1500},
        TextLayout{"oneValue", digits, QStringLiteral("\n"), 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueWriter, bytesLargerThanTheBuffer_goOutWhole)
{
    // More than three of Output's buffers, plus 17 bytes over, so the bytes cannot go through one
    // fill.
    std::string bytes(3 * Output::kCapacity + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7919 % 256);
    MemoryFile file;
    Output output(file.file());
    ValueWriter writer(output, OutputFormat::Lines);
    writer.start();
    writer.writeInteger(12);
    // Bytes are written with no separator or line feed, after the integer's own line.
    writer.writeBytes(bytes.data(), bytes.size());
    writer.finish();
    // Every byte, zero bytes included, comes out unchanged after "12\n".
    EXPECT_EQ(file.text(), "12\n" + bytes);
}

// ---------------------------------------------------------------- requests of the tool

// A synchronous request that waits as the transport's do: it calls whileWaiting round after
// round until the test's replyAt says the reply is there, or whileWaiting abandons it.
class WaitingRequest final : public ForwardingHttpRequest {
public:
    // The wrapped fake still records the calls and holds the reply; this class only decides when
    // it is done.
    WaitingRequest(std::shared_ptr<test::FakeHttpRequest> fake, std::function<bool()> whileWaiting,
                   std::function<bool(int round)> replyAt)
        : ForwardingHttpRequest(fake)
        , m_fake(std::move(fake))
        , m_whileWaiting(std::move(whileWaiting))
        , m_replyAt(std::move(replyAt))
    {
    }
    void open(const QString& method, const QString& url, bool async) override
    {
        wrapped().open(method, url, async);
        // Remembered to choose between waiting inside send and waiting in the rounds of waitRound.
        m_async = async;
    }
    void send(const QString& body) override
    {
        // The fake records the "send " call here; requestsSent counts it whichever way the request
        // then waits.
        wrapped().send(body);
        // An asynchronous request waits in the rounds of the blocked wait instead.
        if (m_async)
            return;
        // The loop ends only once the fake is done, by a cancel or by replyAt. Traced for the
        // Ctrl+C test: rounds 1 and 2 get no reply, round 2 sets the flag, and the test's rounds
        // of 2 mean whileWaiting returned false in round 3, so the cancel is set and the || skips
        // replyAt.
        for (int round = 1; m_fake->state != Done; ++round) {
            // whileWaiting is the tool's callback for each round of waiting; false abandons the
            // request.
            if (!m_whileWaiting())
                m_fake->transport = QStringLiteral("The request was cancelled");
            // A transport error ends the wait at once, without asking replyAt.
            if (!m_fake->transport.isEmpty() || m_replyAt(round))
                m_fake->state = Done;
        }
    }

    // One round of the blocked wait for an asynchronous reply.
    void waitRound()
    {
        // Only an asynchronous request that is not yet done counts a round, in m_round, which
        // keeps counting across calls.
        if (m_async && m_fake->state != Done && m_replyAt(++m_round))
            m_fake->state = Done;
    }

private:
    // Set by open, read by send and waitRound.
    bool m_async = false;
    int m_round = 0;
    std::shared_ptr<test::FakeHttpRequest> m_fake;
    std::function<bool()> m_whileWaiting;
    std::function<bool(int round)> m_replyAt;
};

// A catalogue with one text service of five values a batch, and a draw through fakes.
class ToolRequests : public ::testing::Test {
protected:
    void writeCatalogue(std::int32_t timeout)
    {
        // One text service built on the good one, which the ToolRequests cases rewrite with their
        // own time limit.
        ServiceInfo service = goodService();
        service.Name = QStringLiteral("Lines");
        // With no replacement rules, the reply's lines are read as they stand.
        service.Replace.clear();
        // At most five values a batch, the five lines each reply holds.
        service.Amount = {1, 5};
        service.Timeout = timeout;
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(
            test::writeCatalogue(m_dir.filePath(QStringLiteral("Services.xml")), {service}));
    }

    // Runs quenlar-draw; the first request is answered at once, later ones wait until replyAt.
    int draw(QStringList arguments, const std::atomic<bool>* interrupted = nullptr,
             bool progress = false)
    {
        arguments.prepend(QStringLiteral("quenlar-draw"));
        // The tool hands its waiting callback to the maker and gets a factory. The first request
        // made is returned bare and answered on send; later ones are wrapped in WaitingRequest.
        const RequestMaker maker = [this](std::function<bool()> whileWaiting) {
            return [this, whileWaiting]() -> std::shared_ptr<HttpRequest> {
                auto request = fakes.factory()();
                auto fake = std::static_pointer_cast<test::FakeHttpRequest>(request);
                fake->text = QStringLiteral("10\n20\n30\n40\n50\n");
                fake->body = fake->text.toUtf8();
                // made is checked after the fake factory has added this request, so a size of 1
                // means it is the first one made.
                if (fakes.made.size() == 1)
                    return fake;
                // The fake does not finish on send, so replyAt alone, through WaitingRequest, says
                // when it is done.
                fake->completeOnSend = false;
                auto waiting = std::make_shared<WaitingRequest>(fake, whileWaiting, replyAt);
                m_waiting.push_back(waiting);
                return waiting;
            };
        };
        // Each round the fake pump spends blocked advances every waiting asynchronous request by
        // one round.
        pump->whileBlocked = [this](int) {
            for (const auto& waiting : m_waiting)
                waiting->waitRound();
        };
        MemoryFile output;
        MemoryFile errors;
        // progress here turns the progress line on for the test that checks it; the other tests
        // leave it off.
        const DrawEnvironment environment{maker,         pump,     m_dir.path(), output.file(),
                                          errors.file(), progress, interrupted};
        const int status = runDraw(arguments, environment);
        out = output.text();
        err = errors.text();
        return status;
    }

    int requestsSent() const
    {
        int sent = 0;
        for (const auto& request : fakes.made)
            for (const QString& call : request->calls)
                sent += call.startsWith(QStringLiteral("send "));
        return sent;
    }

    QStringList timeLimits() const
    {
        QStringList limits;
        for (const auto& request : fakes.made)
            limits += request->calls.filter(QStringLiteral("timeout "));
        return limits;
    }

    test::FakeHttpFactory fakes;
    std::shared_ptr<test::FakeEventPump> pump = std::make_shared<test::FakeEventPump>();
    // By default a waiting request is answered in its first round.
    std::function<bool(int round)> replyAt = [](int) { return true; };
    std::string out;
    std::string err;

private:
    QTemporaryDir m_dir;
    std::vector<std::shared_ptr<WaitingRequest>> m_waiting;
};

TEST_F(ToolRequests, timeLimit_theCommandLineWinsOverTheCatalogue)
{
    struct Case {
        const char* name;
        std::int32_t catalogue; // seconds; 0: none
        QStringList arguments;
        QStringList limits; // what the request object was told
    };
    const Case cases[] = {
        {"neither", 0, {}, {}},
        {"catalogue", 30, {}, {"timeout 30000 ms"}},
        {"commandLine", 0, {"--timeout", "5"}, {"timeout 5000 ms"}},
        {"commandLineOverCatalogue", 30, {"--timeout", "5"}, {"timeout 5000 ms"}},
        {"inspect", 30, {"--inspect", "--timeout", "7"}, {"timeout 7000 ms"}},
    };
    for (const Case& c : cases) {
        // Cleared each case so requestsSent and timeLimits cover this case alone; the catalogue is
        // rewritten with the case's limit.
        fakes.made.clear();
        writeCatalogue(c.catalogue);
        // --inspect sends its one request without -n, so -n 3 is added only to draws; three
        // numbers from a batch of five take one request.
        const int status =
            draw(c.arguments + QStringList{"-b", "5"} +
                 (c.arguments.contains("--inspect") ? QStringList() : QStringList{"-n", "3"}));
        EXPECT_EQ(status, ExitSuccess) << "case: " << c.name << "\n" << err;
        EXPECT_EQ(requestsSent(), 1) << "case: " << c.name;
        // The seconds become milliseconds: 30 gives "timeout 30000 ms"; with neither limit set, no
        // time limit is passed to the request at all.
        EXPECT_EQ(timeLimits(), c.limits) << "case: " << c.name;
    }
}

TEST_F(ToolRequests, synchronousRequest_theProgressLineCountsTheSecondsWaited)
{
    // No time limit in the catalogue, so the wait depends on replyAt alone.
    writeCatalogue(0);
    // The second batch comes after some rounds of waiting, a little time each.
    int rounds = 0;
    // The reply comes in round 8 after 120 ms each round, close to a second of waiting, which the
    // line shows in seconds with one decimal.
    replyAt = [&rounds](int round) {
        rounds = round;
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return round == 8;
    };
    // The fifth number uses up the first batch and waits for the second, so the line reads 4 of 6
    // numbers with 2 requests while it waits.
    ASSERT_EQ(draw({"-b", "5", "-n", "6"}, nullptr, true), ExitSuccess) << err;
    EXPECT_EQ(rounds, 8);
    // Each redraw starts with a carriage return and the erase-line escape; the rate and the
    // seconds vary from run to run, so only their digits are matched.
    const std::regex waited(R"(\r\x1b\[K4 of 6 numbers, 2 requests, [0-9]+/s, waiting for the )"
                            R"(service [0-9]+\.[0-9] s)");
    EXPECT_TRUE(std::regex_search(err, waited)) << err;
    // All six numbers are written, one a line, once the second batch arrives.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << out;
}

TEST_F(ToolRequests, ctrlCDuringASynchronousRequest_abandonsItAtOnce_andWritesWhatWasDrawn)
{
    writeCatalogue(0);
    std::atomic<bool> interrupted{false};
    int rounds = 0;
    // No reply ever comes; the flag is set in round 2, so the abandoned request must not have run
    // a third round.
    replyAt = [&](int round) {
        rounds = round;
        if (round == 2)
            interrupted = true;
        return false;
    };
    // The fifth number uses the batch up and waits for the next, which never comes.
    ASSERT_EQ(draw({"-b", "5", "-n", "20", "-f", "json"}, &interrupted), ExitInterrupted);
    // One round more would mean the request went on waiting after Ctrl+C.
    EXPECT_EQ(rounds, 2) << "abandoned in the first round after Ctrl+C";
    // The four numbers drawn before the wait, each value divided by 255: 10/255 is
    // 0.0392156862745098; the fifth, 50/255, is never written.
    EXPECT_EQ(out, "[0.0392156862745098,0.0784313725490196,0.11764705882352941,"
                   "0.1568627450980392]\n");
    // An interrupted draw writes no error message.
    EXPECT_EQ(err, "");
}

// Before its first request a draw may wait for the service's pace: the line says until when,
// and goes back to its usual words once the request is out.
TEST(Progress, waitingForThePace_saysUntilWhen_untilTheRequestGoes)
{
    MemoryFile err;
    {
        // A terminal line for a draw of 10 numbers.
        Progress progress(err.file(), true, 10);
        // The time is shown as given, as the text the line ends with.
        progress.waitingForTurn("07:06:47 +01:00");
        progress.update();
        // Past the tenth of a second that keeps the line from being redrawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        // Sent after the pause, so the line is redrawn at once with the request counted and the
        // pace text gone.
        progress.requestSent();
        progress.clear();
    }
    // Three writes, each starting with a carriage return and the erase-line escape: the pace line,
    // the waiting line after the request, and the clear.
    EXPECT_EQ(err.text(),
              "\r\033[K0 of 10 numbers, 0 requests, 0/s, waiting for the service's pace "
              "until 07:06:47 +01:00"
              "\r\033[K0 of 10 numbers, 1 request, 0/s, waiting for the service"
              "\r\033[K");
}

} // namespace
} // namespace quenlar::draw
