// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"

#include <functional>

namespace quenlar::test {

// An event pump whose events are whatever the test says happens between two tests of a wait.
class FakeEventPump final : public EventPump {
public:
    void processEvents() override
    {
        ++rounds;
        if (onEvents)
            onEvents(rounds);
    }
    void pause(std::chrono::milliseconds duration) override { paused += duration; }
    bool quitting() const override { return quit; }
    void requestQuit() override { quit = true; }
    void abandonWaits(bool abandon) override { abandoned = abandon; }
    bool waitsAbandoned() const override { return abandoned; }
    void beginBlockedWait() override { ++blockedWaits; }
    void processWhileBlocked() override
    {
        ++blockedRounds;
        if (whileBlocked)
            whileBlocked(blockedRounds);
    }
    void endBlockedWait() override { --blockedWaits; }

    std::function<void(int round)> onEvents;
    std::function<void(int round)> whileBlocked;
    int blockedWaits = 0; // begun and not yet ended
    int blockedRounds = 0;
    int rounds = 0;
    std::chrono::milliseconds paused{0};
    bool quit = false;
    bool abandoned = false;
};

} // namespace quenlar::test
