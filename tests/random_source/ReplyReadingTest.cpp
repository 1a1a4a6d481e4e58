// SPDX-License-Identifier: GPL-3.0-or-later
// The staged reading of a text reply: what each stage tells its observer, where it stops, and
// the whole reading against its stages run one by one.
#include "random_source/ReplyReading.h"

#include "random_source/Error.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/QStringPrinter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace quenlar;
using quenlar::test::kindOf;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

ServiceInfo textService(ReadMethod method, QString begin, QString end,
                        QString delimiter = QStringLiteral("%2C"), QString replace = {},
                        bool trim = false)
{
    ServiceInfo s;
    s.Name = QStringLiteral("reader");
    s.Method = method;
    s.BeginMark = std::move(begin);
    s.EndMark = std::move(end);
    s.Delimiter = std::move(delimiter);
    s.Replace = std::move(replace);
    s.Trim = trim;
    return s;
}

// Writes down each call as one line; texts are appended, never passed to arg(), whose
// markers the hex codes would look like.
class RecordingObserver final : public ReplyObserver {
public:
    void cut(const ReplyCut& c) override
    {
        told << QStringLiteral("cut %1-%2 markers %3,%4: ")
                        .arg(c.start)
                        .arg(c.end)
                        .arg(c.beginMarkerAt)
                        .arg(c.endMarkerAt) +
                    c.text.toString();
    }
    void trimmed(QStringView text) override
    {
        told << QStringLiteral("trimmed: ") + text.toString();
    }
    void ruleApplied(std::size_t rule, QStringView ruleText, QStringView result) override
    {
        told << QStringLiteral("rule %1 ").arg(rule) + ruleText.toString() +
                    QStringLiteral(" -> ") + result.toString();
    }
    void delimiterDecoded(QStringView delimiter) override
    {
        told << QStringLiteral("delimiter: ") + delimiter.toString();
    }

    QStringList told;
};

std::vector<QString> textsOf(const TextValues& values)
{
    std::vector<QString> texts;
    for (qsizetype i = 0; i < values.size(); ++i)
        texts.push_back(values.at(i).toString());
    return texts;
}

std::vector<std::pair<qsizetype, qsizetype>> placesOf(const TextValues& values)
{
    std::vector<std::pair<qsizetype, qsizetype>> places;
    for (const TextPiece& p : values.pieces)
        places.emplace_back(p.start, p.length);
    return places;
}

// Equal numbers, NaN matching NaN.
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// ---------------------------------------------------------------- what the observer is told

struct StageCase {
    const char* name;
    ServiceInfo service;
    QString reply;
    QStringList told;
    std::vector<QString> values;
};

class ReplyStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(ReplyStages, observerIsToldEachStageInOrder)
{
    const StageCase& c = GetParam();
    RecordingObserver observer;
    const TextValues values = readTextReply(c.service, c.reply, StrictNumberReader(), &observer);
    EXPECT_EQ(observer.told, c.told);
    EXPECT_EQ(textsOf(values), c.values);
}

const StageCase stageCases[] = {
    {"markersTrimAndOneRule",
     textService(ReadMethod::Markers, "[", "]", "%0A", "%2C=%0A", true),
     "x[ 1,2 ]y",
     {"cut 3-8 markers 2,8:  1,2 ", "trimmed: 1,2", "rule 1 %2C=%0A -> 1\n2", "delimiter: \n"},
     {"1", "2"}},
    {"rulesInTheirOrder",
     textService(ReadMethod::Markers, "<v>", "</v>", "%2C", "%3B=%2C;%61=%31;%62=%32"),
     "<v>a;b</v>",
     {"cut 4-7 markers 1,7: a;b", "rule 1 %3B=%2C -> a,b", "rule 2 %61=%31 -> 1,b",
      "rule 3 %62=%32 -> 1,2", "delimiter: ,"},
     {"1", "2"}},
    {"emptyBeginMarkerIsNotLookedFor",
     textService(ReadMethod::Markers, "", ";", "%20"),
     "1 2;x",
     {"cut 1-4 markers 0,4: 1 2", "delimiter:  "},
     {"1", "2"}},
    {"endMarkerSearchedBehindTheBegin",
     textService(ReadMethod::Markers, "[", "]"),
     "]x[7]",
     {"cut 4-5 markers 3,5: 7", "delimiter: ,"},
     {"7"}},
    {"positionsLookForNoMarker",
     textService(ReadMethod::Positions, "3", "6"),
     "ab1,2,3",
     {"cut 3-6 markers 0,0: 1,2", "delimiter: ,"},
     {"1", "2"}},
    {"trimOfAnEmptyCut",
     textService(ReadMethod::Markers, "[", "]", "%2C", {}, true),
     "[   ]",
     {"cut 2-5 markers 1,5:    ", "trimmed: ", "delimiter: ,"},
     {}},
    {"otherMethodCutsAllButTheLastCharacter",
     textService(ReadMethod(3), "[", "]"),
     "7,8\n",
     {"cut 1-4 markers 0,0: 7,8", "delimiter: ,"},
     {"7", "8"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReplyStages, ::testing::ValuesIn(stageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailingStageCase {
    const char* name;
    ServiceInfo service;
    QString reply;
    ErrorKind kind;
    QStringList told; // the stages before the failing one
};

class FailingStage : public ::testing::TestWithParam<FailingStageCase> {};

TEST_P(FailingStage, raisesItsErrorAndTellsNothingOfLaterStages)
{
    const FailingStageCase& c = GetParam();
    RecordingObserver observer;
    EXPECT_EQ(kindOf([&] { readTextReply(c.service, c.reply, StrictNumberReader(), &observer); }),
              c.kind);
    EXPECT_EQ(observer.told, c.told);
}

const FailingStageCase failingStageCases[] = {
    {"beginMarkerMissing",
     textService(ReadMethod::Markers, "[", "]"),
     "Too many requests",
     ErrorKind::InvalidArgument,
     {}},
    {"endMarkerMissing",
     textService(ReadMethod::Markers, "[", "]"),
     "[1,2",
     ErrorKind::InvalidArgument,
     {}},
    {"startIsNoNumber",
     textService(ReadMethod::Positions, "x", "1"),
     "abc",
     ErrorKind::TypeMismatch,
     {}},
    {"endBeforeStart",
     textService(ReadMethod::Positions, "6", "3"),
     "abcdefgh",
     ErrorKind::InvalidArgument,
     {}},
    {"secondRuleWithoutEquals",
     textService(ReadMethod::Markers, "[", "]", "%0A", "%2C=%0A;%20", true),
     "[ 1,2 ]",
     ErrorKind::SubscriptOutOfRange,
     {"cut 2-7 markers 1,7:  1,2 ", "trimmed: 1,2", "rule 1 %2C=%0A -> 1\n2"}},
    {"delimiterWithoutDigits",
     textService(ReadMethod::Markers, "[", "]", "%2C%", "%20="),
     "[1, 2]",
     ErrorKind::InvalidArgument,
     {"cut 2-6 markers 1,6: 1, 2", "rule 1 %20= -> 1,2"}},
};

INSTANTIATE_TEST_SUITE_P(Table, FailingStage, ::testing::ValuesIn(failingStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the whole reading

// "values: 0,7,14,...;" with a letter among the numbers: long enough for the reading that
// looks at many characters at a time.
QString longReply()
{
    QStringList numbers;
    for (int i = 0; i < 40; ++i)
        numbers << (i == 25 ? QStringLiteral("x") : QString::number(i * 7));
    return QStringLiteral("values: ") + numbers.join(u',') + u';';
}

std::vector<QString> longReplyTexts()
{
    std::vector<QString> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(i == 25 ? QStringLiteral("x") : QString::number(i * 7));
    return texts;
}

std::vector<double> longReplyNumbers()
{
    std::vector<double> numbers;
    for (int i = 0; i < 40; ++i)
        numbers.push_back(i == 25 ? NaN : i * 7);
    return numbers;
}

struct WholeCase {
    const char* name;
    ServiceInfo service;
    QString reply;
    std::vector<QString> texts;
    std::vector<double> numbers;
    bool sharesTheReply;
    QString text;             // what the values' text holds; the reply itself when shared
    qsizetype firstStart = 0; // where the first piece starts within that text
};

class WholeReading : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeReading, equalsTheStagesRunByHand)
{
    const WholeCase& c = GetParam();
    const StrictNumberReader readNumber;

    const ReplyCut cut = cutReply(c.service, c.reply);
    const TextValues byHand =
        splitValues(c.service, cleanCut(c.service, c.reply, cut.text), readNumber);
    const TextValues whole = readTextReply(c.service, c.reply, readNumber);

    EXPECT_EQ(placesOf(whole), placesOf(byHand));
    EXPECT_TRUE(sameNumbers(whole.numbers, byHand.numbers));
    EXPECT_EQ(whole.text, byHand.text);

    EXPECT_EQ(textsOf(whole), c.texts);
    EXPECT_TRUE(sameNumbers(whole.numbers, c.numbers));
    EXPECT_EQ(whole.text, c.text);
    EXPECT_EQ(whole.text.constData() == c.reply.constData(), c.sharesTheReply);
    if (!whole.pieces.empty()) {
        EXPECT_EQ(whole.pieces.front().start, c.firstStart);
    }

    // Read as texts alone: the same pieces of the same text, and no numbers.
    const TextValues texts =
        readTextReply(c.service, c.reply, readNumber, nullptr, {}, ValueReading::TextsOnly);
    EXPECT_EQ(placesOf(texts), placesOf(whole));
    EXPECT_EQ(texts.text, whole.text);
    EXPECT_TRUE(texts.numbers.empty());
}

const QString sharedReply = QStringLiteral("x[1,2,3]y");

const WholeCase wholeCases[] = {
    {"oneUnitDelimiter_sharesTheReply",
     textService(ReadMethod::Markers, "[", "]"),
     sharedReply,
     {"1", "2", "3"},
     {1, 2, 3},
     true,
     sharedReply,
     2},
    {"twoUnitDelimiter_sharesTheReply",
     textService(ReadMethod::Markers, "<", ">", "%3B%20"),
     "<1; 22; x>",
     {"1", "22", "x"},
     {1, 22, NaN},
     true,
     "<1; 22; x>",
     1},
    {"letterDelimiterInEitherCase",
     textService(ReadMethod::Markers, "v=", ".", "x78"),
     "v=1x2X3.",
     {"1", "2", "3"},
     {1, 2, 3},
     true,
     "v=1x2X3.",
     2},
    {"trimmedCut_sharesTheReply",
     textService(ReadMethod::Markers, "[", "]", "%2C", {}, true),
     "[  4,5 ]",
     {"4", "5"},
     {4, 5},
     true,
     "[  4,5 ]",
     3},
    {"longReply_sharesTheReply", textService(ReadMethod::Markers, "values: ", ";"), longReply(),
     longReplyTexts(), longReplyNumbers(), true, longReply(), 8},
    {"rules_makeACopy",
     textService(ReadMethod::Markers, "[", "]", "%0A", "%2C=%0A"),
     sharedReply,
     {"1", "2", "3"},
     {1, 2, 3},
     false,
     "1\n2\n3",
     0},
    {"trimAndRules_makeACopy",
     textService(ReadMethod::Markers, "[", "]", "%0A", "%2C=%0A", true),
     "[ 1,2 ]",
     {"1", "2"},
     {1, 2},
     false,
     "1\n2",
     0},
    {"emptyCut", textService(ReadMethod::Markers, "[", "]"), "a[]b", {}, {}, true, "a[]b"},
    {"cutBeyondTheReply", textService(ReadMethod::Positions, "5", "9"), "abc", {}, {}, true, "abc"},
};

INSTANTIATE_TEST_SUITE_P(Table, WholeReading, ::testing::ValuesIn(wholeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a position setting

TEST(CutPosition, aboveZeroReplacesTheFallback_otherwiseKeepsIt)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype expected;
    };
    const Case cases[] = {
        {"whole", "3", 3},          {"blanksAround", " 12 ", 12},         {"halfToEven", "2.5", 2},
        {"halfUp", "3.5", 4},       {"roundsToZero", "0.4", 0},           {"zeroKeeps", "0", 7},
        {"negativeKeeps", "-4", 7}, {"negativeFractionKeeps", "-0.4", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutPosition(c.text, 7), c.expected) << "case: " << c.name;
}

TEST(CutPosition, textThatIsNoNumber_raises)
{
    struct Case {
        const char* name;
        QString text;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"empty", "", ErrorKind::TypeMismatch},
        {"word", "start", ErrorKind::TypeMismatch},
        {"textBehind", "3x", ErrorKind::TypeMismatch},
        {"beyond32Bits", "3e10", ErrorKind::Overflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf([&] { cutPosition(c.text, 7); }), c.kind) << "case: " << c.name;
}

} // namespace
