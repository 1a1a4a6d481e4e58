// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"

#include <memory>

namespace quenlar {

// An event pump that hands every call to a wrapped one. A wrapper derives from it and
// overrides only what it changes; a call it does not override still reaches the wrapped pump.
class ForwardingEventPump : public EventPump {
public:
    explicit ForwardingEventPump(std::shared_ptr<EventPump> wrapped);

    void processEvents() override;
    void pause(std::chrono::milliseconds duration) override;
    bool quitting() const override;
    void requestQuit() override;
    void abandonWaits(bool abandon) override;
    bool waitsAbandoned() const override;
    void beginBlockedWait() override;
    void processWhileBlocked() override;
    void endBlockedWait() override;
    std::function<void()> wakerForOtherThreads() override;

protected:
    // The pump every call goes to; never null.
    EventPump& wrapped() const { return *m_wrapped; }

private:
    std::shared_ptr<EventPump> m_wrapped;
};

} // namespace quenlar
