#pragma once

#include "platform/EventPump.h"

#include <atomic>

namespace quenlar {

// Lets Qt's event loop run the window's events and queued request notifications.
class QtEventPump final : public EventPump {
public:
    void processEvents() override;
    void pause(std::chrono::milliseconds duration) override;
    bool quitting() const override;

    void requestQuit() override { m_quitting = true; }

private:
    std::atomic<bool> m_quitting{false};
};

} // namespace quenlar
