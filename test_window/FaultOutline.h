// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace quenlar {

// A red outline over a box that holds a value the program refuses. It lies on top of the box,
// so that the box keeps its own look and font underneath (a style sheet would replace both).
class FaultOutline final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FaultOutline)

public:
    explicit FaultOutline(QWidget* box);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quenlar
