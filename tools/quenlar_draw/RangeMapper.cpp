// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/RangeMapper.h"

#include "random_source/Error.h"

#include <cmath>
#include <limits>

namespace quenlar::draw {

RangeMapper::RangeMapper(LimitRange limits, std::int64_t low, std::int64_t high)
    : m_limits(limits)
    , m_low(low)
{
    if (limits.Min > limits.Max)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the value limits %1 to %2 are reversed, so the raw values "
                                   "cannot be counted")
                        .arg(limits.Min)
                        .arg(limits.Max));
    if (high < low)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the range %1..%2 is empty").arg(low).arg(high));
    m_possible = std::int64_t(limits.Max) - std::int64_t(limits.Min) + 1;
    // In unsigned arithmetic the difference of two 64-bit numbers cannot overflow.
    const std::uint64_t span = std::uint64_t(high) - std::uint64_t(low);
    if (span >= std::uint64_t(m_possible))
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the range %1..%2 holds more numbers than the %3 raw values "
                                   "the service can deliver (%4 to %5)")
                        .arg(low)
                        .arg(high)
                        .arg(m_possible)
                        .arg(limits.Min)
                        .arg(limits.Max));
    m_results = std::int64_t(span) + 1;
    m_usable = m_possible - m_possible % m_results;
    // Offsets lie below K, at most 2^32: 32 bits each when N fits too.
    if (m_results <= std::int64_t(UINT32_MAX))
        m_inverse = UINT64_MAX / std::uint64_t(m_results) + 1;
}

std::int64_t RangeMapper::toPassOver(std::int64_t wanted) const
{
    if (m_usable == m_possible || wanted <= 0)
        return 0;
    // Raw values until `wanted` are used: a negative binomial count with mean wanted / p and a
    // standard deviation of sqrt(wanted (1 - p)) / p, p the share of values used.
    const double used = double(m_usable) / double(m_possible);
    const double values =
        double(wanted) / used + 4.0 * std::sqrt(double(wanted) * (1.0 - used)) / used;
    const double beyond = std::ceil(values) + 1.0 - double(wanted);
    return beyond >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() / 2 : std::int64_t(beyond);
}

void RangeMapper::outsideLimits(std::int64_t raw) const
{
    throw Error(ErrorKind::InvalidArgument,
                QStringLiteral("the raw value %1 lies outside the value limits %2 to %3")
                    .arg(raw)
                    .arg(m_limits.Min)
                    .arg(m_limits.Max));
}

} // namespace quenlar::draw
