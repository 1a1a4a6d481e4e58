// SPDX-License-Identifier: GPL-3.0-or-later
// The blocked wait of QtEventPump with Qt's own event dispatcher (QT_NO_GLIB=1, set by the
// test's registration), which wakes for an event another thread posts but leaves it queued.
#include "platform/qt/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace quenlar {
namespace {

TEST(QtEventPumpDispatcherTest, RunsUnderQtsOwnDispatcher)
{
    // Otherwise the test below proves nothing about the dispatcher it is for.
    EXPECT_STREQ(QAbstractEventDispatcher::instance()->metaObject()->className(),
                 "QEventDispatcherUNIX");
}

// Taken around the hand-over, as the transport does: Qt's event queue synchronises inside the
// uninstrumented Qt library, where ThreadSanitizer cannot see it.
std::mutex& handoff()
{
    static std::mutex mutex;
    return mutex;
}

TEST(QtEventPumpDispatcherTest, OneBlockedRoundDeliversWhatAnotherThreadPostsMeanwhile)
{
    QtEventPump pump;
    QObject receiver;
    for (int round = 0; round < 3; ++round) {
        bool delivered = false;
        // Posted while the round waits, as a transfer's reply is: the round wakes for it.
        std::thread poster([&receiver, &delivered] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard lock(handoff());
            QMetaObject::invokeMethod(
                &receiver,
                [&delivered] {
                    {
                        const std::lock_guard lock(handoff());
                    }
                    delivered = true;
                },
                Qt::QueuedConnection);
        });
        pump.beginBlockedWait();
        pump.processWhileBlocked();
        pump.endBlockedWait();
        poster.join();
        EXPECT_TRUE(delivered) << "round " << round;
    }
}

} // namespace
} // namespace quenlar
