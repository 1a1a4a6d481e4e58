// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace quenlar {

// Raised by a wait that gives up because the program is closing or the user stopped it. Not
// an error: nobody reports it.
struct WaitAbandoned {};

// An object whose input and timers a blocked wait lets through: the window marks the few
// controls that give a wait up or show it (set as a true dynamic property).
inline constexpr char kLiveWhileBlocked[] = "quenlarLiveWhileBlocked";

// How a long wait on the window's thread lets the rest of the program go on.
class EventPump {
public:
    virtual ~EventPump() = default;

    // Runs the pending window events and request notifications, each to its end.
    virtual void processEvents() = 0;
    // Sleeps for about the given time.
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // True once the program is shutting down: a wait must give up.
    virtual bool quitting() const = 0;
    // Called when the window closes.
    virtual void requestQuit() = 0;
    // The user gave up the waits under way (the program goes on): a blocked wait abandons its
    // request, and every wait raises WaitAbandoned. Holds until it is called with false.
    virtual void abandonWaits(bool abandon) = 0;
    virtual bool waitsAbandoned() const = 0;

    // Around a synchronous request that holds the thread. Between the two calls,
    // processWhileBlocked waits a little for the next events and handles only what keeps the
    // window alive: painting, a close request, the request's own notifications and the
    // objects marked kLiveWhileBlocked. The program's timers are held back and delivered
    // after endBlockedWait, a held timer once; the user's input is dropped, since nothing the
    // window showed accepted it.
    virtual void beginBlockedWait() = 0;
    virtual void processWhileBlocked() = 0;
    virtual void endBlockedWait() = 0;
    // A call that another thread may make, also after the pump has gone, to end the current
    // wait of processWhileBlocked at once: work done on a thread of its own is then taken up
    // without waiting for the next event. Empty for a pump that cannot be woken.
    virtual std::function<void()> wakerForOtherThreads() { return {}; }
};

// Begins a blocked wait and ends it however the scope is left.
class BlockedWait {
public:
    explicit BlockedWait(EventPump& pump)
        : m_pump(pump)
    {
        m_pump.beginBlockedWait();
    }
    ~BlockedWait() { m_pump.endBlockedWait(); }
    BlockedWait(const BlockedWait&) = delete;
    BlockedWait& operator=(const BlockedWait&) = delete;

private:
    EventPump& m_pump;
};

} // namespace quenlar
