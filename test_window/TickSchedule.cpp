// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/TickSchedule.h"

namespace quenlar {

TickSchedule::TickSchedule(Duration interval, Duration start, Duration catchUpLimit)
    : m_interval(interval)
    , m_next(start + interval)
    , m_limit(catchUpLimit)
{
}

int TickSchedule::due(Duration now)
{
    // A wake-up a little before the deadline is the timer's rounding, not an early tick.
    if (now < m_next - m_interval / 10)
        return 0;
    if (now - m_next > m_limit) {
        m_next = now + m_interval;
        return 1;
    }
    const auto passed = now < m_next ? 0 : (now - m_next) / m_interval;
    m_next += (passed + 1) * m_interval;
    return int(passed) + 1;
}

} // namespace quenlar
