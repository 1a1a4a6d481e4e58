// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics/MeanDistribution.h"

#include <boost/math/distributions/normal.hpp>

#include <cmath>

namespace quenlar::stats {

int binOf(double number, int bins)
{
    if (!(number >= 0 && number <= 1))
        return -1;
    const auto bin = int(number * bins);
    return bin < bins ? bin : bins - 1;
}

std::vector<double> uniformSumDistribution(std::int64_t possible, std::int32_t count)
{
    std::vector<double> sum{1.0};
    const double each = 1.0 / double(possible);
    for (std::int32_t step = 0; step < count; ++step) {
        // Convolving with the uniform distribution is a moving sum over `possible` entries.
        std::vector<double> next(sum.size() + std::size_t(possible) - 1, 0.0);
        double window = 0;
        for (std::size_t s = 0; s < next.size(); ++s) {
            if (s < sum.size())
                window += sum[s];
            if (s >= std::size_t(possible))
                window -= sum[s - std::size_t(possible)];
            next[s] = window * each;
        }
        sum = std::move(next);
    }
    return sum;
}

namespace {

// The cumulative distribution of the mean of n continuous uniform values on 0..1 (the
// Irwin-Hall distribution scaled by 1/n), for limits too wide to count value by value.
double meanOfUniformsCdf(double x, std::int32_t n)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    if (n > 30) {
        // The alternating sum loses all precision here; the normal limit is close.
        const boost::math::normal_distribution<double> normal(0.5, std::sqrt(1.0 / (12.0 * n)));
        return boost::math::cdf(normal, x);
    }
    const double t = x * n;
    double total = 0;
    double binomial = 1; // n choose k
    double factorial = 1;
    for (std::int32_t k = 1; k <= n; ++k)
        factorial *= k;
    for (std::int32_t k = 0; k <= int(std::floor(t)); ++k) {
        total += (k % 2 ? -1 : 1) * binomial * std::pow(t - k, n);
        binomial = binomial * double(n - k) / double(k + 1);
    }
    return std::clamp(total / factorial, 0.0, 1.0);
}

} // namespace

MeanDistribution meanDistribution(std::int32_t min, std::int32_t max, std::int32_t accuracy,
                                  int bins)
{
    MeanDistribution d;
    const std::int64_t span = std::int64_t(max) - std::int64_t(min);
    if (span <= 0 || accuracy < 1 || bins < 1)
        return d;
    d.binProbabilities.assign(std::size_t(bins), 0.0);
    const std::int64_t support = span * accuracy + 1;
    if (support <= MaxExactSupport) {
        const std::vector<double> sums = uniformSumDistribution(span + 1, accuracy);
        for (std::size_t s = 0; s < sums.size(); ++s) {
            // Scaled exactly as the draw scales the sum of its raw values.
            const double number = (double(s) / double(span)) / double(accuracy);
            d.binProbabilities[std::size_t(binOf(number, bins))] += sums[s];
        }
        return d;
    }
    d.exact = false;
    double below = 0;
    for (int b = 0; b < bins; ++b) {
        const double upTo = b + 1 == bins ? 1.0 : meanOfUniformsCdf(double(b + 1) / bins, accuracy);
        d.binProbabilities[std::size_t(b)] = upTo - below;
        below = upTo;
    }
    return d;
}

} // namespace quenlar::stats
