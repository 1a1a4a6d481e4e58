// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/RunState.h"

#include "platform/EventPump.h"
#include "test_window/MessageLine.h"

#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace quenlar {

RunState::RunState(RunControls controls, std::shared_ptr<EventPump> pump,
                   std::function<QString()> serviceName, QObject* parent)
    : QObject(parent)
    , m_controls(controls)
    , m_pump(std::move(pump))
    , m_serviceName(std::move(serviceName))
{
    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("m_waitClock"));
    m_clock->setInterval(250); // a wait shorter than this is not worth a word
    m_clock->setProperty(kLiveWhileBlocked, true);
    connect(m_clock, &QTimer::timeout, this, &RunState::showWaiting);
}

void RunState::setRunning(bool running)
{
    m_running = running;
    applyButtons();
}

void RunState::applyButtons()
{
    const bool waiting = m_shown && !m_stopAsked;
    m_controls.cmdStart->setEnabled(!m_running && !m_shown);
    m_controls.cmdUpdate->setEnabled(!m_shown);
    m_controls.cmdStop->setEnabled(waiting || (m_running && !m_stopAsked));
    m_controls.frameSettings->setEnabled(!m_running && !m_shown);
}

void RunState::beginWait(bool shownAtOnce)
{
    if (m_depth++ == 0) {
        m_started.start();
        m_turn = {};
        m_clock->start();
    }
    if (shownAtOnce)
        showWaiting();
}

void RunState::endWait()
{
    if (--m_depth > 0)
        return;
    m_clock->stop();
    m_pump->abandonWaits(false);
    const bool wasShown = std::exchange(m_shown, false);
    if (wasShown)
        m_controls.messages->clearMessage(m_clock);
    if (std::exchange(m_stopAsked, false))
        Q_EMIT stopAfterWait(); // what Stop does, now that nothing waits
    else if (wasShown)
        applyButtons();
}

void RunState::beginKeyringWait()
{
    ++m_keyringDepth;
    beginWait(false);
    if (m_shown)
        showWaiting(); // a wait already shown says at once what it waits for now
}

void RunState::endKeyringWait()
{
    --m_keyringDepth;
    endWait();
    if (m_shown && m_depth > 0)
        showWaiting(); // back to the wait for the service at once
}

void RunState::heldUntil(const QDateTime& turn)
{
    m_turn = turn;
    m_turnSeen.start();
}

bool RunState::giveUpWait()
{
    if (m_depth == 0)
        return false;
    // Runs inside a blocked wait: it only gives the waits up; Stop's work follows once they have.
    m_stopAsked = true;
    m_pump->abandonWaits(true);
    applyButtons();
    return true;
}

void RunState::showWaiting()
{
    if (m_depth == 0)
        return;
    if (!m_shown) {
        m_shown = true;
        applyButtons();
    }
    if (!m_stopAsked && !m_pump->quitting())
        m_controls.messages->renewMessage(m_clock, waitingText(), false); // not a fault
}

QString RunState::waitingText() const
{
    if (m_keyringDepth > 0)
        return QStringLiteral("Waiting for the keyring\u2026");
    const QString name = m_serviceName();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The random source tells of a hold in every round of its wait, a few each second.
    if (m_turn.isValid() && m_turnSeen.isValid() && m_turnSeen.elapsed() < 500 && now < m_turn) {
        const qint64 left = (now.msecsTo(m_turn) + 999) / 1000;
        return QStringLiteral("Waiting for \"%1\"\u2026 %2 s until it may be asked again")
            .arg(name)
            .arg(left);
    }
    // A request outstanding: counted from when it went, after a hold from the hold's end.
    qint64 waited = m_started.elapsed();
    if (m_turn.isValid())
        waited = std::min(waited, std::max<qint64>(0, m_turn.msecsTo(now)));
    return QStringLiteral("Waiting for \"%1\"\u2026 %2 s").arg(name).arg(waited / 1000);
}

} // namespace quenlar
