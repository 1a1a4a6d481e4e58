// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/Progress.h"

namespace quenlar::draw {

using namespace std::chrono_literals;

Progress::Progress(std::FILE* terminal, bool enabled, std::int64_t total)
    : m_terminal(terminal)
    , m_enabled(enabled)
    , m_total(total)
{
}

void Progress::requestSent()
{
    ++m_requests;
    // A new request ends any wait for the service's pace, so the note about it is dropped.
    m_turn.clear();
    waiting(true);
    update();
}

void Progress::waiting(bool waiting)
{
    // The start time is taken only when waiting begins, so repeated waiting(true) calls keep the
    // earliest time.
    if (waiting && !m_waiting)
        m_waitingSince = Clock::now();
    m_waiting = waiting;
}

void Progress::update()
{
    if (!m_enabled)
        return;
    const auto now = Clock::now();
    // The first draw always happens, and after that at most one draw every 100 ms.
    if (m_shown && now - m_lastDraw < 100ms)
        return;
    draw(now);
}

void Progress::draw(Clock::time_point now)
{
    m_lastDraw = now;
    m_shown = true;
    const double seconds = std::chrono::duration<double>(now - m_started).count();
    // For example, 5000 numbers after 2.0 s gives 2500/s; with no time elapsed the rate is 0
    // rather than a division by zero.
    const double rate = seconds > 0 ? double(m_numbers) / seconds : 0.0;
    // \r returns to the start of the line and \033[K erases to its end, so each draw overwrites
    // the previous line.
    std::fprintf(m_terminal, "\r\033[K%lld of %lld numbers, %lld %s, %.0f/s",
                 static_cast<long long>(m_numbers), static_cast<long long>(m_total),
                 static_cast<long long>(m_requests), m_requests == 1 ? "request" : "requests",
                 rate);
    if (!m_turn.empty()) {
        std::fprintf(m_terminal, ", waiting for the service's pace until %s", m_turn.c_str());
    } else if (m_waiting) {
        // Shown at once: a synchronous request holds the thread, and no redraw comes until
        // its reply is there.
        std::fputs(", waiting for the service", m_terminal);
        const double waited = std::chrono::duration<double>(now - m_waitingSince).count();
        // Seconds are shown only from half a second on, so short waits stay brief.
        if (waited >= 0.5)
            std::fprintf(m_terminal, " %.1f s", waited);
    }
    std::fflush(m_terminal);
}

void Progress::clear()
{
    if (m_enabled && m_shown) {
        std::fputs("\r\033[K", m_terminal);
        std::fflush(m_terminal);
        // With m_shown false, the next update draws at once, whatever the time since the last
        // draw.
        m_shown = false;
    }
}

} // namespace quenlar::draw
