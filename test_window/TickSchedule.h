// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace quenlar {

// The ticks of a steady pace that are due at a moment. A timer of a millisecond wakes a little
// late every time under a desktop's event loop, and one that starts its next interval when it
// wakes loses a tenth of its ticks; counted from a fixed start, the pace stays the one set.
// Lateness beyond the limit (a thread held by a request, a machine suspended) is forgiven,
// not made up in a burst of ticks.
class TickSchedule final {
public:
    using Duration = std::chrono::nanoseconds;

    // The first tick is due one interval after start; interval must be positive.
    TickSchedule(Duration interval, Duration start, Duration catchUpLimit);

    // The ticks due at now, counting every interval passed since the last that was due:
    // 0 when woken early, 1 when on time or when late beyond the limit.
    int due(Duration now);

private:
    Duration m_interval;
    Duration m_next;
    Duration m_limit;
};

} // namespace quenlar
