// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ForwardingEventPump.h"

#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace quenlar::draw {

// The event pump of the random source, which also gives up a wait on Ctrl+C and keeps the
// progress line going while a draw waits.
class ObservedPump final : public ForwardingEventPump {
public:
    struct Hooks {
        std::function<void()> beforePause;    // every pause of a wait
        std::function<void()> blockedWait;    // the start of a blocked wait
        std::function<void()> blockedRound;   // every round of a blocked wait
        std::function<void()> blockedWaitEnd; // the end of a blocked wait
    };
    ObservedPump(std::shared_ptr<EventPump> inner, const std::atomic<bool>* interrupted,
                 Hooks hooks);
    void pause(std::chrono::milliseconds duration) override;
    bool quitting() const override;
    // A blocked wait sleeps until its request's notification comes: a ticker wakes it now and
    // then, so that the progress line counts and Ctrl+C is heard.
    void beginBlockedWait() override;
    void processWhileBlocked() override;
    void endBlockedWait() override;

private:
    const std::atomic<bool>* m_interrupted;
    Hooks m_hooks;
    std::unique_ptr<QTimer> m_ticker;
    int m_blocked = 0;
};

} // namespace quenlar::draw
