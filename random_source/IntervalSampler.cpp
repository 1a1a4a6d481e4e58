// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/IntervalSampler.h"

#include "random_source/Error.h"

#include <bit>
#include <cmath>

namespace quenlar {

namespace {

constexpr std::uint64_t kLargestBase = std::uint64_t(1) << 32;

// a / n and its remainder, n being 64 bits wide: two of the processor's divisions of 128 by 64
// bits instead of the library's general division of 128 bits, which a range's draws spent a
// tenth of their time in.
IntervalSampler::Wide divide(IntervalSampler::Wide a, std::uint64_t n, std::uint64_t& remainder)
{
#if defined(__x86_64__)
    const auto high = std::uint64_t(a >> 64);
    std::uint64_t quotient = std::uint64_t(a);
    // Below n, so that the quotient of the second division fits into 64 bits.
    std::uint64_t rest = high % n;
    __asm__("divq %[n]" : "+a"(quotient), "+d"(rest) : [n] "rm"(n) : "cc");
    remainder = rest;
    return IntervalSampler::Wide(high / n) << 64 | quotient;
#else
    const IntervalSampler::Wide quotient = a / n;
    remainder = std::uint64_t(a - quotient * n);
    return quotient;
#endif
}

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
    std::uint64_t over = 0;
    const Wide quotient = divide(m_m, n, over);
    const Wide accepted = m_m - over; // the largest multiple of n up to m
    if (m_v < accepted) {
        m_v = divide(m_v, n, result);
        m_m = quotient;
        return true;
    }
    // v is uniform below m - accepted = m mod n.
    m_v -= accepted;
    m_m -= accepted;
    return false;
}

} // namespace quenlar
