// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/IntervalSampler.h"

#include "random_source/Error.h"

#include <bit>
#include <cmath>

namespace quenlar {

namespace {

constexpr std::uint64_t kLargestBase = std::uint64_t(1) << 32;

} // namespace

IntervalSampler::IntervalSampler(std::uint64_t base)
    : m_base(base)
    , m_endMargin(63 - int(std::bit_width(base - 1)))
{
    if (base < 2 || base > kLargestBase)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("a service of %1 possible values cannot be drawn from: it "
                                   "needs 2 to 4294967296")
                        .arg(base));
}

double IntervalSampler::heldBits() const
{
    return std::log2(double(m_m));
}

IntervalSampler::Wide IntervalSampler::target(std::uint64_t n, std::uint64_t after) const
{
    const int bulk = bulkMargin(n);
    if (m_endMargin < bulk && Wide(after) < (Wide(1) << (bulk - m_endMargin)))
        return Wide(n) * (Wide(after) << m_endMargin);
    return Wide(n) << bulk;
}

void IntervalSampler::refuse(std::uint64_t digit) const
{
    if (digit >= m_base)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the digit %1 is not below the base %2").arg(digit).arg(m_base));
    throw Error(ErrorKind::InvalidArgument, QStringLiteral("no digit is wanted now"));
}

bool IntervalSampler::drawInto(std::uint64_t n, std::uint64_t& result)
{
    if (n <= 1) {
        result = 0;
        return true;
    }
    const Wide quotient = m_m / n;
    const Wide accepted = quotient * n;
    if (m_v < accepted) {
        const Wide kept = m_v / n;
        result = std::uint64_t(m_v - kept * n);
        m_v = kept;
        m_m = quotient;
        return true;
    }
    // v is uniform below m - accepted = m mod n.
    m_v -= accepted;
    m_m -= accepted;
    return false;
}

} // namespace quenlar
