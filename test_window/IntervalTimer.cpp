// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/IntervalTimer.h"

#include "random_source/Error.h"

#include <algorithm>
#include <chrono>

namespace quenlar {

namespace {

// About a frame: what a late wake-up may make up at once.
constexpr std::chrono::milliseconds kCatchUpLimit(20);
// A shorter interval is kept by ticking several times a wake-up: a screen shows a frame in
// 16 ms, and every wake-up of the event loop costs the processor more than a tick.
constexpr std::int32_t kShortestWake = 4;

} // namespace

IntervalTimer::IntervalTimer(QObject* parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::fire);
    m_clock.start();
}

void IntervalTimer::requireInterval(std::int32_t milliseconds)
{
    if (milliseconds < 0)
        throw Error(
            ErrorKind::InvalidPropertyValue,
            QStringLiteral("the timer does not accept the interval %1 ms").arg(milliseconds));
}

void IntervalTimer::setInterval(std::int32_t milliseconds)
{
    requireInterval(milliseconds);
    m_interval = milliseconds;
    ++m_started;
    if (milliseconds == 0) {
        m_timer.stop();
        m_schedule.reset();
    } else {
        m_schedule.emplace(std::chrono::milliseconds(milliseconds),
                           std::chrono::nanoseconds(m_clock.nsecsElapsed()), kCatchUpLimit);
        m_timer.start(std::max(milliseconds, kShortestWake));
    }
}

void IntervalTimer::fire()
{
    if (!m_schedule)
        return;
    const qint64 woke = m_clock.nsecsElapsed();
    const std::uint64_t started = m_started;
    int due = m_schedule->due(std::chrono::nanoseconds(woke));
    // A tick may stop or restart the timer, or hold the thread for long: then the ticks still
    // due are no longer the pace's.
    while (due-- > 0 && m_started == started &&
           m_clock.nsecsElapsed() - woke <= std::chrono::nanoseconds(kCatchUpLimit).count())
        Q_EMIT timeout();
}

} // namespace quenlar
