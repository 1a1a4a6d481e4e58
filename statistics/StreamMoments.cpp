// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics/StreamMoments.h"

#include <algorithm>
#include <cmath>

namespace quenlar::stats {

std::optional<double> StreamMoments::serialCorrelation() const
{
    if (m_count < 2)
        return std::nullopt;
    const double n = double(m_count);
    const double products = m_sumOfProducts + m_previous * m_first;
    const double denominator = n * m_sumOfSquares - m_sum * m_sum;
    // All values equal: no spread to correlate (rounding may leave a trace of one).
    if (!(std::abs(denominator) > 1e-12 * std::max(1.0, n * m_sumOfSquares)))
        return std::nullopt;
    return (n * products - m_sum * m_sum) / denominator;
}

} // namespace quenlar::stats
