// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ObservedPump.h"

namespace quenlar::draw {

ObservedPump::ObservedPump(std::shared_ptr<EventPump> inner, const std::atomic<bool>* interrupted,
                           Hooks hooks)
    : ForwardingEventPump(std::move(inner))
    , m_interrupted(interrupted)
    , m_hooks(std::move(hooks))
{
}

void ObservedPump::pause(std::chrono::milliseconds duration)
{
    if (m_hooks.beforePause)
        m_hooks.beforePause();
    wrapped().pause(duration);
}

bool ObservedPump::quitting() const
{
    // Quitting is true once the Ctrl+C flag is set, whatever the wrapped pump says; with a null
    // flag pointer only the wrapped pump decides.
    return (m_interrupted && m_interrupted->load()) || wrapped().quitting();
}

void ObservedPump::beginBlockedWait()
{
    wrapped().beginBlockedWait();
    // m_blocked counts nested blocked waits, and only the outermost begin (0 to 1) runs the hook
    // and starts the ticker. Begin, begin, end, end runs the hook once and stops the ticker only
    // at the last end.
    if (m_blocked++ > 0)
        return;
    if (m_hooks.blockedWait)
        m_hooks.blockedWait();
    if (!m_ticker) {
        // Its events alone wake the wait; the round after them does the rest.
        m_ticker = std::make_unique<QTimer>();
        m_ticker->setProperty(kLiveWhileBlocked, QVariant(true));
        // The ticker is made once and kept, and each outermost begin restarts it.
        m_ticker->setInterval(std::chrono::milliseconds(100));
    }
    m_ticker->start();
}

void ObservedPump::processWhileBlocked()
{
    wrapped().processWhileBlocked();
    if (m_hooks.blockedRound)
        m_hooks.blockedRound();
}

void ObservedPump::endBlockedWait()
{
    // Only the end that brings the count back to zero stops the ticker and runs the end hook. The
    // wrapped pump ends last, the reverse of beginBlockedWait, where it begins first.
    if (--m_blocked == 0) {
        if (m_ticker)
            m_ticker->stop();
        if (m_hooks.blockedWaitEnd)
            m_hooks.blockedWaitEnd();
    }
    wrapped().endBlockedWait();
}

} // namespace quenlar::draw
