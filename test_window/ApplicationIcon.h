// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace quenlar {

// The program's icon, in the sizes drawn for it (the same image as the desktop menu's).
QIcon applicationIcon();

} // namespace quenlar
