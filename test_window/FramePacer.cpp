// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/FramePacer.h"

#include "platform/EventPump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>

namespace quenlar {

FramePacer::FramePacer(QWidget* window, std::chrono::milliseconds frame)
    : QObject(window)
    , m_window(window)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("framePacer"));
    // A held paint is due also while a request holds the thread: painting is allowed there.
    setProperty(kLiveWhileBlocked, true);
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    // Qt asks for a paint with one UpdateRequest to the window and asks again only once it has
    // been handled, so a request held here gathers every change until the frame is due.
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_passing)
        return false;
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : m_frame.count();
    if (since >= m_frame.count() && !m_due.isActive()) {
        m_sincePaint.start();
        ++m_paints;
        return false;
    }
    if (!m_due.isActive())
        m_due.start(int(m_frame.count() - since), Qt::PreciseTimer, this);
    return true;
}

void FramePacer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_due.timerId())
        return;
    m_due.stop();
    m_sincePaint.start();
    ++m_paints;
    const QScopedValueRollback passing(m_passing, true);
    QEvent paint(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &paint);
}

} // namespace quenlar
