#include "platform/qt/QtEventPump.h"

#include <QCoreApplication>

#include <thread>

namespace quenlar {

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

} // namespace quenlar
