// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/DrawOptions.h"

#include "random_source/DrawShape.h"

#include <QCommandLineParser>
#include <QLocale>

#include <cmath>
#include <limits>

namespace quenlar::draw {

namespace {

// Holds the parser and every option; parseDrawOptions and drawHelpText each build their own, so
// parsing and help share one set of definitions. Checks compare option addresses, which point into
// the same Parser. Error messages print names().constLast() after "--", so each option's long name
// must stay last in its name list.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption catalogue{QStringLiteral("catalogue"),
                                 QStringLiteral("Read this service catalogue alone (default: "
                                                "Services.xml beside the program, else the "
                                                "installed one, then your own "
                                                "$XDG_CONFIG_HOME/quenlar/Services.xml)."),
                                 QStringLiteral("path")};
    QCommandLineOption list{{QStringLiteral("l"), QStringLiteral("list")},
                            QStringLiteral("List the services of the catalogue, each with "
                                           "the file it comes from.")};
    QCommandLineOption service{{QStringLiteral("s"), QStringLiteral("service")},
                               QStringLiteral("The service, by 1-based index or by name "
                                              "(letters in any case; default 1)."),
                               QStringLiteral("name|index")};
    QCommandLineOption count{{QStringLiteral("n"), QStringLiteral("count")},
                             QStringLiteral("How many numbers (default 10)."),
                             QStringLiteral("N")};
    QCommandLineOption accuracy{{QStringLiteral("a"), QStringLiteral("accuracy")},
                                QStringLiteral("Raw values averaged into one number (default 1: "
                                               "every number equally likely)."),
                                QStringLiteral("N")};
    QCommandLineOption length{{QStringLiteral("b"), QStringLiteral("length")},
                              QStringLiteral("Values per request (default the service's largest "
                                             "batch)."),
                              QStringLiteral("N")};
    QCommandLineOption multiplier{{QStringLiteral("m"), QStringLiteral("multiplier")},
                                  QStringLiteral("Multiply each number by X and cut it to a whole "
                                                 "number, as the window's list does."),
                                  QStringLiteral("X")};
    QCommandLineOption range{{QStringLiteral("r"), QStringLiteral("range")},
                             QStringLiteral("Whole numbers from LO to HI, every one equally "
                                            "likely."),
                             QStringLiteral("LO..HI")};
    QCommandLineOption raw{QStringLiteral("raw"),
                           QStringLiteral("The values as the service delivered them.")};
    QCommandLineOption binary{
        QStringLiteral("binary"),
        QStringLiteral("With --raw on a byte service: the bytes themselves.")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Seconds a request may take, from sending it to "
                                              "the end of its reply (default: the service's, "
                                              "else 60)."),
                               QStringLiteral("seconds")};
    QCommandLineOption format{{QStringLiteral("f"), QStringLiteral("format")},
                              QStringLiteral("lines (default), csv or json."),
                              QStringLiteral("format")};
    QCommandLineOption maxWait{QStringLiteral("max-wait"),
                               QStringLiteral("The longest wait, in seconds, for a pause that the "
                                              "service's pace still holds when the draw begins "
                                              "(default 10); a longer one exits with status 75."),
                               QStringLiteral("SECONDS")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("Send nothing: print the requests, values and bits "
                                             "the draw would ask for, what the service last said "
                                             "it allows and the pause that holds it.")};
    QCommandLineOption inspect{QStringLiteral("inspect"),
                               QStringLiteral("Send one request and show every stage of reading "
                                              "the reply.")};
    QCommandLineOption stats{QStringLiteral("stats"),
                             QStringLiteral("Draw as asked and print the figures of the raw values "
                                            "and the drawn numbers instead of the numbers.")};
    QCommandLineOption check{QStringLiteral("check"),
                             QStringLiteral("Check every catalogue file without sending "
                                            "anything.")};
    QCommandLineOption storeKey{QStringLiteral("store-key"),
                                QStringLiteral("Read the key for %env:NAME% from standard input "
                                               "(typed without echo on a terminal) and keep it "
                                               "in the desktop's keyring."),
                                QStringLiteral("NAME")};
    QCommandLineOption forgetKey{QStringLiteral("forget-key"),
                                 QStringLiteral("Remove the key for %env:NAME% from the keyring."),
                                 QStringLiteral("NAME")};
    QCommandLineOption shuffle{QStringLiteral("shuffle"),
                               QStringLiteral("Every line of FILE (standard input without one, or "
                                              "with -), or with --range every number LO..HI, in "
                                              "a random order.")};
    QCommandLineOption pick{QStringLiteral("pick"),
                            QStringLiteral("K distinct lines of FILE, or numbers of --range, in "
                                           "the order drawn."),
                            QStringLiteral("K")};
    QCommandLineOption string{QStringLiteral("string"),
                              QStringLiteral("--count strings of LEN characters of the "
                                             "alphabet."),
                              QStringLiteral("LEN")};
    QCommandLineOption alphabet{QStringLiteral("alphabet"),
                                QStringLiteral("The characters of --string (default A-Z, a-z, "
                                               "0-9)."),
                                QStringLiteral("CHARS")};
    QCommandLineOption receipt{QStringLiteral("receipt"),
                               QStringLiteral("With --shuffle, --pick, --range or --string: write "
                                              "the values used and the results to FILE as JSON, "
                                              "for --verify."),
                               QStringLiteral("FILE")};
    QCommandLineOption verify{QStringLiteral("verify"),
                              QStringLiteral("Recompute the results of RECEIPT from its values "
                                             "(and the list FILE it was drawn from) and say "
                                             "whether they are the ones it records."),
                              QStringLiteral("RECEIPT")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version.")};

    // With compacted short options, a single-dash word is split into short options, so long names
    // need two dashes.
    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Draws random numbers from the web services of Quenlar's catalogue."));
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        // An option left out of this list is rejected by parse as unknown, even though it is a
        // member.
        parser.addOptions({catalogue, list,     service,   count,    accuracy, length,  multiplier,
                           range,     raw,      binary,    timeout,  format,   maxWait, stats,
                           shuffle,   pick,     string,    alphabet, receipt,  verify,  inspect,
                           check,     storeKey, forgetKey, dryRun,   help,     version});
        // This only names FILE in the help; how many positional arguments are allowed is enforced
        // in parseDrawOptions.
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("The list of --shuffle, --pick and --verify."),
                                     QStringLiteral("[FILE]"));
    }
};

// Trims blanks, then reads a base-10 64-bit number; text that is not a number, overflows 64 bits
// or lies below least throws. For example, "-1" for --count (least 0) throws, and " 7 " gives 7.
std::int64_t wholeNumber(const QString& text, const QString& option, std::int64_t least)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < least)
        throw UsageError{QStringLiteral("%1 needs a whole number of %2 or more, not \"%3\"")
                             .arg(option)
                             .arg(least)
                             .arg(text)};
    return value;
}

// Adds an upper bound to wholeNumber: "3000000000" throws, because it is above 2147483647.
std::int32_t int32Option(const QString& text, const QString& option, std::int32_t least)
{
    const std::int64_t value = wholeNumber(text, option, least);
    if (value > std::numeric_limits<std::int32_t>::max())
        throw UsageError{QStringLiteral("%1 %2 is too large (at most %3)")
                             .arg(option, text)
                             .arg(std::numeric_limits<std::int32_t>::max())};
    return std::int32_t(value);
}

// For "-5..10" the search from index 1 finds the dots at 2, so LO is "-5" and HI is "10". For
// "..5" nothing is found from index 1, so it throws. "3..3" is one number; "5..-3" throws as
// empty.
void parseRange(const QString& text, DrawOptions& options)
{
    // The separator is searched from the second character, so that LO may be negative.
    const qsizetype dots = text.indexOf(QStringLiteral(".."), 1);
    // Both flags stay false when there is no separator, so the one check below also covers a
    // missing "..".
    bool lowOk = false;
    bool highOk = false;
    if (dots > 0) {
        options.rangeLow = text.left(dots).toLongLong(&lowOk);
        options.rangeHigh = text.mid(dots + 2).toLongLong(&highOk);
    }
    if (!lowOk || !highOk)
        throw UsageError{
            QStringLiteral("--range needs two whole numbers LO..HI, not \"%1\"").arg(text)};
    if (options.rangeHigh < options.rangeLow)
        throw UsageError{QStringLiteral("--range %1 is empty: HI is below LO").arg(text)};
}

// --store-key and --forget-key go alone: the key's name and nothing of a draw.
DrawOptions keyOptions(const Parser& p, DrawOptions options)
{
    // Reached only with mode StoreKey or ForgetKey, so "not StoreKey" means ForgetKey.
    const bool store = options.mode == DrawMode::StoreKey;
    const QString option = store ? QStringLiteral("--store-key") : QStringLiteral("--forget-key");
    options.keyName = p.parser.value(store ? p.storeKey : p.forgetKey);
    if (options.keyName.isEmpty())
        throw UsageError{
            QStringLiteral("%1 needs the NAME of %env:NAME%, not an empty text").arg(option)};
    // The name must not be empty and must hold no '%' and no control character; the first
    // offending character throws.
    for (const QChar c : options.keyName)
        if (c == u'%' || c.category() == QChar::Other_Control)
            throw UsageError{QStringLiteral("%1 \"%2\": a key's name holds no % and no "
                                            "control character")
                                 .arg(option, options.keyName)};
    // Catalogue and draw options throw here; a second mode option has already been rejected by the
    // mode count in parseDrawOptions.
    for (const QCommandLineOption* other :
         {&p.catalogue, &p.service, &p.count, &p.accuracy, &p.length, &p.multiplier, &p.binary,
          &p.timeout, &p.format, &p.maxWait})
        if (p.parser.isSet(*other))
            throw UsageError{QStringLiteral("%1 goes alone, not with --%2")
                                 .arg(option, other->names().constLast())};
    return options;
}

// --shuffle, --pick, --string or --verify, when one is given; each excludes the other modes, and
// --string and --verify --range too.
std::optional<DrawMode> fairMode(const Parser& p)
{
    // Scans all four options; a second one that is set throws, so at most one fair mode comes
    // back.
    std::optional<DrawMode> mode;
    QString name;
    for (const auto& [option, fair] :
         {std::pair{&p.shuffle, DrawMode::Shuffle}, std::pair{&p.pick, DrawMode::Pick},
          std::pair{&p.string, DrawMode::Strings}, std::pair{&p.verify, DrawMode::Verify}}) {
        if (!p.parser.isSet(*option))
            continue;
        if (mode)
            throw UsageError{QStringLiteral("--shuffle, --pick, --string and --verify exclude "
                                            "each other: choose one")};
        mode = fair;
        // The long name is kept only for the messages below.
        name = QStringLiteral("--") + option->names().constLast();
    }
    if (!mode)
        return std::nullopt;
    // --range may join only --shuffle and --pick (numbers instead of a file); with --string or
    // --verify it throws, like the other mode options.
    const bool ranges = *mode == DrawMode::Shuffle || *mode == DrawMode::Pick;
    for (const QCommandLineOption* other :
         {&p.list, &p.check, &p.inspect, &p.raw, &p.stats, &p.storeKey, &p.forgetKey, &p.range})
        if (p.parser.isSet(*other) && !(ranges && other == &p.range))
            throw UsageError{QStringLiteral("%1 and --%2 exclude each other: choose one")
                                 .arg(name, other->names().constLast())};
    return mode;
}

// --verify goes with its receipt and the list the receipt was drawn from; a catalogue, which it
// does not read, may be named as in every run.
DrawOptions verifyOptions(const Parser& p, const QString& list)
{
    // Starts from fresh options, so nothing else given on the command line reaches a verify run;
    // the FILE argument becomes listPath, empty when absent.
    DrawOptions options;
    options.mode = DrawMode::Verify;
    options.verifyPath = p.parser.value(p.verify);
    options.listPath = list;
    if (options.verifyPath.isEmpty())
        throw UsageError{QStringLiteral("--verify needs the receipt's file, not an empty text")};
    for (const QCommandLineOption* other :
         {&p.service, &p.count, &p.accuracy, &p.length, &p.multiplier, &p.binary, &p.timeout,
          &p.format, &p.maxWait, &p.dryRun, &p.receipt, &p.alphabet})
        if (p.parser.isSet(*other))
            throw UsageError{QStringLiteral("--verify goes with a receipt and its list alone, not "
                                            "with --%1")
                                 .arg(other->names().constLast())};
    return options;
}

// What --shuffle, --pick, --string and --receipt need, and what they exclude.
void fairChecks(const Parser& p, DrawOptions& options, const QString& list)
{
    // Runs for every mode that reaches the end of parseDrawOptions, not only the fair ones, so the
    // --receipt, --alphabet and --range size checks cover Numbers, Raw, Range and Stats too.
    const DrawMode mode = options.mode;
    const bool fair =
        mode == DrawMode::Shuffle || mode == DrawMode::Pick || mode == DrawMode::Strings;
    // Empty when --receipt is not given.
    options.receiptPath = p.parser.value(p.receipt);
    if (p.parser.isSet(p.receipt)) {
        if (!fair && mode != DrawMode::Range)
            throw UsageError{QStringLiteral("--receipt goes with --shuffle, --pick, --range or "
                                            "--string")};
        if (options.receiptPath.isEmpty())
            throw UsageError{QStringLiteral("--receipt needs a file, not an empty text")};
        // Relies on options.dryRun already being set, which parseDrawOptions does before calling
        // here.
        if (options.dryRun)
            throw UsageError{QStringLiteral("--dry-run draws nothing, so it writes no "
                                            "--receipt")};
    }
    if (p.parser.isSet(p.alphabet) && mode != DrawMode::Strings)
        throw UsageError{QStringLiteral("--alphabet goes with --string")};
    // A range of 2^64 numbers: their count does not fit the sampler's 64 bits.
    if ((mode == DrawMode::Range || p.parser.isSet(p.range)) &&
        std::uint64_t(options.rangeHigh) - std::uint64_t(options.rangeLow) == UINT64_MAX)
        throw UsageError{QStringLiteral("--range %1 holds 2^64 numbers, one more than a draw "
                                        "can take")
                             .arg(p.parser.value(p.range))};
    // Modes other than shuffle, pick and string leave after the checks above.
    if (!fair)
        return;
    const QString name = mode == DrawMode::Shuffle ? QStringLiteral("--shuffle")
                         : mode == DrawMode::Pick  ? QStringLiteral("--pick")
                                                   : QStringLiteral("--string");
    // A fair mode uses each raw value once, so averaging several into one draw is refused.
    if (p.parser.isSet(p.accuracy))
        throw UsageError{QStringLiteral("--accuracy does not apply: %1 takes the raw values one "
                                        "at a time")
                             .arg(name)};
    // Only --string takes --count; it sets how many strings are made.
    if (p.parser.isSet(p.count) && mode != DrawMode::Strings)
        throw UsageError{QStringLiteral("--count does not apply: --shuffle draws every entry, "
                                        "--pick K draws K")};
    options.ranged = p.parser.isSet(p.range);
    // HI - LO + 1 in unsigned 64 bits: -5..10 gives 16. The full 2^64 range, which would wrap to
    // 0, was already refused above.
    const std::uint64_t numbers =
        std::uint64_t(options.rangeHigh) - std::uint64_t(options.rangeLow) + 1;
    if (mode == DrawMode::Pick) {
        // K is at least 1 and is stored unsigned.
        options.pick =
            std::uint64_t(wholeNumber(p.parser.value(p.pick), QStringLiteral("--pick"), 1));
        // For example, --pick 5 --range 1..3 throws, because 3 numbers hold no 5 distinct ones.
        if (options.ranged && options.pick > numbers)
            throw UsageError{QStringLiteral("--pick %1 asks for more than the %2 numbers of "
                                            "--range %3")
                                 .arg(options.pick)
                                 .arg(numbers)
                                 .arg(p.parser.value(p.range))};
        // This cap also applies to picks from a file, whose line count is unknown here.
        if (options.pick > FairDraw::kMostInOrder)
            throw UsageError{QStringLiteral("--pick %1 is more than the %2 a draw holds")
                                 .arg(options.pick)
                                 .arg(FairDraw::kMostInOrder)};
    }
    // Only a ranged shuffle can be sized here; a file's lines are counted later.
    if (mode == DrawMode::Shuffle && options.ranged && numbers > FairDraw::kMostInOrder)
        throw UsageError{QStringLiteral("--shuffle --range %1 holds %2 numbers, more than the "
                                        "%3 a draw holds")
                             .arg(p.parser.value(p.range))
                             .arg(numbers)
                             .arg(FairDraw::kMostInOrder)};
    if (mode != DrawMode::Strings) {
        // Without --range the list comes from FILE, or "-" (standard input) when none was given;
        // with --range a FILE was already refused by parseDrawOptions.
        if (!options.ranged)
            options.listPath = list.isEmpty() ? QStringLiteral("-") : list;
        return;
    }
    // LEN is at least 1. The check below keeps count times LEN within int64: LEN 10^18 with count
    // 10 throws. A count of 0 skips the check, so there is no division by zero.
    options.stringLength = wholeNumber(p.parser.value(p.string), QStringLiteral("--string"), 1);
    // Every character a draw of the sampler, counted in 64 bits.
    if (options.count > 0 &&
        options.stringLength > std::numeric_limits<std::int64_t>::max() / options.count)
        throw UsageError{QStringLiteral("--string %1 with --count %2 is more characters than a "
                                        "draw can count")
                             .arg(options.stringLength)
                             .arg(options.count)};
    // An explicit --alphabet replaces the default, which holds 62 characters.
    options.alphabet = p.parser.isSet(p.alphabet) ? p.parser.value(p.alphabet) : defaultAlphabet();
    // The checks below run on the char32_t list that charactersOf returns, not on the QString's
    // units.
    const QList<char32_t> characters = DrawShape::charactersOf(options.alphabet);
    if (characters.isEmpty())
        throw UsageError{QStringLiteral("--alphabet needs at least one character")};
    // indexOf returns the first match, so a duplicate is caught at its second place: in "abca", i
    // = 3 finds 'a' at 0 and throws.
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A line break would split a string over lines, a control character hide in it.
        if (QChar::category(characters[i]) == QChar::Other_Control)
            throw UsageError{QStringLiteral("--alphabet holds the control character U+%1: "
                                            "printable characters only")
                                 .arg(uint(characters[i]), 4, 16, QLatin1Char('0'))};
        if (characters.indexOf(characters[i]) != i)
            throw UsageError{QStringLiteral("--alphabet holds \"%1\" twice: each character once, "
                                            "or some would be drawn more often")
                                 .arg(QString::fromUcs4(&characters[i], 1))};
    }
}

} // namespace

// 26 capitals, 26 small letters and 10 digits: 62 characters, each once.
QString defaultAlphabet()
{
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

// Order matters: parse, then help or version, the FILE count, verify, the mode, the key modes,
// option values, cross-checks between modes, and last fairChecks, which reads the dry-run flag set
// just before it. Every bad command line throws UsageError.
DrawOptions parseDrawOptions(const QStringList& arguments)
{
    Parser p;
    // Fails on an unknown option or a missing option value; the parser's own text becomes the
    // message.
    if (!p.parser.parse(arguments))
        throw UsageError{p.parser.errorText()};
    DrawOptions options;
    options.help = p.parser.isSet(p.help);
    options.version = p.parser.isSet(p.version);
    // Help and version return before any other check, so they work whatever else is given.
    if (options.help || options.version)
        return options;
    const QStringList positional = p.parser.positionalArguments();
    const std::optional<DrawMode> fair = fairMode(p);
    // A FILE is allowed for --verify, and for --shuffle and --pick without --range. For example,
    // "--pick 3 list.txt" is accepted, but "--pick 3 --range 1..9 list.txt" throws on "list.txt".
    const bool takesList = fair && *fair != DrawMode::Strings &&
                           !(*fair != DrawMode::Verify && p.parser.isSet(p.range));
    if (positional.size() > (takesList ? 1 : 0))
        throw UsageError{
            // Names the first argument beyond the allowed count.
            QStringLiteral("unexpected argument \"%1\"").arg(positional.at(takesList ? 1 : 0))};
    // Comparing the optional with a mode is false when it is empty.
    if (fair == DrawMode::Verify)
        return verifyOptions(p, positional.value(0));

    // Counts the non-fair mode options that are set. With a fair mode, fairMode has already
    // refused them, so the count stays 0; with none set, mode keeps its default.
    int modes = 0;
    if (fair)
        options.mode = *fair;
    else
        for (const auto& [option, mode] :
             {std::pair{&p.list, DrawMode::List}, std::pair{&p.check, DrawMode::Check},
              std::pair{&p.inspect, DrawMode::Inspect}, std::pair{&p.raw, DrawMode::Raw},
              std::pair{&p.range, DrawMode::Range}, std::pair{&p.stats, DrawMode::Stats},
              std::pair{&p.storeKey, DrawMode::StoreKey},
              std::pair{&p.forgetKey, DrawMode::ForgetKey}}) {
            if (p.parser.isSet(*option)) {
                options.mode = mode;
                ++modes;
            }
        }
    if (modes > 1)
        throw UsageError{QStringLiteral("--list, --check, --inspect, --raw, --range, --stats, "
                                        "--store-key and --forget-key exclude each other: choose "
                                        "one")};
    // The key modes skip every draw option below, which keyOptions refuses.
    if (options.mode == DrawMode::StoreKey || options.mode == DrawMode::ForgetKey)
        return keyOptions(p, options);

    options.cataloguePath = p.parser.value(p.catalogue);
    options.service = p.parser.value(p.service);
    // Set but empty, as in --service= , throws; not set leaves the empty value for the default
    // service.
    if (p.parser.isSet(p.service) && options.service.isEmpty())
        throw UsageError{QStringLiteral("--service needs an index or a name, not an empty text")};
    if (p.parser.isSet(p.count))
        options.count = wholeNumber(p.parser.value(p.count), QStringLiteral("--count"), 0);
    if (p.parser.isSet(p.accuracy))
        options.accuracy = int32Option(p.parser.value(p.accuracy), QStringLiteral("--accuracy"), 1);
    if (p.parser.isSet(p.length))
        options.length = int32Option(p.parser.value(p.length), QStringLiteral("--length"), 1);
    if (p.parser.isSet(p.multiplier)) {
        bool ok = false;
        const QString text = p.parser.value(p.multiplier);
        // The C locale reads '.' as the decimal point whatever the user's locale; infinity and NaN
        // are refused.
        const double value = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok || !std::isfinite(value))
            throw UsageError{QStringLiteral("--multiplier needs a number, not \"%1\"").arg(text)};
        options.multiplier = value;
    }
    // rangeLow and rangeHigh change only when --range is given; fairChecks reads them later.
    if (p.parser.isSet(p.range))
        parseRange(p.parser.value(p.range), options);
    options.binary = p.parser.isSet(p.binary);
    // --timeout is at least 1 second, and --max-wait may be 0.
    if (p.parser.isSet(p.timeout))
        options.timeout = int32Option(p.parser.value(p.timeout), QStringLiteral("--timeout"), 1);
    if (p.parser.isSet(p.maxWait))
        options.maxWaitSeconds =
            int32Option(p.parser.value(p.maxWait), QStringLiteral("--max-wait"), 0);
    if (p.parser.isSet(p.format)) {
        const QString text = p.parser.value(p.format);
        // Exact, case-sensitive match: "JSON" throws.
        if (text == QLatin1String("lines"))
            options.format = OutputFormat::Lines;
        else if (text == QLatin1String("csv"))
            options.format = OutputFormat::Csv;
        else if (text == QLatin1String("json"))
            options.format = OutputFormat::Json;
        else
            throw UsageError{
                QStringLiteral("--format is lines, csv or json, not \"%1\"").arg(text)};
    }

    // The modes that fetch values; a fair mode counts even though its mode is not listed by name.
    const bool draws = options.mode == DrawMode::Numbers || options.mode == DrawMode::Raw ||
                       options.mode == DrawMode::Range || options.mode == DrawMode::Stats ||
                       fair.has_value();
    if (options.binary && options.mode != DrawMode::Raw)
        throw UsageError{QStringLiteral("--binary goes with --raw")};
    if (options.binary && p.parser.isSet(p.format))
        throw UsageError{QStringLiteral("--binary writes bytes, not --format")};
    // Only the Numbers mode scales its results.
    if (options.multiplier && options.mode != DrawMode::Numbers)
        throw UsageError{QStringLiteral("--multiplier scales drawn numbers: not with --raw, "
                                        "--range or the other modes")};
    if (p.parser.isSet(p.accuracy) &&
        (options.mode == DrawMode::Raw || options.mode == DrawMode::Range))
        throw UsageError{QStringLiteral("--accuracy does not apply: --raw and --range take "
                                        "the raw values one at a time")};
    // --list and --check send no request, so a limit on requests has no use there.
    if (options.timeout && (options.mode == DrawMode::List || options.mode == DrawMode::Check))
        throw UsageError{QStringLiteral("--timeout limits requests: --list and --check send "
                                        "none")};
    if (p.parser.isSet(p.count) && !draws)
        throw UsageError{QStringLiteral("--count goes with a draw, not with --list, --check "
                                        "or --inspect")};
    options.dryRun = p.parser.isSet(p.dryRun);
    if (options.dryRun && !draws)
        throw UsageError{QStringLiteral("--dry-run goes with a draw, not with --list, --check "
                                        "or --inspect")};
    if (options.dryRun && p.parser.isSet(p.format))
        throw UsageError{QStringLiteral("--dry-run prints its own lines, not --format")};
    if (p.parser.isSet(p.maxWait) && !draws)
        throw UsageError{QStringLiteral("--max-wait goes with a draw, not with --list, --check "
                                        "or --inspect")};
    // Passes the first positional argument, or an empty text when there is none.
    fairChecks(p, options, positional.value(0));
    return options;
}

// Builds its own Parser, so the help lists exactly the options that parsing accepts.
QString drawHelpText()
{
    Parser p;
    return p.parser.helpText();
}

} // namespace quenlar::draw
