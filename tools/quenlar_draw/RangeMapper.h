// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/ServiceInfo.h"

#include <cstdint>
#include <optional>

namespace quenlar::draw {

// Whole numbers LO..HI from raw values without bias: with K possible raw values and N
// wanted results, a raw value r is used only when r - Min < K - (K mod N) and gives
// LO + ((r - Min) mod N); the other values are skipped.
class RangeMapper final {
public:
    // Raises InvalidArgument when the service's value limits are reversed or the range is
    // wider than K.
    RangeMapper(LimitRange limits, std::int64_t low, std::int64_t high);

    // The result of one raw value, or nothing when the rule skips it. Raises InvalidArgument
    // for a value outside the service's limits.
    std::optional<std::int64_t> map(std::int64_t raw) const
    {
        if (raw < m_limits.Min || raw > m_limits.Max)
            outsideLimits(raw);
        const std::int64_t offset = raw - m_limits.Min;
        if (offset >= m_usable)
            return std::nullopt;
        if (m_inverse == 0)
            return m_low + offset % m_results;
        // offset mod N by two multiplications (Lemire's "fastmod"), exact for 32-bit offset
        // and N; the division it replaces was a fifth of the time of a --range draw.
        __extension__ using Wide = unsigned __int128;
        const std::uint64_t fraction = m_inverse * std::uint64_t(offset);
        return m_low + std::int64_t((Wide(fraction) * std::uint64_t(m_results)) >> 64);
    }

    std::int64_t possibleValues() const { return m_possible; }
    std::int64_t usableValues() const { return m_usable; }
    // How many raw values beyond `wanted` a batch holds so that it gives `wanted` results all
    // but surely: the skips expected, and four standard deviations more. 0 when nothing is
    // skipped.
    std::int64_t toPassOver(std::int64_t wanted) const;

private:
    [[noreturn]] void outsideLimits(std::int64_t raw) const;

    LimitRange m_limits;
    std::int64_t m_low;
    std::int64_t m_results;      // N
    std::int64_t m_possible;     // K
    std::int64_t m_usable;       // K - (K mod N)
    std::uint64_t m_inverse = 0; // 2^64 / N rounded up, when N has 32 bits; 0 otherwise
};

} // namespace quenlar::draw
