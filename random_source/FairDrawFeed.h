// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Conversions.h"
#include "random_source/FairDraw.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace quenlar {

class clsTrueRnd;

// Feeds a fair draw the current service's values, a whole batch at a time and no more batches
// than the draw still wants, each value a whole number within the service's limits. The tool
// and the window draw through it alike.
class FairDrawFeed final {
public:
    struct Hooks {
        std::function<void(std::uint64_t index)> result = {}; // each result as it is drawn
        std::function<void()> beforeRequest = {}; // results held back go out before a wait
        std::function<void()> batchTaken = {};
        std::function<bool()> stopped = {}; // asked between values: true ends the run early
    };

    // Takes the current service's value limits; raises InvalidArgument when they hold fewer
    // than two values, which draw nothing.
    explicit FairDrawFeed(clsTrueRnd& rnd, bool keepValues = false);

    std::int64_t low() const { return m_low; }
    std::int64_t high() const { return m_high; }
    QString serviceName() const { return m_serviceName; }
    // A draw of the shape's kind over the service's values.
    std::uint64_t base() const { return std::uint64_t(m_high - m_low) + 1; }
    // The fewest values the draw can be made from: no fewer than it carries bits.
    static double fewestValues(const FairDraw& draw);

    // Draws until the draw is complete or stopped; raises what the random source raises, and
    // InvalidArgument for a batch without values or a value outside the limits.
    void run(FairDraw& draw, const Hooks& hooks);
    // The values used, in order, when kept.
    std::vector<std::int64_t>& values() { return m_values; }

private:
    clsTrueRnd& m_rnd;
    bool m_keep;
    QString m_serviceName;
    std::int64_t m_low = 0;
    std::int64_t m_high = 0;
    StrictNumberReader m_readNumber;
    std::vector<std::int64_t> m_values;
};

} // namespace quenlar
