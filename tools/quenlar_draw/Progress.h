// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quenlar::draw {

// A status line on a terminal: numbers drawn, requests made, rate and the wait for a slow
// service, redrawn at most ten times a second. Silent when disabled (standard error is a
// pipe or a file).
class Progress final {
public:
    using Clock = std::chrono::steady_clock;

    Progress(std::FILE* terminal, bool enabled, std::int64_t total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void numberDrawn() { ++m_numbers; }
    // The numbers the run draws, once it knows.
    void setTotal(std::int64_t total) { m_total = total; }
    void numbersDrawn(std::int64_t count) { m_numbers += count; }
    void requestSent();
    // A draw waits for data (a request on its way, or an asynchronous reply to come).
    void waiting(bool waiting);
    // The next request waits for the service's pace until the moment named; until the next
    // request goes, the line says so.
    void waitingForTurn(std::string until) { m_turn = std::move(until); }
    // Redraws the line when the last redraw is at least a tenth of a second ago.
    void update();
    // Clears the line, so that whatever comes next starts on a clean line.
    void clear();

private:
    void draw(Clock::time_point now);

    std::FILE* m_terminal;
    bool m_enabled;
    std::int64_t m_total;
    std::int64_t m_numbers = 0;
    std::int64_t m_requests = 0;
    bool m_waiting = false;
    std::string m_turn; // when the service's pace lets the next request go
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_waitingSince;
    Clock::time_point m_lastDraw;
    bool m_shown = false;
};

} // namespace quenlar::draw
