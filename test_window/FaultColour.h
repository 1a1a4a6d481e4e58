// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

namespace quenlar {

// The red of a fault shown without a dialog: the message line and the outline of a box.
inline QColor faultColour()
{
    return QColor(0xc0, 0x1c, 0x28);
}

} // namespace quenlar
