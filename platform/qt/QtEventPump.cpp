// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlar {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// Holds back timer events and drops input events of every object of the application while it
// lives, and posts the timers again when it goes. The input is dropped rather than delivered
// afterwards: the clicks of a wait would otherwise all fire at once when it ends, on buttons
// that looked unusable while they were clicked.
class QtEventPump::EventHold final : public QObject {
public:
    EventHold()
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Wakes the wait now and then, so that a quit request is seen without other events.
        m_heartbeat.start(100, this);
    }

    ~EventHold() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held& held : m_held)
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
    }

    EventHold(const EventHold&) = delete;
    EventHold& operator=(const EventHold&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == this)
            return false;
        const bool timer = event->type() == QEvent::Timer;
        if (!timer && !isUserInput(event->type()))
            return false;
        // Input reaches a window first and the widget under it next, through this filter
        // again: the widget decides.
        if (receiver->property(kLiveWhileBlocked).toBool() || (!timer && receiver->isWindowType()))
            return false;
        if (!timer)
            return true; // dropped
        // A timer held up ticks once afterwards, however often it fell due.
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        for (const Held& held : m_held)
            if (held.receiver == receiver && held.event->timerId() == id)
                return true;
        m_held.push_back(
            {receiver, std::unique_ptr<QTimerEvent>(static_cast<QTimerEvent*>(event)->clone())});
        return true;
    }

    void timerEvent(QTimerEvent*) override {}

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QTimerEvent> event;
    };

    QBasicTimer m_heartbeat;
    std::vector<Held> m_held;
};

struct QtEventPump::Waker {
    std::mutex mutex;
    QAbstractEventDispatcher* dispatcher = nullptr;
};

QtEventPump::QtEventPump()
    : m_waker(std::make_shared<Waker>())
{
    m_waker->dispatcher = QAbstractEventDispatcher::instance();
}

QtEventPump::~QtEventPump()
{
    const std::lock_guard lock(m_waker->mutex);
    m_waker->dispatcher = nullptr;
}

std::function<void()> QtEventPump::wakerForOtherThreads()
{
    return [waker = m_waker] {
        const std::lock_guard lock(waker->mutex);
        if (waker->dispatcher)
            waker->dispatcher->wakeUp(); // safe from any thread
    };
}

void QtEventPump::processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

bool QtEventPump::quitting() const
{
    return m_quitting || QCoreApplication::closingDown();
}

void QtEventPump::beginBlockedWait()
{
    if (m_blockedDepth++ == 0)
        m_hold = std::make_unique<EventHold>();
}

void QtEventPump::processWhileBlocked()
{
    // Not ExcludeUserInputEvents: the X11 platform counts the window manager's close
    // request as user input, and the Stop button must hear its click. The hold sorts the
    // input instead.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Outside an event loop Qt's own dispatcher (QT_NO_GLIB) wakes for an event posted from
    // another thread without delivering it: the wait would last until the next timer.
    QCoreApplication::sendPostedEvents();
}

void QtEventPump::endBlockedWait()
{
    if (--m_blockedDepth == 0)
        m_hold.reset();
}

} // namespace quenlar
