// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QWidget;

namespace quenlar {

// Paints a window at most once a frame, however often its widgets change. Qt paints a window
// once per pass of the event loop that finds it changed; a timer ticking every millisecond
// would have it lay out and paint its texts a thousand times a second, most of them never
// seen. A paint that comes too soon is held until the frame is due and then shows the latest
// state. It also paints while a request holds the thread.
class FramePacer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FramePacer)

public:
    explicit FramePacer(QWidget* window,
                        std::chrono::milliseconds frame = std::chrono::milliseconds(16));

    // Paints that ran since the pacer began; for tests and measurements.
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QWidget* m_window;
    std::chrono::milliseconds m_frame;
    QElapsedTimer m_sincePaint;
    QBasicTimer m_due;
    bool m_passing = false;
    int m_paints = 0;
};

} // namespace quenlar
