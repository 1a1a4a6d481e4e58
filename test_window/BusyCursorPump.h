// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ForwardingEventPump.h"

#include <memory>

namespace quenlar {

// The window's event pump: while a request holds the thread, the busy cursor shows why the
// user's clicks wait. Nested waits show it once, until the outermost ends. Needs a
// QGuiApplication.
class BusyCursorPump final : public ForwardingEventPump {
public:
    explicit BusyCursorPump(std::shared_ptr<EventPump> wrapped);

    void beginBlockedWait() override;
    void endBlockedWait() override;

private:
    int m_depth = 0;
};

} // namespace quenlar
