// SPDX-License-Identifier: GPL-3.0-or-later
// The reply reader of the random source: hex-coded texts, replacement rules, cuts and failures.
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/FakeHttpRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <tuple>

using namespace quenlar;
using quenlar::test::FakeHttpFactory;
using quenlar::test::FakeHttpRequest;
using quenlar::test::kindOf;

namespace {

using Probe = clsTrueRndProbe;

// ---------------------------------------------------------------- hex-coded text

TEST(HexDecode, decodesGroupsOfLeadAndTwoDigits)
{
    struct Case {
        const char* name;
        QString coded;
        QString decoded;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"lineFeed", "%0A", "\n"},
        {"crlf", "%0D%0A", "\r\n"},
        {"anyLeadEvenADigit", "x0D00A", "\r\n"},
        {"commaLowerDigits", "%2c", ","},
        {"commaOtherLead", "x2C", ","},
        {"semicolonEquals", "%3B%3D", ";="},
        {"lastGroupOneDigit", "%41%4", QString("A") + QChar(4)},
        {"nonDigitShortens", "%4G", QString(QChar(4))},
        {"nonDigitFirstGivesZero", "%G4", QString(QChar(0))},
        {"plainTwoCharacters", "ab", QString(QChar(0x0B))},
        {"nul", "%00", QString(QChar(0))},
        {"latin1", "%FF", QString(QChar(0xFF))},
        {"euro", "%80", QString(QChar(0x20AC))},
        {"unassignedGivesControl", "%81%8D%8F%90%9D",
         QString(QChar(0x81)) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D)},
        {"windowsQuote", "%93", QString(QChar(0x201C))},
        {"nbsp", "%A0", QString(QChar(0xA0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe::HexDecode(c.coded), c.decoded) << "case: " << c.name;
    EXPECT_EQ(Probe::HexDecode("%00").size(), 1);
}

TEST(HexDecode, lengthOneMoreThanAMultipleOfThree_raisesInvalidArgument)
{
    for (const char* coded : {"%41%", ",", "%0A%0D%", "abcd"})
        EXPECT_EQ(kindOf([&] { Probe::HexDecode(coded); }), ErrorKind::InvalidArgument) << coded;
}

// ---------------------------------------------------------------- replacement rules

TEST(ApplyReplacements, appliesRulesInOrderAndStopsAtAFailingRule)
{
    struct Case {
        const char* name;
        QString text;
        QString rules;
        QString expected; // the text after the call, also when it fails
        std::optional<ErrorKind> error = std::nullopt;
    };
    const Case cases[] = {
        {"workedExample", "5, 7,9", "%2C=%0A;%20=", "5\n7\n9"},
        {"noRules", "a b", "", "a b"},
        {"emptyFindChangesNothing", "abc", "=%41", "abc"},
        {"deleteSpaces", " a b ", "%20=", "ab"},
        {"matchIgnoresCase", "Aa", "%61=%62", "bb"},
        {"eachRuleSeesThePrevious", "1", "%31=%32;%32=%33", "3"},
        {"insertedTextNotSearchedAgain", "aa", "%61=%61%61", "aaaa"},
        {"codedSeparators", "a,b", "%2C=%3B%3D", "a;=b"},
        {"everythingBehindFirstEquals", "a", "%61=%3D", "="},
        {"trailingSemicolonAppliesThenFails", "1,2", "%2C=%0A;", "1\n2",
         ErrorKind::SubscriptOutOfRange},
        {"leadingSemicolonFailsFirst", "1,2", ";%2C=%0A", "1,2", ErrorKind::SubscriptOutOfRange},
        {"doubleSemicolon", "1,2 3", "%2C=;;%20=", "12 3", ErrorKind::SubscriptOutOfRange},
        {"ruleWithoutEquals", "1,2", "%2C", "1,2", ErrorKind::SubscriptOutOfRange},
        {"badFindSide", "1,2", "%2C%=%0A", "1,2", ErrorKind::InvalidArgument},
        {"badReplacementSide", "1,2", "%2C=%0A%", "1,2", ErrorKind::InvalidArgument},
        {"badFindRaisedBeforeMissingEquals", "1,2", "%2C%", "1,2", ErrorKind::InvalidArgument},
        {"rulesBeforeBadOneStay", "a b,c", "%20=;%2C=%0A%", "ab,c", ErrorKind::InvalidArgument},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        EXPECT_EQ(kindOf([&] { Probe::ApplyReplacements(text, c.rules); }), c.error)
            << "case: " << c.name;
        EXPECT_EQ(text, c.expected) << "case: " << c.name;
    }
}

// ---------------------------------------------------------------- reply reader

ServiceInfo textService(std::int32_t method, QString begin, QString end,
                        QString delimiter = QStringLiteral("%2C"), QString replace = {},
                        bool trim = false)
{
    ServiceInfo s;
    s.Name = QStringLiteral("reader");
    s.Method = ReadMethod(method);
    s.BeginMark = std::move(begin);
    s.EndMark = std::move(end);
    s.Delimiter = std::move(delimiter);
    s.Replace = std::move(replace);
    s.Trim = trim;
    s.Number = {0, 255};
    s.Amount = {1, 100};
    return s;
}

class Reader : public ::testing::Test {
protected:
    Reader() { Probe::setServices(rnd, {textService(0, "[", "]")}); }

    void use(const ServiceInfo& service) { Probe::setServices(rnd, {service}); }

    // Puts a completed reply on the request object and takes it.
    std::shared_ptr<FakeHttpRequest> reply(const QString& text, const QByteArray& body = {})
    {
        auto request = std::make_shared<FakeHttpRequest>();
        request->state = HttpRequest::Done;
        request->text = text;
        request->body = body;
        Probe::oHttp(rnd) = request;
        Probe::TakeReply(rnd);
        return request;
    }

    std::optional<ErrorKind> tryReply(const QString& text)
    {
        return kindOf([&] { reply(text); });
    }

    std::vector<QString> values() const { return Probe::vBuffer(rnd).texts(); }

    FakeHttpFactory fakes;
    clsTrueRnd rnd{fakes.factory()};
};

struct CutCase {
    const char* name;
    std::int32_t method;
    QString text, begin, end;
    std::vector<QString> expected; // values, split at commas
};

class ReaderCut : public Reader, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ReaderCut, cutsTheValuesOutOfTheReply)
{
    const CutCase& c = GetParam();
    use(textService(c.method, c.begin, c.end));
    reply(c.text);
    EXPECT_EQ(values(), c.expected);
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);
}

const CutCase cutCases[] = {
    {"markers", 0, "x[1,2,3]y", "[", "]", {"1", "2", "3"}},
    {"endMarkerOnlyBehindBegin", 0, "]x[1]y", "[", "]", {"1"}},
    {"markersIgnoreCase", 0, "RES:4 5;END", "res:", ";end", {"4 5"}},
    {"emptyBeginMarker", 0, "1 2 3;rest", "", ";", {"1 2 3"}},
    {"emptyEndMarkerGivesEmptyCut", 0, "any text", "an", "", {}},
    {"emptyEndMarkerAtTheEnd", 0, "abc[", "[", "", {}},
    {"bothMarkersEmpty", 0, "abc", "", "", {}},
    {"positions", 1, "abcdefgh", "3", "6", {"cde"}},
    {"noPositionsDropsLastCharacter", 1, "abcdefgh", "0", "0", {"abcdefg"}},
    {"endBeyondText", 1, "abcdefgh", "3", "100", {"cdefgh"}},
    {"startBeyondText", 1, "abc", "5", "9", {}},
    {"negativePositionsKeepDefaults", 1, "7,8\n", "-3", "-1", {"7", "8"}},
    {"positionsRoundHalfToEven", 1, "abcdefgh", "2.5", "3.5", {"bc"}},
    {"emptyTextWithPositions", 1, "", "1", "1", {}},
    {"otherMethodDropsLastCharacter", 3, "7,8,9\n", "", "", {"7", "8", "9"}},
    {"negativeMethod", -1, "7,8,9\n", "[", "]", {"7", "8", "9"}},
    {"trailingDelimiterGivesEmptyPiece", 0, "[1,2,3,]", "[", "]", {"1", "2", "3", ""}},
    {"twoDelimitersInARow", 0, "[1,,2]", "[", "]", {"1", "", "2"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReaderCut, ::testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    ServiceInfo service;
    QString text;
    ErrorKind kind;
};

class ReaderFailure : public Reader, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ReaderFailure, raisesAndChangesNothing)
{
    reply("[9,8,7,6]");
    Probe::nBufferPos(rnd) = 3;
    const auto request = std::make_shared<FakeHttpRequest>();
    request->state = HttpRequest::Done;
    request->text = GetParam().text;
    Probe::oHttp(rnd) = request;
    use(GetParam().service);

    try {
        Probe::TakeReply(rnd);
        ADD_FAILURE() << "the reply was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), GetParam().kind);
        // The service's doing: the message names it.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("service \"reader\": ")))
            << e.message().toStdString();
    }
    EXPECT_EQ(values(), (std::vector<QString>{"9", "8", "7", "6"}));
    EXPECT_EQ(Probe::nBufferPos(rnd), 3);
    EXPECT_EQ(Probe::oHttp(rnd), request);
}

const FailCase failCases[] = {
    {"endMarkerMissing", textService(0, "[", "]"), "[1,2", ErrorKind::InvalidArgument},
    {"endMarkerOnlyBeforeBegin", textService(0, "[", "]"), "]x[1", ErrorKind::InvalidArgument},
    {"beginMarkerMissing", textService(0, "[", "]"), "Too many requests",
     ErrorKind::InvalidArgument},
    {"emptyReplyWithMarkers", textService(0, "", "]"), "", ErrorKind::InvalidArgument},
    {"emptyReplyOtherMethod", textService(3, "", ""), "", ErrorKind::InvalidArgument},
    {"emptyReplyNoPositions", textService(1, "0", "0"), "", ErrorKind::InvalidArgument},
    {"startNoNumber", textService(1, "x", "1"), "abc", ErrorKind::TypeMismatch},
    {"endEmpty", textService(1, "1", ""), "abc", ErrorKind::TypeMismatch},
    {"startBeyond32Bits", textService(1, "3e10", "1"), "abc", ErrorKind::Overflow},
    {"endBelowStart", textService(1, "6", "3"), "abcdefgh", ErrorKind::InvalidArgument},
    {"startRoundsToZero", textService(1, "0.4", "3"), "abcdefgh", ErrorKind::InvalidArgument},
    {"badDelimiter", textService(0, "[", "]", "%2C%"), "[1,2]", ErrorKind::InvalidArgument},
    {"badRules", textService(0, "[", "]", "%2C", "%20=;"), "[1,2]", ErrorKind::SubscriptOutOfRange},
};

INSTANTIATE_TEST_SUITE_P(Table, ReaderFailure, ::testing::ValuesIn(failCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reader, successfulRead_replacesBufferResetsPositionAndRenewsTheRequest)
{
    const auto first = reply("[1,2]");
    Probe::nBufferPos(rnd) = 2; // read to its end
    ASSERT_NE(Probe::oHttp(rnd), first);
    ASSERT_EQ(fakes.made.size(), 1u);
    EXPECT_EQ(Probe::oHttp(rnd), fakes.made[0]);
    EXPECT_EQ(fakes.made[0]->state, HttpRequest::Unsent);
    EXPECT_FALSE(fakes.made[0]->handler);

    reply("[5,6,7]");
    EXPECT_EQ(values(), (std::vector<QString>{"5", "6", "7"}));
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);
    EXPECT_EQ(fakes.made.size(), 2u);
}

// Batch after batch of other sizes, each read into the room of the batches before: no value,
// place or number of an earlier batch shows in a later one, and a reply that fails leaves the
// last batch whole.
struct BatchesCase {
    const char* name;
    ServiceInfo service;
    ValueReading reading;
    std::vector<QString> replies;
    std::vector<std::vector<QString>> expected;
};

void PrintTo(const BatchesCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderBatches : public Reader, public ::testing::WithParamInterface<BatchesCase> {};

TEST_P(ReaderBatches, eachBatchHoldsItsOwnValuesAndNumbers)
{
    const BatchesCase& c = GetParam();
    use(c.service);
    rnd.setValueReading(c.reading);
    for (std::size_t b = 0; b < c.replies.size(); ++b) {
        reply(c.replies[b]);
        EXPECT_EQ(values(), c.expected[b]) << "batch " << b;
        const RawBuffer& buffer = Probe::vBuffer(rnd);
        for (qsizetype i = 0; i < buffer.size(); ++i) {
            const double number = buffer.numberAt(i);
            if (c.reading == ValueReading::TextsOnly)
                EXPECT_TRUE(std::isnan(number)) << "batch " << b << " value " << i;
            else
                EXPECT_EQ(number, buffer.textAt(i).toDouble()) << "batch " << b << " value " << i;
        }
    }
    EXPECT_THROW(reply(QStringLiteral("Too many requests")), Error);
    EXPECT_EQ(values(), c.expected.back());
}

const std::vector<QString> kBatchReplies = {"[1,22,333,4444,5]", "[6,7]", "[8,9,10,11,12,13,14]",
                                            "[15]", "[16,17,18]"};
const std::vector<std::vector<QString>> kBatchValues = {{"1", "22", "333", "4444", "5"},
                                                        {"6", "7"},
                                                        {"8", "9", "10", "11", "12", "13", "14"},
                                                        {"15"},
                                                        {"16", "17", "18"}};

const BatchesCase batchesCases[] = {
    {"oneUnitDelimiter", textService(0, "[", "]"), ValueReading::TextsAndNumbers, kBatchReplies,
     kBatchValues},
    {"oneUnitDelimiterTextsOnly", textService(0, "[", "]"), ValueReading::TextsOnly, kBatchReplies,
     kBatchValues},
    {"longerDelimiter",
     textService(0, "[", "]", "%2C%20"),
     ValueReading::TextsAndNumbers,
     {"[1, 22, 333]", "[6]", "[8, 9, 10, 11]"},
     {{"1", "22", "333"}, {"6"}, {"8", "9", "10", "11"}}},
    {"longerDelimiterTextsOnly",
     textService(0, "[", "]", "%2C%20"),
     ValueReading::TextsOnly,
     {"[1, 22, 333]", "[6]", "[8, 9, 10, 11]"},
     {{"1", "22", "333"}, {"6"}, {"8", "9", "10", "11"}}},
    {"afterRules", textService(0, "[", "]", "%0A", "%2C=%0A"), ValueReading::TextsAndNumbers,
     kBatchReplies, kBatchValues},
    {"afterTrimming",
     textService(0, "[", "]", "%2C", {}, true),
     ValueReading::TextsAndNumbers,
     {"[ 1,2,3 ]", "[ 4 ]", "[5,6,7,8,9 ]"},
     {{"1", "2", "3"}, {"4"}, {"5", "6", "7", "8", "9"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReaderBatches, ::testing::ValuesIn(batchesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reader, beginMarkerMissing_saysSoInTheMessage)
{
    try {
        reply("Rate limit exceeded, try again in a minute");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("begin marker")) << e.what();
        EXPECT_TRUE(e.message().contains("Rate limit")) << e.what();
    }
}

// A reply of bytes that are no text, quoted in the message by those bytes.
TEST_F(Reader, binaryReply_isQuotedByItsBytesNamingTheService)
{
    const QByteArray body("CK\x8F\x01[\xFF", 6);
    try {
        reply(QStringLiteral("CK\uFFFD\u0001[\uFFFD"), body);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("service \"reader\": the end marker \"]\" was not "
                                              "found in the reply \"CK\\x8F\\x01[\\xFF\""));
    }
}

TEST_F(Reader, trim_removesSpacesBeforeTheRulesOnly)
{
    use(textService(0, "[", "]", "%20", "%2C=%20", true));
    reply("[ \t1,2, ]");
    // The rule's trailing space stays: trimming came first. The tab is no space.
    EXPECT_EQ(values(), (std::vector<QString>{"\t1", "2", ""}));
}

TEST_F(Reader, letterDelimiter_splitsRegardlessOfCase)
{
    use(textService(0, "", "]", "x78"));
    reply("1x2X3]");
    EXPECT_EQ(values(), (std::vector<QString>{"1", "2", "3"}));
}

TEST_F(Reader, emptyDelimiter_givesTheWholeCutAsOneValue)
{
    use(textService(0, "[", "]", ""));
    reply("[1, 2]");
    EXPECT_EQ(values(), (std::vector<QString>{"1, 2"}));
}

TEST_F(Reader, byteReply_takesTheBodyAsItIsAndIgnoresTheTextSettings)
{
    use(textService(2, "[", "]", "%2C%", "broken;", true));
    const QByteArray body("\x00\xff\x10[,]", 6);
    reply(QStringLiteral("not used"), body);
    const RawBuffer& buffer = Probe::vBuffer(rnd);
    ASSERT_TRUE(buffer.holdsBytes());
    EXPECT_EQ(buffer.bytes(), body);
    EXPECT_EQ(buffer.byteAt(1), 0xff);
    EXPECT_EQ(Probe::nBufferPos(rnd), 0);

    reply(QString(), QByteArray());
    EXPECT_TRUE(Probe::vBuffer(rnd).holdsBytes());
    EXPECT_EQ(Probe::vBuffer(rnd).size(), 0);
}

TEST_F(Reader, readsWithTheServiceCurrentWhenTheReplyIsTaken)
{
    Probe::setServices(rnd, {textService(0, "[", "]"), textService(2, "", "")});
    rnd.CurrentService = 2;
    reply("[1,2]", QByteArray("ab"));
    EXPECT_TRUE(Probe::vBuffer(rnd).holdsBytes());
    rnd.CurrentService = 1;
    reply("[1,2]", QByteArray("ab"));
    EXPECT_EQ(values(), (std::vector<QString>{"1", "2"}));
}

TEST_F(Reader, failures_ofTheRequestObjectOrTheCatalogueChangeNothing)
{
    reply("[4]");
    const auto kept = Probe::oHttp(rnd);
    const auto failing = std::make_shared<FakeHttpRequest>();
    failing->failReading = true;
    Probe::oHttp(rnd) = failing;
    EXPECT_EQ(kindOf([&] { Probe::TakeReply(rnd); }), ErrorKind::RequestFailed);
    EXPECT_EQ(Probe::oHttp(rnd), failing);

    rnd.CurrentService = 2;
    failing->failReading = false;
    EXPECT_EQ(kindOf([&] { Probe::TakeReply(rnd); }), ErrorKind::SubscriptOutOfRange);
    EXPECT_EQ(values(), std::vector<QString>{"4"});
    EXPECT_EQ(Probe::oHttp(rnd), failing);
}

} // namespace

namespace {

// A reply of a few megabytes is read away from the caller's thread; what it yields, and every
// error, is what the same reply read in place yields.
struct LargeCase {
    const char* name;
    ServiceInfo service;
    const char* odd = nullptr; // one value replaced by this text, at position oddAt
    int oddAt = -1;
};

QString manyValues(int count, const QString& odd = {}, int oddAt = -1)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += u',';
        text += i == oddAt ? odd : QString::number((qint64(i) * 7919) % 256);
    }
    return text + u']';
}

// The replies are made in the test, not here: every test of this program is a process of its
// own, and each would pay for five replies of four megabytes before it starts.
const LargeCase largeCases[] = {
    {"numbers", textService(0, "[", "]")},
    {"aPieceNoNumber", textService(0, "[", "]"), "x", 12},
    {"rules", textService(0, "[", "]", "%2C", "%2C=%3B", false)},
    {"endMarkerMissing", textService(0, "[", ")")},
    {"positions", textService(1, "2", "0")},
};

QString replyOf(const LargeCase& c)
{
    return manyValues(600'000, c.odd ? QString::fromLatin1(c.odd) : QString(), c.oddAt);
}

// With its bytes, a reply is decoded aside too; without, only its text is read aside.
class LargeReply : public ::testing::TestWithParam<std::tuple<LargeCase, bool>> {
protected:
    // Takes the reply with rnd and returns its error message, empty when none.
    static QString take(clsTrueRnd& rnd, const LargeCase& c, const QString& reply, bool withBytes)
    {
        Probe::setServices(rnd, {c.service});
        auto request = std::make_shared<FakeHttpRequest>();
        request->state = HttpRequest::Done;
        request->text = reply;
        if (withBytes)
            request->body = reply.toUtf8();
        Probe::oHttp(rnd) = request;
        try {
            Probe::TakeReply(rnd);
        } catch (const Error& e) {
            return e.report();
        }
        return {};
    }

    FakeHttpFactory fakes;
    std::shared_ptr<test::FakeEventPump> pump = std::make_shared<test::FakeEventPump>();
};

TEST_P(LargeReply, readAside_givesTheBufferAndErrorsOfAReadInPlace)
{
    const auto& [c, withBytes] = GetParam();
    const QString reply = replyOf(c);
    ASSERT_GT(reply.size(), 1'000'000);
    clsTrueRnd inPlace(fakes.factory()); // no pump: nowhere to wait, read in place
    clsTrueRnd aside(fakes.factory(), pump);
    int blocked = 0;
    pump->whileBlocked = [&](int) { blocked = pump->blockedWaits; };

    const QString expectedError = take(inPlace, c, reply, withBytes);
    EXPECT_EQ(take(aside, c, reply, withBytes), expectedError);
    EXPECT_EQ(pump->blockedWaits, 0);
    if (pump->blockedRounds > 0) {
        EXPECT_EQ(blocked, 1) << "read outside a blocked wait";
    }
    const RawBuffer& expected = Probe::vBuffer(inPlace);
    const RawBuffer& got = Probe::vBuffer(aside);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.holdsTexts(), expected.holdsTexts());
    for (qsizetype i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got.textAt(i), expected.textAt(i)) << "value " << i;
        const double a = got.numberAt(i);
        const double b = expected.numberAt(i);
        ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "value " << i;
    }
    if (expectedError.isEmpty()) {
        // The draws that follow are the same too, errors included.
        for (clsTrueRnd* r : {&inPlace, &aside}) {
            r->BufferLenght = 100;
            Probe::nBufferPos(*r) = 10;
        }
        for (int draw = 0; draw < 3; ++draw) {
            const auto drawOf = [](clsTrueRnd& r) {
                try {
                    return QString::number(r.RandomNumber(), 'g', 17);
                } catch (const Error& e) {
                    return e.report();
                }
            };
            EXPECT_EQ(drawOf(aside), drawOf(inPlace)) << "draw " << draw;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LargeReply,
                         ::testing::Combine(::testing::ValuesIn(largeCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_fromItsBytes" : "_fromItsText");
                         });

TEST(LargeReplyClose, closeDuringTheRead_abandonsItAndKeepsTheBuffer)
{
    FakeHttpFactory fakes;
    auto pump = std::make_shared<test::FakeEventPump>();
    clsTrueRnd rnd(fakes.factory(), pump);
    Probe::setServices(rnd, {textService(0, "[", "]")});
    auto request = std::make_shared<FakeHttpRequest>();
    request->state = HttpRequest::Done;
    request->text = QStringLiteral("[1,2]");
    Probe::oHttp(rnd) = request;
    Probe::TakeReply(rnd);

    auto large = std::make_shared<FakeHttpRequest>();
    large->state = HttpRequest::Done;
    large->text = manyValues(600'000);
    Probe::oHttp(rnd) = large;
    pump->requestQuit();
    EXPECT_THROW(Probe::TakeReply(rnd), WaitAbandoned);
    EXPECT_EQ(Probe::vBuffer(rnd).texts(), (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(Probe::oHttp(rnd), large) << "the reply stays to be taken";
    EXPECT_EQ(pump->blockedWaits, 0);
}

} // namespace
