// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace quenlar::stats {

// Count, mean and serial correlation of a stream, kept in a few sums.
class StreamMoments final {
public:
    void add(double value)
    {
        ++m_count;
        m_sum += value;
        m_sumOfSquares += value * value;
        if (m_count == 1)
            m_first = value;
        else
            m_sumOfProducts += m_previous * value;
        m_previous = value;
    }

    std::uint64_t count() const { return m_count; }
    double mean() const { return m_count ? m_sum / double(m_count) : 0; }
    // As the randomness checks compute it: the last value is paired with the first, so that
    // every value has a successor. Empty for fewer than two values or when all are equal.
    std::optional<double> serialCorrelation() const;

private:
    std::uint64_t m_count = 0;
    double m_sum = 0;
    double m_sumOfSquares = 0;
    double m_sumOfProducts = 0; // of each value with the one before
    double m_first = 0;
    double m_previous = 0;
};

} // namespace quenlar::stats
