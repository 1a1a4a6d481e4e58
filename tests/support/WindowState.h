#pragma once

#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"

#include <QGroupBox>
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

} // namespace quenlar::test
