// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace quenlar {

class EventPump;
class MessageLine;

// The controls that show the window's state.
struct RunControls {
    QWidget* cmdStart = nullptr;
    QWidget* cmdStop = nullptr;
    QWidget* cmdUpdate = nullptr;
    QWidget* frameSettings = nullptr;
    MessageLine* messages = nullptr; // says what a wait that lasts waits for
};

// Stopped or Running, and the waits for a service under way in either. A wait that lasts is
// shown: the message line says what it waits for and how long, Start, Update and the settings
// are unusable and Stop gives the wait up.
class RunState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunState)

public:
    // serviceName: the name the message line gives the service waited for.
    RunState(RunControls controls, std::shared_ptr<EventPump> pump,
             std::function<QString()> serviceName, QObject* parent = nullptr);

    bool running() const { return m_running; }
    // Start or Stop done: the buttons and the settings follow.
    void setRunning(bool running);

    bool waiting() const { return m_depth > 0; }
    // Around a call that may wait for a service, paired with endWait however the call is left.
    // shownAtOnce for the user's own request, which is known to wait.
    void beginWait(bool shownAtOnce);
    void endWait();
    // Around a question to the keyring, which may put up its own unlock prompt and wait for the
    // user: a wait as beginWait(false) begins, told as "Waiting for the keyring…".
    void beginKeyringWait();
    void endKeyringWait();
    // The random source's pace holds the next request back until turn (UTC); it tells so in
    // every round of its wait.
    void heldUntil(const QDateTime& turn);
    // Stop's click while something waits: gives the waits up, and once they have ended
    // stopAfterWait follows. False when nothing waits.
    bool giveUpWait();

Q_SIGNALS:
    // Stop was clicked during the wait that just ended: now is the time for Stop's own work.
    void stopAfterWait();

private:
    void showWaiting();
    QString waitingText() const;
    void applyButtons();

    RunControls m_controls;
    std::shared_ptr<EventPump> m_pump;
    std::function<QString()> m_serviceName;
    bool m_running = false; // Start clicked and not stopped since
    int m_depth = 0;        // the waits under way, nested
    int m_keyringDepth = 0; // those of them that wait for the keyring
    bool m_shown = false;
    bool m_stopAsked = false; // Stop clicked during the wait: applied when it has given up
    QElapsedTimer m_started;
    QTimer* m_clock = nullptr; // counts the shown wait; runs inside a blocked wait
    QDateTime m_turn;          // a pace holds the request back until then (UTC)
    QElapsedTimer m_turnSeen;  // since the random source last told of the hold
};

} // namespace quenlar
