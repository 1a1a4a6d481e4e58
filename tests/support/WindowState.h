// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"
#include "test_window/MessageLine.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace quenlar::test {

// The window's printing states, read off its controls.
inline bool isRunning(const frmMain& form)
{
    return !form.findChild<QPushButton*>("cmdStart")->isEnabled() &&
           form.findChild<QPushButton*>("cmdStop")->isEnabled() &&
           !form.findChild<QGroupBox*>("frameSettings")->isEnabled();
}

inline bool isStopped(const frmMain& form)
{
    return form.findChild<QPushButton*>("cmdStart")->isEnabled() &&
           !form.findChild<QPushButton*>("cmdStop")->isEnabled() &&
           form.findChild<QGroupBox*>("frameSettings")->isEnabled() &&
           form.findChild<IntervalTimer*>("tmrPrint")->interval() == 0;
}

// The text of the line below the buttons that holds faults shown without a dialog.
inline QString messageLine(const frmMain& form)
{
    return form.findChild<MessageLine*>("lblMessage")->message();
}

// Whether the box is drawn with the red outline of a value it refuses.
inline bool isMarked(QLineEdit& box)
{
    const QImage image = box.grab().toImage();
    const QColor left = image.pixelColor(0, image.height() / 2);
    return left.red() > 150 && left.green() < 90 && left.blue() < 90;
}

} // namespace quenlar::test
