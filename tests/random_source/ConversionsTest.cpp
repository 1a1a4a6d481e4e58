// SPDX-License-Identifier: GPL-3.0-or-later
// The number readings, whole-number conversion and 32-bit arithmetic that raises.
#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/TextCompare.h"

#include "tests/support/ErrorKindOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace quenlar;
using quenlar::test::kindOf;

namespace {

struct NumberCase {
    const char* name;
    QString text;
    double expected;
    std::optional<ErrorKind> error = std::nullopt;
};

// leadingNumber reads only as far as a number runs and stops at the first unit that can't extend
// it. '1e' gives 1 because an exponent without digits is dropped, and '1,5' gives 1 because a
// comma is no point here. Text with no number at all gives 0 rather than raising; only a value
// past the range of double, as in '1e400', raises Overflow.
TEST(Conversions, leadingNumber_readsTheNumberAtTheStart)
{
    const NumberCase cases[] = {
        {"plain", "2", 2},
        {"textBehind", "2x", 2},
        {"noNumber", "abc", 0},
        {"empty", "", 0},
        {"blanksSkipped", " \t 12abc", 12},
        {"fraction", "12.5", 12.5},
        {"half", "13.5", 13.5},
        {"negativeExponent", "-3.5e2x", -350},
        {"exponentWithoutDigits", "1e", 1},
        {"exponentSignWithoutDigits", "7E+", 7},
        {"leadingPoint", ".5", 0.5},
        {"plusSign", "+7", 7},
        {"signOnly", "-", 0},
        {"commaIsNoPoint", "1,5", 1},
        {"blankEndsTheNumber", "1 2", 1},
        {"secondPointEnds", "1.2.3", 1.2},
        {"nanIsNoNumber", "nan", 0},
        {"hugeOverflows", "1e400", 0, ErrorKind::Overflow},
    };
    // A raising call leaves got at -1, which is harmless because got is compared only for rows
    // that expect no error.
    for (const auto& c : cases) {
        double got = -1;
        // The kind reported is compared with the row's optional error, so a row without one
        // demands that the call raise nothing at all.
        const auto error = kindOf([&] { got = leadingNumber(c.text); });
        EXPECT_EQ(error, c.error) << "case: " << c.name;
        if (!c.error) {
            EXPECT_EQ(got, c.expected) << "case: " << c.name;
        }
    }
}

// strictNumber accepts a text only when all of it, apart from blanks at either end, is one finite
// number. Leftover text, NaN, infinity, hex, a lone sign or an empty text raise TypeMismatch. A
// well-formed number past the range of double raises Overflow instead, which keeps the two
// failures apart. The embeddedNul row is built from four UTF-16 units: '12', a NUL and '3'. A
// reader that stopped at the NUL, as C strings do, would wrongly accept '12'.
TEST(Conversions, strictNumber_acceptsOnlyAWholeNumberInTheLocale)
{
    const NumberCase cases[] = {
        {"integer", "3", 3},
        {"blanksAround", "  2.5 \t", 2.5},
        {"negative", "-7", -7},
        {"plus", "+4", 4},
        {"exponent", "1e3", 1000},
        {"leadingPoint", ".25", 0.25},
        {"trailingPoint", "2.", 2},
        {"empty", "", 0, ErrorKind::TypeMismatch},
        {"blanksOnly", "   ", 0, ErrorKind::TypeMismatch},
        {"nan", "nan", 0, ErrorKind::TypeMismatch},
        {"inf", "inf", 0, ErrorKind::TypeMismatch},
        {"negativeInfinity", "-Infinity", 0, ErrorKind::TypeMismatch},
        {"textBehind", "12abc", 0, ErrorKind::TypeMismatch},
        {"embeddedNul",
         QString::fromUtf16(u"12\0"
                            "3",
                            4),
         0, ErrorKind::TypeMismatch},
        {"signOnly", "-", 0, ErrorKind::TypeMismatch},
        {"twoPoints", "1.2.3", 0, ErrorKind::TypeMismatch},
        {"hex", "0x10", 0, ErrorKind::TypeMismatch},
        {"hugeOverflows", "1e400", 0, ErrorKind::Overflow},
    };
    for (const auto& c : cases) {
        double got = -1;
        // The C locale fixes '.' as the decimal point whatever the machine's locale is.
        const auto error = kindOf([&] { got = strictNumber(c.text, QLocale::c()); });
        EXPECT_EQ(error, c.error) << "case: " << c.name;
        if (!c.error) {
            EXPECT_EQ(got, c.expected) << "case: " << c.name;
        }
    }
}

// In the German locale ',' is the point and '.' groups thousands, so '-1.234,5' reads as -1234.5.
// Text left after a valid number still raises.
TEST(Conversions, strictNumber_usesTheLocalesDecimalSeparator)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(strictNumber(u"2,5", german), 2.5);
    EXPECT_EQ(strictNumber(u"-1.234,5", german), -1234.5);
    EXPECT_EQ(strictNumber(u" 17 ", german), 17);
    EXPECT_EQ(kindOf([&] { strictNumber(u"2,5x", german); }), ErrorKind::TypeMismatch);
}

TEST(Conversions, strictNumber_fastPathAgreesWithQt)
{
    // The plain-digit shortcut must give exactly what the locale's conversion gives.
    const char* texts[] = {"0.1",
                           "123456789.987654321",
                           "-0.000123",
                           "9007199254740993",
                           "2.2250738585072011e-308",
                           "1.7976931348623157e308",
                           "0.3",
                           "17976931348623157",
                           "4.35",
                           "-0"};
    // The texts sit where decimal-to-binary rounding is hardest. 9007199254740993 is 2^53 + 1,
    // which no double holds exactly. Others lie near the smallest normal double and the largest
    // double, or have fractions such as 0.1 and 0.3 with no exact binary form.
    for (const char* t : texts) {
        bool ok = false;
        const double viaQt = QLocale::c().toDouble(QString::fromLatin1(t), &ok);
        // Qt's own conversion is the reference, so if Qt rejects a text the ASSERT ends the test,
        // since there is nothing to compare.
        ASSERT_TRUE(ok) << t;
        // EXPECT_EQ on doubles demands equal values, so a shortcut that is one unit in the last
        // place off fails. Only -0 and 0 count as equal.
        EXPECT_EQ(strictNumber(QString::fromLatin1(t), QLocale::c()), viaQt) << "case: " << t;
    }
}

// Halves round to the even neighbour: 10.5 gives 10, 11.5 gives 12 and -2.5 gives -2. The edges
// follow from that. 2147483647.5 rounds to 2147483648, one past the int32 maximum, so it raises
// Overflow. -2147483648.5 rounds to the even -2147483648, which fits. NaN and infinity have no
// whole value and also raise Overflow.
TEST(Conversions, toWholeInt32_roundsHalvesToEvenAndRaisesBeyond32Bits)
{
    struct Case {
        const char* name;
        double value;
        std::int32_t expected;
        std::optional<ErrorKind> error = std::nullopt;
    };
    const Case cases[] = {
        {"tenAndAHalf", 10.5, 10},
        {"elevenAndAHalf", 11.5, 12},
        {"oneAndAHalf", 1.5, 2},
        {"twoAndAHalf", 2.5, 2},
        {"negativeHalf", -2.5, -2},
        {"belowHalf", 3.49, 3},
        {"largest", 2147483647.0, 2147483647},
        {"largestPlusLessThanHalf", 2147483647.4, 2147483647},
        {"smallest", -2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {"smallestMinusHalfGoesEven", -2147483648.5, std::numeric_limits<std::int32_t>::min()},
        {"largestPlusHalfOverflows", 2147483647.5, 0, ErrorKind::Overflow},
        {"belowSmallest", -2147483649.0, 0, ErrorKind::Overflow},
        {"nan", std::nan(""), 0, ErrorKind::Overflow},
        {"infinity", std::numeric_limits<double>::infinity(), 0, ErrorKind::Overflow},
    };
    for (const auto& c : cases) {
        std::int32_t got = -1;
        const auto error = kindOf([&] { got = toWholeInt32(c.value); });
        EXPECT_EQ(error, c.error) << "case: " << c.name;
        if (!c.error) {
            EXPECT_EQ(got, c.expected) << "case: " << c.name;
        }
    }
}

// Each call sits at an int32 edge. -1 - max is exactly min, and -1073741824 * 2 is exactly min, so
// both succeed. max - min, which is 2^32 - 1, and -1500000000 * 2 = -3000000000 both fall outside
// int32 and must raise rather than wrap.
TEST(Conversions, checkedArithmetic_raisesOverflowInsteadOfWrapping)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(checkedAdd(max - 1, 1), max);
    EXPECT_EQ(checkedSub(-1, max), min);
    EXPECT_EQ(checkedMul(-1073741824, 2), min);
    EXPECT_EQ(kindOf([] { checkedAdd(max, 1); }), ErrorKind::Overflow);
    EXPECT_EQ(kindOf([] { checkedSub(min, 1); }), ErrorKind::Overflow);
    EXPECT_EQ(kindOf([] { checkedSub(max, min); }), ErrorKind::Overflow);
    EXPECT_EQ(kindOf([] { checkedMul(-1500000000, 2); }), ErrorKind::Overflow);
}

// Whole values below 10^15 are written as plain digits. 10^15 itself and small values such as
// 1.5e-7 take E notation with a sign and a two-digit exponent. 4/3 is cut to fifteen significant
// digits. 0.1 + 0.2, which as a double is not exactly 0.3, prints as 0.3 because its error lies
// beyond the fifteenth digit. Negative zero prints as '0' without a sign.
TEST(Conversions, numberText_writesPlainDigitsOrFifteenSignificantDigits)
{
    struct Case {
        const char* name;
        double value;
        const char* c;
        const char* german;
    };
    const Case cases[] = {
        {"zero", 0.0, "0", "0"},
        {"negativeZero", -0.0, "0", "0"},
        {"whole", 10000, "10000", "10000"},
        {"negativeWhole", -2, "-2", "-2"},
        {"largestPlain", 999999999999999.0, "999999999999999", "999999999999999"},
        {"tenToTheFifteen", 1e15, "1E+15", "1E+15"},
        {"half", 1.5, "1.5", "1,5"},
        {"fourThirds", 4.0 / 3.0, "1.33333333333333", "1,33333333333333"},
        {"belowOne", 0.25, "0.25", "0,25"},
        {"negativeFraction", -2.75, "-2.75", "-2,75"},
        {"pointThreeRounded", 0.1 + 0.2, "0.3", "0,3"},
        {"small", 1.5e-7, "1.5E-07", "1,5E-07"},
    };
    // Each value is written once per locale, and only the decimal separator differs between the
    // two; 10000 gets no grouping in German either.
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.value, QLocale::c()), QString::fromLatin1(c.c))
            << "case: " << c.name;
        EXPECT_EQ(numberText(c.value, german), QString::fromLatin1(c.german)) << "case: " << c.name;
    }
}

} // namespace

// Reading a batch in one pass must give, piece by piece, what splitting the cut and reading
// each piece strictly gives: the same places, the same number (sign of zero included), and
// NaN exactly where the strict reading raises. Texts long enough for the wide steps, with
// values of every length, empty ones, signs, points, blanks, letters and non-ASCII units,
// placed at every offset from the text's start.
TEST(Conversions, splitAndReadAllOrNaN_givesWhatTheStrictReadingOfEachPieceGives)
{
    // The one reader does both the batch read and, through its call operator, the strict reading
    // of each piece, so both sides use the same locale.
    const StrictNumberReader reader(QLocale::c());
    // A fixed seed draws the same texts on every run, so any failure repeats.
    std::mt19937 random(20261213);
    // The first seven values are plain digit runs. The rest add an empty piece, leading zeros,
    // signs, points, blanks, a letter, an exponent, a non-ASCII letter and negative zero.
    const std::vector<QString> values{"",   "0",    "7",     "42",    "255",    "1000", "9999",
                                      "00", "0042", "10000", "65535", "-1",     "+5",   "1.5",
                                      " 3", "4 ",   "x",     "1e3",   "\u00e9", "12a4", "-0"};
    // One delimiter is the digit '7', which could also belong to a number and so must still cut.
    // U+2028 is a delimiter outside ASCII.
    for (const char16_t delimiter : {u'\n', u',', u'7', u'\u2028'}) {
        for (int round = 0; round < 300; ++round) {
            // Mostly plain short numbers, so that whole steps stay clean, with a few others.
            const bool plain = round % 3 != 0;
            // In two rounds of three only the seven plain values can be picked; every third round
            // may pick any value.
            std::uniform_int_distribution<std::size_t> pick(0, plain ? 6 : values.size() - 1);
            std::uniform_int_distribution<int> count(0, 90);
            QString text;
            // The lead of 0 to 6 nines and, below, the trail of 0 to 4 fives move the cut to every
            // offset. Both put digits right beside the cut that the reader must not take in.
            const int lead = round % 7;
            for (int k = 0; k < lead; ++k)
                text += u'9'; // before the cut: never part of a piece
            const qsizetype cutFrom = text.size();
            const int n = count(random);
            for (int k = 0; k < n; ++k) {
                if (k > 0)
                    text += QChar(delimiter);
                QString value = values[pick(random)];
                // With '7' as the delimiter, the values' own 7s become 8s, so splitting gives back
                // exactly the pieces that were joined.
                if (delimiter == u'7')
                    value.replace(u'7', u'8');
                text += value;
            }
            const qsizetype trail = round % 5;
            text += QString(trail, u'5'); // after the cut
            // In a buffer of its exact size, so that the address sanitizer sees any read
            // outside the text.
            const auto exact = std::make_unique<char16_t[]>(std::size_t(text.size()));
            std::copy(text.utf16(), text.utf16() + text.size(), exact.get());
            const QStringView whole(exact.get(), text.size());
            // cut leaves out the lead and the trail, while the reader also gets whole. As the
            // start check below shows, the positions of pieces come back counted from the start of
            // whole.
            const QStringView cut = whole.mid(cutFrom, text.size() - cutFrom - trail);

            // The outputs start with stale content, so the size checks also prove that the reader
            // replaces what they hold rather than appending to it.
            std::vector<TextPiece> pieces{{1, 2}};
            std::vector<double> numbers{3.0};
            reader.splitAndReadAllOrNaN(whole, cut, delimiter, pieces, numbers);

            // splitText on the cut is the reference for where pieces lie. Its starts count from
            // the cut, which is why cutFrom is added when comparing.
            const auto expected = splitText(cut, QStringView(&delimiter, 1));
            ASSERT_EQ(pieces.size(), expected.size()) << text.toStdString();
            ASSERT_EQ(numbers.size(), expected.size()) << text.toStdString();
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const QStringView piece = cut.mid(expected[k].start, expected[k].length);
                ASSERT_EQ(pieces[k].start, expected[k].start + cutFrom) << text.toStdString();
                ASSERT_EQ(pieces[k].length, expected[k].length) << text.toStdString();
                std::optional<double> strict;
                // A strict reading that raises leaves strict empty, and for that piece the batch
                // must then give NaN.
                try {
                    strict = reader(piece);
                } catch (const Error&) {
                }
                if (strict) {
                    ASSERT_EQ(numbers[k], *strict) << piece.toString().toStdString();
                    // == cannot tell -0 from 0, so the sign bits are compared too; the piece '-0'
                    // must come back as negative zero.
                    ASSERT_EQ(std::signbit(numbers[k]), std::signbit(*strict))
                        << piece.toString().toStdString();
                } else {
                    ASSERT_TRUE(std::isnan(numbers[k])) << piece.toString().toStdString();
                }
            }
        }
    }
}

// Counted lanes must not overflow: over a million units, every second one a delimiter (the
// densest count each lane meets without empty pieces), with every kind of tail.
TEST(Conversions, splitAndReadAllOrNaN_countsPiecesOfVeryLongTexts)
{
    const StrictNumberReader reader(QLocale::c());
    for (const qsizetype extra : {0, 7, 31, 33}) {
        // 530000 copies of '1\n' make 1060000 units. Splitting them gives 530000 pieces of '1'
        // plus one last piece holding the tail of 0, 7, 31 or 33 threes. That is 530001 pieces in
        // all, the last starting at 1060000, and it is empty when the tail is 0.
        const QString text = QStringLiteral("1\n").repeated(530000) + QString(extra, u'3');
        std::vector<TextPiece> pieces;
        std::vector<double> numbers;
        reader.splitAndReadAllOrNaN(text, text, u'\n', pieces, numbers);
        ASSERT_EQ(pieces.size(), 530001u) << "tail " << extra;
        ASSERT_EQ(numbers.size(), 530001u) << "tail " << extra;
        EXPECT_EQ(pieces.back().start, 1060000) << "tail " << extra;
        EXPECT_EQ(pieces.back().length, extra) << "tail " << extra;
        // Index 529999 is the last '1' before the tail.
        EXPECT_EQ(numbers[529999], 1.0) << "tail " << extra;
    }
}
