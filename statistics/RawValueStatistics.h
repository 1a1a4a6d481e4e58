// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "statistics/StreamMoments.h"
#include "statistics/Summary.h"

#include <cstdint>
#include <vector>

namespace quenlar::stats {

// The raw values of a service against its value limits Min..Max, fed one at a time at a
// constant cost and without keeping the values: the figures that randomness checks print
// for a stream (mean, chi-square against the uniform distribution, entropy, serial
// correlation and, for bytes, the Monte Carlo estimate of pi).
class RawValueStatistics final {
public:
    // Whole numbers Min..Max are counted one by one up to 65,536 of them, in 256 equal
    // bins beyond that.
    RawValueStatistics(std::int32_t min, std::int32_t max);

    void add(double value);
    // A byte also feeds the Monte Carlo estimate of pi.
    void addByte(std::uint8_t byte);

    Summary summary() const;

    static constexpr std::int64_t MaxCountedValues = 65536;
    static constexpr int WideBins = 256;

private:
    std::int32_t m_min;
    std::int32_t m_max;
    std::int64_t m_possible; // Max - Min + 1; 0 or below: no uniform model
    bool m_wholeNumbers;     // one cell per whole number, not bins
    std::vector<std::uint64_t> m_cells;

    StreamMoments m_moments;
    std::uint64_t m_outside = 0;    // numbers the model cannot place
    std::uint64_t m_notNumbers = 0; // text values that are no number

    // Six bytes make a point: two 24-bit coordinates in the square.
    std::uint32_t m_pointBytes[6] = {};
    int m_bytesInPoint = 0;
    std::uint64_t m_points = 0;
    std::uint64_t m_pointsInCircle = 0;
};

} // namespace quenlar::stats
