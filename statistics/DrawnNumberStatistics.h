// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "statistics/MeanDistribution.h"
#include "statistics/StreamMoments.h"
#include "statistics/Summary.h"

#include <cstdint>
#include <vector>

namespace quenlar::stats {

// Drawn numbers (0..1) in a histogram of equal bins, against the distribution they must
// follow for the service's value limits and the accuracy they were drawn with. Fed one
// number at a time at a constant cost.
class DrawnNumberStatistics final {
public:
    DrawnNumberStatistics(std::int32_t min, std::int32_t max, std::int32_t accuracy, int bins = 20);

    void add(double number);

    // Observed counts per bin, and the counts the model expects for as many numbers.
    const std::vector<std::uint64_t>& histogram() const { return m_histogram; }
    std::vector<double> expectedHistogram() const;
    const MeanDistribution& model() const { return m_model; }
    int bins() const { return int(m_histogram.size()); }

    Summary summary() const;

private:
    MeanDistribution m_model;
    std::vector<std::uint64_t> m_histogram;
    StreamMoments m_moments;
    std::uint64_t m_outside = 0;
};

} // namespace quenlar::stats
