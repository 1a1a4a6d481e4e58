// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace quenlar::stats {

// The figures of one stream of values, as the randomness checks print them. A figure that
// the stream cannot give (too few values, no spread) is empty.
struct Summary {
    std::uint64_t count = 0;
    // Values that the uniform model cannot place: outside the limits, not whole where the
    // limits count whole numbers, or no number at all (those stay out of every figure).
    std::uint64_t outside = 0;
    double mean = 0;
    double expectedMean = 0;
    std::optional<double> chiSquare;
    int degreesOfFreedom = 0;
    std::optional<double> pValue;
    std::optional<double> entropyBits;
    double maxEntropyBits = 0;
    std::optional<double> serialCorrelation;
    std::optional<double> monteCarloPi; // bytes only
    // False when the expected distribution is an approximation (very wide limits).
    bool exactModel = true;
};

} // namespace quenlar::stats
