// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace quenlar {

// Whole numbers below n, every one equally likely, from the uniform digits of a service (its
// values less its lowest, so 0 to base - 1), spending hardly more than log2 n bits each.
//
// It keeps a number v that is uniform in 0..m-1 whatever was drawn before: a digit makes it
// v * base + digit, uniform in 0..m*base-1. A draw below n takes v mod n when v lies below the
// largest multiple of n up to m, and keeps v / n, uniform in 0..m/n-1, for the next draw; else
// it keeps v less that multiple, uniform below m mod n. So what a draw does not use, and what a
// rejection leaves, is kept (Lumbroso's Fast Dice Roller, extended to keep its remainder).
//
// Digits are taken only as a draw needs them. While much is still to be drawn, m is kept above
// n * 2^64 before each draw, so that a rejection is all but impossible; towards the end it is
// filled only to what the rest of the draw needs times 2^s, s = 63 - ceil(log2 base) bits, so
// that what is left over after the last draw is below 2^63 and the whole draw spends at most
// its entropy plus 63 bits, unless a draw of the end is rejected (a chance below 2^-30).
class IntervalSampler final {
public:
    __extension__ using Wide = unsigned __int128;

    // The base is the number of values a service can deliver: 2 to 2^32. Raises InvalidArgument
    // outside that.
    explicit IntervalSampler(std::uint64_t base);

    std::uint64_t base() const { return m_base; }
    // The margin, in bits, kept above what the rest of a draw needs.
    int endMargin() const { return m_endMargin; }
    // log2 of the values the kept number may still take: the entropy it holds.
    double heldBits() const;

    // True when a draw below n goes without another digit, whatever follows it: the fast test.
    bool holds(std::uint64_t n) const { return m_m >= (Wide(n) << bulkMargin(n)); }
    // Whether a draw below n (at least 2), after which `after` more outcomes are still to be
    // drawn (their product, or UINT64_MAX for that many or more), wants another digit first.
    bool wants(std::uint64_t n, std::uint64_t after) const { return m_m < target(n, after); }
    // What wants() compares with, for a caller that asks again after each digit.
    Wide target(std::uint64_t n, std::uint64_t after) const;
    bool below(Wide target) const { return m_m < target; }
    // Takes the next digit, 0 to base - 1; InvalidArgument beyond it.
    void add(std::uint64_t digit)
    {
        if (digit >= m_base || m_m >> 96 != 0) [[unlikely]]
            refuse(digit);
        m_v = m_v * m_base + digit;
        m_m *= m_base;
        ++m_digits;
    }
    // The next number below n (at least 1), once wants() says no more digits are wanted; nothing
    // when it was rejected, and the draw then wants digits again.
    std::optional<std::uint64_t> draw(std::uint64_t n)
    {
        std::uint64_t result = 0;
        return drawInto(n, result) ? std::optional(result) : std::nullopt;
    }
    // The same into result, false when rejected: for the loops that draw millions, where the
    // optional's trip through memory costs more than the arithmetic.
    bool drawInto(std::uint64_t n, std::uint64_t& result);

    std::uint64_t digitsTaken() const { return m_digits; }

    // The bits m is kept above n while much is still to be drawn: 64, less where n is so large
    // that m would not fit into 128 bits (m stays below n * 2^margin * base <= 2^(96 + 32)).
    static int bulkMargin(std::uint64_t n)
    {
        const int width = int(std::bit_width(n));
        return width <= 32 ? 64 : 96 - width;
    }

private:
    [[noreturn]] void refuse(std::uint64_t digit) const;

    std::uint64_t m_base;
    int m_endMargin;
    Wide m_v = 0;
    Wide m_m = 1;
    std::uint64_t m_digits = 0;
};

} // namespace quenlar
