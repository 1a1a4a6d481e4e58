// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/BusyCursorPump.h"

#include <QCursor>
#include <QGuiApplication>

#include <utility>

namespace quenlar {

BusyCursorPump::BusyCursorPump(std::shared_ptr<EventPump> wrapped)
    : ForwardingEventPump(std::move(wrapped))
{
}

void BusyCursorPump::beginBlockedWait()
{
    ForwardingEventPump::beginBlockedWait();
    // Only the outermost wait pushes the busy cursor. Qt stacks override cursors and each push
    // needs its own restore, so nested waits would otherwise stack several.
    if (m_depth++ == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

void BusyCursorPump::endBlockedWait()
{
    // The single restore comes when the depth returns to zero, matching the single push. The
    // wrapped pump ends after it, the reverse of the order in beginBlockedWait.
    if (--m_depth == 0)
        QGuiApplication::restoreOverrideCursor();
    ForwardingEventPump::endBlockedWait();
}

} // namespace quenlar
