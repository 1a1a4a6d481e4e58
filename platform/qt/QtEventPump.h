// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"

#include <atomic>
#include <memory>

namespace quenlar {

// Lets Qt's event loop run the window's events and queued request notifications.
class QtEventPump final : public EventPump {
public:
    QtEventPump();
    ~QtEventPump() override;
    QtEventPump(const QtEventPump&) = delete;
    QtEventPump& operator=(const QtEventPump&) = delete;

    void processEvents() override;
    void pause(std::chrono::milliseconds duration) override;
    bool quitting() const override;
    void requestQuit() override { m_quitting = true; }
    void abandonWaits(bool abandon) override { m_abandoned = abandon; }
    bool waitsAbandoned() const override { return m_abandoned; }

    // While blocked, every timer event is held and the user's input dropped, except for the
    // objects marked kLiveWhileBlocked.
    void beginBlockedWait() override;
    void processWhileBlocked() override;
    void endBlockedWait() override;
    std::function<void()> wakerForOtherThreads() override;

private:
    class EventHold;
    // The event dispatcher of the pump's thread, while the pump lives.
    struct Waker;

    std::atomic<bool> m_quitting{false};
    bool m_abandoned = false;
    std::unique_ptr<EventHold> m_hold;
    int m_blockedDepth = 0;
    std::shared_ptr<Waker> m_waker;
};

} // namespace quenlar
