// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/FairDraw.h"

#include "random_source/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quenlar {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// A list small enough is held whole: the positions of a pick of 6 of 49 cost nothing, and a
// shuffle needs them all anyway.
constexpr std::uint64_t kHeldWhole = std::uint64_t(1) << 24;

std::uint64_t saturatedProduct(std::uint64_t a, std::uint64_t b)
{
    __extension__ using Wide = unsigned __int128;
    const Wide product = Wide(a) * b;
    return product >= kSaturated ? kSaturated : std::uint64_t(product);
}

} // namespace

FairDraw::FairDraw(Kind kind, std::uint64_t entries, std::uint64_t count, std::uint64_t base)
    : m_kind(kind)
    , m_entries(entries)
    , m_count(count)
    , m_sampler(base)
{
    if (entries == 0 && count > 0)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("there is nothing to draw %1 results from").arg(count));
    if (kind == Kind::Repeats)
        return;
    if (count > entries)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("%1 distinct results cannot be drawn from %2 entries")
                        .arg(count)
                        .arg(entries));
    if (count > kMostInOrder)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("%1 results in order are more than the %2 a draw holds")
                        .arg(count)
                        .arg(kMostInOrder));
    if (entries <= kHeldWhole || (count == entries && entries <= kMostInOrder)) {
        m_positions.resize(entries);
        std::iota(m_positions.begin(), m_positions.end(), std::uint32_t(0));
    } else {
        m_moved.reserve(std::size_t(std::min<std::uint64_t>(2 * count, kHeldWhole)));
    }
}

double FairDraw::entropyOf(Kind kind, std::uint64_t entries, std::uint64_t count)
{
    if (count == 0 || entries <= 1)
        return 0.0;
    if (kind == Kind::Repeats)
        return double(count) * std::log2(double(entries));
    // log2(entries! / (entries - count)!): summed for a few factors, as the difference of two
    // large lgamma values loses the digits of a short product of large factors; in long double
    // the difference keeps them within a millionth of a bit otherwise.
    if (count <= 64) {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < count; ++i)
            sum += std::log2(double(entries - i));
        return sum;
    }
    const long double nats = std::lgamma((long double)entries + 1.0L) -
                             std::lgamma((long double)(entries - count) + 1.0L);
    return double(nats / std::log(2.0L));
}

double FairDraw::bitsUsed() const
{
    return double(valuesUsed()) * std::log2(double(base()));
}

FairDraw::ValuesAhead FairDraw::valuesFor(Kind kind, std::uint64_t entries, std::uint64_t count,
                                          std::uint64_t base)
{
    return FairDraw(kind, kind == Kind::Order ? 0 : entries, 0, base).aheadOf(kind, entries, count);
}

FairDraw::ValuesAhead FairDraw::valuesAhead() const
{
    return aheadOf(m_kind, m_kind == Kind::Order ? m_entries - m_sampled : m_entries,
                   m_count - m_sampled);
}

FairDraw::ValuesAhead FairDraw::aheadOf(Kind kind, std::uint64_t entries, std::uint64_t count) const
{
    const double bits = entropyOf(kind, entries, count);
    if (bits <= 0.0)
        return {};
    // The last values taken fill the kept number up to what is left of the draw times 2^margin,
    // and no further than one value beyond it (IntervalSampler); a draw as large as the sampler's
    // bulk margin allows only that.
    const double perValue = std::log2(double(base()));
    const double held = m_sampler.heldBits();
    const int margin = m_sampler.endMargin();
    // entries is the largest size of the draws left.
    const int least = std::min(margin, IntervalSampler::bulkMargin(entries));
    const auto valuesTo = [&](double over) { return (bits + over - held) / perValue; };
    const double fewest = std::ceil(valuesTo(least) - 1e-6) - 1.0;
    const double most = std::ceil(valuesTo(margin) + 1e-6) + 1.0;
    return {std::uint64_t(std::max(0.0, fewest)), std::uint64_t(std::max(0.0, most))};
}

std::uint64_t FairDraw::outcomesAfter(std::uint64_t drawn) const
{
    // Asked again every few draws: while 64 draws or more follow, each of at least 2 outcomes,
    // the product is 2^64 or more without multiplying it out.
    const std::uint64_t following = m_count - std::min(m_count, drawn + 1);
    if (following >= 64 && (m_kind == Kind::Repeats ? m_entries : m_entries - (drawn + 64)) >= 2)
        return kSaturated;
    std::uint64_t product = 1;
    if (m_kind == Kind::Repeats) {
        for (std::uint64_t i = drawn + 1; i < m_count && product != kSaturated; ++i)
            product = saturatedProduct(product, m_entries);
        return product;
    }
    // Each factor is at least 2: at most 64 of them before the product saturates.
    for (std::uint64_t i = drawn + 1; i < m_count && product != kSaturated; ++i) {
        const std::uint64_t size = m_entries - i;
        if (size <= 1)
            break;
        product = saturatedProduct(product, size);
    }
    return product;
}

std::uint64_t FairDraw::entryAt(std::uint64_t position) const
{
    const auto moved = m_moved.find(position);
    return moved == m_moved.end() ? position : moved->second;
}

std::uint64_t FairDraw::place(std::uint64_t chosen)
{
    const std::uint64_t here = m_done++;
    const std::uint64_t there = here + chosen;
    if (!m_positions.empty()) {
        std::swap(m_positions[here], m_positions[there]);
        return m_positions[here];
    }
    // Positions before `here` are never looked at again.
    const std::uint64_t result = entryAt(there);
    if (there != here)
        m_moved[there] = entryAt(here);
    m_moved.erase(here);
    return result;
}

} // namespace quenlar
