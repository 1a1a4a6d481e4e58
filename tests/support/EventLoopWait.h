// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace quenlar::test {

// Runs the calling thread's Qt events until done() holds or the limit passes; returns done().
bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the calling thread's Qt events for about the given time.
void processEventsFor(std::chrono::milliseconds duration);

} // namespace quenlar::test
