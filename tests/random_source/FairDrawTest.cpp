// SPDX-License-Identifier: GPL-3.0-or-later
// The fair draws: every outcome equally likely, and no more values spent than the draw carries.
#include "random_source/FairDraw.h"
#include "random_source/Error.h"
#include "random_source/IntervalSampler.h"

#include "tests/support/ErrorKindOf.h"

#include <boost/math/distributions/chi_squared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace quenlar;
using quenlar::test::kindOf;

namespace {

constexpr std::uint64_t kTwoTo32 = std::uint64_t(1) << 32;

// Uniform digits below base, as a service's values less its lowest.
class Digits {
public:
    Digits(std::uint64_t base, std::uint64_t seed)
        : m_base(base)
        , m_engine(seed)
    {
    }
    std::uint64_t operator()()
    {
        return std::uniform_int_distribution<std::uint64_t>(0, m_base - 1)(m_engine);
    }

private:
    std::uint64_t m_base;
    std::mt19937_64 m_engine;
};

// The whole draw from the digits; each result passed to seen.
template <typename Seen> void runDraw(FairDraw& draw, Digits& digits, Seen seen)
{
    while (!draw.complete()) {
        while (const std::optional<std::uint64_t> result = draw.next())
            seen(*result);
        if (!draw.complete())
            draw.add(digits());
    }
}

// The chance of a chi-square at least this large, were the counts uniform.
double pValue(const std::vector<std::int64_t>& counts)
{
    std::int64_t total = 0;
    for (const std::int64_t c : counts)
        total += c;
    const double expected = double(total) / double(counts.size());
    double chi = 0;
    for (const std::int64_t c : counts)
        chi += (double(c) - expected) * (double(c) - expected) / expected;
    const boost::math::chi_squared distribution(double(counts.size() - 1));
    return boost::math::cdf(boost::math::complement(distribution, chi));
}

// Bases of the services people use: bits, dice, bytes, 0..1000, and the widest.
const std::uint64_t kBases[] = {2, 3, 6, 256, 1001, kTwoTo32 - 5, kTwoTo32};

TEST(IntervalSampler, everyDigitSequence_givesEveryResultEquallyOften_rejectionsKept)
{
    // Every sequence of digits of a length, drawn below n with a digit added whenever the draw
    // gives nothing (too few values held, or rejected): among the sequences that reach a result,
    // each result comes equally often, also for the second draw, which starts from what the
    // first left, rejections included.
    struct Case {
        std::uint64_t base;
        std::uint64_t n;
        int length;
    };
    const Case cases[] = {{2, 3, 16}, {2, 7, 16}, {3, 2, 10}, {3, 5, 10}, {5, 6, 7}, {10, 7, 5}};
    for (const Case& c : cases) {
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::int64_t> pairs;
        std::vector<std::int64_t> firsts(c.n, 0);
        std::uint64_t sequences = 1;
        for (int i = 0; i < c.length; ++i)
            sequences *= c.base;
        for (std::uint64_t s = 0; s < sequences; ++s) {
            IntervalSampler sampler(c.base);
            std::uint64_t rest = s;
            int used = 0;
            std::vector<std::uint64_t> results;
            while (results.size() < 2) {
                if (const auto r = sampler.draw(c.n)) {
                    results.push_back(*r);
                    continue;
                }
                if (used == c.length)
                    break;
                sampler.add(rest % c.base);
                rest /= c.base;
                ++used;
            }
            if (!results.empty())
                ++firsts[results[0]];
            if (results.size() == 2)
                ++pairs[{results[0], results[1]}];
        }
        const std::string name = std::to_string(c.n) + " from base " + std::to_string(c.base);
        ASSERT_GT(firsts[0], 0) << name;
        for (std::uint64_t r = 0; r < c.n; ++r)
            EXPECT_EQ(firsts[r], firsts[0]) << name << ", result " << r;
        if (!pairs.empty()) {
            EXPECT_EQ(pairs.size(), c.n * c.n) << name;
            for (const auto& [pair, count] : pairs)
                EXPECT_EQ(count, pairs.begin()->second)
                    << name << ", results " << pair.first << ", " << pair.second;
        }
    }
}

TEST(FairDraw, everyOrderOfThreeEntries_equallyOften)
{
    // A chi-square over the six orders, for every base; a biased shuffle (a modulo, or a swap
    // with any position) shows at these counts with p far below 0.001.
    for (const std::uint64_t base : kBases) {
        std::vector<std::int64_t> counts(6, 0);
        Digits digits(base, base);
        for (int i = 0; i < 30000; ++i) {
            FairDraw draw(FairDraw::Kind::Order, 3, 3, base);
            std::vector<std::uint64_t> order;
            runDraw(draw, digits, [&](std::uint64_t r) { order.push_back(r); });
            ASSERT_EQ(order.size(), 3u);
            std::vector<std::uint64_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(sorted, (std::vector<std::uint64_t>{0, 1, 2})) << "base " << base;
            // The rank of the order among the six.
            const std::uint64_t rank = order[0] * 2 + (order[1] > order[2] ? 1 : 0);
            ++counts[rank];
        }
        EXPECT_GT(pValue(counts), 0.001) << "base " << base;
    }
}

TEST(FairDraw, everyNumberOfSixOfFortyNine_equallyOften_eachDrawDistinct)
{
    for (const std::uint64_t base : kBases) {
        std::vector<std::int64_t> numbers(49, 0);
        // The first number drawn alone, too: the order of a pick is part of its outcome.
        std::vector<std::int64_t> firsts(49, 0);
        Digits digits(base, base + 1);
        for (int i = 0; i < 20000; ++i) {
            FairDraw draw(FairDraw::Kind::Order, 49, 6, base);
            std::set<std::uint64_t> drawn;
            runDraw(draw, digits, [&](std::uint64_t r) {
                if (drawn.empty())
                    ++firsts[r];
                drawn.insert(r);
                ++numbers[r];
            });
            ASSERT_EQ(drawn.size(), 6u) << "base " << base;
            ASSERT_LT(*drawn.rbegin(), 49u);
        }
        EXPECT_GT(pValue(numbers), 0.001) << "base " << base;
        EXPECT_GT(pValue(firsts), 0.001) << "base " << base;
    }
}

TEST(FairDraw, diceFromBytes_equallyOften_whereAModuloIsBiased)
{
    // 256 = 6 * 42 + 4: a byte modulo 6 gives 1 to 4 one time in 64 more often than 5 and 6.
    // The same test on that modulo fails, so it can see the bias it is here for.
    Digits digits(256, 7);
    std::vector<std::int64_t> fair(6, 0);
    FairDraw draw(FairDraw::Kind::Repeats, 6, 2'000'000, 256);
    runDraw(draw, digits, [&](std::uint64_t r) { ++fair[r]; });
    EXPECT_GT(pValue(fair), 0.001);

    std::vector<std::int64_t> modulo(6, 0);
    for (int i = 0; i < 2'000'000; ++i)
        ++modulo[digits() % 6];
    EXPECT_LT(pValue(modulo), 0.001);
}

struct SizeCase {
    const char* name;
    FairDraw::Kind kind;
    std::uint64_t entries;
    std::uint64_t count;
};

// The sizes the bound must hold at: small, the ones of people's draws, and the largest lists.
const SizeCase kSizes[] = {
    {"shuffleTwo", FairDraw::Kind::Order, 2, 2},
    {"shuffleThree", FairDraw::Kind::Order, 3, 3},
    {"shuffleHundred", FairDraw::Kind::Order, 100, 100},
    {"shuffle30000", FairDraw::Kind::Order, 30000, 30000},
    {"shuffleMillion", FairDraw::Kind::Order, 1'000'000, 1'000'000},
    {"pickSixOf49", FairDraw::Kind::Order, 49, 6},
    {"pickOneOfTwo", FairDraw::Kind::Order, 2, 1},
    {"pickThreeOf30000", FairDraw::Kind::Order, 30000, 3},
    {"pickTenOfTenMillion", FairDraw::Kind::Order, 10'000'000, 10},
    {"pickSixOfATrillion", FairDraw::Kind::Order, 1'000'000'000'000, 6},
    {"oneDie", FairDraw::Kind::Repeats, 6, 1},
    {"hundredDice", FairDraw::Kind::Repeats, 6, 100},
    {"millionCoins", FairDraw::Kind::Repeats, 2, 1'000'000},
    {"passwordOf20", FairDraw::Kind::Repeats, 62, 20},
    {"thousandPasswords", FairDraw::Kind::Repeats, 62, 16'000},
    {"numbersOf2To40", FairDraw::Kind::Repeats, (std::uint64_t(1) << 40) + 3, 1000},
    {"numbersOf2To63", FairDraw::Kind::Repeats, (std::uint64_t(1) << 63) - 25, 1000},
};

TEST(FairDraw, valuesSpent_atMostTheEntropyAnd64Bits_withinTheValuesAhead)
{
    for (const SizeCase& c : kSizes) {
        for (const std::uint64_t base : kBases) {
            const std::string name = std::string(c.name) + ", base " + std::to_string(base);
            const FairDraw::ValuesAhead ahead =
                FairDraw::valuesFor(c.kind, c.entries, c.count, base);
            FairDraw draw(c.kind, c.entries, c.count, base);
            Digits digits(base, c.entries * 31 + base);
            std::uint64_t results = 0;
            runDraw(draw, digits, [&](std::uint64_t r) {
                ++results;
                ASSERT_LT(r, c.entries);
            });
            EXPECT_EQ(results, c.count) << name;
            const double entropy = FairDraw::entropyOf(c.kind, c.entries, c.count);
            const double spent = double(draw.valuesUsed()) * std::log2(double(base));
            EXPECT_EQ(draw.bitsUsed(), spent) << name;
            EXPECT_LE(spent, entropy + 64) << name << ": " << draw.valuesUsed() << " values";
            // Nothing can be drawn from less than it carries.
            EXPECT_GE(spent, entropy) << name;
            EXPECT_GE(draw.valuesUsed(), ahead.fewest) << name;
            EXPECT_LE(draw.valuesUsed(), ahead.most) << name;
        }
    }
}

TEST(FairDraw, tenMillionEntries_shuffledWithinTheBound)
{
    for (const std::uint64_t base : {std::uint64_t(256), kTwoTo32}) {
        FairDraw draw(FairDraw::Kind::Order, 10'000'000, 10'000'000, base);
        Digits digits(base, 11);
        std::vector<bool> seen(10'000'000, false);
        runDraw(draw, digits, [&](std::uint64_t r) { seen[r] = true; });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 10'000'000) << "base " << base;
        EXPECT_LE(draw.bitsUsed(), draw.entropy() + 64) << "base " << base;
    }
}

TEST(FairDraw, entropy_isLog2OfTheOutcomes)
{
    const double six49 = std::log2(49.0 * 48 * 47 * 46 * 45 * 44);
    EXPECT_NEAR(FairDraw::entropyOf(FairDraw::Kind::Order, 49, 6), six49, 1e-9);
    EXPECT_NEAR(FairDraw::entropyOf(FairDraw::Kind::Order, 3, 3), std::log2(6.0), 1e-12);
    EXPECT_NEAR(FairDraw::entropyOf(FairDraw::Kind::Repeats, 6, 10), 10 * std::log2(6.0), 1e-9);
    // log2(30000!), as the summed and the lgamma forms give it.
    const double summed = FairDraw::entropyOf(FairDraw::Kind::Order, 30000, 30000);
    EXPECT_NEAR(summed, 402'908.157, 0.001);
    const double big = FairDraw::entropyOf(FairDraw::Kind::Order, 200'000, 200'000);
    double sum = 0;
    for (int i = 2; i <= 200'000; ++i)
        sum += std::log2(double(i));
    EXPECT_NEAR(big, sum, 1e-6 * sum);
    EXPECT_EQ(FairDraw::entropyOf(FairDraw::Kind::Order, 1, 1), 0.0);
    EXPECT_EQ(FairDraw::entropyOf(FairDraw::Kind::Repeats, 1, 1000), 0.0);
}

TEST(FairDraw, drawsWithOneOutcome_takeNoValue)
{
    for (const auto& [kind, entries, count] :
         {std::tuple{FairDraw::Kind::Order, 1, 1}, std::tuple{FairDraw::Kind::Repeats, 1, 5},
          std::tuple{FairDraw::Kind::Order, 5, 0}}) {
        FairDraw draw(kind, std::uint64_t(entries), std::uint64_t(count), 256);
        std::uint64_t results = 0;
        while (draw.next())
            ++results;
        EXPECT_TRUE(draw.complete());
        EXPECT_EQ(results, std::uint64_t(count));
        EXPECT_EQ(draw.valuesUsed(), 0u);
    }
}

TEST(FairDraw, refusesWhatCannotBeDrawn)
{
    struct Case {
        const char* name;
        FairDraw::Kind kind;
        std::uint64_t entries;
        std::uint64_t count;
        std::uint64_t base;
    };
    const Case cases[] = {
        {"oneValueService", FairDraw::Kind::Repeats, 6, 1, 1},
        {"beyond32Bits", FairDraw::Kind::Repeats, 6, 1, kTwoTo32 + 1},
        {"moreThanTheEntries", FairDraw::Kind::Order, 5, 6, 256},
        {"fromNothing", FairDraw::Kind::Repeats, 0, 1, 256},
        {"tooLongAnOrder", FairDraw::Kind::Order, FairDraw::kMostInOrder + 1,
         FairDraw::kMostInOrder + 1, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf([&] { FairDraw(c.kind, c.entries, c.count, c.base); }),
                  ErrorKind::InvalidArgument)
            << "case: " << c.name;
    IntervalSampler sampler(6);
    EXPECT_EQ(kindOf([&] { sampler.add(6); }), ErrorKind::InvalidArgument);
}

} // namespace

namespace {

struct KnownCase {
    const char* name;
    FairDraw::Kind kind;
    std::uint64_t entries;
    std::uint64_t count;
    std::uint64_t base;
    std::uint64_t valuesUsed;
    std::uint64_t resultsHash;
};

// Results of the same values must stay the same from version to version: a receipt of an
// earlier draw is checked against them. The draws read digits of a fixed Mersenne Twister.
class FairDrawKnownResults : public ::testing::TestWithParam<KnownCase> {};

TEST_P(FairDrawKnownResults, sameValues_giveTheResultsOfVersionOne)
{
    const KnownCase& c = GetParam();
    const auto drawAll = [&c](bool optionalResults) {
        FairDraw draw(c.kind, c.entries, c.count, c.base);
        std::mt19937_64 engine(20261214);
        // FNV-1a over the results, which also sees their order.
        std::uint64_t hash = 14695981039346656037u;
        const auto seen = [&hash](std::uint64_t result) {
            hash = (hash ^ result) * 1099511628211u;
        };
        while (!draw.complete()) {
            if (optionalResults) {
                while (const std::optional<std::uint64_t> result = draw.next())
                    seen(*result);
            } else {
                for (std::uint64_t result = 0; draw.next(result);)
                    seen(result);
            }
            if (!draw.complete())
                draw.add(engine() % c.base);
        }
        return std::pair(draw.valuesUsed(), hash);
    };
    const auto [values, hash] = drawAll(false);
    EXPECT_EQ(values, c.valuesUsed);
    EXPECT_EQ(hash, c.resultsHash);
    EXPECT_EQ(drawAll(true), std::pair(values, hash));
}

INSTANTIATE_TEST_SUITE_P(
    Draws, FairDrawKnownResults,
    ::testing::Values(KnownCase{"diceFromBytes", FairDraw::Kind::Repeats, 6, 100000, 256, 32319,
                                2471730644822029526u},
                      KnownCase{"wideRangeFromBits", FairDraw::Kind::Repeats, 1000000007, 2000, 2,
                                59857, 11220656726418944224u},
                      KnownCase{"shuffleFromDice", FairDraw::Kind::Order, 1000, 1000, 6, 3323,
                                9292394227808260283u},
                      KnownCase{"pickFromWideValues", FairDraw::Kind::Order, 49, 6, kTwoTo32 - 5, 3,
                                14596760271892648189u},
                      KnownCase{"pickOfALargeList", FairDraw::Kind::Order, 100000000, 300, 1001,
                                806, 9177964087519656807u},
                      // Ranges of 64 bits: the division by n takes both halves of the kept
                      // number.
                      KnownCase{"widestRangeFromBytes", FairDraw::Kind::Repeats,
                                18446744073709551557u, 200, 256, 1604, 6295293089410787979u},
                      KnownCase{"widestRangeFromWideValues", FairDraw::Kind::Repeats,
                                18446744073709551557u, 200, kTwoTo32, 401, 7000888067153071297u}),
    [](const auto& info) { return info.param.name; });

} // namespace
