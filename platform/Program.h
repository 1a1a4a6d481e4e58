// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quenlar {

// The folder that holds the program's file, without a trailing separator.
QString programFolder();

// What the system's common controls need before the first window; Qt needs nothing.
void InitCommonControls();

} // namespace quenlar
