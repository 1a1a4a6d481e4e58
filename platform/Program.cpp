// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Program.h"

#include <QCoreApplication>

namespace quenlar {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

void InitCommonControls()
{
    // Qt's widgets initialise themselves with the QApplication.
}

} // namespace quenlar
