// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EventLoopWait.h"

#include <QCoreApplication>

#include <thread>

namespace quenlar::test {

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done() is tested before the deadline, so a condition that already holds returns true even
    // with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Each round handles events for up to 10 ms, then sleeps 1 ms so an idle wait does not
        // spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // A zero or negative duration processes no events.
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace quenlar::test
