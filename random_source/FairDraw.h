// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/IntervalSampler.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quenlar {

// A whole draw of results from a service's values: entries in a random order (a shuffle is
// every entry so), or results that may repeat (numbers of a range, characters of strings).
// Each outcome of the draw is exactly equally likely, and the draw spends about its entropy:
// see IntervalSampler. Results are indices 0..entries-1; the caller names what they stand for.
class FairDraw final {
public:
    // The sampler's name and version, as a receipt records them: a later version keeps drawing
    // the same results from the same values under this version number.
    static constexpr const char* kMethod = "interval";
    static constexpr int kVersion = 1;
    // The most entries a draw in order holds in memory at once.
    static constexpr std::uint64_t kMostInOrder = 100'000'000;

    enum class Kind {
        Order,   // count distinct entries of entries, in the order drawn
        Repeats, // count results, each any of entries
    };

    // Raises InvalidArgument for no entries with a count above 0, an order of more than the
    // entries, and a base as IntervalSampler refuses it.
    FairDraw(Kind kind, std::uint64_t entries, std::uint64_t count, std::uint64_t base);

    // The next result, or nothing when the draw wants another value first (add one), or is
    // complete.
    std::optional<std::uint64_t> next()
    {
        std::uint64_t result = 0;
        return next(result) ? std::optional(result) : std::nullopt;
    }
    // The same into result, false for nothing: for the loops that draw millions.
    bool next(std::uint64_t& result)
    {
        if (m_kind == Kind::Repeats) {
            if (!sample(result))
                return false;
            ++m_done;
            return true;
        }
        // A draw in order takes each place a few draws after it was sampled, so that the memory
        // fetches the places side by side; the values taken and the results are the same.
        for (std::uint64_t chosen = 0; m_lagging < kLag && sample(chosen);) {
            m_lag[(m_lagStart + m_lagging++) % kLag] = chosen;
            prefetchPosition(m_sampled - 1 + chosen);
        }
        if (m_lagging == 0 || (m_lagging < kLag && m_sampled < m_count))
            return false;
        const std::uint64_t chosen = m_lag[m_lagStart];
        m_lagStart = (m_lagStart + 1) % kLag;
        --m_lagging;
        result = place(chosen);
        return true;
    }
    // The next value of the service, less its lowest: 0 to base - 1.
    void add(std::uint64_t digit) { m_sampler.add(digit); }

    bool complete() const { return m_done == m_count; }
    Kind kind() const { return m_kind; }
    std::uint64_t entries() const { return m_entries; }
    std::uint64_t count() const { return m_count; }
    std::uint64_t resultsDrawn() const { return m_done; }
    std::uint64_t valuesUsed() const { return m_sampler.digitsTaken(); }
    std::uint64_t base() const { return m_sampler.base(); }
    // log2 of the outcomes of the whole draw, all equally likely: its entropy in bits.
    double entropy() const { return entropyOf(m_kind, m_entries, m_count); }
    static double entropyOf(Kind kind, std::uint64_t entries, std::uint64_t count);
    // The values used times log2 of the base: the bits spent.
    double bitsUsed() const;

    // The values the rest of the draw takes when none of its draws is rejected: at least
    // fewest, at most most.
    struct ValuesAhead {
        std::uint64_t fewest = 0;
        std::uint64_t most = 0;
    };
    ValuesAhead valuesAhead() const;
    // The same for a whole draw before it begins.
    static ValuesAhead valuesFor(Kind kind, std::uint64_t entries, std::uint64_t count,
                                 std::uint64_t base);

private:
    static constexpr std::size_t kLag = 16;

    // The sampler's next draw into chosen: which of the entries left (in order) or of all (with
    // repeats); false when it wants a value first or the draw is complete.
    bool sample(std::uint64_t& chosen)
    {
        if (m_sampled == m_count)
            return false;
        const std::uint64_t size = sizeAt(m_sampled);
        chosen = 0;
        if (size > 1) {
            if (!m_sampler.holds(size) && m_sampler.below(targetOf(size)))
                return false;
            if (!m_sampler.drawInto(size, chosen))
                return false;
        }
        ++m_sampled;
        return true;
    }
    // The sampler's target for the next draw, worked out once however many digits it takes.
    IntervalSampler::Wide targetOf(std::uint64_t size)
    {
        if (m_targetFor != m_sampled) {
            m_target = m_sampler.target(size, outcomesAfter(m_sampled));
            m_targetFor = m_sampled;
        }
        return m_target;
    }
    void prefetchPosition(std::uint64_t position) const
    {
        if (!m_positions.empty())
            __builtin_prefetch(m_positions.data() + position);
    }
    std::uint64_t sizeAt(std::uint64_t drawn) const
    {
        return m_kind == Kind::Repeats ? m_entries : m_entries - drawn;
    }
    ValuesAhead aheadOf(Kind kind, std::uint64_t entries, std::uint64_t count) const;
    // The product of the sizes of the draws after draw `drawn`, UINT64_MAX from 2^64 on.
    std::uint64_t outcomesAfter(std::uint64_t drawn) const;
    // Draw `m_done` of an order chose the entry `chosen` places on among those still left.
    std::uint64_t place(std::uint64_t chosen);
    std::uint64_t entryAt(std::uint64_t position) const;

    Kind m_kind;
    std::uint64_t m_entries;
    std::uint64_t m_count;
    std::uint64_t m_done = 0;    // results given
    std::uint64_t m_sampled = 0; // draws of the sampler, the results given and those ahead
    std::array<std::uint64_t, kLag> m_lag{}; // sampled, not yet placed
    std::size_t m_lagStart = 0;
    std::size_t m_lagging = 0;
    IntervalSampler m_sampler;
    std::uint64_t m_targetFor = UINT64_MAX; // the draw m_target is for
    IntervalSampler::Wide m_target = 0;
    // A draw in order swaps the chosen entry to the front of those left (Fisher and Yates):
    // every position in a list when it is small enough, else only the positions moved.
    std::vector<std::uint32_t> m_positions;
    std::unordered_map<std::uint64_t, std::uint64_t> m_moved;
};

} // namespace quenlar
