// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace quenlar::stats {

// How drawn numbers fall into equal bins over 0..1 when each is the mean of `accuracy` raw
// values, each a whole number Min..Max, all equally likely, scaled to 0..1 as the draw
// scales them. The sum of the raw values follows the accuracy-fold convolution of the
// uniform distribution (a triangle for 2, a bell for more); it is worked out exactly while
// its support stays below MaxExactSupport values, and approximated beyond.
struct MeanDistribution {
    std::vector<double> binProbabilities; // empty: no model (Min = Max, or no accuracy)
    bool exact = true;
};

inline constexpr std::int64_t MaxExactSupport = 1 << 22;

MeanDistribution meanDistribution(std::int32_t min, std::int32_t max, std::int32_t accuracy,
                                  int bins);

// The distribution of the sum of `count` whole numbers each 0..possible-1, all equally
// likely: entry s is the probability of the sum s.
std::vector<double> uniformSumDistribution(std::int64_t possible, std::int32_t count);

// The bin of a drawn number: [k/bins, (k+1)/bins), 1 itself in the last bin; -1 outside 0..1.
int binOf(double number, int bins);

} // namespace quenlar::stats
