// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/TickSchedule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace quenlar {

// A timer that ticks at a positive interval and is silent at 0. A bare QTimer fires as
// fast as it can at interval 0. It keeps its pace: the ticks due since the last wake-up
// follow at once, up to a frame's worth (see TickSchedule), and an interval below 4 ms
// wakes every 4 ms and ticks the intervals passed.
class IntervalTimer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IntervalTimer)

public:
    explicit IntervalTimer(QObject* parent = nullptr);

    // Raises InvalidPropertyValue for an interval the timer does not accept: a negative one.
    static void requireInterval(std::int32_t milliseconds);
    // Milliseconds; 0 stops the timer, a negative interval raises InvalidPropertyValue.
    void setInterval(std::int32_t milliseconds);
    std::int32_t interval() const { return m_interval; }

Q_SIGNALS:
    void timeout();

private:
    void fire();

    QTimer m_timer;
    std::int32_t m_interval = 0;
    QElapsedTimer m_clock;
    std::optional<TickSchedule> m_schedule;
    std::uint64_t m_started = 0; // counts the starts, so that a tick can tell it was restarted
};

} // namespace quenlar
