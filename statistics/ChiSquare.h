// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quenlar::stats {

// The chance of a chi-square at least this large when the model holds.
double chiSquarePValue(double chiSquare, int degreesOfFreedom);

// The chi-square of observed counts against expected probabilities, with neighbouring
// cells pooled until each expects at least 5 values, as the test requires. Empty when
// fewer than two cells remain.
struct ChiSquareTest {
    double chiSquare = 0;
    int degreesOfFreedom = 0;
    double pValue = 1;
};
std::optional<ChiSquareTest> pooledChiSquare(const std::vector<std::uint64_t>& observed,
                                             const std::vector<double>& probabilities);

// Shannon entropy in bits per value of these frequencies; empty without values.
std::optional<double> entropyBits(const std::vector<std::uint64_t>& counts);

// A plain-words verdict on a p-value: "consistent with uniform, p = 0.42". Given a
// distribution other than the uniform one, the verdict names it: "consistent with the
// distribution of a mean of 2 values, p = 0.42".
QString verdict(std::optional<double> pValue, const QString& distribution = {});

} // namespace quenlar::stats
