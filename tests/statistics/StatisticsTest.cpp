// SPDX-License-Identifier: GPL-3.0-or-later
// The randomness figures of raw values and drawn numbers, against known streams.
#include "statistics/ChiSquare.h"
#include "statistics/DrawnNumberStatistics.h"
#include "statistics/MeanDistribution.h"
#include "statistics/RawValueStatistics.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace quenlar::stats {
namespace {

// With 256 bytes, one of each, every cell holds exactly its expected count of 1, so chi-square is
// 0. The entropy is log2 256 = 8 bits and the mean is (0 + 255) / 2 = 127.5. The 256 cells leave
// 255 degrees of freedom.
TEST(RawValues, everyByteOnce_givesEntropy8ChiSquare0AndTheMiddleAsMean)
{
    RawValueStatistics s(0, 255);
    for (int b = 0; b < 256; ++b)
        s.addByte(std::uint8_t(b));
    const Summary r = s.summary();
    EXPECT_EQ(r.count, 256u);
    EXPECT_EQ(r.outside, 0u);
    EXPECT_DOUBLE_EQ(r.mean, 127.5);
    EXPECT_DOUBLE_EQ(r.expectedMean, 127.5);
    ASSERT_TRUE(r.entropyBits);
    EXPECT_DOUBLE_EQ(*r.entropyBits, 8.0);
    EXPECT_DOUBLE_EQ(r.maxEntropyBits, 8.0);
    ASSERT_TRUE(r.chiSquare);
    EXPECT_DOUBLE_EQ(*r.chiSquare, 0.0);
    EXPECT_EQ(r.degreesOfFreedom, 255);
    EXPECT_FALSE(r.pValue) << "one value a cell is too few for the test";
}

// With one repeated value the variance is zero, so a correlation, which divides by it, has no
// value and the optional stays empty.
TEST(RawValues, constantStream_hasNoEntropyAndNoCorrelation)
{
    RawValueStatistics s(0, 255);
    for (int i = 0; i < 1000; ++i)
        s.add(7);
    const Summary r = s.summary();
    EXPECT_DOUBLE_EQ(*r.entropyBits, 0.0);
    EXPECT_FALSE(r.serialCorrelation);
    EXPECT_DOUBLE_EQ(r.mean, 7.0);
    // 1000 values in one of 256 cells: expected 1000/256 each.
    const double e = 1000.0 / 256;
    // The filled cell contributes (1000 - e)² / e, and each of the 255 empty cells contributes (0
    // - e)² / e = e, with e ≈ 3.906.
    EXPECT_NEAR(*r.chiSquare, (1000 - e) * (1000 - e) / e + 255 * e, 1e-6);
}

TEST(RawValues, serialCorrelation_ofKnownSequences)
{
    // The correlation wraps the last value around to pair with the first. Take "rising": the mean
    // is 2.5 and the deviations are -1.5, -0.5, 0.5 and 1.5. The products of neighbours are 0.75,
    // -0.25, 0.75 and -2.25, summing to -1, and dividing by the sum of squares, 5, gives -0.2.
    const struct {
        const char* name;
        std::vector<double> values;
        double expected; // worked out by hand, the last value paired with the first
    } cases[] = {
        {"rising", {1, 2, 3, 4}, -0.2},
        {"alternating", {1, 2, 1, 2}, -1.0},
        {"two runs", {1, 1, 2, 2}, 0.0},
        {"five in a row", {0, 10, 20, 30, 40}, 0.0},
    };
    for (const auto& c : cases) {
        // The limits 0 to 100 hold every value, so none is counted outside.
        RawValueStatistics s(0, 100);
        for (const double v : c.values)
            s.add(v);
        const auto r = s.summary().serialCorrelation;
        ASSERT_TRUE(r) << "case: " << c.name;
        EXPECT_NEAR(*r, c.expected, 1e-12) << "case: " << c.name;
    }
}

// From the comments on the bytes, each point takes six bytes, three for x and three for y, and a
// point on the circle counts as inside. Three complete points with two inside give 4 · 2 / 3 ≈
// 2.67; the two trailing bytes are dropped.
TEST(RawValues, monteCarloPi_countsSixBytePointsInTheQuarterCircle)
{
    RawValueStatistics s(0, 255);
    const std::uint8_t bytes[] = {
        0,    0,    0,    0,    0,    0,    // (0, 0): inside
        0xFF, 0xFF, 0xFF, 0,    0,    0,    // (r, 0): on the circle, inside
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // (r, r): outside
        1,    2,                            // an unfinished point is no point
    };
    for (const std::uint8_t b : bytes)
        s.addByte(b);
    ASSERT_TRUE(s.summary().monteCarloPi);
    EXPECT_DOUBLE_EQ(*s.summary().monteCarloPi, 4.0 * 2 / 3);

    RawValueStatistics text(0, 255);
    text.add(3);
    EXPECT_FALSE(text.summary().monteCarloPi) << "only bytes make points";
}

TEST(RawValues, valuesTheModelCannotPlace_areCountedApart)
{
    // With limits 1 to 6, the values 0 and 7 lie beyond the limits and 2.5 is no whole number, so
    // three of the six count as outside. The mean still takes all six: (1 + 6 + 0 + 7 + 2.5 + 3) /
    // 6. The entropy uses only the three placed values, while its maximum reflects the six
    // possible ones.
    RawValueStatistics s(1, 6);
    for (const double v : {1.0, 6.0, 0.0, 7.0, 2.5, 3.0})
        s.add(v);
    const Summary r = s.summary();
    EXPECT_EQ(r.count, 6u);
    EXPECT_EQ(r.outside, 3u);
    EXPECT_DOUBLE_EQ(r.mean, 19.5 / 6);
    EXPECT_DOUBLE_EQ(r.maxEntropyBits, std::log2(6.0));
    EXPECT_DOUBLE_EQ(*r.entropyBits, std::log2(3.0)); // 1, 3 and 6 once each
}

TEST(RawValues, wideLimits_useEqualBinsThatCoverEveryWholeNumber)
{
    // A million whole numbers are grouped into 256 equal bins of 1,000,000 / 256 = 3906.25 numbers
    // each. The loop adds the bottom of every bin, and 499999 then falls into the last bin. That
    // makes 257 values, with 255 bins holding one each and the last holding two.
    RawValueStatistics s(-500000, 499999); // a million whole numbers
    for (int i = 0; i < 256; ++i)
        s.add(-500000 + i * 1000000.0 / 256);
    s.add(499999);
    const Summary r = s.summary();
    EXPECT_EQ(r.outside, 0u);
    EXPECT_EQ(r.degreesOfFreedom, 255);
    EXPECT_DOUBLE_EQ(r.maxEntropyBits, 8.0);
    // One value in every bin and a second in the last.
    EXPECT_NEAR(*r.entropyBits,
                -(255 * std::log2(1.0 / 257) / 257 + 2 * std::log2(2.0 / 257) / 257), 1e-12);
}

// The expected count of a cell is values / cells, and a p-value appears only once that reaches
// five. So 49 / 10 = 4.9 gives none and 50 / 10 = 5 gives one; likewise 1279 / 256 ≈ 4.996 gives
// none and 1280 / 256 = 5 gives one. Chi-square is computed either way, with cells - 1 degrees of
// freedom.
TEST(RawValues, cellsAreNeverPooled_thePValueComesWithFiveValuesACellOnAverage)
{
    const struct {
        const char* name;
        std::int32_t min, max;
        int values;
        int cells;
        bool pValue;
    } cases[] = {
        {"ten values, 49 drawn", 0, 9, 49, 10, false},
        {"ten values, 50 drawn", 0, 9, 50, 10, true},
        {"wide bins, 1279 drawn", 0, 999999, 1279, 256, false},
        {"wide bins, 1280 drawn", 0, 999999, 1280, 256, true},
    };
    for (const auto& c : cases) {
        RawValueStatistics s(c.min, c.max);
        // step is the width of one cell in whole numbers. Rounding the cell's start up gives its
        // lowest whole number: with 0 to 999999 and 256 cells, cell 1 starts at 3906.25, so its
        // value is 3907.
        const double step = (double(c.max) - c.min + 1) / c.cells;
        for (int i = 0; i < c.values; ++i)
            s.add(c.min + std::ceil((i % c.cells) * step)); // the lowest number of its cell
        const Summary r = s.summary();
        EXPECT_TRUE(r.chiSquare) << "case: " << c.name;
        EXPECT_EQ(r.degreesOfFreedom, c.cells - 1) << "case: " << c.name;
        EXPECT_EQ(r.pValue.has_value(), c.pValue) << "case: " << c.name;
    }
}

TEST(ChiSquareP, ofKnownValues)
{
    // 3.84 is the well-known 5% critical value for one degree of freedom. A chi-square of 255 on
    // 255 degrees sits at its mean, just above the median, so p falls a little under one half. A
    // chi-square of 0 gives p = 1.
    EXPECT_NEAR(chiSquarePValue(3.84, 1), 0.05, 0.0005);
    EXPECT_NEAR(chiSquarePValue(10, 2), std::exp(-5.0), 1e-12); // 2 degrees: e^(-x/2)
    EXPECT_NEAR(chiSquarePValue(255, 255), 0.49, 0.01);
    EXPECT_DOUBLE_EQ(chiSquarePValue(0, 3), 1.0);
}

// pooledChiSquare takes observed counts and cell probabilities, and the expected counts are the
// total times each probability. In the plain case the total is 60 and each cell expects 20, so
// chi-square is (100 + 0 + 100) / 20 = 10 on 2 degrees. In the pooled case, 5 + 45 = 50 against 50
// and 48 + 2 = 50 against 50, giving 0 on 1 degree.
TEST(ChiSquareP, poolsCellsThatExpectFewerThanFive)
{
    const auto plain = pooledChiSquare({10, 20, 30}, {1.0 / 3, 1.0 / 3, 1.0 / 3});
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->chiSquare, 10.0, 1e-12);
    EXPECT_EQ(plain->degreesOfFreedom, 2);
    EXPECT_NEAR(plain->pValue, std::exp(-5.0), 1e-12);

    // Expected 1, 49, 50, 0: the first joins the second, the empty tail joins the last.
    const auto pooled = pooledChiSquare({5, 45, 48, 2}, {0.01, 0.49, 0.5, 0.0});
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->degreesOfFreedom, 1);
    EXPECT_NEAR(pooled->chiSquare, 0.0, 1e-12);

    // A total of 3 expects 1.5 a cell and a total of 0 expects nothing, so neither can reach five
    // and no result comes back.
    EXPECT_FALSE(pooledChiSquare({1, 2}, {0.5, 0.5})) << "no cell expects five";
    EXPECT_FALSE(pooledChiSquare({0, 0}, {0.5, 0.5}));
}

// The three wordings match the ranges these p-values fall in, and a missing p-value gets a
// sentence of its own. The optional second argument puts a description of the model in place of
// "uniform", changing "to be uniform" into "to follow" plus that description.
TEST(Verdict, inPlainWords)
{
    EXPECT_EQ(verdict(0.42), "consistent with uniform, p = 0.42");
    EXPECT_EQ(verdict(0.004), "p = 0.004: unusual; draw more to see whether it persists");
    EXPECT_EQ(verdict(0.0002), "p below 0.001: these values are unlikely to be uniform");
    EXPECT_EQ(verdict(std::nullopt), "too few values to judge");

    const QString mean2 = QStringLiteral("the distribution of a mean of 2 values");
    EXPECT_EQ(verdict(0.42, mean2),
              "consistent with the distribution of a mean of 2 values, p = 0.42");
    EXPECT_EQ(verdict(0.0002, mean2),
              "p below 0.001: these values are unlikely to follow the distribution of a mean of 2 "
              "values");
}

TEST(MeanModel, sumOfTwoValuesOf0To3_isTheTriangle)
{
    // Four values, 0 to 3, drawn twice: the vector is indexed by the sum, from 0 to 6. Each entry
    // is the number of pairs giving that sum out of the 4² = 16 pairs.
    const std::vector<double> sums = uniformSumDistribution(4, 2);
    const std::vector<double> expected = {1, 2, 3, 4, 3, 2, 1};
    ASSERT_EQ(sums.size(), expected.size());
    for (std::size_t s = 0; s < sums.size(); ++s)
        EXPECT_DOUBLE_EQ(sums[s], expected[s] / 16) << "sum " << s;
}

// Every combination of raw values, scaled as the draw scales them: an independent count.
std::vector<double> enumerated(std::int32_t min, std::int32_t max, int accuracy, int bins)
{
    std::vector<double> counts(std::size_t(bins), 0.0);
    // 64-bit arithmetic, so max - min + 1 cannot overflow for limits near the ends of the 32-bit
    // range.
    const std::int64_t possible = std::int64_t(max) - min + 1;
    // An odometer: each digit is one draw's offset from min, counting in base possible.
    std::vector<std::int64_t> digits(std::size_t(accuracy), 0);
    double combinations = 0;
    for (;;) {
        double sum = 0;
        for (const auto d : digits)
            sum += double(min + d);
        // The mean of the draws, moved to start at 0 and scaled by max - min, so it lies from 0 to
        // 1. With dice at accuracy 3, rolls of 1, 1, 1 give 0 and rolls of 6, 6, 6 give 1.
        const double number = ((sum - double(min) * accuracy) / double(max - min)) / accuracy;
        counts[std::size_t(binOf(number, bins))] += 1;
        combinations += 1;
        std::size_t i = 0;
        // A digit that reaches possible goes back to 0 and carries into the next. A carry past the
        // last digit means every one of the possible^accuracy combinations has been counted, for
        // example 256² = 65536 for bytes at accuracy 2.
        while (i < digits.size() && ++digits[i] == possible)
            digits[i++] = 0;
        if (i == digits.size())
            break;
    }
    // Dividing the counts by the number of combinations turns them into probabilities comparable
    // with the model's.
    for (double& c : counts)
        c /= combinations;
    return counts;
}

// Each case is small enough to enumerate, from 16 combinations for the coin up to 1001² for 0 to
// 1000 at accuracy 2, and the model must report itself exact for each.
TEST(MeanModel, binProbabilities_matchEveryCombinationCounted)
{
    const struct {
        const char* name;
        std::int32_t min, max;
        int accuracy, bins;
    } cases[] = {
        {"bytes, accuracy 1", 0, 255, 1, 20},    {"bytes, accuracy 2", 0, 255, 2, 20},
        {"dice, accuracy 3", 1, 6, 3, 20},       {"negative limits", -7, 9, 2, 7},
        {"0..1000, accuracy 2", 0, 1000, 2, 20}, {"coin, accuracy 4", 0, 1, 4, 10},
    };
    for (const auto& c : cases) {
        const MeanDistribution model = meanDistribution(c.min, c.max, c.accuracy, c.bins);
        ASSERT_TRUE(model.exact) << "case: " << c.name;
        const std::vector<double> counted = enumerated(c.min, c.max, c.accuracy, c.bins);
        ASSERT_EQ(model.binProbabilities.size(), counted.size()) << "case: " << c.name;
        for (std::size_t b = 0; b < counted.size(); ++b)
            EXPECT_NEAR(model.binProbabilities[b], counted[b], 1e-12)
                << "case: " << c.name << ", bin " << b;
    }
}

// Across the full 32-bit range the model is approximate, but it must still sum to 1 and be
// symmetric. Bin 10 is the one just right of the middle of the bins 0 to 19, and it must outweigh
// the edge bin.
TEST(MeanModel, veryWideLimits_areApproximatedAndStillSumToOne)
{
    const struct {
        const char* name;
        int accuracy;
    } cases[] = {{"triangle", 2}, {"bell", 5}, {"normal limit", 40}};
    for (const auto& c : cases) {
        const MeanDistribution model =
            meanDistribution(std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), c.accuracy, 20);
        EXPECT_FALSE(model.exact) << "case: " << c.name;
        const double total =
            std::accumulate(model.binProbabilities.begin(), model.binProbabilities.end(), 0.0);
        EXPECT_NEAR(total, 1.0, 1e-9) << "case: " << c.name;
        // Symmetric about the middle, largest in the middle.
        EXPECT_NEAR(model.binProbabilities[0], model.binProbabilities[19], 1e-9)
            << "case: " << c.name;
        EXPECT_GT(model.binProbabilities[10], model.binProbabilities[0]) << "case: " << c.name;
    }
    // Accuracy 2: the triangle's first bin holds (1/20)^2 * 2 / 2 of the mass.
    EXPECT_NEAR(meanDistribution(std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), 2, 20)
                    .binProbabilities[0],
                0.005, 1e-6);
}

TEST(MeanModel, noSpreadOrNoAccuracy_hasNoModel)
{
    // Equal limits, limits in the wrong order and an accuracy of zero each give an empty model.
    EXPECT_TRUE(meanDistribution(5, 5, 2, 20).binProbabilities.empty());
    EXPECT_TRUE(meanDistribution(9, 5, 2, 20).binProbabilities.empty());
    EXPECT_TRUE(meanDistribution(0, 255, 0, 20).binProbabilities.empty());
}

TEST(DrawnNumbers, histogramAgainstTheModel)
{
    // Each number (a + b) / 6 falls in bin a + b of the seven, so the 160 numbers give counts of
    // 10, 20, 30, 40, 30, 20 and 10, exactly the expected histogram. That makes chi-square 0 and p
    // 1, and the symmetric counts give a mean of 0.5.
    DrawnNumberStatistics s(0, 3, 2, 7);
    // Every sum of two values 0..3 as often as it occurs: the observed histogram is the model.
    for (int a = 0; a <= 3; ++a)
        for (int b = 0; b <= 3; ++b)
            for (int repeat = 0; repeat < 10; ++repeat)
                s.add((double(a + b) / 3.0) / 2.0);
    const Summary r = s.summary();
    EXPECT_EQ(r.count, 160u);
    EXPECT_NEAR(r.mean, 0.5, 1e-12);
    ASSERT_TRUE(r.chiSquare);
    EXPECT_NEAR(*r.chiSquare, 0.0, 1e-9);
    EXPECT_NEAR(*r.pValue, 1.0, 1e-9);
    const std::vector<double> expected = s.expectedHistogram();
    const double shares[] = {1, 2, 3, 4, 3, 2, 1};
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(s.histogram()[std::size_t(b)], std::uint64_t(shares[b] * 10)) << "bin " << b;
        EXPECT_NEAR(expected[std::size_t(b)], shares[b] * 10, 1e-9) << "bin " << b;
    }
    EXPECT_DOUBLE_EQ(r.maxEntropyBits, std::log2(7.0));
}

TEST(DrawnNumbers, binsArePooledFromTheLeftUntilEachExpectsFive)
{
    const struct {
        const char* name;
        int numbers;
        int degreesOfFreedom; // 0: no chi-square
    } cases[] = {
        // Two a bin: three bins a cell, the last two bins joining the sixth cell.
        {"forty numbers", 40, 5},
        // 0.45 a bin: twelve bins make one cell, and the other eight join it.
        {"nine numbers", 9, 0},
    };
    for (const auto& c : cases) {
        DrawnNumberStatistics s(0, 255, 1, 20);
        // Each number lies at the centre of bin i % 20, so the bins fill evenly: forty numbers put
        // two in each.
        for (int i = 0; i < c.numbers; ++i)
            s.add(((i % 20) + 0.5) / 20);
        const Summary r = s.summary();
        EXPECT_EQ(r.chiSquare.has_value(), c.degreesOfFreedom > 0) << "case: " << c.name;
        EXPECT_EQ(r.pValue.has_value(), c.degreesOfFreedom > 0) << "case: " << c.name;
        EXPECT_EQ(r.degreesOfFreedom, c.degreesOfFreedom) << "case: " << c.name;
    }
}

TEST(DrawnNumbers, aSkewedStream_isUnlikelyUnderTheModel)
{
    DrawnNumberStatistics s(0, 255, 1, 20);
    // 0.02 lies in the first of twenty bins, so one bin holds all 2000 numbers.
    for (int i = 0; i < 2000; ++i)
        s.add(0.02); // everything in the first bin
    // 1.5 lies beyond the range 0 to 1 and is counted as outside.
    s.add(1.5);      // not a number the draw gives
    const Summary r = s.summary();
    EXPECT_EQ(r.outside, 1u);
    ASSERT_TRUE(r.pValue);
    EXPECT_LT(*r.pValue, 0.001);
    // Without a model description, the verdict speaks of uniformity.
    EXPECT_EQ(verdict(r.pValue), "p below 0.001: these values are unlikely to be uniform");
}

} // namespace
} // namespace quenlar::stats

namespace quenlar::stats {
namespace {

TEST(RawValues, aValueThatIsNoNumber_isCountedApartAndSpoilsNoFigure)
{
    // A NaN counts towards count and outside, but unlike the 2.5 in the earlier test it stays out
    // of the mean. The mean is (0 + 1 + 2 + 3) / 4 = 1.5, and four values once each give 2 bits of
    // entropy and a chi-square of 0.
    RawValueStatistics s(0, 3);
    for (const double v : {0.0, 1.0, std::nan(""), 2.0, 3.0})
        s.add(v);
    const Summary r = s.summary();
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(r.outside, 1u);
    EXPECT_DOUBLE_EQ(r.mean, 1.5);
    ASSERT_TRUE(r.serialCorrelation);
    EXPECT_DOUBLE_EQ(*r.entropyBits, 2.0);
    EXPECT_DOUBLE_EQ(*r.chiSquare, 0.0);
}

} // namespace
} // namespace quenlar::stats
