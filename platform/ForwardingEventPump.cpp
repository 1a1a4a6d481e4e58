// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ForwardingEventPump.h"

#include <utility>

namespace quenlar {

// Shares ownership of the pump every call is handed to, so it lives as long as this wrapper;
// wrapped() dereferences it with no check.
ForwardingEventPump::ForwardingEventPump(std::shared_ptr<EventPump> wrapped)
    : m_wrapped(std::move(wrapped))
{
}

void ForwardingEventPump::processEvents()
{
    m_wrapped->processEvents();
}

void ForwardingEventPump::pause(std::chrono::milliseconds duration)
{
    m_wrapped->pause(duration);
}

bool ForwardingEventPump::quitting() const
{
    return m_wrapped->quitting();
}

void ForwardingEventPump::requestQuit()
{
    m_wrapped->requestQuit();
}

void ForwardingEventPump::abandonWaits(bool abandon)
{
    m_wrapped->abandonWaits(abandon);
}

bool ForwardingEventPump::waitsAbandoned() const
{
    return m_wrapped->waitsAbandoned();
}

// BlockedWait calls beginBlockedWait and endBlockedWait on this wrapper, so both reach the wrapped
// pump unless a subclass overrides them.
void ForwardingEventPump::beginBlockedWait()
{
    m_wrapped->beginBlockedWait();
}

void ForwardingEventPump::processWhileBlocked()
{
    m_wrapped->processWhileBlocked();
}

void ForwardingEventPump::endBlockedWait()
{
    m_wrapped->endBlockedWait();
}

// Hands on the wrapped pump's waker as it is: an empty function stays empty, and calling it ends
// the wrapped pump's wait.
std::function<void()> ForwardingEventPump::wakerForOtherThreads()
{
    return m_wrapped->wakerForOtherThreads();
}

} // namespace quenlar
