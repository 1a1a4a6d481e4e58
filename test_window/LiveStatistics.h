// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quenlar {

class RawBuffer;
class clsTrueRnd;

// The statistics of what the window's random source delivers: every raw value of every
// batch taken, and every number drawn (before the multiplier). The drawn numbers are judged
// against the service's value limits and the accuracy they were drawn with, so a change of
// either starts fresh figures. Each value costs a constant time.
class LiveStatistics final {
public:
    void addBatch(const RawBuffer& batch, const clsTrueRnd& source);
    void addDrawn(double number, const clsTrueRnd& source);
    // Forgets everything, as the list does when it is cleared.
    void clear(const QString& reason);

    // Empty until the first value under the current settings.
    const std::optional<stats::RawValueStatistics>& raw() const { return m_raw; }
    const std::optional<stats::DrawnNumberStatistics>& drawn() const { return m_drawn; }
    // Text values of batches that read as no number: the statistics cannot count them.
    std::uint64_t rawNotNumbers() const { return m_rawNotNumbers; }
    bool rawAreBytes() const { return m_rawAreBytes; }

    // The settings the figures belong to.
    QString serviceName() const { return m_serviceName; }
    std::int32_t min() const { return m_min; }
    std::int32_t max() const { return m_max; }
    std::int32_t accuracy() const { return m_accuracy; }
    // Why the figures started afresh, if they did; empty for the first start.
    QString freshReason() const { return m_freshReason; }
    // What the service last said it still allows, as a sentence; empty when it said nothing.
    QString left() const { return m_left; }
    void setLeft(const QString& left)
    {
        m_left = left;
        ++m_revision;
    }

    // Grows with every value, so that a view can tell whether it is behind.
    std::uint64_t revision() const { return m_revision; }

    static constexpr int Bins = 20;

private:
    // Starts the raw statistics afresh when the service is another than they count for.
    void followService(const clsTrueRnd& source);

    std::optional<stats::RawValueStatistics> m_raw;
    std::optional<stats::DrawnNumberStatistics> m_drawn;
    std::uint64_t m_rawNotNumbers = 0;
    bool m_rawAreBytes = false;

    std::int32_t m_service = 0; // 0: none yet
    QString m_serviceName;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    std::int32_t m_accuracy = 0;
    QString m_freshReason;
    QString m_left;
    std::uint64_t m_revision = 0;
};

} // namespace quenlar
