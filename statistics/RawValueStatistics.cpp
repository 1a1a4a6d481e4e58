// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics/RawValueStatistics.h"

#include "statistics/ChiSquare.h"

#include <algorithm>
#include <cmath>

namespace quenlar::stats {

RawValueStatistics::RawValueStatistics(std::int32_t min, std::int32_t max)
    : m_min(min)
    , m_max(max)
    , m_possible(std::int64_t(max) - std::int64_t(min) + 1)
    , m_wholeNumbers(m_possible <= MaxCountedValues)
{
    if (m_possible > 0)
        m_cells.assign(m_wholeNumbers ? std::size_t(m_possible) : std::size_t(WideBins), 0);
}

void RawValueStatistics::add(double value)
{
    // A text value that is no number counts, but stays out of every sum.
    if (std::isnan(value)) {
        ++m_notNumbers;
        return;
    }
    m_moments.add(value);

    if (m_cells.empty() || !(value >= m_min && value <= m_max)) {
        ++m_outside;
        return;
    }
    const double above = value - double(m_min);
    if (m_wholeNumbers) {
        if (above != std::floor(above)) {
            ++m_outside;
            return;
        }
        ++m_cells[std::size_t(above)];
    } else {
        // Equal-width bins over the whole numbers Min..Max, i.e. over [Min, Max + 1).
        const auto bin = std::int64_t(above * WideBins / double(m_possible));
        ++m_cells[std::size_t(std::min<std::int64_t>(bin, WideBins - 1))];
    }
}

void RawValueStatistics::addByte(std::uint8_t byte)
{
    add(byte);
    m_pointBytes[m_bytesInPoint++] = byte;
    if (m_bytesInPoint < 6)
        return;
    m_bytesInPoint = 0;
    double x = 0;
    double y = 0;
    for (int i = 0; i < 3; ++i) {
        x = x * 256 + m_pointBytes[i];
        y = y * 256 + m_pointBytes[i + 3];
    }
    // Inside the quarter circle whose radius is the largest coordinate, 2^24 - 1.
    constexpr double radius = 16777215.0;
    ++m_points;
    if (x * x + y * y <= radius * radius)
        ++m_pointsInCircle;
}

Summary RawValueStatistics::summary() const
{
    Summary s;
    s.count = m_moments.count() + m_notNumbers;
    s.outside = m_outside + m_notNumbers;
    s.mean = m_moments.mean();
    s.expectedMean = (double(m_min) + double(m_max)) / 2;
    s.serialCorrelation = m_moments.serialCorrelation();
    if (m_points > 0)
        s.monteCarloPi = 4.0 * double(m_pointsInCircle) / double(m_points);
    if (m_cells.empty())
        return s;

    s.maxEntropyBits = std::log2(double(m_wholeNumbers ? m_possible : WideBins));
    s.entropyBits = entropyBits(m_cells);
    const std::uint64_t placed = m_moments.count() - m_outside;
    if (placed == 0)
        return s;
    // The last of the wide bins may be a little narrower than the others.
    const double total = double(placed);
    double chi = 0;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        double share = 1.0 / double(m_cells.size());
        if (!m_wholeNumbers) {
            const auto lowest = [&](std::size_t bin) {
                return std::ceil(double(bin) * double(m_possible) / WideBins);
            };
            const double upper = i + 1 == m_cells.size() ? double(m_possible) : lowest(i + 1);
            share = (upper - lowest(i)) / double(m_possible);
        }
        const double expected = share * total;
        if (expected > 0) {
            const double d = double(m_cells[i]) - expected;
            chi += d * d / expected;
        }
    }
    s.chiSquare = chi;
    s.degreesOfFreedom = int(m_cells.size()) - 1;
    // The chi-square distribution is a fair guide only with some five values a cell.
    if (s.degreesOfFreedom > 0 && total / double(m_cells.size()) >= 5)
        s.pValue = chiSquarePValue(chi, s.degreesOfFreedom);
    return s;
}

} // namespace quenlar::stats
