// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics/DrawnNumberStatistics.h"

#include "statistics/ChiSquare.h"

#include <cmath>

namespace quenlar::stats {

// Bins below 1 still get a histogram of one cell. The model receives the unclamped value, and then
// its probabilities come back empty, so the sizes no longer match and the chi-square stays empty.
DrawnNumberStatistics::DrawnNumberStatistics(std::int32_t min, std::int32_t max,
                                             std::int32_t accuracy, int bins)
    : m_model(meanDistribution(min, max, accuracy, bins))
    , m_histogram(std::size_t(std::max(bins, 1)), 0)
{
}

void DrawnNumberStatistics::add(double number)
{
    // Every number feeds the moments, including the ones outside 0..1, so the mean and serial
    // correlation cover them all.
    m_moments.add(number);
    const int bin = binOf(number, bins());
    // binOf gives -1 for numbers outside 0..1, and for NaN too.
    if (bin < 0)
        ++m_outside;
    else
        ++m_histogram[std::size_t(bin)];
}

std::vector<double> DrawnNumberStatistics::expectedHistogram() const
{
    std::vector<double> expected;
    // Only numbers that landed in a bin are scaled. For example, 100 numbers with 4 outside and a
    // bin probability of 0.05 gives 4.8.
    const double placed = double(m_moments.count() - m_outside);
    for (const double p : m_model.binProbabilities)
        expected.push_back(p * placed);
    return expected;
}

Summary DrawnNumberStatistics::summary() const
{
    Summary s;
    s.count = m_moments.count();
    s.outside = m_outside;
    s.mean = m_moments.mean();
    s.expectedMean = 0.5;
    s.serialCorrelation = m_moments.serialCorrelation();
    s.entropyBits = entropyBits(m_histogram);
    // With 20 bins, the maximum entropy is log2(20), about 4.32 bits.
    s.maxEntropyBits = std::log2(double(bins()));
    s.exactModel = m_model.exact;
    // The chi-square, degrees of freedom and p-value keep their defaults when pooling yields no
    // test.
    if (const auto test = pooledChiSquare(m_histogram, m_model.binProbabilities)) {
        s.chiSquare = test->chiSquare;
        s.degreesOfFreedom = test->degreesOfFreedom;
        s.pValue = test->pValue;
    }
    return s;
}

} // namespace quenlar::stats
