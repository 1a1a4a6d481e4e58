// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/IntervalTimer.h"

#include "random_source/Error.h"

namespace quenlar {

IntervalTimer::IntervalTimer(QObject* parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
}

void IntervalTimer::setInterval(std::int32_t milliseconds)
{
    if (milliseconds < 0)
        throw Error(
            ErrorKind::InvalidPropertyValue,
            QStringLiteral("the timer does not accept the interval %1 ms").arg(milliseconds));
    m_interval = milliseconds;
    if (milliseconds == 0)
        m_timer.stop();
    else
        m_timer.start(milliseconds);
}

} // namespace quenlar
