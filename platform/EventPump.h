// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace quenlar {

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

    // Around a synchronous request that holds the thread. Between the two calls,
    // processWhileBlocked waits a little for the next events and handles only what keeps the
    // window alive: painting, a close request and the request's own notifications. The
    // user's input and the program's timers are held back and delivered after
    // endBlockedWait, in order, a held timer once.
    virtual void beginBlockedWait() = 0;
    virtual void processWhileBlocked() = 0;
    virtual void endBlockedWait() = 0;
};

} // namespace quenlar
