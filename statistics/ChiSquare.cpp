// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics/ChiSquare.h"

#include <boost/math/distributions/chi_squared.hpp>

#include <cmath>
#include <numeric>

namespace quenlar::stats {

double chiSquarePValue(double chiSquare, int degreesOfFreedom)
{
    // A chi-square that is negative or NaN, or fewer than one degree of freedom, gives p = 1, so
    // the model is never rejected on such input. The test is written as !(chiSquare >= 0) because
    // any comparison with NaN is false, which routes NaN here too.
    if (degreesOfFreedom < 1 || !(chiSquare >= 0))
        return 1;
    const boost::math::chi_squared_distribution<double> distribution(degreesOfFreedom);
    // The complement form computes the upper tail 1 - CDF directly, which keeps its precision for
    // very small p-values.
    return boost::math::cdf(boost::math::complement(distribution, chiSquare));
}

std::optional<ChiSquareTest> pooledChiSquare(const std::vector<std::uint64_t>& observed,
                                             const std::vector<double>& probabilities)
{
    const double total = double(std::accumulate(observed.begin(), observed.end(), 0ULL));
    // If the lengths differ or there are no counts at all, there are no expected counts to compare
    // with, so the result is empty.
    if (total == 0 || observed.size() != probabilities.size())
        return std::nullopt;
    // Pool left to right; a short remainder joins the last pooled cell.
    std::vector<std::pair<double, double>> cells; // observed, expected
    double poolObserved = 0;
    double poolExpected = 0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        poolObserved += double(observed[i]);
        poolExpected += probabilities[i] * total;
        // A cell closes once its expected count reaches 5. For example, with a total of 200 and a
        // probability of 0.01 per bin, each bin expects 2, so three bins pool into one cell that
        // expects 6.
        if (poolExpected >= 5) {
            cells.emplace_back(poolObserved, poolExpected);
            poolObserved = poolExpected = 0;
        }
    }
    if (poolExpected > 0 || poolObserved > 0) {
        // The remainder has nothing to join when no cell ever reached 5 expected values.
        if (cells.empty())
            return std::nullopt;
        cells.back().first += poolObserved;
        cells.back().second += poolExpected;
    }
    // A single cell would leave zero degrees of freedom.
    if (cells.size() < 2)
        return std::nullopt;
    ChiSquareTest test;
    for (const auto& [o, e] : cells)
        test.chiSquare += (o - e) * (o - e) / e;
    test.degreesOfFreedom = int(cells.size()) - 1;
    test.pValue = chiSquarePValue(test.chiSquare, test.degreesOfFreedom);
    return test;
}

std::optional<double> entropyBits(const std::vector<std::uint64_t>& counts)
{
    const double total = double(std::accumulate(counts.begin(), counts.end(), 0ULL));
    if (total == 0)
        return std::nullopt;
    double bits = 0;
    for (const std::uint64_t c : counts)
        if (c > 0) {
            const double p = double(c) / total;
            bits -= p * std::log2(p);
        }
    // One non-zero count gives p = 1, and -1 * log2(1) is -0. For counts {1, 1}, the result is 1
    // bit.
    return bits == 0 ? 0.0 : bits; // no "-0"
}

QString verdict(std::optional<double> pValue, const QString& distribution)
{
    if (!pValue)
        return QStringLiteral("too few values to judge");
    const double p = *pValue;
    // An empty distribution name stands for the uniform distribution.
    const bool uniform = distribution.isEmpty();
    if (p < 0.001)
        return uniform ? QStringLiteral("p below 0.001: these values are unlikely to be uniform")
                       : QStringLiteral("p below 0.001: these values are unlikely to follow %1")
                             .arg(distribution);
    // This shows two significant digits, so 0.4213 becomes "0.42".
    const QString shown = QString::number(p, 'g', 2);
    // From 0.001 up to 0.01, the wording is "unusual" rather than a rejection.
    if (p < 0.01)
        return QStringLiteral("p = %1: unusual; draw more to see whether it persists").arg(shown);
    return QStringLiteral("consistent with %1, p = %2")
        .arg(uniform ? QStringLiteral("uniform") : distribution, shown);
}

} // namespace quenlar::stats
